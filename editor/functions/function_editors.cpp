// The five camera function groups and the function information group of the first tab. The
// handlers move bytes between the change window and the core (camera_functions.h); every lookup
// runs through the search controls, so the user sees it.
#include "editor/functions/function_editors.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <filesystem>

#include "common/qt/local_path.h"
#include "editor/functions/camera_functions.h"
#include "editor/functions/image_edit.h"
#include "editor/functions/signature_table.h"
#include "editor/shell/tform1.h"
#include "editor/shell/widget_names.h"

using widgets::Named;
using widgets::U;

namespace {

namespace cf = camera_functions;

// Boldness is the only record of a pending choice. ChoosePreset and BrightTrackBarChange set it,
// ClearHighlight and FunButtonSelectClick clear it, and Write refuses to run unless its own Write
// button is bold.
void SetBold(QWidget* w, bool bold) {
  QFont f = w->font();
  f.setBold(bold);
  w->setFont(f);
}

// Converts the path box's text into the form the file functions below take.
std::string FilePath(const QString& text) { return platform::LocalPath(text); }

// Group numbers run from 0 to kGroupCount - 1. The members and rows tables in BuildCameraFunctions
// are indexed by the same number, so they must list the groups in the order cf::Layout gives them.
const cf::FunctionLayout& LayoutOf(int group) { return cf::Layout(static_cast<cf::Group>(group)); }

// The group's control whose name is its prefix followed by `role` ("ButtonWrite", ...).
template <typename T>
T* GroupControl(TForm1* form, const cf::FunctionLayout& layout, const char* role) {
  // Depends on the object names given in BuildCameraFunctions, the layout prefix plus the role.
  // Callers use the result directly, so every group needs the named control.
  return form->findChild<T*>(QString::fromLatin1(layout.prefix) + QLatin1String(role));
}

// The signature lookup through the search controls, so the user sees it; the first signature
// is the caption of the group's label.
signatures::Lookup VisibleLookup(TForm1* form, const cf::FunctionLayout& layout) {
  // Captures the layout by reference, so the lookup must not outlive it. The first signature is
  // taken from the label's text, the others from the signature table. TForm1's failure value is
  // mapped to signatures::kLookupError for the core code.
  return [form, &layout](signatures::SignatureId id) -> int64_t {
    const QString hex =
        id == layout.signatures.front()
            ? GroupControl<QLabel>(form, layout, "Label")->text()
            : QString::fromLatin1(signatures::GetSignature(id).hex.data(),
                                  static_cast<qsizetype>(signatures::GetSignature(id).hex.size()));
    const int64_t position = form->LookupSignature(hex);
    return position == TForm1::kLookupFailed ? signatures::kLookupError : position;
  };
}

}  // namespace

