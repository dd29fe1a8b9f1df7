/*
 * Builds the Select Files dialog: three rows of label, path edit and browse button, then Param
 * Only, OK and Cancel. paths_ holds the confirmed paths, indexed by Row. A browse writes at most
 * one entry and redraws all three edits from paths_. OK copies the edits into paths_ and reads
 * Param Only. Cancel leaves paths_ and param_only_ as they were when the dialog opened.
 */
#include "flasher/app/select_files_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "flasher/app/file_selection.h"
#include "flasher/config/isp_config.h"

namespace ostrel {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Indexed by Row, so the order must stay param, ISP core, firmware. Both binary rows use *.bin but
// name it differently.
const FileFilter kRowFilters[3] = {
    {"Param File(*.txt)", "*.txt"}, {"IspCore File(*.bin)", "*.bin"}, {"Fw File(*.bin)", "*.bin"}};

}  // namespace

SelectFilesDialog::SelectFilesDialog(const std::string& param_file, const std::string& isp_file,
                                     const std::string& fw_file, platform::Dialogs& dialogs,
                                     QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), paths_{param_file, isp_file, fw_file} {
  setWindowTitle(QStringLiteral("Select Files"));
  auto* grid = new QGridLayout;
  // Parallel arrays indexed by row. edits and browses point at the public members, so the loop
  // fills those members.
  const char* labels[3] = {"Parameter File:", "ISP Core File:", "ISP Firmware File:"};
  QLineEdit** edits[3] = {&ParamEdit, &IspEdit, &FwEdit};
  QPushButton** browses[3] = {&ParamBrowse, &IspBrowse, &FwBrowse};
  const char* edit_names[3] = {"ParamEdit", "IspEdit", "FwEdit"};
  const char* browse_names[3] = {"ParamBrowse", "IspBrowse", "FwBrowse"};
  for (int row = 0; row < 3; ++row) {
    // Each row takes two grid rows: the label spans both columns, and edit and button share the
    // grid row below. Row r therefore sits at grid rows 2r and 2r+1.
    grid->addWidget(new QLabel(QString::fromLatin1(labels[row])), row * 2, 0, 1, 2);
    *edits[row] = Named(new QLineEdit, edit_names[row]);
    (*edits[row])->setMinimumWidth(330);
    grid->addWidget(*edits[row], row * 2 + 1, 0);
    *browses[row] = Named(new QPushButton(QStringLiteral("...")), browse_names[row]);
    (*browses[row])->setAutoDefault(false);
    (*browses[row])->setFixedWidth(32);
    grid->addWidget(*browses[row], row * 2 + 1, 1);
    // row is captured by value, so each button keeps its own index after the loop ends.
    connect(*browses[row], &QPushButton::clicked, this,
            [this, row] { Browse(static_cast<Row>(row)); });
  }
  ParamOnlyCheck = Named(new QCheckBox(QStringLiteral("Param Only")), "ParamOnlyCheck");
  OkButton = Named(new QPushButton(QStringLiteral("OK")), "OkButton");
  OkButton->setDefault(true);
  CancelButton = Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton");
  CancelButton->setAutoDefault(false);
  connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(ParamOnlyCheck);
  bottom->addStretch(1);
  bottom->addWidget(OkButton);
  bottom->addSpacing(20);
  bottom->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(bottom);

  ShowStoredPaths();
  // Param Only always opens cleared, whatever was chosen before.
  ParamOnlyCheck->setChecked(false);
}

void SelectFilesDialog::Browse(Row row) {
  // The browse starts from the stored path, not from any text typed into the edit.
  std::string path = paths_[row];
  // paths_ changes only when BrowseForFile returns true; a cancelled browse leaves the row as it
  // was.
  if (BrowseForFile(dialogs_, &path, static_cast<int>(kIniPathCapacity), kRowFilters[row])) {
    paths_[row] = path;
  }
  // Text typed into any edit and not yet confirmed gives way to the stored paths.
  ShowStoredPaths();
}

void SelectFilesDialog::ShowStoredPaths() {
  ParamEdit->setText(Q(paths_[kParamRow]));
  IspEdit->setText(Q(paths_[kIspRow]));
  FwEdit->setText(Q(paths_[kFwRow]));
}

void SelectFilesDialog::OkClick() {
  paths_[kParamRow] = ParamEdit->text().toStdString();
  paths_[kIspRow] = IspEdit->text().toStdString();
  paths_[kFwRow] = FwEdit->text().toStdString();
  // Read only on OK, so Cancel keeps param_only_ false.
  param_only_ = ParamOnlyCheck->isChecked();
  accept();
}

}  // namespace ostrel
