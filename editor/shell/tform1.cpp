/*
 * Builds the editor's main window: a six-page tab widget, three columns on the first page into
 * which the feature builders add their groups, the Help and About pages, and a scroll area around
 * each page. The language mode is read from the LanguageButton caption, and hints registered with
 * their Russian wording are swapped to English by prefix when shown. Process-wide statics hold a
 * test override of the program folder and the start-up choice of files location; ProgramDir,
 * FilesDir and FilesDescription consult them. The constructor builds the widgets, FormCreate must
 * run afterwards to fill the folder-, language- and caption-dependent texts, and a single dropped
 * local file is opened as firmware.
 */
#include "editor/shell/tform1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScrollArea>
#include <QStackedLayout>
#include <optional>

#include "common/qt/local_path.h"
#include "editor/shell/addresses.h"
#include "editor/shell/help_texts.h"
#include "editor/shell/widget_names.h"
#include "zelvo_version.h"

using widgets::Named;
using widgets::U;

namespace {

// The caption before start-up appends the version: name, one blank, credit, one blank.
const char kDesignCaption[] =
    "Zelvo-BIN \xD0\xA0\xD0\xB5\xD0\xB4\xD0\xB0\xD0\xBA\xD1\x82\xD0\xBE\xD1\x80 "
    "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBE\xD0\xBA \xD0\xBE\xD1\x82 "
    "\xD0\xBA\xD0\xBE\xD0\xBC\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x8B Zelvo-BIN, "
    "\xD1\x84\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC zelvo-bin.example.org ";

// The same caption in English mode.
const char kDesignCaptionEnglish[] =
    "Zelvo-BIN firmware editor by the Zelvo-BIN team, forum zelvo-bin.example.org ";

// Status-bar hints have their Russian wording in the code; in English mode each shows this
// English beginning instead of its Russian one (what follows, a file or a signature, stays).
const std::pair<const char*, const char*> kEnglishHints[] = {
    {"Подведи курсор к любой кнопке и получи подсказку здесь.",
     "Point at any button to get a hint here."},
    {" Открыть фаил для работы в программе ", " Open a firmware file to work on "},
    {" Будет произведен поиск по файлу ", " Searches the file "},
    {" Вычисляет начало смещение искомых символов: ",
     " Computes the start offset of the searched symbols: "},
    {" Прочитать байты по смещению после искомых символов: ",
     " Reads the bytes at the offset after the searched symbols: "},
    {" Записать байты по смещению после искомых символов: ",
     " Writes the bytes at the offset after the searched symbols: "},
    {"Обновление отключено в этой сборке: программу обновляет менеджер пакетов.",
     "Updates are off in this build: the package manager updates the program."},
    {"Обновление отключено в этой сборке: программу обновляет установщик новой версии.",
     "Updates are off in this build: the installer of a newer version updates the program."},
};

}  // namespace

// Both captions end with a blank, so the version that ShowCaption appends is separated by a space.
QString TForm1::DesignCaption(bool english) {
  return QString::fromUtf8(english ? kDesignCaptionEnglish : kDesignCaption);
}

// In Russian mode the text is returned unchanged. Otherwise the table is scanned in order and the
// first matching prefix wins. A hint with no table entry stays in Russian even in English mode.
QString TForm1::HintText(const QString& russian) const {
  if (IsRussianMode()) return russian;
  for (const auto& [ru, en] : kEnglishHints) {
    const QString prefix = QString::fromUtf8(ru);
    // The Russian prefix is replaced and the rest is kept, so a hint made of the search prefix
    // followed by a path becomes the English prefix plus that same path; size() and mid() both
    // count UTF-16 units, so the cut falls right after the prefix.
    if (russian.startsWith(prefix)) return QString::fromUtf8(en) + russian.mid(prefix.size());
  }
  return russian;
}

TForm1::TForm1(EditorServices services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
  // Only the widget tree is built here; FormCreate fills the texts that depend on folders,
  // language and version.
  BuildWindow();
}

TForm1::~TForm1() = default;

namespace {
// A function-local static, created on first use and shared by every window; an empty string means
// no test override.
QString& ProgramDirForTesting() {
  static QString dir;
  return dir;
}
// Stays empty until SetFilesLocation runs at start-up, and is shared process-wide like the test
// folder.
std::optional<zelvo::locations::Choice>& FilesLocation() {
  static std::optional<zelvo::locations::Choice> location;
  return location;
}
}  // namespace

