// The search tab: file choice, the four searches, the message list, the hex/decimal calculator,
// the change window and the signature lookup that the other features drive.
#include "editor/search/search_tab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShortcut>
#include <cmath>
#include <optional>

#include "common/qt/local_path.h"
#include "common/text/cp1251.h"
#include "editor/functions/signature_table.h"
#include "editor/search/find_in_file.h"
#include "editor/search/number_text.h"
#include "editor/shell/tform1.h"
#include "editor/shell/widget_names.h"

using widgets::Named;
using widgets::U;

namespace {

// Typed text becomes the Windows-1251 bytes the firmware holds.
std::string ToCp1251(const QString& typed) { return text::Utf8ToCp1251(typed.toStdString()); }

// A text search looks for Windows-1251 bytes: a character without one would become '?' and
// match any '?', so such a text is refused with a message and nothing is searched.
bool TextFitsFirmware(TForm1& form, uint8_t mode) {
  if (mode == kSearchHex) return true;
  const std::string bad = text::FirstCharacterNotInCp1251(form.Edit7->text().toStdString());
  if (bad.empty()) return true;
  form.AddMessage(form.Tr(U("Символа \"%1\" нет в кодировке прошивки (Windows-1251): поиск "
                            "не выполнен"),
                          QStringLiteral("The character \"%1\" does not exist in the firmware's "
                                         "text (Windows-1251): nothing was searched"))
                      .arg(QString::fromStdString(bad)));
  return false;
}

// One search of the current firmware file for the text of Edit7 from `start`; the offset goes
// into `result` as eight hex digits (and, for the hex result box, into the decimal box).
// nullopt after the error box of a file that exists but cannot be read, or after the message
// of a text that Windows-1251 cannot hold.
std::optional<int32_t> RunSearch(TForm1& form, uint8_t mode, QLineEdit* result,
                                 uint32_t start = 0) {
  if (!TextFitsFirmware(form, mode)) return std::nullopt;
  std::string error;
  const int32_t found = SearchEngine.FindInFile(
      form.CurrentFirmwarePath(), ToCp1251(form.Edit7->text()), start, mode,
      [&form](int64_t size, int64_t position) { return form.SearchProgress(size, position); },
      &error);
  if (!error.empty()) {
    form.ShowError(QString::fromStdString(error));
    return std::nullopt;
  }
  // A search that ran to its end (found or not) shows it on the gauge; a stopped one keeps
  // its last report.
  if (!form.StopRequested) form.Gauge3->setValue(100);
  result->setText(QString::fromStdString(number_text::OffsetHex(found)));
  return found;
}

// The result box of each search mode.
QLineEdit* ResultBox(TForm1& form, uint8_t mode) {
  switch (mode) {
    case kSearchText:
      return form.Edit2;
    case kSearchTextNoCase:
      return form.Edit3;
    default:
      return form.Edit1;
  }
}

bool HexSearch(TForm1& form) {
  form.StopRequested = false;
  return RunSearch(form, kSearchHex, form.Edit1).has_value();
}

// A converter's input as single-byte text, so that its length counts characters.
void ConvertHexToDec(TForm1& form, QLineEdit* from, QLineEdit* to) {
  const auto r = number_text::HexToDec(ToCp1251(from->text()));
  switch (r.error) {
    case number_text::ConvertError::kNone:
      to->setText(QString::fromStdString(r.text));
      break;
    case number_text::ConvertError::kTooLong:
      form.AddMessage(form.Tr(U("Пожалуйста, введите шестнадцатиричное число поменьше."),
                              U("Please enter a hex number smaller.")));
      break;
    case number_text::ConvertError::kEmpty:
      form.AddMessage(form.Tr(U("Пожалуйста, введите шестнадцатиричное число"),
                              U("Please enter a hex number")));
      break;
    case number_text::ConvertError::kBadDigit:
      form.AddMessage(form.Tr(U("Пожалуйста, используйте только шестнадцатиричные цифры при "
                                "написании шестнадцатиричного числа"),
                              U("Please use only hexadecimal digits when writing hexadecimal "
                                "number")));
      break;
  }
}

QLineEdit* ByteBox(const char* name) {
  auto* box = Named(new QLineEdit(QStringLiteral("00")), name);
  box->setMaximumWidth(44);
  box->setAlignment(Qt::AlignCenter);
  return box;
}

}  // namespace