// Builds the five function groups in the middle column, the function information box in the right
// column and the backup check box. It sets the TForm1 members through the pointer tables below and
// connects each button to the matching CameraFunctionsTab step.
void TForm1::BuildCameraFunctions() {
  struct GroupMembers {
    QGroupBox** box;
    QLabel** label;
    std::vector<QPushButton**> presets;
    QPushButton** select;
    QPushButton** read;
    QPushButton** write;
  };
  // Holds the addresses of the TForm1 members so the loop can create and store each widget. The
  // brightness group has no presets and no Select button, so its entries are empty and null.
  const GroupMembers members[cf::kGroupCount] = {
      {&GroupBox5,
       &ResolutionLabel,
       {&ResolutionButton320, &ResolutionButton640, &ResolutionButton720, &ResolutionButton1280},
       &ResolutionButtonSelect,
       &ResolutionButtonRead,
       &ResolutionButtonWrite},
      {&GroupBox4,
       &FpsLabel,
       {&FpsButton31, &FpsButton25, &FpsButton15},
       &FpsButtonSelect,
       &FpsButtonRead,
       &FpsButtonWrite},
      {&GroupBox7,
       &RotationLabel,
       {&RotationButton180, &RotationButtonZ, &RotationButton180Z, &RotationButton0},
       &RotationButtonSelect,
       &RotationButtonRead,
       &RotationButtonWrite},
      {&GroupBox8,
       &ExpositionLabel,
       {&ExpositionButton0, &ExpositionButton1, &ExpositionButton2},
       &ExpositionButtonSelect,
       &ExpositionButtonRead,
       &ExpositionButtonWrite},
      {&GroupBox9, &BrightLabel, {}, nullptr, &BrightButtonRead, &BrightButtonWrite},
  };

  for (int g = 0; g < cf::kGroupCount; ++g) {
    const cf::FunctionLayout& layout = LayoutOf(g);
    const GroupMembers& m = members[g];
    const QString prefix = QString::fromLatin1(layout.prefix);
    // Named sets the object name that GroupControl and findChild later search for.
    auto* box = *m.box = Named(new QGroupBox(U(layout.group_caption)), U(layout.group_box));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);

    // The signature stands greyed in its group; the handlers read it from there.
    const auto& signature = signatures::GetSignature(layout.signatures.front());
    *m.label = Named(new QLabel(QString::fromLatin1(signature.hex.data(),
                                                    static_cast<int>(signature.hex.size()))),
                     prefix + QLatin1String("Label"));
    (*m.label)->setEnabled(false);
    // Row 0 holds the signature across all four columns. Row 1 holds the presets, or the
    // brightness controls. Row 2 holds Select, Read and Write.
    grid->addWidget(*m.label, 0, 0, 1, 4);

    auto* presets = new QHBoxLayout;
    // Iterates the buttons listed here, not layout.presets, so this list must not be longer than
    // the layout's presets. The index i is also the preset number passed to ChoosePreset.
    for (size_t i = 0; i < m.presets.size(); ++i) {
      const cf::Preset& preset = layout.presets[i];
      auto* button = *m.presets[i] = Named(new QPushButton(U(preset.caption)), U(preset.button));
      connect(button, &QPushButton::clicked, this,
              [this, g, i] { camera_functions_->ChoosePreset(g, static_cast<int>(i)); });
      presets->addWidget(button);
    }
    if (m.select) {
      *m.select = Named(new QPushButton(U("Выделение")), prefix + QLatin1String("ButtonSelect"));
      (*m.select)->setEnabled(false);
      connect(*m.select, &QPushButton::clicked, this,
              [this, g] { camera_functions_->ClearHighlight(g); });
      // Beside Read and Write, so the presets' row stays narrow.
      grid->addWidget(*m.select, 2, 0);
    }
    *m.read = Named(new QPushButton(U("Читать")), prefix + QLatin1String("ButtonRead"));
    *m.write = Named(new QPushButton(U("Записать")), prefix + QLatin1String("ButtonWrite"));
    // Read and Write receive the group number; they find everything else through LayoutOf and the
    // object names.
    connect(*m.read, &QPushButton::clicked, this, [this, g] { camera_functions_->Read(g); });
    connect(*m.write, &QPushButton::clicked, this, [this, g] { camera_functions_->Write(g); });

    if (layout.group == cf::Group::kBright) {
      BrightLabelLight = Named(new QLabel(U("светло")), QStringLiteral("BrightLabelLight"));
      BrightLabelDark = Named(new QLabel(U("темно")), QStringLiteral("BrightLabelDark"));
      BrightTrackBar = Named(new QSlider(Qt::Horizontal), QStringLiteral("BrightTrackBar"));
      // The range 0 to 255 covers one byte. BrightEditDone checks typed values against these
      // limits rather than its own constants.
      BrightTrackBar->setRange(0, 255);
      BrightTrackBar->setValue(128);
      BrightTrackBar->setSingleStep(1);
      // A page step of 1 makes a click beside the handle move the bar by one, the same as an arrow
      // key.
      BrightTrackBar->setPageStep(1);
      BrightTrackBar->setTickPosition(QSlider::NoTicks);
      // The box shows the bar's position from the start.
      BrightEdit = Named(new QLineEdit(QString::number(BrightTrackBar->value())),
                         QStringLiteral("BrightEdit"));
      BrightEdit->setMaximumWidth(40);
      BrightButtonHelp =
          Named(new QPushButton(QStringLiteral("?")), QStringLiteral("BrightButtonHelp"));
      BrightButtonHelp->setMaximumWidth(24);
      // Connected after the start position is set: moving the bar is the user's action.
      connect(BrightTrackBar, &QSlider::valueChanged, this, [this] { BrightTrackBarChange(); });
      // A value typed into the box and confirmed (Enter, or leaving the box) is a choice too.
      connect(BrightEdit, &QLineEdit::editingFinished, this, [this] { BrightEditDone(); });
      connect(BrightButtonHelp, &QPushButton::clicked, this, [this] { BrightButtonHelpClick(); });
      presets->addWidget(BrightLabelLight);
      presets->addWidget(BrightTrackBar, 1);
      presets->addWidget(BrightLabelDark);
      presets->addWidget(BrightEdit);
      presets->addWidget(BrightButtonHelp);
    }
    grid->addLayout(presets, 1, 0, 1, 4);
    grid->addWidget(*m.read, 2, 2);
    grid->addWidget(*m.write, 2, 3);
    tab1_middle_->addWidget(box);
  }
  // The stretch after the last group keeps the boxes at the top of the column.
  tab1_middle_->addStretch(1);

  // Function information: one box per group, filled by the Reads.
  GroupBox10 = Named(new QGroupBox(U("Информация о функциях")), QStringLiteral("GroupBox10"));
  auto* info = new QGridLayout(GroupBox10);
  info->setContentsMargins(4, 4, 4, 4);
  struct InfoRow {
    QLabel** label;
    const char* label_name;
    const char* caption;
    QLineEdit** box;
  };
  // Same group order as `members`. Each info box takes its object name from the layout, and Read,
  // ShowWhetherFirmware and InfoFunButtonUpdateClick find it by that name.
  const InfoRow rows[cf::kGroupCount] = {
      {&InfoFunLabelResolution, "InfoFunLabelResolution", "Разрешение:", &InfoFunResolution},
      {&InfoFunLabelFps, "InfoFunLabelFps", "FPS:", &InfoFunEditFps},
      {&InfoFunLabelRotation, "InfoFunLabelRotation", "Ротация:", &InfoFunEditRotation},
      {&InfoFunLabelExposition, "InfoFunLabelExposition", "Экспозиция:", &InfoFunEditExposition},
      {&InfoFunLabelBright, "InfoFunLabelBright", "Яркость:", &InfoFunEditBright},
  };
  for (int g = 0; g < cf::kGroupCount; ++g) {
    *rows[g].label = Named(new QLabel(U(rows[g].caption)), U(rows[g].label_name));
    *rows[g].box = Named(new QLineEdit, U(LayoutOf(g).info_box));
    (*rows[g].box)->setReadOnly(true);
    info->addWidget(*rows[g].label, g, 0);
    info->addWidget(*rows[g].box, g, 1);
  }
  InfoFunButtonUpdate =
      Named(new QPushButton(U("Обновить все")), QStringLiteral("InfoFunButtonUpdate"));
  connect(InfoFunButtonUpdate, &QPushButton::clicked, this, [this] { InfoFunButtonUpdateClick(); });
  // The update button sits in the row after the last group's row and spans both columns.
  info->addWidget(InfoFunButtonUpdate, cf::kGroupCount, 0, 1, 2);
  tab1_right_->addWidget(GroupBox10);

  // The hidden overall reset belongs to the search tab's layout; its click is ours.
  if (FunButtonSelect) {
    // Connected only when the search tab has created the button.
    connect(FunButtonSelect, &QPushButton::clicked, this, [this] { FunButtonSelectClick(); });
  }

  // Before the first change of an image, a backup beside it (as the command line's --backup).
  BackupCheckBox = Named(new QCheckBox(U("Резервная копия перед первым изменением")),
                         QStringLiteral("BackupCheckBox"));
  // Ticked at the start, so the first write to each image makes a backup unless the user unticks
  // it.
  BackupCheckBox->setChecked(true);
  // Added only when GroupBox1 uses a grid; the box then takes a new last row spanning every
  // column.
  if (auto* change = qobject_cast<QGridLayout*>(GroupBox1->layout())) {
    change->addWidget(BackupCheckBox, change->rowCount(), 0, 1, change->columnCount());
  }

  const QString read_hint = U(" Прочитать байты по смещению после искомых символов: ");
  const QString write_hint = U(" Записать байты по смещению после искомых символов: ");
  // The hints end with the signature each button reads or writes after, copied from the group's
  // label. Only the resolution and frame-rate buttons get hints here.
  SetHint(ResolutionButtonRead, read_hint + ResolutionLabel->text());
  SetHint(ResolutionButtonWrite, write_hint + ResolutionLabel->text());
  SetHint(FpsButtonRead, read_hint + FpsLabel->text());
  SetHint(FpsButtonWrite, write_hint + FpsLabel->text());
}