void TForm1::SetFilesLocation(const zelvo::locations::Choice& choice) { FilesLocation() = choice; }

QString TForm1::FilesDir() {
  // A test folder override wins over the start-up choice. With neither set, the program's folder
  // is used, so the chosen folder applies only when no override is set and a choice exists.
  if (!ProgramDirForTesting().isEmpty() || !FilesLocation()) return ProgramDir();
  return QString::fromStdString(FilesLocation()->folder);
}

QString TForm1::LicenseText() const {
  // The release line is a Latin-1 literal; the dash and the rest are UTF-8, so the two are
  // converted separately. The result follows the mode at the moment of the call.
  return QLatin1String(zelvo::kReleaseLine) +
         (IsRussianMode() ? QString::fromUtf8(" — свободная программа под лицензией GNU GPL "
                                              "версии 3 или более поздней, без гарантий.")
                          : QString::fromUtf8(" — free software under the GNU GPL, version 3 or "
                                              "later, with no warranty."));
}

QString TForm1::FilesDescription() const {
  // Set once at start-up; without it (tests) the program's own folder, whatever tests pretend.
  zelvo::locations::Choice choice;
  if (FilesLocation()) {
    choice = *FilesLocation();
  } else {
    // Only the folder is filled here, so Describe sees every other field of the choice at its
    // default value.
    choice.folder = QCoreApplication::applicationDirPath().toStdString();
  }
  return QString::fromStdString(zelvo::locations::Describe(choice, IsRussianMode()));
}

void TForm1::SetProgramDirForTesting(const QString& dir) { ProgramDirForTesting() = dir; }

// A test override counts as active while the stored folder is non-empty; setting "" turns it off.
bool TForm1::ProgramDirIsForTesting() { return !ProgramDirForTesting().isEmpty(); }

QString TForm1::ProgramDir() {
  if (!ProgramDirForTesting().isEmpty()) return ProgramDirForTesting();
  QString dir = QCoreApplication::applicationDirPath();
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  return dir;
}