void TForm1::BuildSearchTab() {
  // File and search group.
  GroupBox2 = Named(new QGroupBox(U("Поиск в файле")), "GroupBox2");
  auto* search = new QGridLayout(GroupBox2);
  Label1 = Named(new QLabel(U("Файл:")), "Label1");
  Edit8 = Named(new QLineEdit, "Edit8");
  Button24 = Named(new QPushButton(QStringLiteral("...")), "Button24");
  Button24->setMaximumWidth(36);
  search->addWidget(Label1, 0, 0);
  search->addWidget(Edit8, 0, 1, 1, 2);
  search->addWidget(Button24, 0, 3);
  Label43 = Named(new QLabel(U("Тип искомого:")), "Label43");
  ComboBox1 = Named(new QComboBox, "ComboBox1");
  ComboBox1->addItems(
      {U("HEX - последовательность"), U("Текст с учетом регистра"), U("Текст без учета регистра")});
  ComboBox1->setCurrentIndex(0);
  search->addWidget(Label43, 1, 0);
  search->addWidget(ComboBox1, 1, 1, 1, 3);
  Label42 = Named(new QLabel(U("Введите строку поиска")), "Label42");
  Edit7 = Named(new QLineEdit(QStringLiteral("7F407E01800A")), "Edit7");
  // The prompt stands over its box: the first column stays as narrow as its short labels.
  auto* text_rows = new QVBoxLayout;
  text_rows->setSpacing(2);
  text_rows->addWidget(Label42);
  text_rows->addWidget(Edit7);
  search->addLayout(text_rows, 2, 0, 1, 4);
  Button20 = Named(new QPushButton(U("Запустить поиск")), "Button20");
  FindNextButton = Named(new QPushButton(U("Искать далее (F3)")), "FindNextButton");
  Button21 = Named(new QPushButton(U("Остановить поиск")), "Button21");
  search->addWidget(Button20, 3, 0, 1, 2);
  search->addWidget(FindNextButton, 3, 2, 1, 2);
  Label36 = Named(new QLabel(U("Прогресс:")), "Label36");
  Gauge3 = Named(new QProgressBar, "Gauge3");
  Gauge3->setRange(0, 100);
  Gauge3->setValue(0);
  // The stop button beside the gauge of the search it stops.
  auto* progress_row = new QHBoxLayout;
  progress_row->addWidget(Gauge3, 1);
  progress_row->addWidget(Button21);
  search->addWidget(Label36, 4, 0);
  search->addLayout(progress_row, 4, 1, 1, 3);
  Label2 = Named(new QLabel(U("Найдено начальное смещение:")), "Label2");
  search->addWidget(Label2, 5, 0, 1, 4);
  struct ResultRow {
    QPushButton** button;
    const char* button_name;
    const char* caption;
    QLineEdit** edit;
    const char* edit_name;
  };
  const ResultRow rows[] = {
      {&Button1, "Button1", "Hex", &Edit1, "Edit1"},
      {&Button2, "Button2", "Текст регистр", &Edit2, "Edit2"},
      {&Button3, "Button3", "Текст без регистра", &Edit3, "Edit3"},
      {&Button6, "Button6", "Dec", &Edit6, "Edit6"},
  };
  int row = 6;
  for (const ResultRow& r : rows) {
    *r.button = Named(new QPushButton(U(r.caption)), r.button_name);
    *r.edit = Named(new QLineEdit, r.edit_name);
    search->addWidget(*r.button, row, 0, 1, 2);
    search->addWidget(*r.edit, row, 2, 1, 2);
    ++row;
  }
  FunButtonSelect = Named(new QPushButton(U("Выделение Все")), "FunButtonSelect");
  FunButtonSelect->setEnabled(false);
  FunButtonSelect->setVisible(false);
  search->addWidget(FunButtonSelect, row, 0);
  tab1_left_->addWidget(GroupBox2);

  // Message list.
  Memo2 = Named(new QPlainTextEdit, "Memo2");
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setMinimumHeight(80);
  tab1_left_->addWidget(Memo2, 1);
  Button4 = Named(new QPushButton(U("Очистить окно")), "Button4");
  tab1_left_->addWidget(Button4);

  // Change window: the bytes a function editor read, and the bytes its Write will write.
  GroupBox1 = Named(new QGroupBox(U("Окно изменений")), "GroupBox1");
  auto* change = new QGridLayout(GroupBox1);
  Label10 = Named(new QLabel(U("Прочитанные байты:")), "Label10");
  Label11 = Named(new QLabel(U("Записываемые байты:")), "Label11");
  change->addWidget(Label10, 0, 0);
  change->addWidget(Label11, 1, 0);
  QLineEdit** read_row[] = {&Edit5, &Edit14, &Edit4, &Edit13};
  const char* read_names[] = {"Edit5", "Edit14", "Edit4", "Edit13"};
  QLineEdit** write_row[] = {&Edit9, &Edit11, &Edit10, &Edit12};
  const char* write_names[] = {"Edit9", "Edit11", "Edit10", "Edit12"};
  for (int i = 0; i < 4; ++i) {
    *read_row[i] = ByteBox(read_names[i]);
    *write_row[i] = ByteBox(write_names[i]);
    change->addWidget(*read_row[i], 0, i + 1);
    change->addWidget(*write_row[i], 1, i + 1);
  }
  tab1_left_->addWidget(GroupBox1);

  // Calculator.
  GroupBox3 = Named(new QGroupBox(QStringLiteral("Hex<->Dec")), "GroupBox3");
  auto* calc = new QGridLayout(GroupBox3);
  EDTHex = Named(new QLineEdit(QStringLiteral("02D0")), "EDTHex");
  EDTDec = Named(new QLineEdit(QStringLiteral("720")), "EDTDec");
  BTNHexToDec = Named(new QPushButton(QStringLiteral("Hex -> Dec")), "BTNHexToDec");
  BTNDecToHex = Named(new QPushButton(QStringLiteral("Dec -> Hex")), "BTNDecToHex");
  calc->addWidget(EDTHex, 0, 0);
  calc->addWidget(BTNHexToDec, 0, 1);
  calc->addWidget(EDTDec, 1, 0);
  calc->addWidget(BTNDecToHex, 1, 1);
  tab1_left_->addWidget(GroupBox3);

  // The settings tool's file box, filled by the open action.
  UdfFile1Edit = Named(new QLineEdit, "UdfFile1Edit");
  if (!TabSheet4->layout()) {
    auto* settings = new QVBoxLayout(TabSheet4);
    settings->addStretch(1);
  }
  qobject_cast<QVBoxLayout*>(TabSheet4->layout())->insertWidget(0, UdfFile1Edit);

  connect(Button24, &QPushButton::clicked, this, [this] { Button24Click(); });
  connect(Button20, &QPushButton::clicked, this, [this] { Button20Click(); });
  connect(FindNextButton, &QPushButton::clicked, this, [this] { FindNextButtonClick(); });
  auto* find_next = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(find_next, &QShortcut::activated, this, [this] { FindNextButtonClick(); });
  connect(Button21, &QPushButton::clicked, this, [this] { Button21Click(); });
  // A hex result typed or searched anew makes the old decimal offset meaningless.
  connect(Edit1, &QLineEdit::textChanged, Edit6, &QLineEdit::clear);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(BTNHexToDec, &QPushButton::clicked, this, [this] { BTNHexToDecClick(); });
  connect(BTNDecToHex, &QPushButton::clicked, this, [this] { BTNDecToHexClick(); });

  // Status-bar hints; two of them end in the current file or search text, so they follow it.
  SetHint(Button24, U(" Открыть фаил для работы в программе "));
  auto file_hint = [this] {
    SetHint(Button20, U(" Будет произведен поиск по файлу ") + Edit8->text());
  };
  auto text_hint = [this] {
    SetHint(Button6, U(" Вычисляет начало смещение искомых символов: ") + Edit7->text());
  };
  file_hint();
  text_hint();
  connect(Edit8, &QLineEdit::textChanged, this, file_hint);
  connect(Edit7, &QLineEdit::textChanged, this, text_hint);
}