// ---- Shared steps ----

CameraFunctionsTab::ReadOutcome CameraFunctionsTab::Read(int group) {
  // Returns kFailed when the lookup failed or the image could not be read. Returns kNoValue when
  // no file is chosen, no signature is found or the value is unknown. Returns kValue once the info
  // box is filled. ChoosePreset and InfoFunButtonUpdateClick stop on kFailed only.
  TForm1& f = form_;
  const cf::FunctionLayout& layout = LayoutOf(group);
  if (f.Edit8->text().isEmpty()) {
    f.AddMessage(f.Tr(U("Выберите файл"), QStringLiteral("Select the file")));
    return ReadOutcome::kNoValue;
  }
  // Each signature LocateSetting tries goes through the search controls. place.signature tells
  // which one matched, and the preset checks below depend on it.
  const cf::SettingPlace place = cf::LocateSetting(layout, VisibleLookup(&f, layout));
  if (place.position == TForm1::kLookupFailed) return ReadOutcome::kFailed;
  const int64_t position = place.position;
  if (layout.group == cf::Group::kResolution) {
    const auto& presets = layout.presets;
    // The 320 and 1280 buttons are enabled only when the matched signature offers those presets.
    // ShowWhetherFirmware enables both again for a file with no firmware signature.
    f.ResolutionButton320->setEnabled(cf::PresetOffered(layout, place.signature, presets[0]));
    f.ResolutionButton1280->setEnabled(cf::PresetOffered(layout, place.signature, presets[3]));
  }

  // The read row is Edit5, Edit14, Edit4, Edit13 in byte order. The write row, used by Write and
  // ChoosePreset, is Edit9, Edit11, Edit10, Edit12.
  QLineEdit* read_row[4] = {f.Edit5, f.Edit14, f.Edit4, f.Edit13};
  QLineEdit* info_box = f.findChild<QLineEdit*>(U(layout.info_box));
  const bool russian = f.IsRussianMode();
  const QString not_found = f.Tr(U("Ошибка! В прошивке смещение не найдено"),
                                 QStringLiteral("Error! In firmware offset not found"));
  ReadOutcome outcome = ReadOutcome::kNoValue;
  if (position < 0) {
    // Without a signature there is no setting: the row shows nothing rather than stray bytes.
    for (QLineEdit* box : read_row) box->clear();
    f.AddMessage(not_found);
  } else {
    const cf::IoResult read = cf::ReadSetting(FilePath(f.Edit8->text()), layout, position);
    if (!read.ok) {
      f.ShowError(QString::fromStdString(read.error));
      return ReadOutcome::kFailed;
    }
    for (int i = 0; i < 4; ++i)
      read_row[i]->setText(QString::fromStdString(cf::ByteText(read.bytes[i])));
    const cf::Decoded value = cf::Decode(layout, read.bytes, russian);
    const QString text = QString::fromStdString(value.text);
    f.AddMessage(U(layout.read_message.Pick(russian)) + text);
    // An unknown value leaves the info box as it was and is reported as an offset not found.
    if (value.in_range) {
      info_box->setText(text);
      outcome = ReadOutcome::kValue;
      if (layout.group == cf::Group::kBright) {
        // The bar and its box show the value read; moving them so is not the user's choice.
        const QSignalBlocker quiet(f.BrightTrackBar);
        // The brightness is the first byte read; a byte of 99 hex puts the bar and its box at 153.
        f.BrightTrackBar->setValue(read.bytes[0]);
        f.BrightEdit->setText(QString::number(f.BrightTrackBar->value()));
      }
    } else {
      f.AddMessage(not_found);
    }
  }
  // Every Read ends by clearing all pending choices. A choice must therefore be marked after the
  // read, which is why ChoosePreset reads first.
  f.FunButtonSelectClick();
  return outcome;
}