// The order of steps matters: the columns and tabs must exist before the feature builders add into
// them, the back buttons of Help and About must exist before the loop that connects them, and
// MakeTabsScroll must come last because it moves every tab's layout.
void TForm1::BuildWindow() {
  setObjectName(QStringLiteral("Form1"));
  // This is the caption without the version; ShowCaption later replaces it with the current
  // language's caption plus the version.
  setWindowTitle(QString::fromUtf8(kDesignCaption));
  QFont f = font();
  // Child widgets inherit the window font, so the 8-point size applies to every control that does
  // not set its own.
  f.setPointSize(8);
  setFont(f);

  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  setStatusBar(StatusBar1);

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  setCentralWidget(PageControl1);
  struct TabDef {
    QWidget** member;
    const char* name;
    const char* caption;
  };
  // The tab order follows this array. The member pointer lets the loop store each new page in its
  // TabSheet field.
  const TabDef tabs[] = {
      {&TabSheet1, "TabSheet1", "Поиск в файле"},
      {&TabSheet2, "TabSheet2", "Помощь"},
      {&TabSheet3, "TabSheet3", "О программе"},
      {&TabSheet4, "TabSheet4", "Настройки(Udf.bin)"},
      {&TabSheet5, "TabSheet5", "Config.txt(ZUD Zelvo)"},
      {&TabSheet6, "TabSheet6", "Дополнительно"},
  };
  for (const auto& t : tabs) {
    *t.member = Named(new QWidget, t.name);
    PageControl1->addTab(*t.member, QString::fromUtf8(t.caption));
  }

  // The first tab: search and change window on the left, the camera functions in the middle,
  // information and the program's buttons on the right, the reminder line below.
  auto* tab1 = new QVBoxLayout(TabSheet1);
  tab1->setContentsMargins(4, 4, 4, 4);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(4);
  // A stretch of 1 gives the columns all spare height, while Label24 keeps its natural height
  // below them.
  tab1->addLayout(columns, 1);
  tab1_left_ = new QVBoxLayout;
  tab1_middle_ = new QVBoxLayout;
  tab1_right_ = new QVBoxLayout;
  columns->addLayout(tab1_left_, 3);
  columns->addLayout(tab1_middle_, 3);
  // The columns share spare width in a 3:3:2 ratio between left, middle and right.
  columns->addLayout(tab1_right_, 2);
  // The buttons layout is kept aside and added to the middle column only after the camera
  // functions have filled it, so the buttons sit below them.
  tab1_buttons_ = new QVBoxLayout;

  // IsRussianMode compares against exactly this caption, so the window starts in Russian mode.
  LanguageButton = Named(new QPushButton(QStringLiteral("English")), "LanguageButton");
  Button5 = Named(new QPushButton(QStringLiteral("Zelvo.exe")), "Button5");
  Button12 = Named(new QPushButton(QString::fromUtf8("Выйти")), "Button12");
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
  tab1_buttons_->addWidget(LanguageButton);
  tab1_buttons_->addWidget(Button5);
  tab1_buttons_->addWidget(Button12);

  Label24 = Named(new QLabel(QString::fromUtf8(
                      "Всегда смотрите в окно \"Информация о функциях\" что вы изменили и что "
                      "сейчас в прошивке.")),
                  "Label24");
  tab1->addWidget(Label24);
  // Mouse tracking delivers MouseMove events without a pressed button, and the filter routes them
  // to eventFilter, which shows the general hint.
  TabSheet1->setMouseTracking(true);
  TabSheet1->installEventFilter(this);
  // These builders add their groups into the column layouts created above.
  BuildSearchTab();
  BuildFirmwareInfo();
  BuildCameraFunctions();
  BuildSettingsBlock();

  BuildHelpTab();
  BuildAboutTab();

  // Back buttons of the other tabs; each feature places its own in its tab's layout.
  UdfExitButton = Named(new QPushButton(QString::fromUtf8("Выйти")), "UdfExitButton");
  ConfigTxtExitButton = Named(new QPushButton(QString::fromUtf8("Выйти")), "ConfigTxtExitButton");
  Button8 = Named(new QPushButton(QString::fromUtf8("Выйти")), "Button8");
  // All five back buttons return to the first tab. HelpExitButton and AboutExitButton are created
  // inside BuildHelpTab and BuildAboutTab, so this loop must come after those calls.
  for (QPushButton* back :
       {HelpExitButton, AboutExitButton, UdfExitButton, ConfigTxtExitButton, Button8}) {
    connect(back, &QPushButton::clicked, this, [this] { HelpExitButtonClick(); });
  }

  // Balanced columns: the change window and the calculator under the information groups, the
  // program's buttons under the camera functions; the message list takes the left's height.
  for (QWidget* group : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(GroupBox3)}) {
    tab1_left_->removeWidget(group);
    tab1_right_->addWidget(group);
  }
  // The trailing stretch keeps the right column's groups packed at the top.
  tab1_right_->addStretch(1);
  tab1_middle_->addLayout(tab1_buttons_);
  // A tab whose feature has not given it a layout gets a stretch-only one, so the addWidget calls
  // below have a target and the back button lands at the bottom.
  for (QWidget* tab : {TabSheet4, TabSheet5, TabSheet6}) {
    if (!tab->layout()) {
      auto* layout = new QVBoxLayout(tab);
      layout->addStretch(1);
    }
  }
  TabSheet4->layout()->addWidget(UdfExitButton);
  TabSheet5->layout()->addWidget(ConfigTxtExitButton);
  TabSheet6->layout()->addWidget(Button8);
  BuildConfigTxtTab();
  BuildDiskTools();
  BuildUpdateCheck();

  BuildLanguageSwitch();

  PageControl1->setCurrentWidget(TabSheet1);
  setAcceptDrops(true);
  // Filtering Edit8 lets a dropped file reach eventFilter before the line edit treats it as text.
  Edit8->installEventFilter(this);
  // This runs last because it takes every tab's layout into a scroll area.
  MakeTabsScroll();
}