std::string TForm1::CurrentFirmwarePath() const { return platform::LocalPath(Edit8->text()); }

namespace {

// The refreshes that follow a confirmed or cancelled choice of the firmware file.
void AfterFileChoice(TForm1& form) {
  // A file without any signature of a camera firmware (a text, an empty file) is said once;
  // the five groups would each report their own missing signature.
  if (!form.Edit8->text().isEmpty() && form.ShowWhetherFirmware() == TForm1::Firmware::kNone) {
    form.UdfFile1Edit->setText(form.Edit8->text());
    return;
  }
  // An image that cannot be read gets one error box: the firmware information says it, and the
  // function information then only shows its error texts.
  if (!form.Edit8->text().isEmpty() && !form.InfoFWButtonUpdateClick()) {
    for (QLineEdit* box : {form.InfoFunResolution, form.InfoFunEditFps, form.InfoFunEditRotation,
                           form.InfoFunEditExposition, form.InfoFunEditBright}) {
      box->setText(form.Tr(U("Ошибка!"), QStringLiteral("Error!")));
    }
  } else {
    form.InfoFunButtonUpdateClick();
  }
  form.UdfFile1Edit->setText(form.Edit8->text());
}

void TakeChosenFile(TForm1& form, const QString& path) {
  const QFileInfo picked(path);
  // Relative paths of the other features follow the folder the user chose the file in.
  QDir::setCurrent(picked.absolutePath());
  form.OpenDialog1.file_name = platform::LocalPath(path);
  form.Edit8->setText(QDir::toNativeSeparators(path));
}

}  // namespace

