// The About box: the program icon, its version line, a line about the program and where its
// files live, the release and its licence.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "flasher/app/product_version.h"

namespace ostrel {

class AboutDialog : public QDialog {
 public:
  AboutDialog(const ProductVersionWords& version, const std::string& files_line,
              QWidget* parent = nullptr);

  QLabel* VersionLine = nullptr;
  QLabel* InfoLine = nullptr;
  QLabel* FilesLine = nullptr;
  QLabel* LicenseLine = nullptr;
  QPushButton* OkButton = nullptr;
};

}  // namespace ostrel
