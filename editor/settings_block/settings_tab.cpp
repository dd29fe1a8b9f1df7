// The settings-block tab: copy the firmware's 53-byte block to the scratch file, edit it as
// hexadecimal cells, write it back and copy it into the firmware with its checksum bytes. The
// block is found through the first tab's signature lookup, so the user sees that search.
#include "editor/settings_block/settings_tab.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedLayout>
#include <filesystem>

#include "common/qt/local_path.h"
#include "editor/functions/signature_table.h"
#include "editor/settings_block/settings_block.h"
#include "editor/shell/tform1.h"
#include "editor/shell/widget_names.h"

using widgets::Named;
using widgets::U;

namespace {

namespace sb = settings_block;

// Converts a box's text to the platform's local path form before it reaches the std::string file
// functions.
std::string FilePath(const QString& text) { return platform::LocalPath(text); }

// Builds one read-only grid of the description rows in table order, with each offset shown as two
// hex digits; the click handler maps a grid row back to Descriptions() by that same index.
QTableWidget* DescriptionGrid(const char* name, bool russian) {
  auto* grid = Named(new QTableWidget(static_cast<int>(sb::Descriptions().size()), 2),
                     QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels({U("Смещение"), U("Описание")});
  grid->verticalHeader()->hide();
  // The offset column as wide as its title needs in any language and font; the descriptions
  // take the rest.
  grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // Column 1 starts at 384 pixels, and the stretch below gives it any further width.
  grid->setColumnWidth(1, 384);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  int row = 0;
  for (const sb::Description& d : sb::Descriptions()) {
    grid->setItem(row, 0, new QTableWidgetItem(QString::asprintf("%02X", d.offset)));
    grid->setItem(row, 1, new QTableWidgetItem(U(russian ? d.ru : d.en)));
    ++row;
  }
  return grid;
}

}  // namespace

// Builds the tab's widgets into TabSheet4's existing layout and connects the buttons; every
// handler below uses the widget pointers set here.
void TForm1::BuildSettingsBlock() {
  // The tab's layout exists already (file box first, then a stretch); our groups go before
  // the stretch, and the file box moves into the file group.
  auto* page = qobject_cast<QVBoxLayout*>(TabSheet4->layout());
  if (!page) page = new QVBoxLayout(TabSheet4);
  // An existing UdfFile1Edit is taken out of the page so it can sit in the file group's grid; a
  // new one is created only when none exists.
  if (UdfFile1Edit) page->removeWidget(UdfFile1Edit);
  // The insertion index: each group goes in at the next position, so the groups keep their order
  // ahead of what the page already holds.
  int at = 0;

  GroupBox11 = Named(new QGroupBox(U("Файл прошивки  temp.bin")), QStringLiteral("GroupBox11"));
  auto* files = new QGridLayout(GroupBox11);
  UdfLabel1 = Named(new QLabel(U("Читать из файла1 после смещения количество байт(нет "
                                 "ограничений) в файл2  после смешения")),
                    QStringLiteral("UdfLabel1"));
  UdfLabel1->setWordWrap(true);
  files->addWidget(UdfLabel1, 0, 0, 1, 6);

  UdfFile1Label = Named(new QLabel(U("Файл1:")), QStringLiteral("UdfFile1Label"));
  if (!UdfFile1Edit) UdfFile1Edit = Named(new QLineEdit, QStringLiteral("UdfFile1Edit"));
  UdfOffset1Edit = Named(new QLineEdit, QStringLiteral("UdfOffset1Edit"));
  // The marker stands greyed beside the block position it gives.
  const auto& marker = signatures::GetSignature(signatures::SignatureId::kSettingsBlock);
  // FindBlock hands this label's text to the lookup, so the label must keep the marker's hex text.
  UdfLabel =
      Named(new QLabel(QString::fromLatin1(marker.hex.data(), static_cast<int>(marker.hex.size()))),
            QStringLiteral("UdfLabel"));
  UdfLabel->setEnabled(false);
  files->addWidget(UdfFile1Label, 1, 0);
  files->addWidget(UdfFile1Edit, 1, 1, 1, 2);
  files->addWidget(Named(new QLabel(U("Смещение:")), QStringLiteral("UdfOffset1Label")), 1, 3);
  files->addWidget(UdfOffset1Edit, 1, 4);
  files->addWidget(UdfLabel, 1, 5);

  UdfByteLabel = Named(new QLabel(U("Количество байт:")), QStringLiteral("UdfByteLabel"));
  // 53 is kBlockSize, the whole block.
  UdfByteEdit = Named(new QLineEdit(QStringLiteral("53")), QStringLiteral("UdfByteEdit"));
  files->addWidget(UdfByteLabel, 2, 0);
  files->addWidget(UdfByteEdit, 2, 1);

  UdfFile2Label = Named(new QLabel(U("Файл2:")), QStringLiteral("UdfFile2Label"));
  // A bare name, which ScratchPath places beside the firmware.
  UdfFile2Edit = Named(new QLineEdit(QStringLiteral("temp.bin")), QStringLiteral("UdfFile2Edit"));
  UdfOffsetLabel = Named(new QLabel(U("Смещение:")), QStringLiteral("UdfOffsetLabel"));
  UdfOffset2Edit = Named(new QLineEdit(QStringLiteral("0")), QStringLiteral("UdfOffset2Edit"));
  files->addWidget(UdfFile2Label, 3, 0);
  files->addWidget(UdfFile2Edit, 3, 1, 1, 2);
  files->addWidget(UdfOffsetLabel, 3, 3);
  files->addWidget(UdfOffset2Edit, 3, 4);

  UdfChecksum32Button = Named(new QPushButton(QStringLiteral("Checksum-32 temp.bin")),
                              QStringLiteral("UdfChecksum32Button"));
  UdfChecksum32Edit = Named(new QLineEdit, QStringLiteral("UdfChecksum32Edit"));
  files->addWidget(UdfChecksum32Button, 4, 0, 1, 2);
  files->addWidget(UdfChecksum32Edit, 4, 2);

  UdfCopyByteEdit =
      Named(new QLineEdit(U("Скопированные байты")), QStringLiteral("UdfCopyByteEdit"));
  files->addWidget(UdfCopyByteEdit, 5, 0, 1, 6);

  CopyButton =
      Named(new QPushButton(U("копировать Файл -> temp.bin")), QStringLiteral("CopyButton"));
  Copy2Button =
      Named(new QPushButton(U("копировать temp.bin -> Файл")), QStringLiteral("Copy2Button"));
  UdfFileShowCheckBox = Named(new QCheckBox(U("Показать файл в конце действий")),
                              QStringLiteral("UdfFileShowCheckBox"));
  UdfDelTempCheckBox =
      Named(new QCheckBox(U("Удалить файл temp.bin")), QStringLiteral("UdfDelTempCheckBox"));
  // Ticked by default, so a successful copy back removes the scratch file.
  UdfDelTempCheckBox->setChecked(true);
  files->addWidget(CopyButton, 6, 0, 1, 2);
  files->addWidget(Copy2Button, 6, 2);
  files->addWidget(UdfFileShowCheckBox, 6, 3, 1, 2);
  files->addWidget(UdfDelTempCheckBox, 6, 5);
  page->insertWidget(at++, GroupBox11);

  // The 53 cells in rows of 16 under their column and row headers.
  UdfCellsGroupBox =
      Named(new QGroupBox(QStringLiteral("temp.bin")), QStringLiteral("UdfCellsGroupBox"));
  auto* cells = new QGridLayout(UdfCellsGroupBox);
  cells->setSpacing(1);
  cells->addWidget(new QLabel(QStringLiteral("Offset(h)")), 0, 0);
  for (int col = 0; col < 16; ++col) {
    cells->addWidget(new QLabel(QString::asprintf("%02X", col)), 0, col + 1, Qt::AlignCenter);
  }
  // The row labels are 00000000, 00000010, 00000020 and 00000030; four rows cover the 53 cells,
  // and the last row holds five.
  for (int row = 0; row * 16 < sb::kBlockSize; ++row) {
    cells->addWidget(new QLabel(QString::asprintf("%08X", row * 16)), row + 1, 0);
  }
  // Cell i sits at row i / 16 + 1, column i % 16 + 1, so offset 0x2A = 42 lands at row 3, column
  // 11. The read, write and highlight handlers index UdfCopyByteEdits by block offset.
  for (int i = 0; i < sb::kBlockSize; ++i) {
    auto* cell = Named(new QLineEdit, QStringLiteral("UdfCopyByteEdit%1").arg(i + 1));
    cell->setMaximumWidth(28);
    // Read-only offsets get a disabled box, but CopyTemp2ButtonClick still writes back the text
    // they show.
    cell->setEnabled(!sb::IsReadOnlyCell(i));
    UdfCopyByteEdits[static_cast<size_t>(i)] = cell;
    cells->addWidget(cell, i / 16 + 1, i % 16 + 1);
  }
  CopyTempButton =
      Named(new QPushButton(U("Прочитать temp.bin")), QStringLiteral("CopyTempButton"));
  CopyTemp2Button =
      Named(new QPushButton(U("Записать temp.bin")), QStringLiteral("CopyTemp2Button"));
  // Row 5 is the first free row under the four rows of cells.
  cells->addWidget(CopyTempButton, 5, 0, 1, 4);
  cells->addWidget(CopyTemp2Button, 5, 4, 1, 4);
  page->insertWidget(at++, UdfCellsGroupBox);

  // The two description grids lie on top of each other; the Russian one shows first.
  auto* bottom = new QHBoxLayout;
  auto* grids = new QWidget;
  auto* stacked = new QStackedLayout(grids);
  // StackAll keeps both grids visible in one place, and the current one is raised on top.
  stacked->setStackingMode(QStackedLayout::StackAll);
  ValueListEditor2 = DescriptionGrid("ValueListEditor2", false);
  ValueListEditor1 = DescriptionGrid("ValueListEditor1", true);
  stacked->addWidget(ValueListEditor2);
  stacked->addWidget(ValueListEditor1);
  stacked->setCurrentWidget(ValueListEditor1);
  for (QTableWidget* grid : {ValueListEditor1, ValueListEditor2}) {
    // Both grids share one handler, which is told which grid was clicked.
    connect(grid, &QTableWidget::cellClicked, this, [this, grid] { ValueListEditor1Click(grid); });
  }
  bottom->addWidget(grids, 3);

  auto* log = new QVBoxLayout;
  UdfMemo = Named(new QPlainTextEdit, QStringLiteral("UdfMemo"));
  UdfMemo->setReadOnly(true);
  UdfMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  UdfClearButton = Named(new QPushButton(U("Очистить окно")), QStringLiteral("UdfClearButton"));
  UdfHelpButton = Named(new QPushButton(U("Помощь")), QStringLiteral("UdfHelpButton"));
  log->addWidget(UdfMemo, 1);
  auto* log_buttons = new QHBoxLayout;
  log_buttons->addWidget(UdfClearButton);
  log_buttons->addWidget(UdfHelpButton);
  log->addLayout(log_buttons);
  bottom->addLayout(log, 2);
  // Stretch factor 1 gives the bottom row the page's spare height.
  page->insertLayout(at++, bottom, 1);

  connect(UdfChecksum32Button, &QPushButton::clicked, this, [this] { UdfChecksum32ButtonClick(); });
  connect(CopyButton, &QPushButton::clicked, this, [this] { CopyButtonClick(); });
  connect(Copy2Button, &QPushButton::clicked, this, [this] { Copy2ButtonClick(); });
  connect(CopyTempButton, &QPushButton::clicked, this, [this] { CopyTempButtonClick(); });
  connect(CopyTemp2Button, &QPushButton::clicked, this, [this] { CopyTemp2ButtonClick(); });
  connect(UdfClearButton, &QPushButton::clicked, this, [this] { UdfClearButtonClick(); });
  connect(UdfHelpButton, &QPushButton::clicked, this, [this] { UdfHelpButtonClick(); });
}

// ---- Helpers ----

void SettingsBlockTab::Log(QPushButton* clicked, const QString& result) {
  // The result texts all begin with ")", so each log line reads "(button text) result".
  form_.UdfMemo->appendPlainText(QLatin1Char('(') + clicked->text() + result);
}

void SettingsBlockTab::ShowFile(const QString& path) {
  form_.services().shell->OpenUrl(FilePath(QFileInfo(path).absoluteFilePath()));
}

// Gives the scratch file's full path; every handler reads and writes the scratch file through it.
QString SettingsBlockTab::ScratchPath() const {
  const TForm1& f = form_;
  const QString named = f.UdfFile2Edit->text();
  // An empty name is returned as it is, and so is an absolute path.
  if (named.isEmpty() || QFileInfo(named).isAbsolute()) return named;
  // A name alone lies beside the firmware file, never in whatever folder is current: the open
  // dialog, the language switch and the Config.txt tab all move that.
  const QString image = f.UdfFile1Edit->text().isEmpty() ? f.Edit8->text() : f.UdfFile1Edit->text();
  const QDir folder = image.isEmpty() ? QDir(f.FilesDir()) : QFileInfo(image).absoluteDir();
  return QDir::toNativeSeparators(QDir::cleanPath(folder.absoluteFilePath(named)));
}

namespace {

// Paths are compared in this form so that two spellings of one file match; a path that cannot be
// resolved is kept as given.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  return ec ? path : canonical.string();
}

// A count or offset box as a number; nullopt after a message naming the text.
std::optional<int64_t> DecimalBox(TForm1* form, QLineEdit* box) {
  // Applies the same decimal rules as the core, so a blank, a sign or a value above 2^31 - 1 is
  // refused with a message naming the box.
  auto value = sb::ParseDecimal(box->text().toStdString());
  if (!value) {
    form->ShowError(form->Tr(U("\"%1\" не является целым числом (%2)"),
                             QStringLiteral("\"%1\" is not a valid integer value (%2)"))
                        .arg(box->text(), box->objectName()));
  }
  return value;
}

// The wording for a copy that stopped when the firmware ended, giving the bytes done out of the
// bytes wanted.
QString ShortCopyLine(TForm1* form, int64_t done, int64_t wanted) {
  return form
      ->Tr(U(") Скопировано байт: %1 из %2, файл закончился раньше"),
           QStringLiteral(") Bytes copied: %1 of %2, the file ended early"))
      .arg(done)
      .arg(wanted);
}

}  // namespace