void TForm1::Button24Click() {
  // The filter's names in the window's language (the Russian ones as they always were).
  OpenDialog1.filters = {
      {Tr(U("Файл прошивки(*.bin)"), QStringLiteral("Firmware file(*.bin)")).toStdString(),
       "*.bin"},
      {Tr(U("Файл прошивки(*.brn)"), QStringLiteral("Firmware file(*.brn)")).toStdString(),
       "*.brn"},
      {Tr(U("Все файлы(*.*)"), QStringLiteral("All files(*.*)")).toStdString(), "*"}};
  platform::Dialogs::FileRequest request;
  request.initial_dir = OpenDialog1.initial_dir;
  request.initial_file = OpenDialog1.file_name;
  request.filters = OpenDialog1.filters;
  if (auto chosen = services().dialogs->OpenFile(request)) {
    TakeChosenFile(*this, QString::fromStdString(*chosen));
  }
  AfterFileChoice(*this);
}

bool TForm1::OpenFirmwareFile(const QString& path) {
  const QFileInfo file(path);
  if (path.isEmpty() || !file.exists() || !file.isFile()) {
    ShowError((file.exists() ? Tr(U("Это не файл прошивки: "), QStringLiteral("Not a file: "))
                             : Tr(U("Файл не найден: "), QStringLiteral("File not found: "))) +
              path);
    return false;
  }
  TakeChosenFile(*this, file.absoluteFilePath());
  AfterFileChoice(*this);
  return true;
}

void TForm1::Button20Click() { search_->SearchAndReport(0); }

void TForm1::FindNextButtonClick() { search_->FindNext(); }

void SearchTab::FindNext() {
  TForm1& f = form_;
  const bool same = last_match_.offset >= 0 && last_match_.file == f.Edit8->text() &&
                    last_match_.text == f.Edit7->text() &&
                    last_match_.type == f.ComboBox1->currentIndex();
  // From the byte after the last match (at most 2^31, which fits the engine's start offset).
  SearchAndReport(same ? static_cast<uint32_t>(last_match_.offset + 1) : 0);
}