// Checks in order that a file is chosen, that a choice is pending in this group, that the
// signature is found and that all four write boxes are valid. Only then is a backup prepared and
// the file changed. The final Read shows the bytes now in the file and clears every highlight.
void CameraFunctionsTab::Write(int group) {
  TForm1& f = form_;
  const cf::FunctionLayout& layout = LayoutOf(group);
  if (f.Edit8->text().isEmpty()) {
    f.AddMessage(f.Tr(U("Выберите файл"), QStringLiteral("Select the file")));
    return;
  }
  // The write row is shared by the five groups: only a value chosen in this group (its bold
  // Write button) may be written here.
  if (!GroupControl<QPushButton>(&f, layout, "ButtonWrite")->font().bold()) {
    f.AddMessage(f.Tr(U("Сначала выберите значение в этой группе, затем нажмите \"Записать\""),
                      QStringLiteral("Choose a value in this group first, then click \"Write\"")));
    return;
  }
  // A failed lookup ends quietly because it has already been reported. A missing signature skips
  // the write and falls through to Read, which reports it.
  const int64_t position = cf::LocateSetting(layout, VisibleLookup(&f, layout)).position;
  if (position == TForm1::kLookupFailed) return;
  if (position >= 0) {
    // Each box must hold one byte; a bad box stops the write before the image is opened.
    QLineEdit* write_row[4] = {f.Edit9, f.Edit11, f.Edit10, f.Edit12};
    cf::Bytes4 bytes{};
    for (int i = 0; i < 4; ++i) {
      // The boxes are parsed in byte order, and the first bad box names itself in the error.
      auto value = cf::ParseWriteBox(write_row[i]->text().toStdString());
      if (!value) {
        f.ShowError(f.Tr(U("Запись отменена: поле %1 содержит \"%2\", а не шестнадцатиричное число "
                           "от 00 до FF. Файл не изменён."),
                         QStringLiteral("Write cancelled: box %1 holds \"%2\", not a hexadecimal "
                                        "number from 00 to FF. The file is unchanged."))
                        .arg(write_row[i]->objectName(), write_row[i]->text()));
        return;
      }
      bytes[i] = *value;
    }
    const std::string path = FilePath(f.Edit8->text());
    // nullopt means no free backup name exists and the error has been shown. Any other value is
    // passed to WriteSetting, which writes a backup only when one is needed.
    const std::optional<std::string> backup = f.BackupBeforeFirstChange(path);
    if (!backup) return;
    const cf::IoResult written = cf::WriteSetting(path, layout, position, bytes, *backup);
    if (!written.ok) {
      f.ShowError(QString::fromStdString(written.error));
      return;
    }
    // Only a backup actually written marks the image, so later writes to it skip the backup.
    if (written.backup_written) f.NoteBackup(path, *backup);
    SetBold(GroupControl<QPushButton>(&f, layout, "ButtonWrite"), false);
    // Size, CRC-32 and the rest of the firmware information may have changed.
    f.InfoFWButtonUpdateClick();
  }
  Read(group);
}

