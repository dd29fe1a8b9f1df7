// "Select Files": the operator confirms or changes the parameter, ISP core and firmware files
// before a burn. The caller reads the three paths and "Param Only" after OK.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <string>

#include "common/platform/services.h"

namespace ostrel {

class SelectFilesDialog : public QDialog {
 public:
  enum Row { kParamRow = 0, kIspRow = 1, kFwRow = 2 };

  SelectFilesDialog(const std::string& param_file, const std::string& isp_file,
                    const std::string& fw_file, platform::Dialogs& dialogs,
                    QWidget* parent = nullptr);

  // The state after OK (before it, the paths given at opening).
  const std::string& ParamFile() const { return paths_[kParamRow]; }
  const std::string& IspFile() const { return paths_[kIspRow]; }
  const std::string& FwFile() const { return paths_[kFwRow]; }
  bool ParamOnly() const { return param_only_; }

  QLineEdit* ParamEdit = nullptr;
  QLineEdit* IspEdit = nullptr;
  QLineEdit* FwEdit = nullptr;
  QPushButton* ParamBrowse = nullptr;
  QPushButton* IspBrowse = nullptr;
  QPushButton* FwBrowse = nullptr;
  QCheckBox* ParamOnlyCheck = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void Browse(Row row);
  void ShowStoredPaths();
  void OkClick();

  platform::Dialogs& dialogs_;
  std::array<std::string, 3> paths_;
  bool param_only_ = false;
};

}  // namespace ostrel
