// The firmware information group: CRC-32, size, sensor and version of the current firmware
// file, and the one-line summary for the clipboard.
#include <QGridLayout>
#include <QHBoxLayout>
#include <algorithm>

#include "editor/functions/binary_file.h"
#include "editor/functions/firmware_info_crc32.h"
#include "editor/functions/firmware_info_text.h"
#include "editor/functions/signature_table.h"
#include "editor/search/find_in_file.h"
#include "editor/search/number_text.h"
#include "editor/shell/fitting_line_edit.h"
#include "editor/shell/tform1.h"
#include "editor/shell/widget_names.h"

using widgets::Named;
using widgets::U;

namespace {

QString SignatureText(signatures::SignatureId id) {
  return QString::fromLatin1(signatures::GetSignature(id).hex.data(),
                             static_cast<qsizetype>(signatures::GetSignature(id).hex.size()));
}

// Each step returns false when it stopped after an error box, which ends a refresh of all.
bool NeedsFile(TForm1& form) {
  if (!form.Edit8->text().isEmpty()) return true;
  form.AddMessage(form.Tr(U("Выберите файл"), QStringLiteral("Select the file")));
  return false;
}

bool ShowCrc32(TForm1& form) {
  std::string error;
  const auto crc = FileCRC32(form.CurrentFirmwarePath(), &error);
  if (!crc) {
    form.ShowError(QString::fromStdString(error));
    return false;
  }
  form.InfoFWEditCRC32->setText(
      QString::fromStdString(number_text::OffsetHex(static_cast<int32_t>(*crc))));
  return true;
}

bool ShowSize(TForm1& form) {
  // The size as it is, also above 2 GiB.
  const int64_t size = std::max<int64_t>(zelvo::FileSizeOf(form.CurrentFirmwarePath()), 0);
  form.InfoFWEditSize->setText(
      QString::fromStdString(firmware_info::SizeText(size, form.IsRussianMode())));
  return true;
}

// The lookup through the search controls, so the user sees it.
signatures::Lookup VisibleLookup(TForm1& form) {
  return [&form](signatures::SignatureId id) -> int64_t {
    const int64_t position = form.LookupSignature(SignatureText(id));
    return position == TForm1::kLookupFailed ? signatures::kLookupError : position;
  };
}

// False after an error box (the box keeps its old text).
bool ShowInfo(TForm1& form, const firmware_info::InfoText& info, QLineEdit* box) {
  if (!info.ok) {
    if (!info.error.empty()) form.ShowError(QString::fromStdString(info.error));
    return false;
  }
  box->setText(QString::fromStdString(info.text));
  return true;
}

bool ShowSensor(TForm1& form) {
  return ShowInfo(form,
                  firmware_info::SensorInfo(form.CurrentFirmwarePath(), VisibleLookup(form),
                                            form.IsRussianMode()),
                  form.InfoFWEditSensor);
}

bool ShowVersion(TForm1& form) {
  return ShowInfo(form,
                  firmware_info::VersionInfo(form.CurrentFirmwarePath(), VisibleLookup(form),
                                             form.IsRussianMode()),
                  form.InfoFWEditVersion);
}

}  // namespace