// Reads first, which refreshes the read row and info box and clears all highlights. It then fills
// the write row with the preset's bytes and marks the preset and this group's Write button bold,
// the state Write requires. A kNoValue read still lets the choice go ahead.
void CameraFunctionsTab::ChoosePreset(int group, int preset) {
  TForm1& f = form_;
  const cf::FunctionLayout& layout = LayoutOf(group);
  if (f.Edit8->text().isEmpty()) {
    f.AddMessage(f.Tr(U("Выберите файл"), QStringLiteral("Select the file")));
    return;
  }
  // An image that cannot be read ends the choice with its error box.
  if (Read(group) == ReadOutcome::kFailed) return;
  const cf::Preset& p = layout.presets[static_cast<size_t>(preset)];
  QLineEdit* write_row[4] = {f.Edit9, f.Edit11, f.Edit10, f.Edit12};
  for (int i = 0; i < 4; ++i)
    write_row[i]->setText(QString::fromStdString(cf::ByteText(p.bytes[i])));
  // Found by the preset's object name; its caption goes into the message.
  auto* button = f.findChild<QPushButton*>(U(p.button));
  const bool russian = f.IsRussianMode();
  f.AddMessage(
      QString::fromStdString(cf::PresetMessage(layout, p, button->text().toStdString(), russian)));
  ClearHighlight(group);
  SetBold(button, true);
  SetBold(GroupControl<QPushButton>(&f, layout, "ButtonWrite"), true);
}