void SearchTab::SearchAndReport(uint32_t start) {
  TForm1& f = form_;
  f.StopRequested = false;
  const auto mode = static_cast<uint8_t>(f.ComboBox1->currentIndex() + 1);
  QLineEdit* box = ResultBox(f, mode);
  const auto found = RunSearch(f, mode, box, start);
  if (!found) return;
  if (box == f.Edit1) f.Button6Click();
  last_match_ = {f.Edit8->text(), f.Edit7->text(), f.ComboBox1->currentIndex(), *found};
  const bool absent = *found < 0;
  const QString hex = box->text();
  f.AddMessage(f.Tr(U("Смещение"), QStringLiteral("Offset")) + QStringLiteral("(hex): ") +
               (absent ? f.Tr(U("не найдено"), QStringLiteral("not found")) : hex));
  const QString quote = QStringLiteral("\"");
  const QString where = QStringLiteral(" ") + f.Tr(U("Путь к файлу"), QStringLiteral("path file")) +
                        QStringLiteral(": \"") + f.Edit8->text() + quote + QStringLiteral(" ") +
                        f.Tr(U("Искомые символы"), QStringLiteral("Searching for symbols")) +
                        QStringLiteral(": \"") + f.Edit7->text() + quote + QStringLiteral(" ");
  f.StatusBar1->showMessage(
      where + (absent ? f.Tr(U("не найдено"), QStringLiteral("not found"))
                      : f.Tr(U("найдено в смещении"), QStringLiteral("found at offset")) +
                            QStringLiteral(": \"") + hex + quote));
}

void TForm1::Button21Click() { StopRequested = true; }

void TForm1::Button1Click() { HexSearch(*this); }

void TForm1::Button2Click() {
  StopRequested = false;
  RunSearch(*this, kSearchText, Edit2);
}

void TForm1::Button3Click() {
  StopRequested = false;
  RunSearch(*this, kSearchTextNoCase, Edit3);
}

void TForm1::Button6Click() { ConvertHexToDec(*this, Edit1, Edit6); }

void TForm1::BTNHexToDecClick() { ConvertHexToDec(*this, EDTHex, EDTDec); }

void TForm1::BTNDecToHexClick() {
  const auto r = number_text::DecToHex(ToCp1251(EDTDec->text()));
  switch (r.error) {
    case number_text::ConvertError::kNone:
      EDTHex->setText(QString::fromStdString(r.text));
      break;
    case number_text::ConvertError::kTooLong:
      AddMessage(Tr(U("Пожалуйста, введите десятичное число поменьше."),
                    U("Please enter a decimal number smaller.")));
      break;
    case number_text::ConvertError::kEmpty:
      AddMessage(Tr(U("Пожалуйста, введите десятичное число"), U("Please enter a decimal number")));
      break;
    case number_text::ConvertError::kBadDigit:
      AddMessage(Tr(U("Пожалуйста, используйте только десятичные цифры при написании "
                      "десятичного числа"),
                    U("Please use only decimal digits when writing a decimal number")));
      break;
  }
}

void TForm1::Button4Click() { Memo2->clear(); }

bool TForm1::SearchProgress(int64_t size, int64_t position) {
  if (size > 0) {
    // Rounded to the nearest integer, ties to the even neighbour.
    Gauge3->setValue(static_cast<int>(
        std::nearbyint(static_cast<double>(position) * 100.0 / static_cast<double>(size))));
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !StopRequested;
}

int64_t TForm1::LookupSignature(const QString& hex) {
  // The search controls show the lookup as a hex search of its signature would: the text, the
  // offset in hex and in decimal, the gauge.
  const std::string compact = signatures::CompactHex(hex.toStdString());
  Edit7->setText(QString::fromStdString(compact));
  StopRequested = false;
  std::string error;
  const signatures::Found found = signatures::FindHexSignature(
      CurrentFirmwarePath(), compact,
      [this](int64_t size, int64_t position) { return SearchProgress(size, position); }, &error);
  if (found.offset == signatures::kLookupError) {
    ShowError(QString::fromStdString(error));
    return kLookupFailed;
  }
  if (!StopRequested) Gauge3->setValue(100);
  Edit1->setText(
      QString::fromStdString(number_text::OffsetHex(static_cast<int32_t>(found.offset))));
  Edit6->setText(QString::number(found.offset));
  return found.data;
}