// Returns the block position, or -1 once the user has been told or asked. With no firmware named
// it asks for one through Button24Click and stops, so the user clicks again after choosing.
int64_t SettingsBlockTab::FindBlock(QPushButton* clicked, const std::function<void()>& between) {
  TForm1& f = form_;
  if (f.UdfFile1Edit->text().isEmpty()) {
    f.AddMessage(f.Tr(U("Выберите файл"), QStringLiteral("Select the file")));
    f.Button24Click();
    return -1;
  }
  // The first tab's file becomes this tab's firmware, so the lookup and every later step use that
  // file.
  f.UdfFile1Edit->setText(f.Edit8->text());
  // The lookup runs on the marker text from UdfLabel; its offset is then read from Edit6.
  const int64_t found = f.LookupSignature(f.UdfLabel->text());
  // The callback runs after every lookup that returns, whether or not it found the marker, and
  // before the result is judged.
  if (between) between();
  // kLookupFailed returns with no log line here, unlike the not-found case below.
  if (found == TForm1::kLookupFailed) return -1;
  if (found < 0 || f.Edit6->text() == QLatin1String("-1")) {
    Log(clicked, f.Tr(U(") Результат: Ошибка"), QStringLiteral(") Result: Error")));
    return -1;
  }
  // The block starts at the marker's final 00, one before the lookup's data position.
  const int64_t position =
      sb::BlockPosition(f.Edit6->text().toLongLong(), static_cast<size_t>(f.Edit7->text().size()));
  // Edit6's offset and the length of Edit7's text give the position, as 100 and 20 give 109. It is
  // shown in its box and read back through DecimalBox, so a position above 2^31 - 1 is refused
  // with a message.
  f.UdfOffset1Edit->setText(QString::number(position));
  auto shown = DecimalBox(&f, f.UdfOffset1Edit);
  return shown ? *shown : -1;
}

