// The Config.txt tab: the settings of the alternative camera firmware as spin fields and
// selectors, read from and written to Config/Config.txt in the editor's files folder, or to a
// Config.txt the user picks in any folder (the camera's card, for one).
#include "editor/config_txt/config_txt_tab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <filesystem>
#include <map>
#include <string>

#include "common/qt/local_path.h"
#include "common/text/cp1251.h"
#include "editor/config_txt/combo_edit.h"
#include "editor/config_txt/config_txt.h"
#include "editor/config_txt/config_txt_content.h"
#include "editor/config_txt/spin_edit.h"
#include "editor/shell/addresses.h"
#include "editor/shell/tform1.h"
#include "editor/shell/widget_names.h"

using widgets::Named;
using widgets::U;

// The files the tab works on. In the editor's files folder they are addressed relative to it
// (made the current directory first) and its Config folder is made when missing; a file picked
// elsewhere is addressed whole, with Config.bat beside it.
struct ConfigTxtTarget {
  std::string txt;
  std::string bat;
  QString shown_txt;  // as messages show them
  QString shown_bat;
  QString files_folder;  // the editor's files folder, ending in a separator; empty elsewhere
};

namespace {

using config_txt::Kind;
using config_txt::Setting;

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The folder of the editor's files (the program's, or the user's when installed or read-only),
// made the current directory, as every handler of the tab does first: the files are addressed
// relative to it.
QString EnterProgramFolder(const TForm1& form) {
  QString folder = form.FilesDir();
  QDir::setCurrent(folder);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// The path shown in messages: the program's folder, "Config", the file name.
QString ShownPath(const QString& program_folder, const char* file) {
  return QDir::toNativeSeparators(program_folder + QLatin1String(config_txt::kFolder) +
                                  QLatin1Char('/') + QLatin1String(file));
}

std::string RelativePath(const char* file) { return std::string(config_txt::kFolder) + "/" + file; }

// The tab's files: Config/Config.txt of the editor's files folder while `picked` is empty.
ConfigTxtTarget TargetOf(const TForm1& form, const QString& picked) {
  ConfigTxtTarget target;
  if (picked.isEmpty()) {
    target.files_folder = EnterProgramFolder(form);
    target.txt = RelativePath(config_txt::kTxtFile);
    target.bat = RelativePath(config_txt::kBatFile);
    target.shown_txt = ShownPath(target.files_folder, config_txt::kTxtFile);
    target.shown_bat = ShownPath(target.files_folder, config_txt::kBatFile);
    return target;
  }
  const QFileInfo file(picked);
  const QString bat = file.absoluteDir().filePath(QLatin1String(config_txt::kBatFile));
  target.txt = platform::LocalPath(file.absoluteFilePath());
  target.bat = platform::LocalPath(bat);
  target.shown_txt = QDir::toNativeSeparators(file.absoluteFilePath());
  target.shown_bat = QDir::toNativeSeparators(bat);
  return target;
}

// The folder a picker starts in: the folder of the file the tab works on.
std::string StartFolder(const TForm1& form, const QString& picked) {
  const QString folder =
      picked.isEmpty() ? form.FilesDir() + QLatin1Char('/') + QLatin1String(config_txt::kFolder)
                       : QFileInfo(picked).absolutePath();
  return platform::LocalPath(folder);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

QString Reason(const std::string& error) { return QString::fromLocal8Bit(error); }

void ShowMessage(TForm1& form, const QString& text) {
  form.services().dialogs->MessageBox("Zelvo-BIN", text.toStdString(), platform::Icon::kNone,
                                      platform::Buttons::kOk);
}

// False, after a box naming the file and the reason, when the file at `path` is there and is
// not a settings file: a firmware image or another file is never read or replaced as one.
bool MayTakeAsConfigText(TForm1& form, const std::string& path, const QString& shown) {
  const config_txt::FileContent judged = config_txt::JudgeFile(path);
  if (judged.missing || !judged.read || config_txt::IsConfigText(judged.content)) return true;
  const bool english = !form.IsRussianMode();
  form.ShowError(
      form.Tr(QString::fromUtf8("Файл %1 не является файлом настроек Config.txt: %2. "
                                "Он не прочитан и не будет перезаписан."),
              QStringLiteral("The file %1 is not a Config.txt settings file: %2. It "
                             "is not read and will not be written over."))
          .arg(shown, QString::fromStdString(config_txt::RefusalReason(judged.content, english))));
  return false;
}

void ReportWriteFailure(TForm1& form, const QString& path, const std::string& error) {
  form.ShowError(form.Tr(QString::fromUtf8("Не удалось записать файл %1: %2"),
                         QStringLiteral("Could not write the file %1: %2"))
                     .arg(path, Reason(error)));
}

// Creates the folder Config of the editor's files folder; says so and returns false when it
// cannot. A picked file's folder is the user's and stays as it is.
bool MakeConfigFolder(TForm1& form, const QString& program_folder) {
  if (program_folder.isEmpty()) return true;
  std::string error;
  if (config_txt::EnsureFolder(&error)) return true;
  const QString path =
      QDir::toNativeSeparators(program_folder + QLatin1String(config_txt::kFolder));
  form.ShowError(form.Tr(QString::fromUtf8("Не удалось создать папку %1: %2"),
                         QStringLiteral("Could not create the folder %1: %2"))
                     .arg(path, Reason(error)));
  return false;
}

// The number texts of the first `count` fields: a spin field's text, a selector's index.
std::vector<std::string> FieldNumbers(const TForm1& form, size_t count) {
  std::vector<std::string> numbers;
  const auto& settings = config_txt::Settings();
  for (size_t i = 0; i < count; ++i) {
    QWidget* field = form.config_txt_fields[i];
    if (settings[i].kind == Kind::kSpin) {
      // The file's own text of a field read as it was goes back in the file's encoding.
      numbers.push_back(
          text::Utf8ToCp1251(static_cast<ConfigSpinEdit*>(field)->FieldText().toStdString()));
    } else {
      numbers.push_back(static_cast<ConfigComboBox*>(field)->FieldNumber().toStdString());
    }
  }
  return numbers;
}

// A value too long for a message box is cut.
QString ShownValue(const std::string& cleaned) {
  constexpr size_t kMaxShown = 100;
  QString text = Utf8(text::Cp1251ToUtf8(cleaned.substr(0, kMaxShown)));
  if (cleaned.size() > kMaxShown) text += QStringLiteral("...");
  return text;
}

}  // namespace

void TForm1::BuildConfigTxtTab() {
  // The shell left a stretch and the back button here; the back button joins our button row.
  auto* tab_layout = qobject_cast<QVBoxLayout*>(TabSheet5->layout());
  while (QLayoutItem* item = tab_layout->takeAt(0)) delete item;

  std::map<std::string_view, QWidget*> by_name;
  const auto& settings = config_txt::Settings();
  std::map<std::string_view, QGroupBox*> groups;
  for (const config_txt::Group& g : config_txt::Groups()) {
    auto* box = Named(new QGroupBox(Utf8(g.caption)), g.control);
    auto* grid = new QGridLayout(box);
    for (size_t i = g.first; i <= g.last; ++i) {
      const Setting& s = settings[i];
      QWidget* field = nullptr;
      if (s.kind == Kind::kSpin) {
        field = new ConfigSpinEdit(s.min, s.max, s.start);
      } else {
        auto* combo = new ConfigComboBox;
        for (const std::string& item : s.items) combo->addItem(Utf8(item));
        combo->setCurrentIndex(s.start);
        field = combo;
      }
      Named(field, s.control);
      auto* label = Named(new QLabel(Utf8(s.label)), config_txt::LabelName(s));
      label->setBuddy(field);
      const int row = static_cast<int>(i - g.first);
      grid->addWidget(label, row, 0);
      grid->addWidget(field, row, 1);
      by_name[s.control] = field;
      config_txt_fields.push_back(field);
    }
    groups[g.control] = box;
  }

  TimeUpdateButton = Named(new QPushButton(QString::fromUtf8("текущее")), "TimeUpdateButton");
  TimeCheckBox =
      Named(new QCheckBox(QString::fromUtf8("Обновить время при записи")), "TimeCheckBox");
  TimeCheckBox->setChecked(true);
  auto* clock_grid = qobject_cast<QGridLayout*>(groups.at("GroupBox13")->layout());
  const int clock_rows = clock_grid->rowCount();
  clock_grid->addWidget(TimeUpdateButton, clock_rows, 1);
  clock_grid->addWidget(TimeCheckBox, clock_rows + 1, 0, 1, 2);

  QGroupBox** group_members[] = {&GroupBox13, &GroupBox14, &GroupBox15, &GroupBox16, &GroupBox17,
                                 &GroupBox18, &GroupBox19, &GroupBox20, &GroupBox21, &GroupBox22};
  for (int n = 13; n <= 22; ++n) {
    *group_members[n - 13] = groups.at("GroupBox" + std::to_string(n));
  }
#define CONFIG_FIELD(member) \
  std::pair { #member, &member }
  const std::pair<const char*, ConfigSpinEdit**> spin_members[] = {
      CONFIG_FIELD(rtcYearEdit),
      CONFIG_FIELD(rtcMonthEdit),
      CONFIG_FIELD(rtcDayEdit),
      CONFIG_FIELD(rtcHourEdit),
      CONFIG_FIELD(rtcMinuteEdit),
      CONFIG_FIELD(AEModeEdit),
      CONFIG_FIELD(ACRecDstm_RecEdit),
      CONFIG_FIELD(ACRecDstm_PauseEdit),
      CONFIG_FIELD(ACRecDstm_StartEdit),
      CONFIG_FIELD(ACRecDstm_SizeEdit),
      CONFIG_FIELD(ACRecDstm_ReMountEdit),
      CONFIG_FIELD(VCRecDstm_RecEdit),
      CONFIG_FIELD(VCRecDstm_PauseEdit),
      CONFIG_FIELD(VCRecDstm_StartEdit),
      CONFIG_FIELD(VCRecDstm_SizeEdit),
      CONFIG_FIELD(VCRecDstm_ReMountEdit),
      CONFIG_FIELD(A_RecDstm_PauseEdit),
      CONFIG_FIELD(A_RecDstm_StartEdit),
      CONFIG_FIELD(A_RecDstm_SizeEdit),
      CONFIG_FIELD(A_RecDstm_ReMountEdit),
      CONFIG_FIELD(V_RecDstm_PauseEdit),
      CONFIG_FIELD(V_RecDstm_StartEdit),
      CONFIG_FIELD(V_RecDstm_SizeEdit),
      CONFIG_FIELD(V_RecDstm_ReMountEdit),
      CONFIG_FIELD(MaxFilesOfDirEdit),
      CONFIG_FIELD(MaxDirOfCardEdit),
  };
  const std::pair<const char*, QComboBox**> selector_members[] = {
      CONFIG_FIELD(SleepTimeComboBox),        CONFIG_FIELD(VideoSizeComboBox),
      CONFIG_FIELD(StampModeComboBox),        CONFIG_FIELD(AEMeteringComboBox),
      CONFIG_FIELD(AWBModeComboBox),          CONFIG_FIELD(FrameRateComboBox),
      CONFIG_FIELD(AudSampleRateComboBox),    CONFIG_FIELD(VidRecAudFmtComboBox),
      CONFIG_FIELD(AudRecAudFmtComboBox),     CONFIG_FIELD(AudioRecFreqComboBox),
      CONFIG_FIELD(VolumeComboBox),           CONFIG_FIELD(ACRecDstm_DFileComboBox),
      CONFIG_FIELD(VCRecDstm_DFileComboBox),  CONFIG_FIELD(A_RecDstm_DFileComboBox),
      CONFIG_FIELD(V_RecDstm_DFileComboBox),  CONFIG_FIELD(CurrMode_BATComboBox),
      CONFIG_FIELD(CurrMode_CHGComboBox),     CONFIG_FIELD(CurrMode_USBComboBox),
      CONFIG_FIELD(EnPrintMsgComboBox),       CONFIG_FIELD(PrjDbgModeComboBox),
      CONFIG_FIELD(AEnRecBatInValidComboBox), CONFIG_FIELD(EnLedChgIndComboBox),
  };
#undef CONFIG_FIELD
  for (const auto& [name, member] : spin_members) {
    *member = static_cast<ConfigSpinEdit*>(by_name.at(name));
  }
  for (const auto& [name, member] : selector_members) {
    *member = static_cast<QComboBox*>(by_name.at(name));
  }

  // Three columns: clock and main settings; loop recording and counts; the rest.
  auto* page = new QWidget;
  auto* columns = new QHBoxLayout(page);
  const std::vector<std::vector<const char*>> column_groups = {
      {"GroupBox13", "GroupBox16"},
      {"GroupBox14", "GroupBox15", "GroupBox19"},
      {"GroupBox17", "GroupBox18", "GroupBox20", "GroupBox21", "GroupBox22"},
  };
  for (const auto& names : column_groups) {
    auto* column = new QVBoxLayout;
    for (const char* name : names) column->addWidget(groups.at(name));
    column->addStretch(1);
    columns->addLayout(column);
  }
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  tab_layout->addWidget(scroll, 1);

  ConfigTxtReadButton = Named(new QPushButton(QString::fromUtf8("Читать")), "ConfigTxtReadButton");
  ConfigTxtSaveButton =
      Named(new QPushButton(QString::fromUtf8("Записать")), "ConfigTxtSaveButton");
  ConfigTxtSaveTimeButton =
      Named(new QPushButton(QString::fromUtf8("Записать только Time")), "ConfigTxtSaveTimeButton");
  ConfigTxtHelpButton = Named(new QPushButton(QString::fromUtf8("Помощь")), "ConfigTxtHelpButton");
  MerovLabel =
      Named(new LinkLabel(QString::fromUtf8("Отдельная благодарность Merov")), "MerovLabel");
  ConfigTxtSiteLabel = Named(new QLabel(QString::fromLatin1(addresses::kAlternativeFirmwareSite)),
                             "ConfigTxtSiteLabel");
  ConfigTxtSiteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  ConfigTxtOpenButton = Named(new QPushButton, "ConfigTxtOpenButton");
  ConfigTxtSaveToButton = Named(new QPushButton, "ConfigTxtSaveToButton");
  ConfigTxtFileLabel = Named(new QLabel, "ConfigTxtFileLabel");
  ConfigTxtFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ConfigTxtFileLabel->setWordWrap(true);
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(ConfigTxtOpenButton);
  file_row->addWidget(ConfigTxtSaveToButton);
  file_row->addWidget(ConfigTxtFileLabel, 1);
  tab_layout->addLayout(file_row);

  auto* bottom = new QHBoxLayout;
  for (QPushButton* b :
       {ConfigTxtReadButton, ConfigTxtSaveButton, ConfigTxtSaveTimeButton, ConfigTxtHelpButton}) {
    bottom->addWidget(b);
  }
  bottom->addStretch(1);
  auto* credits = new QVBoxLayout;
  credits->addWidget(MerovLabel);
  credits->addWidget(ConfigTxtSiteLabel);
  bottom->addLayout(credits);
  bottom->addStretch(1);
  bottom->addWidget(ConfigTxtExitButton);
  tab_layout->addLayout(bottom);

  connect(ConfigTxtReadButton, &QPushButton::clicked, this, [this] { ConfigTxtReadButtonClick(); });
  connect(ConfigTxtSaveButton, &QPushButton::clicked, this, [this] { ConfigTxtSaveButtonClick(); });
  connect(ConfigTxtSaveTimeButton, &QPushButton::clicked, this,
          [this] { ConfigTxtSaveTimeButtonClick(); });
  connect(ConfigTxtHelpButton, &QPushButton::clicked, this, [this] { ConfigTxtHelpButtonClick(); });
  connect(TimeUpdateButton, &QPushButton::clicked, this, [this] { TimeUpdateButtonClick(); });
  connect(ConfigTxtOpenButton, &QPushButton::clicked, this, [this] { ConfigTxtOpenButtonClick(); });
  connect(ConfigTxtSaveToButton, &QPushButton::clicked, this,
          [this] { ConfigTxtSaveToButtonClick(); });
  MerovLabel->on_click = [this] { MerovLabelClick(); };
  MerovLabel->on_enter = [this] { MerovLabelMouseEnter(); };
  MerovLabel->on_leave = [this] { MerovLabelMouseLeave(); };
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (PageControl1->widget(index) == TabSheet5) TabSheet5Show();
  });
  ShowConfigTxtTexts();
}

void TForm1::ShowConfigTxtTexts() { config_txt_->ShowTexts(); }

void ConfigTxtTab::ShowTexts() {
  TForm1& f = form_;
  f.ConfigTxtOpenButton->setText(f.Tr(QString::fromUtf8("Открыть..."), QStringLiteral("Open...")));
  f.ConfigTxtSaveToButton->setText(
      f.Tr(QString::fromUtf8("Записать в папку..."), QStringLiteral("Write to a folder...")));
  QString text;
  switch (done_) {
    case Done::kNothing:
      // Named once the tab is shown: the files folder is settled by then.
      if (read_) {
        text = f.Tr(QString::fromUtf8("Файл: %1"), QStringLiteral("File: %1"))
                   .arg(file_.isEmpty()
                            ? ShownPath(f.FilesDir() + QLatin1Char('/'), config_txt::kTxtFile)
                            : QDir::toNativeSeparators(file_));
      }
      break;
    case Done::kRead:
      text = f.Tr(QString::fromUtf8("Прочитан файл %1"), QStringLiteral("Read from %1"))
                 .arg(done_path_);
      break;
    case Done::kWritten:
      text = f.Tr(QString::fromUtf8("Записан файл %1"), QStringLiteral("Written to %1"))
                 .arg(done_path_);
      break;
  }
  f.ConfigTxtFileLabel->setText(text);
}

void TForm1::TimeUpdateButtonClick() {
  const platform::LocalTime now = services_.clock->LocalNow();
  // The year too (its last two digits): a clock set without it stamps the videos of another
  // year.
  rtcYearEdit->SetNumber(now.year % 100);
  rtcMonthEdit->SetNumber(now.month);
  rtcDayEdit->SetNumber(now.day);
  rtcHourEdit->SetNumber(now.hour);
  rtcMinuteEdit->SetNumber(now.minute);
}

void TForm1::TabSheet5Show() {
  config_txt_->ReadOnFirstShow();
  TimeUpdateButtonClick();
}

void ConfigTxtTab::ReadOnFirstShow() {
  // The fields show the file before the user can change them, so what a save writes is the
  // file as the user saw it and changed it.
  if (read_) return;
  read_ = true;
  if (!Read(TargetOf(form_, file_), /*quiet=*/true)) ShowTexts();
}

void ConfigTxtTab::NoteWritten(const QString& shown) {
  done_ = Done::kWritten;
  done_path_ = shown;
  ShowTexts();
}

bool ConfigTxtTab::Save(const ConfigTxtTarget& target) {
  TForm1& f = form_;
  if (!MayTakeAsConfigText(f, target.txt, target.shown_txt)) return false;
  if (!IsFile(target.txt)) {
    ShowMessage(f, f.Tr(QString::fromUtf8("Файл %1 не найден\nБудет создан новый файл с "
                                          "параметрами без подсказок.")
                            .arg(target.shown_txt),
                        QStringLiteral("File %1 not found\nThis will create a new settings file "
                                       "without hints.")
                            .arg(target.shown_txt)));
  }
  if (f.TimeCheckBox->isChecked()) f.TimeUpdateButtonClick();
  if (!MakeConfigFolder(f, target.files_folder)) return false;
  // The section line, every setting and EXIT in one rewrite of the file.
  const auto& settings = config_txt::Settings();
  const auto entries = config_txt::SettingEntries(settings, FieldNumbers(f, settings.size()),
                                                  /*with_exit=*/true);
  std::string error;
  if (!config_txt::SaveEntries(target.txt, entries, &error)) {
    ReportWriteFailure(f, target.shown_txt, error);
    return false;
  }
  NoteWritten(target.shown_txt);
  return true;
}

void TForm1::ConfigTxtSaveButtonClick() { config_txt_->Save(TargetOf(*this, config_txt_->file())); }

void TForm1::ConfigTxtSaveToButtonClick() {
  const auto folder = services_.dialogs->BrowseFolder(
      Tr(QString::fromUtf8("Папка, в которую записать Config.txt (например, карта камеры)"),
         QStringLiteral("Folder to write Config.txt to (the camera's card, for one)"))
          .toStdString(),
      StartFolder(*this, config_txt_->file()));
  if (!folder || folder->empty()) return;
  const QString picked =
      QDir(QString::fromStdString(*folder)).absoluteFilePath(QLatin1String(config_txt::kTxtFile));
  // From now on the tab works on the file written, as after an open.
  if (config_txt_->Save(TargetOf(*this, picked))) config_txt_->set_file(picked);
}

bool ConfigTxtTab::Read(const ConfigTxtTarget& target, bool quiet) {
  TForm1& f = form_;
  if (!IsFile(target.txt)) {
    if (!quiet) {
      ShowMessage(f, f.Tr(QString::fromUtf8("Файл %1 не найден").arg(target.shown_txt),
                          QStringLiteral("File %1 not found").arg(target.shown_txt)));
    }
    return false;
  }
  // A read never writes: the file is read once, as it is, and left alone.
  std::string error;
  const auto values = config_txt::LoadValues(target.txt, &error);
  if (!values) {
    f.ShowError(f.Tr(QString::fromUtf8("Не удалось прочитать файл %1: %2"),
                     QStringLiteral("Could not read the file %1: %2"))
                    .arg(target.shown_txt, Reason(error)));
    return false;
  }
  read_ = true;
  done_ = Done::kRead;
  done_path_ = target.shown_txt;
  ShowTexts();
  const auto& settings = config_txt::Settings();
  for (size_t i = 0; i < settings.size(); ++i) {
    const Setting& s = settings[i];
    const std::string cleaned = values->Cleaned(s.key);
    const config_txt::Loaded loaded = config_txt::Interpret(s, cleaned);
    auto* spin =
        s.kind == Kind::kSpin ? static_cast<ConfigSpinEdit*>(f.config_txt_fields[i]) : nullptr;
    auto* combo =
        s.kind == Kind::kSelector ? static_cast<ConfigComboBox*>(f.config_txt_fields[i]) : nullptr;
    switch (loaded.state) {
      case config_txt::Loaded::State::kEmpty:
        spin->SetEmpty();
        break;
      case config_txt::Loaded::State::kNumber:
        if (spin) {
          spin->SetNumber(loaded.number);
        } else {
          combo->Choose(loaded.number);
        }
        break;
      case config_txt::Loaded::State::kAsWritten:
        spin->SetAsWritten(Utf8(text::Cp1251ToUtf8(cleaned)));
        break;
      case config_txt::Loaded::State::kNoItem:
        // Kept as the file has it and marked, so that a save does not turn it into -1.
        combo->SetAsWritten(Utf8(text::Cp1251ToUtf8(cleaned)));
        break;
      case config_txt::Loaded::State::kNotANumber:
        // The fields read so far keep their new values.
        f.ShowError(f.Tr(QString::fromUtf8("'%1' не является целым числом"),
                         QStringLiteral("'%1' is not a valid integer value"))
                        .arg(ShownValue(cleaned)));
        return true;
    }
  }
  return true;
}

void TForm1::ConfigTxtReadButtonClick() {
  config_txt_->Read(TargetOf(*this, config_txt_->file()), false);
}

void TForm1::ConfigTxtOpenButtonClick() {
  platform::Dialogs::FileRequest request;
  request.title =
      Tr(QString::fromUtf8("Открыть Config.txt"), QStringLiteral("Open Config.txt")).toStdString();
  request.initial_dir = StartFolder(*this, config_txt_->file());
  request.initial_file = config_txt::kTxtFile;
  request.filters = {
      {"Config.txt", "Config.txt"},
      {Tr(QString::fromUtf8("Текстовые файлы"), QStringLiteral("Text files")).toStdString(),
       "*.txt"},
      {Tr(QString::fromUtf8("Все файлы"), QStringLiteral("All files")).toStdString(), "*"},
  };
  const auto picked = services_.dialogs->OpenFile(request);
  if (!picked || picked->empty()) return;
  const QString path = QFileInfo(QString::fromStdString(*picked)).absoluteFilePath();
  const ConfigTxtTarget target = TargetOf(*this, path);
  if (!MayTakeAsConfigText(*this, target.txt, target.shown_txt)) return;
  // The file becomes the tab's once it was read, its Config.bat the one beside it.
  if (config_txt_->Read(target, /*quiet=*/false)) config_txt_->set_file(path);
}

void TForm1::ConfigTxtSaveTimeButtonClick() {
  const ConfigTxtTarget target = TargetOf(*this, config_txt_->file());
  if (!MayTakeAsConfigText(*this, target.bat, target.shown_bat)) return;
  if (TimeCheckBox->isChecked()) TimeUpdateButtonClick();
  if (!MakeConfigFolder(*this, target.files_folder)) return;
  const auto clock = std::span(config_txt::Settings()).first(config_txt::kClockSettings);
  const auto entries = config_txt::SettingEntries(
      clock, FieldNumbers(*this, config_txt::kClockSettings), /*with_exit=*/false);
  std::string error;
  if (!config_txt::SaveEntries(target.bat, entries, &error)) {
    ReportWriteFailure(*this, target.shown_bat, error);
    return;
  }
  config_txt_->NoteWritten(target.shown_bat);
}

void TForm1::ConfigTxtHelpButtonClick() {
  services_.shell->OpenUrl(addresses::kConfigTxtReference);
}

void TForm1::MerovLabelClick() { services_.shell->OpenUrl(addresses::kThanksProfile); }

void TForm1::MerovLabelMouseEnter() { MerovLabel->Highlight(); }

void TForm1::MerovLabelMouseLeave() { MerovLabel->Unhighlight(); }