void CameraFunctionsTab::ClearHighlight(int group) {
  TForm1& f = form_;
  const cf::FunctionLayout& layout = LayoutOf(group);
  for (const cf::Preset& p : layout.presets) SetBold(f.findChild<QPushButton*>(U(p.button)), false);
  SetBold(GroupControl<QPushButton>(&f, layout, "ButtonWrite"), false);
}

// Write buttons stay enabled for a known or an unknown firmware. Only when no signature is found
// are they disabled and the sensor, version and function boxes cleared. CRC and size are still
// recomputed for the file.
TForm1::Firmware TForm1::ShowWhetherFirmware() {
  std::string error;
  const auto any = signatures::FindAnySignature(CurrentFirmwarePath(), &error);
  const bool none = any == signatures::AnySignature::kNone;
  for (QPushButton* write : {ResolutionButtonWrite, FpsButtonWrite, RotationButtonWrite,
                             ExpositionButtonWrite, BrightButtonWrite}) {
    write->setEnabled(!none);
  }
  if (!none) return any == signatures::AnySignature::kFound ? Firmware::kFound : Firmware::kUnknown;
  InfoFWButtonCRC32Click();
  InfoFWButtonSizeClick();
  InfoFWEditSensor->clear();
  InfoFWEditVersion->clear();
  for (const cf::FunctionLayout& layout : cf::AllLayouts()) {
    findChild<QLineEdit*>(U(layout.info_box))->clear();
  }
  FunButtonSelectClick();
  ResolutionButton320->setEnabled(true);
  ResolutionButton1280->setEnabled(true);
  const QString said =
      Tr(U("В этом файле не найдено ни одной сигнатуры прошивки камеры"),
         QStringLiteral("No signature of a camera firmware was found in this file"));
  AddMessage(said);
  StatusBar1->showMessage(said);
  return Firmware::kNone;
}

// ---- Backup before the first change ----

namespace {

// Falls back to the path as given when it cannot be resolved. The same image written under two
// spellings is then recognised only when resolution succeeds.
std::string CanonicalImage(const std::string& image) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(image, ec);
  return ec ? image : canonical.string();
}

}  // namespace

// Returns a value that asks for no backup when the box is unticked or this image, by canonical
// path, already has a backup. Returns nullopt after an error message when no free backup name
// exists. Otherwise returns the path for the new backup.
std::optional<std::string> TForm1::BackupBeforeFirstChange(const std::string& image) {
  if (!BackupCheckBox->isChecked() || backed_up_.count(CanonicalImage(image))) {
    return std::string();
  }
  // The first backup of an image holds it as it was first found: a later run keeps it and
  // takes a name of its own.
  auto backup = image_edit::FreeBackupPath(image);
  if (!backup) {
    ShowError(QString::fromStdString("Cannot keep the backup of \"" + image +
                                     "\": every backup name beside it is taken; nothing "
                                     "written"));
  }
  return backup;
}