// ---- Handlers ----

void TForm1::UdfChecksum32ButtonClick() {
  // Sums the file named in UdfFile2Edit as it stands; CopyButtonClick writes the full scratch path
  // there first.
  std::string error;
  auto sum = sb::Checksum32OfFile(FilePath(UdfFile2Edit->text()), &error);
  if (!sum) {
    ShowError(QString::fromStdString(error));
    return;
  }
  // Shows at least four upper-case digits; Copy2ButtonClick parses this box as the sum to write.
  UdfChecksum32Edit->setText(QString::fromStdString(sb::FormatChecksum32(*sum)));
}

void TForm1::CopyButtonClick() {
  // No count or offset is read unless the block was found.
  const int64_t position = settings_block_->FindBlock(CopyButton, nullptr);
  if (position < 0) return;
  auto count = DecimalBox(this, UdfByteEdit);
  if (!count) return;
  auto offset2 = DecimalBox(this, UdfOffset2Edit);
  if (!offset2) return;
  // From now on the tab names the scratch file whole: every later step reads this very file.
  const QString temp = settings_block_->ScratchPath();
  UdfFile2Edit->setText(temp);
  // Cleared so that a failed copy leaves no earlier bytes on show.
  UdfCopyByteEdit->clear();
  const std::string image = FilePath(UdfFile1Edit->text());
  const sb::CopyResult copy =
      sb::CopyFirmwareToTemp(image, position, FilePath(temp), *offset2, *count);
  // copied_text is empty on failure, so the box stays empty then.
  UdfCopyByteEdit->setText(QString::fromLatin1(copy.copied_text.c_str()));
  if (!copy.ok) {
    ShowError(QString::fromStdString(copy.error));
    return;
  }
  // Records which scratch file came from which image at which block position and scratch offset;
  // Copy2ButtonClick checks this record before writing without asking.
  settings_block_->NoteCopiedOut({Canonical(FilePath(temp)), Canonical(image), position, *offset2});
  // A short copy still counts as a success and is logged with both counts.
  if (copy.copied < copy.requested) {
    settings_block_->Log(CopyButton, ShortCopyLine(this, copy.copied, copy.requested));
  } else {
    settings_block_->Log(CopyButton,
                         Tr(U(") Результат: Удачно"), QStringLiteral(") Result: Successfully")));
  }
  // Reading the cells at once fills the grid and the checksum box with no further click.
  CopyTempButtonClick();
}

