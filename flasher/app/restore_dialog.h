// "Restore…": the camera backups of the backup folder with their date, size and SHA-256, and
// whether each still matches the hash it was kept with. Only a backup that matches can be chosen;
// the caller burns it with verify.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "flasher/backup/backup_store.h"

namespace ostrel {

class RestoreDialog : public QDialog {
 public:
  // English, as all of the flasher.
  RestoreDialog(const BackupStore& store, QWidget* parent = nullptr);

  // The chosen backup's path after OK; empty before it.
  const std::string& Chosen() const { return chosen_; }
  const std::vector<BackupRecord>& Records() const { return records_; }

  QLabel* FolderLabel = nullptr;
  QTableWidget* BackupTable = nullptr;
  QPushButton* RestoreButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void SelectionChanged();
  void RestoreClick();

  const BackupStore& store_;
  std::vector<BackupRecord> records_;
  std::string chosen_;
};

}  // namespace ostrel
