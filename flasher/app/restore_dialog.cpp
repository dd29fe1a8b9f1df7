/*
 * Lists the backups that BackupStore::List returned, one table row each, and lets the operator
 * pick one to restore. The constructor copies the list into records_ once and builds the table
 * from it, so table row and record index are the same. SelectionChanged enables Restore only for a
 * selected row whose hash matches. RestoreClick checks the same again, stores the row's full path
 * from store_.PathOf and accepts, so Chosen stays empty on Cancel.
 */
#include "flasher/app/restore_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// Uses the C locale, so a size does not follow the user's number format.
QString SizeText(uint64_t bytes) { return QLocale::c().toString(static_cast<qulonglong>(bytes)); }

}  // namespace

RestoreDialog::RestoreDialog(const BackupStore& store, QWidget* parent)
    : QDialog(parent), store_(store), records_(store.List()) {
  setObjectName(QStringLiteral("RestoreDialog"));
  setWindowTitle(QString::fromUtf8("Restore a backup"));
  // The folder and its total size are read once, when the dialog opens.
  FolderLabel = new QLabel(QString::fromUtf8("Folder: ") + QString::fromStdString(store.folder()) +
                           "  (" + SizeText(store.FolderSize()) + QString::fromUtf8(" bytes)"));
  FolderLabel->setObjectName(QStringLiteral("FolderLabel"));
  FolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The row count is fixed from records_ here and rows are never added later, which keeps row
  // indexes valid as indexes into records_.
  BackupTable = new QTableWidget(static_cast<int>(records_.size()), 5, this);
  BackupTable->setObjectName(QStringLiteral("BackupTable"));
  BackupTable->setHorizontalHeaderLabels(
      {QString::fromUtf8("Date (UTC)"), QString::fromUtf8("Size, bytes"), QStringLiteral("SHA-256"),
       QString::fromUtf8("Hash"), QString::fromUtf8("File")});
  BackupTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  BackupTable->setSelectionMode(QAbstractItemView::SingleSelection);
  BackupTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  BackupTable->verticalHeader()->hide();
  for (int row = 0; row < static_cast<int>(records_.size()); ++row) {
    const BackupRecord& r = records_[static_cast<size_t>(row)];
    // Checked in this order: a missing file reads "missing" even when no hash was recorded, and
    // "CHANGED" is left only for a present file with a recorded hash that does not match.
    const QString state = !r.present         ? QString::fromUtf8("missing")
                          : r.sha256.empty() ? QString::fromUtf8("not recorded")
                          : r.hash_matches   ? QString::fromUtf8("matches")
                                             : QString::fromUtf8("CHANGED");
    const QString cells[] = {QString::fromStdString(r.created.empty() ? "-" : r.created),
                             r.size ? SizeText(*r.size) : QStringLiteral("-"),
                             QString::fromStdString(r.sha256.empty() ? "-" : r.sha256), state,
                             QString::fromStdString(r.file)};
    for (int col = 0; col < 5; ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      // Only the SHA-256 column gets a tooltip, since its width is set to 160 pixels below and the
      // full hex text may not fit.
      if (col == 2) item->setToolTip(cells[col]);
      BackupTable->setItem(row, col, item);
    }
  }
  BackupTable->resizeColumnsToContents();
  BackupTable->setColumnWidth(2, 160);
  BackupTable->horizontalHeader()->setStretchLastSection(true);
  BackupTable->setMinimumSize(860, 200);

  RestoreButton = new QPushButton(QString::fromUtf8("Restore"));
  RestoreButton->setObjectName(QStringLiteral("RestoreButton"));
  // Stays disabled until SelectionChanged sees a selected row whose hash matches.
  RestoreButton->setEnabled(false);
  CancelButton = new QPushButton(QString::fromUtf8("Cancel"));
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(BackupTable, &QTableWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(RestoreButton, &QPushButton::clicked, this, [this] { RestoreClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(RestoreButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FolderLabel);
  layout->addWidget(BackupTable, 1);
  // With no records the table has no rows, and this label says so between the table and the
  // buttons.
  if (records_.empty()) {
    auto* none = new QLabel(QString::fromUtf8("No backups yet."));
    none->setObjectName(QStringLiteral("NoBackupsLabel"));
    layout->addWidget(none);
  }
  layout->addLayout(buttons);
}

void RestoreDialog::SelectionChanged() {
  const int row = BackupTable->currentRow();
  // currentRow can stay set while nothing is selected, so selectedItems is checked too and a
  // cleared selection disables Restore.
  const bool usable = row >= 0 && row < static_cast<int>(records_.size()) &&
                      records_[static_cast<size_t>(row)].hash_matches &&
                      !BackupTable->selectedItems().isEmpty();
  RestoreButton->setEnabled(usable);
}

void RestoreDialog::RestoreClick() {
  const int row = BackupTable->currentRow();
  // The row and its hash are checked again, so accept never runs for a row outside records_ or one
  // that does not match.
  if (row < 0 || row >= static_cast<int>(records_.size())) return;
  const BackupRecord& r = records_[static_cast<size_t>(row)];
  if (!r.hash_matches) return;
  // chosen_ is set only here, just before accept, so every other way of closing leaves it empty.
  chosen_ = store_.PathOf(r.file);
  accept();
}

}  // namespace ostrel