void TForm1::MakeTabsScroll() {
  // Each tab's contents scroll inside the tab, so the window fits small screens (1024x600)
  // and large fonts: it is never forced larger than the screen, and nothing is squeezed.
  QSize natural(753, 482);
  for (QWidget* tab : {TabSheet1, TabSheet2, TabSheet3, TabSheet4, TabSheet5, TabSheet6}) {
    auto* contents = new QWidget;
    contents->setObjectName(tab->objectName() + QStringLiteral("Contents"));
    // Moving the layout reparents its widgets to the contents widget and leaves the tab without a
    // layout, which the new QVBoxLayout(tab) below requires. By this point every tab has a layout,
    // because pages 4 to 6 were given one in BuildWindow.
    contents->setLayout(tab->layout());  // takes the layout and the controls in it
    auto* scroll = new QScrollArea;
    scroll->setObjectName(tab->objectName() + QStringLiteral("Scroll"));
    // A resizable widget grows with the viewport, so scroll bars appear only when the area is
    // smaller than the contents' minimum size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(contents);
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll);
    // expandedTo takes the larger value of each dimension: (753,482) with a hint of (700,520)
    // gives (753,520).
    natural = natural.expandedTo(contents->sizeHint());
    if (tab == TabSheet1) {
      // The tab's empty area, where the general hint shows.
      contents->setMouseTracking(true);
      contents->installEventFilter(this);
      // The contents widget now covers the page, so eventFilter treats it like TabSheet1 for the
      // general hint.
      tab1_background_ = contents;
    }
  }
  // Start at the size the contents want; the start-up centring shrinks it to the screen.
  const QSize chrome = sizeHint() - PageControl1->currentWidget()->sizeHint();
  resize(natural + chrome.expandedTo(QSize(0, 0)));
}

void TForm1::BuildHelpTab() {
  auto* layout = new QVBoxLayout(TabSheet2);
  // The Russian view lies over the English one; the language switch hides the Russian view.
  auto* stack = new QWidget;
  auto* stacked = new QStackedLayout(stack);
  // With StackAll every view stays visible and the current one lies on top, so hiding the Russian
  // view reveals the English one.
  stacked->setStackingMode(QStackedLayout::StackAll);
  HelpEngRichEdit = Named(new QTextEdit, "HelpEngRichEdit");
  HelpRusRichEdit = Named(new QTextEdit, "HelpRusRichEdit");
  for (QTextEdit* view : {HelpEngRichEdit, HelpRusRichEdit}) {
    view->setStyleSheet(QStringLiteral("color: blue;"));
    // Only plain text is accepted; the texts are set through setPlainText.
    view->setAcceptRichText(false);
  }
  HelpEngRichEdit->setPlainText(QString::fromUtf8(help_texts::kHelpEnglish));
  HelpRusRichEdit->setPlainText(QString::fromUtf8(help_texts::kHelpRussian));
  HelpRusRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stacked->addWidget(HelpEngRichEdit);
  stacked->addWidget(HelpRusRichEdit);
  // The Russian view is on top, matching the Russian mode the window starts in.
  stacked->setCurrentWidget(HelpRusRichEdit);
  layout->addWidget(stack, 1);
  HelpExitButton = Named(new QPushButton(QString::fromUtf8("Выйти")), "HelpExitButton");
  layout->addWidget(HelpExitButton, 0, Qt::AlignRight);
}