void TForm1::CopyTempButtonClick() {
  const QString temp = settings_block_->ScratchPath();
  // The scratch file must exist as a regular file; otherwise the log says to run the copy first.
  if (!QFileInfo(temp).isFile()) {
    settings_block_->Log(CopyTempButton, Tr(U(") Файл не найден, прежде нажмите кнопку "),
                                            QStringLiteral(") File not found, click ")) +
                                             CopyButton->text());
    return;
  }
  auto offset2 = DecimalBox(this, UdfOffset2Edit);
  if (!offset2) return;
  const sb::CellsRead read = sb::ReadCells(FilePath(temp), *offset2);
  if (!read.ok) {
    ShowError(QString::fromStdString(read.error));
    return;
  }
  // Cells past the end of the file stay empty: they have no byte to show.
  for (size_t i = 0; i < UdfCopyByteEdits.size(); ++i) {
    UdfCopyByteEdits[i]->setText(i < read.bytes.size() ? QString::asprintf("%02X", read.bytes[i])
                                                       : QString());
  }
  // Fewer than 53 bytes read is logged with the count, and the bytes read are still shown.
  if (static_cast<int>(read.bytes.size()) < sb::kBlockSize) {
    settings_block_->Log(CopyTempButton,
                         Tr(U(") Прочитано байт: %1 из %2, файл закончился раньше"),
                            QStringLiteral(") Bytes read: %1 of %2, the file ended early"))
                             .arg(read.bytes.size())
                             .arg(sb::kBlockSize));
  } else {
    settings_block_->Log(CopyTempButton,
                         Tr(U(") Результат: Удачно"), QStringLiteral(") Result: Successfully")));
  }
  // The checksum box is refreshed after every read, so it matches the file the cells came from.
  UdfChecksum32ButtonClick();
  if (UdfFileShowCheckBox->isChecked()) settings_block_->ShowFile(temp);
}