void TForm1::BuildFirmwareInfo() {
  GroupBox6 = Named(new QGroupBox(U("Информация о прошивке")), "GroupBox6");
  auto* grid = new QGridLayout(GroupBox6);
  struct Row {
    QPushButton** button;
    const char* button_name;
    const char* caption;
    QLineEdit** edit;
    const char* edit_name;
  };
  const Row rows[] = {
      {&InfoFWButtonCRC32, "InfoFWButtonCRC32", "CRC32:", &InfoFWEditCRC32, "InfoFWEditCRC32"},
      {&InfoFWButtonSize, "InfoFWButtonSize", "Размер:", &InfoFWEditSize, "InfoFWEditSize"},
      {&InfoFWButtonSensor, "InfoFWButtonSensor", "Сенсор:", &InfoFWEditSensor, "InfoFWEditSensor"},
      {&InfoFWButtonVersion, "InfoFWButtonVersion", "Версия:", &InfoFWEditVersion,
       "InfoFWEditVersion"},
  };
  int line = 0;
  for (const Row& r : rows) {
    if (r.edit == &InfoFWEditVersion) {
      // Column headings of what the version text holds, left to right.
      auto* headings = new QHBoxLayout;
      InfoFWLabelVer = Named(new QLabel(U("Версия")), "InfoFWLabelVer");
      InfoFWLabelDate = Named(new QLabel(U("м/д/г")), "InfoFWLabelDate");
      InfoFWLabelTime = Named(new QLabel(U("Время")), "InfoFWLabelTime");
      InfoFWLabelVer2 = Named(new QLabel(U("Версия")), "InfoFWLabelVer2");
      for (QLabel* l : {InfoFWLabelVer, InfoFWLabelDate, InfoFWLabelTime, InfoFWLabelVer2}) {
        headings->addWidget(l, 1);
      }
      grid->addLayout(headings, line++, 1);
    }
    *r.button = Named(new QPushButton(U(r.caption)), r.button_name);
    // They show facts read from the image, whole; the buttons fill them, and the user may
    // edit them before the copy puts them on the clipboard.
    *r.edit = Named(new FittingLineEdit, r.edit_name);
    grid->addWidget(*r.button, line, 0);
    grid->addWidget(*r.edit, line, 1);
    ++line;
  }
  InfoFWButtonUpdate = Named(new QPushButton(U("Обновить все")), "InfoFWButtonUpdate");
  InfoFWButtonCopy = Named(new QPushButton(U("копировать")), "InfoFWButtonCopy");
  grid->addWidget(InfoFWButtonUpdate, line, 0);
  grid->addWidget(InfoFWButtonCopy, line, 1, Qt::AlignLeft);
  tab1_right_->addWidget(GroupBox6);

  connect(InfoFWButtonCRC32, &QPushButton::clicked, this, [this] { InfoFWButtonCRC32Click(); });
  connect(InfoFWButtonSize, &QPushButton::clicked, this, [this] { InfoFWButtonSizeClick(); });
  connect(InfoFWButtonSensor, &QPushButton::clicked, this, [this] { InfoFWButtonSensorClick(); });
  connect(InfoFWButtonVersion, &QPushButton::clicked, this, [this] { InfoFWButtonVersionClick(); });
  connect(InfoFWButtonUpdate, &QPushButton::clicked, this, [this] { InfoFWButtonUpdateClick(); });
  connect(InfoFWButtonCopy, &QPushButton::clicked, this, [this] { InfoFWButtonCopyClick(); });
}

void TForm1::InfoFWButtonCRC32Click() {
  if (NeedsFile(*this)) ShowCrc32(*this);
}

void TForm1::InfoFWButtonSizeClick() {
  if (NeedsFile(*this)) ShowSize(*this);
}

void TForm1::InfoFWButtonSensorClick() {
  if (NeedsFile(*this)) ShowSensor(*this);
}

void TForm1::InfoFWButtonVersionClick() {
  if (NeedsFile(*this)) ShowVersion(*this);
}

bool TForm1::InfoFWButtonUpdateClick() {
  if (!NeedsFile(*this)) return false;
  return ShowCrc32(*this) && ShowSize(*this) && ShowSensor(*this) && ShowVersion(*this);
}

void TForm1::InfoFWButtonCopyClick() {
  // The clipboard here carries Unicode, so the Cyrillic of the boxes arrives as it reads.
  services().clipboard->SetText(firmware_info::ClipboardSummary(
      InfoFWEditCRC32->text().toStdString(), InfoFWEditSize->text().toStdString(),
      InfoFWEditSensor->text().toStdString(), InfoFWEditVersion->text().toStdString()));
}