void TForm1::BuildAboutTab() {
  auto* layout = new QVBoxLayout(TabSheet3);
  auto* pictures = new QHBoxLayout;
  Image1 = Named(new QLabel, "Image1");
  Image2 = Named(new QLabel, "Image2");
  Image1->setFixedSize(89, 89);
  Image2->setFixedSize(201, 89);
  // Both pictures are drawn only by style sheets at the fixed sizes set above.
  Image1->setStyleSheet(QStringLiteral("background: #2b5d8a; border-radius: 8px;"));
  Image2->setStyleSheet(QStringLiteral("background: #d9e4ee; color: #2b5d8a; font-weight: bold;"));
  Image2->setAlignment(Qt::AlignCenter);
  Image2->setText(QStringLiteral("Zelvo-BIN"));
  pictures->addWidget(Image1);
  pictures->addWidget(Image2);
  pictures->addStretch(1);
  layout->addLayout(pictures);

  // Stays empty until ShowCaption copies the window title into it.
  AboutLabel = Named(new QLabel, "AboutLabel");
  QFont big = AboutLabel->font();
  big.setBold(true);
  big.setPixelSize(16);
  AboutLabel->setFont(big);
  AboutLabel->setStyleSheet(QStringLiteral("color: red;"));
  AboutLabel->setWordWrap(true);
  layout->addWidget(AboutLabel);

  AboutInfoLabel =
      Named(new QLabel(QString::fromUtf8(
                "Программа для редактирования главных функций в прошивках от камер типа Zelvo.")),
            "AboutInfoLabel");
  QFont bold = AboutInfoLabel->font();
  bold.setBold(true);
  AboutInfoLabel->setFont(bold);
  layout->addWidget(AboutInfoLabel);
  // FilesLabel and LicenseLabel stay empty until FormCreate fills them.
  FilesLabel = Named(new QLabel, "FilesLabel");
  FilesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FilesLabel->setWordWrap(true);
  layout->addWidget(FilesLabel);
  LicenseLabel = Named(new QLabel, "LicenseLabel");
  LicenseLabel->setWordWrap(true);
  layout->addWidget(LicenseLabel);

  auto* links = new QHBoxLayout;
  SiteLabel = Named(new LinkLabel(QString::fromUtf8("Посетить сайт")), "SiteLabel");
  ForumLabel = Named(new LinkLabel(QString::fromUtf8("Посетить форум")), "ForumLabel");
  SiteLabel->on_click = [this] { SiteLabelClick(); };
  ForumLabel->on_click = [this] { ForumLabelClick(); };
  for (LinkLabel* l : {SiteLabel, ForumLabel}) {
    // Each lambda captures its own label, so hovering highlights only that link.
    l->on_enter = [l] { l->Highlight(); };
    l->on_leave = [l] { l->Unhighlight(); };
    links->addWidget(l);
  }
  links->addStretch(1);
  layout->addLayout(links);

  // The lambda repeats the help tab's overlay for one Russian/English pair and stores the new
  // widgets through the reference parameters. Each holder gets a stretch of 1, so the two pairs
  // share the spare height.
  auto memo_pair = [&](QPlainTextEdit*& rus, const char* rus_name, const char* rus_text,
                       QPlainTextEdit*& eng, const char* eng_name, const char* eng_text) {
    auto* holder = new QWidget;
    auto* stacked = new QStackedLayout(holder);
    stacked->setStackingMode(QStackedLayout::StackAll);
    eng = Named(new QPlainTextEdit(QString::fromUtf8(eng_text)), eng_name);
    rus = Named(new QPlainTextEdit(QString::fromUtf8(rus_text)), rus_name);
    eng->setReadOnly(true);
    rus->setReadOnly(true);
    stacked->addWidget(eng);
    stacked->addWidget(rus);
    stacked->setCurrentWidget(rus);
    layout->addWidget(holder, 1);
  };
  memo_pair(AboutDarRusMemo, "AboutDarRusMemo", help_texts::kCamerasRussian, AboutDarEngMemo,
            "AboutDarEngMemo", help_texts::kCamerasEnglish);
  memo_pair(AboutDonatRusMemo, "AboutDonatRusMemo", help_texts::kSupportRussian, AboutDonatEngMemo,
            "AboutDonatEngMemo", help_texts::kSupportEnglish);

  AboutExitButton = Named(new QPushButton(QString::fromUtf8("Выйти")), "AboutExitButton");
  layout->addWidget(AboutExitButton, 0, Qt::AlignRight);
}

// Must run after construction, once the folders and the language choice are settled; it is not
// called from the constructor.
void TForm1::FormCreate() {
  FilesLabel->setText(FilesDescription());
  LicenseLabel->setText(LicenseText());
  OpenDialog1.initial_dir = ProgramDir().toStdString();
  // Each filter pairs a description with a pattern; the last one matches any file.
  OpenDialog1.filters = {{"Файл прошивки(*.bin)", "*.bin"},
                         {"Файл прошивки(*.brn)", "*.brn"},
                         {"Все файлы(*.*)", "*"}};
  OpenDialog2.file_name = "Zelvo.exe";
  OpenDialog2.filters = {{"Приложения", "*.exe;Zelvo"}};
  // Sets the caption with the version, and through it the About page's headline.
  ShowCaption();
}

// DesignCaption takes an English flag, so the Russian mode is inverted here.
void TForm1::ShowCaption() {
  setWindowTitle(DesignCaption(!IsRussianMode()) + QString::fromLatin1(kEditorVersion));
  // The About headline copies the full title, so it follows every later ShowCaption call.
  AboutLabel->setText(windowTitle());
}

void TForm1::Button12Click() { close(); }

void TForm1::HelpExitButtonClick() { PageControl1->setCurrentWidget(TabSheet1); }

void TForm1::SiteLabelClick() { services_.shell->OpenUrl(addresses::kProjectSite); }

void TForm1::ForumLabelClick() { services_.shell->OpenUrl(addresses::kForumThread); }

