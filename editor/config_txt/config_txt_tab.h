// What the Config.txt tab keeps between clicks: the file it works on and what it last did
// with it. Its controls and handlers are TForm1's (config_txt_tab.cpp).
#pragma once

#include <QString>

class TForm1;
// A Config.txt and its Config.bat as the tab addresses them.
struct ConfigTxtTarget;

class ConfigTxtTab {
 public:
  explicit ConfigTxtTab(TForm1& form) : form_(form) {}

  // The file the tab works on: empty for Config/Config.txt of the editor's files folder.
  const QString& file() const { return file_; }
  void set_file(const QString& file) { file_ = file; }

  // The captions the tab makes itself (not taken from the language tables), in the current
  // language.
  void ShowTexts();
  // The first showing of the tab reads the file in (quietly when there is none).
  void ReadOnFirstShow();
  // Reads `txt` into the fields; false when it was not read (missing: said unless `quiet`).
  bool Read(const ConfigTxtTarget& target, bool quiet);
  bool Save(const ConfigTxtTarget& target);
  // After a write of `shown` (Config.txt or Config.bat): the tab names it.
  void NoteWritten(const QString& shown);

 private:
  TForm1& form_;
  QString file_;
  // The fields hold a file's values (read, or shown once with the file read in): until then
  // they hold the start values, and the first showing of the tab reads the file in, so that a
  // save never puts start values over settings the user never saw.
  bool read_ = false;
  enum class Done { kNothing, kRead, kWritten };
  Done done_ = Done::kNothing;
  QString done_path_;
};