void TForm1::CopyTemp2ButtonClick() {
  const QString temp = settings_block_->ScratchPath();
  if (!QFileInfo(temp).isFile()) {
    settings_block_->Log(CopyTemp2Button, Tr(U(") Файл не найден, прежде нажмите кнопку "),
                                             QStringLiteral(") File not found, click ")) +
                                              CopyButton->text());
    return;
  }
  auto offset2 = DecimalBox(this, UdfOffset2Edit);
  if (!offset2) return;
  std::vector<std::string> texts;
  // All 53 cells are sent, disabled ones too, so read-only offsets are written back with the text
  // they show.
  for (QLineEdit* cell : UdfCopyByteEdits) texts.push_back(cell->text().toStdString());
  const sb::CellsWritten written = sb::WriteCells(FilePath(temp), *offset2, texts);
  // File errors are checked before bad_cell; a bad cell means nothing was written.
  if (!written.error.empty()) {
    ShowError(QString::fromStdString(written.error));
    return;
  }
  if (written.bad_cell >= 0) {
    // Named as the grid shows it: by its offset in the block.
    QLineEdit* cell = UdfCopyByteEdits[static_cast<size_t>(written.bad_cell)];
    // bad_cell 3 is named as offset "03".
    ShowError(Tr(U("\"%1\" не является шестнадцатиричным числом (ячейка со смещением %2)"),
                 QStringLiteral("\"%1\" is not a valid hexadecimal value (the cell at offset %2)"))
                  .arg(cell->text(), QString::asprintf("%02X", written.bad_cell)));
    return;
  }
  settings_block_->Log(CopyTemp2Button,
                       Tr(U(") Результат: Удачно"), QStringLiteral(") Result: Successfully")));
  // Refreshed after the write, so the box holds the sum of the edited file.
  UdfChecksum32ButtonClick();
  if (UdfFileShowCheckBox->isChecked()) settings_block_->ShowFile(temp);
}

