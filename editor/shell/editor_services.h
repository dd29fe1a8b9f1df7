// What the editor's window is given from outside: the platform services and the folders it
// runs from and keeps its files in. The program passes the real ones, tests their doubles.
#pragma once

#include <QString>
#include <optional>

#include "common/paths/file_locations.h"
#include "common/platform/services.h"

// Where the editor runs from and where it keeps its files.
class EditorFolders {
 public:
  virtual ~EditorFolders() = default;
  // The folder of the running program, without a trailing separator.
  virtual QString ProgramDir() const = 0;
  // The folder of the editor's own files (Config, Language): the program's folder for a copy
  // that may write there, the user's folder when installed or read-only.
  virtual QString FilesDir() const = 0;
  // The folder of the file that remembers the editor's choices between runs.
  virtual QString SettingsDir() const = 0;
  // Where the files live and why (the About page).
  virtual zelvo::locations::Choice FilesChoice() const = 0;
};

// The running program's folders. With the place the start-up chose for the editor's files,
// the files live there; without one (a window that a tool makes) beside the program.
class ProgramFolders : public EditorFolders {
 public:
  ProgramFolders() = default;
  explicit ProgramFolders(zelvo::locations::Choice files) : files_(std::move(files)) {}

  QString ProgramDir() const override;
  QString FilesDir() const override;
  // Chosen from the system as the files' place is (the program's folder when it may write
  // there, else the user's), whether or not a place was given.
  QString SettingsDir() const override;
  zelvo::locations::Choice FilesChoice() const override;

 private:
  std::optional<zelvo::locations::Choice> files_;
};

// A program that runs "from" one folder and keeps everything there (the screenshots' demo
// folder). The About page still names the running program's place.
class OneFolder : public EditorFolders {
 public:
  explicit OneFolder(QString folder) : folder_(std::move(folder)) {}

  QString ProgramDir() const override { return folder_; }
  QString FilesDir() const override { return folder_; }
  QString SettingsDir() const override { return folder_; }
  zelvo::locations::Choice FilesChoice() const override { return ProgramFolders().FilesChoice(); }

 private:
  QString folder_;
};

struct EditorServices {
  platform::Dialogs* dialogs = nullptr;
  platform::Shell* shell = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::Clock* clock = nullptr;
  // nullptr: the running program's own folders (ProgramFolders without a chosen place).
  const EditorFolders* folders = nullptr;
};
