/*
 * Builds the About box from a version record and a files line. It lays out four text labels and an
 * OK button on a three-column grid: the icon spans the four text rows on the left, the button
 * spans them on the right, and the labels fill the middle. Each widget gets an object name so it
 * can be found by name, and the labels and button stay reachable through public fields.
 */
#include "flasher/app/about_dialog.h"

#include <QGridLayout>

#include "flasher/app/app_icon.h"
#include "zelvo_version.h"

namespace ostrel {

AboutDialog::AboutDialog(const ProductVersionWords& version, const std::string& files_line,
                         QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于 Ostrel"));
  setObjectName(QStringLiteral("AboutDialog"));
  auto* icon = new QLabel;
  icon->setPixmap(OstrelIcon().pixmap(32, 32));
  VersionLine = new QLabel(QString::fromStdString(AboutVersionLine(version)));
  VersionLine->setObjectName(QStringLiteral("VersionLine"));
  InfoLine = new QLabel(QStringLiteral("Ostrel, the camera flasher of Zelvo-BIN"));
  InfoLine->setObjectName(QStringLiteral("InfoLine"));
  FilesLine = new QLabel(QString::fromStdString(files_line));
  FilesLine->setObjectName(QStringLiteral("FilesLine"));
  FilesLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An empty files line hides its label, so only three text rows show.
  FilesLine->setVisible(!files_line.empty());
  LicenseLine = new QLabel(QStringLiteral("%1, free software under the GNU GPL, version 3 or "
                                          "later, with no warranty.")
                               .arg(QLatin1String(zelvo::kReleaseLine)));
  LicenseLine->setObjectName(QStringLiteral("LicenseLine"));
  OkButton = new QPushButton(QString::fromUtf8("确定"));
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setDefault(true);
  // The OK button ends the box through accept, so a modal run of it returns Accepted.
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
  layout->addWidget(VersionLine, 0, 1);
  layout->addWidget(InfoLine, 1, 1);
  layout->addWidget(FilesLine, 2, 1);
  layout->addWidget(LicenseLine, 3, 1);
  layout->addWidget(OkButton, 0, 2, 4, 1, Qt::AlignVCenter);
  // Only the text column takes extra width when the box widens, so the icon and the button keep
  // their size.
  layout->setColumnStretch(1, 1);
  layout->setHorizontalSpacing(16);
}

}  // namespace ostrel