void TForm1::Copy2ButtonClick() {
  const QString temp = settings_block_->ScratchPath();
  // Nothing is searched for or written unless the scratch file exists.
  if (!QFileInfo(temp).isFile()) {
    settings_block_->Log(Copy2Button, Tr(U(") Файл не найден, прежде нажмите кнопку "),
                                         QStringLiteral(") File not found, click ")) +
                                          CopyButton->text());
    return;
  }
  // Reading temp.bin between the search and its test leaves its Checksum-32 in the box.
  const int64_t position =
      settings_block_->FindBlock(Copy2Button, [this] { CopyTempButtonClick(); });
  if (position < 0) return;
  auto count = DecimalBox(this, UdfByteEdit);
  if (!count) return;
  auto offset2 = DecimalBox(this, UdfOffset2Edit);
  if (!offset2) return;
  // The sum comes from the box's text, which CopyTempButtonClick refreshed during FindBlock; a
  // text that is not 1 to 8 hex digits stops the copy here.
  auto sum = sb::ParseHex32(UdfChecksum32Edit->text().toStdString());
  if (!sum) {
    ShowError(Tr(U("\"%1\" не является шестнадцатиричным числом (%2)"),
                 QStringLiteral("\"%1\" is not a valid hexadecimal value (%2)"))
                  .arg(UdfChecksum32Edit->text(), UdfChecksum32Edit->objectName()));
    return;
  }
  const QString firmware = UdfFile1Edit->text();
  const std::string image = FilePath(firmware);
  // A scratch file that this window did not copy out of this image at this block position
  // (another image, a block that moved, one left from another run) is written only on the
  // user's word.
  const bool made_here =
      settings_block_->CopiedOut({Canonical(FilePath(temp)), Canonical(image), position, *offset2});
  // A match needs the same four values NoteCopiedOut recorded, canonical paths included.
  if (!made_here) {
    const QString question =
        Tr(U("Файл %1 не был скопирован из прошивки %2 с блока по смещению %3.\n"
             "Всё равно записать его в прошивку?"),
           QStringLiteral("The file %1 was not copied out of the firmware %2 from the block at "
                          "offset %3.\nWrite it into the firmware anyway?"))
            .arg(QDir::toNativeSeparators(QFileInfo(temp).absoluteFilePath()),
                 QDir::toNativeSeparators(firmware))
            .arg(position);
    // Only an explicit Yes goes on; any other answer logs the cancel and writes nothing.
    if (services().dialogs->MessageBox("Zelvo-BIN", question.toStdString(),
                                       platform::Icon::kQuestion,
                                       platform::Buttons::kYesNo) != platform::Answer::kYes) {
      settings_block_->Log(Copy2Button,
                           Tr(U(") Результат: Отменено"), QStringLiteral(") Result: Cancelled")));
      return;
    }
  }
  UdfCopyByteEdit->clear();
  // nullopt stops the copy before anything is written; otherwise the returned path is passed on as
  // the backup target.
  const std::optional<std::string> backup = BackupBeforeFirstChange(image);
  if (!backup) return;
  const sb::CopyResult copy =
      sb::CopyTempToFirmware(FilePath(temp), *offset2, image, position, *count, *sum, *backup);
  // Shows the bytes written, which is empty on failure.
  UdfCopyByteEdit->setText(QString::fromLatin1(copy.copied_text.c_str()));
  if (!copy.ok) {
    // Nothing was written, and temp.bin stays for another try.
    ShowError(QString::fromStdString(copy.error));
    return;
  }
  // The backup is recorded only after a successful commit reports that it was written.
  if (copy.backup_written) NoteBackup(image, *backup);
  settings_block_->Log(Copy2Button,
                       Tr(U(") Результат: Удачно"), QStringLiteral(") Result: Successfully")));
  if (UdfFileShowCheckBox->isChecked()) settings_block_->ShowFile(firmware);
  // ForgetScratch runs only when the file was actually removed, so a scratch file that survives
  // stays known.
  if (UdfDelTempCheckBox->isChecked() && QFile::remove(temp)) settings_block_->ForgetScratch();
}