// Called only after WriteSetting reports the backup written, so backed_up_ lists only images whose
// backup exists.
void TForm1::NoteBackup(const std::string& image, const std::string& backup) {
  backed_up_.insert(CanonicalImage(image));
  AddMessage(Tr(U("Резервная копия сохранена: "), QStringLiteral("Backup kept: ")) +
             QFile::decodeName(QByteArray::fromStdString(backup)));
}

// ---- Handlers ----

void TForm1::ResolutionButtonReadClick() { camera_functions_->Read(int(cf::Group::kResolution)); }
void TForm1::FpsButtonReadClick() { camera_functions_->Read(int(cf::Group::kFps)); }
void TForm1::RotationButtonReadClick() { camera_functions_->Read(int(cf::Group::kRotation)); }
void TForm1::ExpositionButtonReadClick() { camera_functions_->Read(int(cf::Group::kExposition)); }
void TForm1::BrightButtonReadClick() { camera_functions_->Read(int(cf::Group::kBright)); }

void TForm1::ResolutionButtonWriteClick() { camera_functions_->Write(int(cf::Group::kResolution)); }
void TForm1::FpsButtonWriteClick() { camera_functions_->Write(int(cf::Group::kFps)); }
void TForm1::RotationButtonWriteClick() { camera_functions_->Write(int(cf::Group::kRotation)); }
void TForm1::ExpositionButtonWriteClick() { camera_functions_->Write(int(cf::Group::kExposition)); }
void TForm1::BrightButtonWriteClick() { camera_functions_->Write(int(cf::Group::kBright)); }

// Preset numbers are positions in layout.presets, matching the order of the buttons in
// BuildCameraFunctions.
void TForm1::ResolutionButton320Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kResolution), 0);
}
void TForm1::ResolutionButton640Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kResolution), 1);
}
void TForm1::ResolutionButton720Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kResolution), 2);
}
void TForm1::ResolutionButton1280Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kResolution), 3);
}
void TForm1::FpsButton31Click() { camera_functions_->ChoosePreset(int(cf::Group::kFps), 0); }
void TForm1::FpsButton25Click() { camera_functions_->ChoosePreset(int(cf::Group::kFps), 1); }
void TForm1::FpsButton15Click() { camera_functions_->ChoosePreset(int(cf::Group::kFps), 2); }
void TForm1::RotationButton180Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kRotation), 0);
}
void TForm1::RotationButtonZClick() {
  camera_functions_->ChoosePreset(int(cf::Group::kRotation), 1);
}
void TForm1::RotationButton180ZClick() {
  camera_functions_->ChoosePreset(int(cf::Group::kRotation), 2);
}
void TForm1::RotationButton0Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kRotation), 3);
}
void TForm1::ExpositionButton0Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kExposition), 0);
}
void TForm1::ExpositionButton1Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kExposition), 1);
}
void TForm1::ExpositionButton2Click() {
  camera_functions_->ChoosePreset(int(cf::Group::kExposition), 2);
}

void TForm1::ResolutionButtonSelectClick() {
  camera_functions_->ClearHighlight(int(cf::Group::kResolution));
}
void TForm1::FpsButtonSelectClick() { camera_functions_->ClearHighlight(int(cf::Group::kFps)); }
void TForm1::RotationButtonSelectClick() {
  camera_functions_->ClearHighlight(int(cf::Group::kRotation));
}
void TForm1::ExpositionButtonSelectClick() {
  camera_functions_->ClearHighlight(int(cf::Group::kExposition));
}

