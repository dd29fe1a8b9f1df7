// The About box: the program icon, its version line and a line about the program.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "flasher/app/product_version.h"

namespace ostrel {

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(const ProductVersionWords& version, QWidget* parent = nullptr);

  QLabel* VersionLine = nullptr;
  QLabel* InfoLine = nullptr;
  QPushButton* OkButton = nullptr;
};

}  // namespace ostrel