// Empties the log only; the cells and files stay as they are.
void TForm1::UdfClearButtonClick() { UdfMemo->clear(); }

// Builds the help from the buttons' current labels, so it names them as shown in either language.
void TForm1::UdfHelpButtonClick() {
  const QString copy = CopyButton->text();
  const QString read = CopyTempButton->text();
  const QString write = CopyTemp2Button->text();
  const QString back = Copy2Button->text();
  QStringList lines;
  if (IsRussianMode()) {
    lines
        << U("Для начала работы нажмите кнопку (") + copy + U(")")
        << U("Если на первой странице не выбран файл то вам будет предложенно выбрать файл с "
             "прошивкой")
        << U("После нажатия на кнопку (") + copy +
               U(") скопируются нужные байты в созданный файл temp.bin")
        << U("и прочитаются на экран байты в файле temp.bin (вам не надо нажимать на кнопку (") +
               read + U("))")
        << U("Изменяйте байты под себя пользуясь внизу описанием к смещению байт")
        << U("после изменений нажмите кнопку (") + write +
               U(") для сохранения изменений в файле temp.bin")
        << U("осталось только скопировать байты с файла temp.bin в вашу прошивку нажав кнопку (") +
               back + U(")")
        << U("программа скопирует байты и допишет чексумму байт в прошивку и удалит файл "
             "temp.bin(отмечена галочка)")
        << U("Если надо показывать в конце действий файл прошивки и фаил temp.bin в "
             "hex-редакторе(отметить галочку)")
        << U("Все заливайте прошивку в камеру:)");
  } else {
    lines << QStringLiteral("To get started click (") + copy + QStringLiteral(")")
          << QStringLiteral(
                 "If no file is chosen on the first page, you will be asked to "
                 "choose a firmware file")
          << QStringLiteral("After pressing the button (") + copy +
                 QStringLiteral(") the needed bytes are copied into the new file temp.bin")
          << QStringLiteral(
                 "and the bytes of temp.bin are shown on the screen (you need not "
                 "click (") +
                 read + QStringLiteral("))")
          << QStringLiteral("Change the bytes as you like, using the offset descriptions below")
          << QStringLiteral("after the changes, click (") + write +
                 QStringLiteral(") to save the changes in temp.bin")
          << QStringLiteral(
                 "all that is left is to copy the bytes of temp.bin into your "
                 "firmware by clicking (") +
                 back + QStringLiteral(")")
          << QStringLiteral(
                 "the program copies the bytes, appends their checksum to the "
                 "firmware and deletes temp.bin (when ticked)")
          << QStringLiteral(
                 "If the firmware file and temp.bin should be shown in a hex editor "
                 "at the end, tick the box")
          << QStringLiteral("Then burn the firmware into the camera :)");
  }
  // The lines are joined with newlines into one message box.
  services().dialogs->MessageBox("Zelvo-BIN", lines.join(QLatin1Char('\n')).toStdString(),
                                 platform::Icon::kInformation, platform::Buttons::kOk);
}

void TForm1::ValueListEditor1Click(QTableWidget* grid) {
  // Clears every earlier highlight before marking the new one, so at most one cell is red.
  for (QLineEdit* cell : UdfCopyByteEdits) cell->setPalette(QPalette());
  const int row = grid->currentRow();
  // A click that leaves no current row, or a row past the table, only clears the highlight.
  if (row < 0 || row >= static_cast<int>(sb::Descriptions().size())) return;
  // The row's offset is also the index into UdfCopyByteEdits: row 5 is offset 0x1B, box 27.
  QLineEdit* cell = UdfCopyByteEdits[static_cast<size_t>(sb::Descriptions()[row].offset)];
  QPalette red = cell->palette();
  red.setColor(QPalette::Base, Qt::red);
  cell->setPalette(red);
}