void TForm1::Button5Click() {
#ifdef _WIN32
  // The flasher's file name depends on the platform: it has an .exe suffix only on Windows.
  const QString flasher = QStringLiteral("Zelvo.exe");
#else
  const QString flasher = QStringLiteral("Zelvo");
#endif
  const QString cwd = QDir::currentPath();
  // The current folder first; then beside the editor, where an installed flasher lies.
  for (const QString& folder : {cwd, ProgramDir()}) {
    QFileInfo here(QDir(folder).filePath(flasher));
    // isFile rules out a directory that carries the flasher's name.
    if (here.exists() && here.isFile()) {
      services_.shell->StartDetached(platform::LocalPath(here.absoluteFilePath()), {},
                                     platform::LocalPath(cwd));
      return;
    }
  }
  platform::Dialogs::FileRequest request;
  request.initial_dir = platform::LocalPath(cwd);
  request.initial_file = OpenDialog2.file_name;
  request.filters = OpenDialog2.filters;
  auto chosen = services_.dialogs->OpenFile(request);
  // A cancelled picker ends the click without starting anything.
  if (!chosen) return;
  QFileInfo picked(QString::fromStdString(*chosen));
  // This changes the whole process's current folder, so the next click searches the picked folder
  // first.
  QDir::setCurrent(picked.absolutePath());
  services_.shell->StartDetached(*chosen, {}, platform::LocalPath(picked.absolutePath()));
}

// Any other caption, including one changed by the language tables, means English mode.
bool TForm1::IsRussianMode() const { return LanguageButton->text() == QLatin1String("English"); }

QString TForm1::Tr(const QString& ru, const QString& en) const { return IsRussianMode() ? ru : en; }

void TForm1::AddMessage(const QString& line) { Memo2->appendPlainText(line); }

void TForm1::SetHint(QWidget* control, const QString& hint) {
  // A second call for the same control replaces its earlier hint.
  hints_[control] = hint;
  control->setMouseTracking(true);
  control->installEventFilter(this);
}

void TForm1::ShowHint(const QString& russian) {
  // The Russian wording and the displayed text are both stored, so ShowHintInLanguage can tell
  // later whether this hint is still the one shown.
  shown_hint_ = russian;
  StatusBar1->showMessage(HintText(russian));
  shown_hint_text_ = StatusBar1->currentMessage();
}

void TForm1::ShowHintInLanguage() {
  // Only a hint still standing there: a search report or another message stays as it is.
  if (shown_hint_.isEmpty() || StatusBar1->currentMessage() != shown_hint_text_) return;
  ShowHint(shown_hint_);
}

void TForm1::ShowError(const QString& text) {
  // The box's title is the first nine characters of the current window caption, whichever language
  // it is in.
  services_.dialogs->MessageBox(windowTitle().left(9).toStdString(), text.toStdString(),
                                platform::Icon::kError, platform::Buttons::kOk);
}

namespace {

// The local file a drag carries, when it carries exactly one; "" otherwise.
QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  // Several URLs, or a single remote URL, count as no file, so such drags are refused.
  if (urls.size() != 1 || !urls[0].isLocalFile()) return {};
  return urls[0].toLocalFile();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Only the count and the locality of the URLs are checked here, not the file type;
  // OpenFirmwareFile decides whether the path can be opened.
  if (DroppedFile(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Opening happens only after the action is accepted; a path that is not a regular file gets the
  // error box there.
  OpenFirmwareFile(file);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The file box would take a dropped file's address as text; it opens the file instead.
  if (watched == Edit8 && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
    // This cast is valid for both event types, because QDragEnterEvent derives from QDropEvent
    // through QDragMoveEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    if (!DroppedFile(drop->mimeData()).isEmpty()) {
      if (event->type() == QEvent::DragEnter) {
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
      } else {
        dropEvent(drop);
      }
      // Returning true keeps the event from the line edit, so the path is opened rather than
      // inserted as text.
      return true;
    }
  }
  // Both Enter and MouseMove show a hint. The page and its scroll contents show the general hint,
  // and a registered control shows its own hint.
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
    if (watched == TabSheet1 || watched == tab1_background_) {
      ShowHint(QString::fromUtf8("Подведи курсор к любой кнопке и получи подсказку здесь."));
    } else if (auto it = hints_.find(watched); it != hints_.end()) {
      ShowHint(it->second);
    }
  }
  // Hint events are not consumed: the base filter's result is returned, so the control still
  // receives them.
  return QMainWindow::eventFilter(watched, event);
}