// The brightness group has no Select button, so its Write button is unbolded directly.
void TForm1::FunButtonSelectClick() {
  ResolutionButtonSelectClick();
  FpsButtonSelectClick();
  ExpositionButtonSelectClick();
  RotationButtonSelectClick();
  SetBold(BrightButtonWrite, false);
}

// Runs on every change of the bar's value and from BrightEditDone. Only the first write box
// depends on the value; the other three get the fixed bytes kBrightTail[1] to kBrightTail[3]. The
// brightness Write button is bolded as the pending choice.
void TForm1::BrightTrackBarChange() {
  if (Edit8->text().isEmpty()) {
    AddMessage(Tr(U("Выберите файл"), QStringLiteral("Select the file")));
    return;
  }
  // The write row is now the brightness's: a choice pending in another group would write
  // these bytes into its own setting, so it ends here.
  ResolutionButtonSelectClick();
  FpsButtonSelectClick();
  ExpositionButtonSelectClick();
  RotationButtonSelectClick();
  const int v = BrightTrackBar->value();
  BrightEdit->setText(QString::number(v));
  Edit9->setText(QString::fromStdString(cf::BrightnessText(v)));
  Edit11->setText(QString::fromStdString(cf::ByteText(cf::kBrightTail[1])));
  Edit10->setText(QString::fromStdString(cf::ByteText(cf::kBrightTail[2])));
  Edit12->setText(QString::fromStdString(cf::ByteText(cf::kBrightTail[3])));
  SetBold(BrightButtonWrite, true);
}

void TForm1::BrightEditDone() {
  // isModified is set only by typing. Clearing it here stops a second editingFinished, such as
  // Enter followed by leaving the box, from making the same choice again.
  if (!BrightEdit->isModified()) return;
  BrightEdit->setModified(false);
  bool ok = false;
  // " 42 " trims to 42 and is accepted; "300" or "abc" is refused and the box shows the bar's
  // value again.
  const int v = BrightEdit->text().trimmed().toInt(&ok);
  if (!ok || v < BrightTrackBar->minimum() || v > BrightTrackBar->maximum()) {
    AddMessage(Tr(U("Яркость: введите число от 0 до 255"),
                  QStringLiteral("Brightness: enter a number from 0 to 255")));
    BrightEdit->setText(QString::number(BrightTrackBar->value()));
    return;
  }
  // setValue with the bar's current value emits no valueChanged, so the choice is made directly.
  if (v == BrightTrackBar->value()) {
    BrightTrackBarChange();  // the bar does not move, so it says nothing: choose here
  } else {
    BrightTrackBar->setValue(v);
  }
}

void TForm1::BrightButtonHelpClick() {
  const QString text =
      Tr(U("Яркость:\nСветлее начинается с 23 до 104.\nТемнее начинается с 133 до 255.\n"
           "Все остальные значения как по умолчанию 00.\nОт себя добавлю если не в машину,\n"
           "а днем людей снимать то самая четкая картинка 153."),
         QStringLiteral("Brightness\nLighter begins with 23 up to 104.\n"
                        "Darker begins with 133 until 255.\nall other values as the default 00.\n"
                        "on my own I might add, if not in car\n"
                        "a day people shoot the most clear picture 153."));
  services().dialogs->MessageBox("Zelvo-BIN", text.toStdString(), platform::Icon::kInformation,
                                 platform::Buttons::kOk);
}

// Every info box first shows the refresh error mark. Each Read with a known value overwrites its
// own box, so a box whose value is missing or unknown keeps the mark.
void TForm1::InfoFunButtonUpdateClick() {
  const QString error = U(cf::kRefreshError.Pick(IsRussianMode()));
  for (const cf::FunctionLayout& layout : cf::AllLayouts()) {
    findChild<QLineEdit*>(U(layout.info_box))->setText(error);
  }
  // Resolution, frame rate, rotation, exposure, brightness; an image that cannot be read gives
  // one error box, not one per group.
  for (int g = 0; g < cf::kGroupCount; ++g) {
    if (camera_functions_->Read(g) == CameraFunctionsTab::ReadOutcome::kFailed) return;
  }
}
