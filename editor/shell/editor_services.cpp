/*
 * Gives the running program's folders. ProgramDir comes from the application path with trailing
 * slashes trimmed. FilesDir and FilesChoice use the place given at construction, or else the
 * program's own folder. SettingsDir asks zelvo::locations::Choose afresh on each call, reading the
 * system facts every time.
 */
#include "editor/shell/editor_services.h"

#include <QCoreApplication>

QString ProgramFolders::ProgramDir() const {
  QString dir = QCoreApplication::applicationDirPath();
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  return dir;
}

QString ProgramFolders::FilesDir() const {
  return files_ ? QString::fromStdString(files_->folder) : ProgramDir();
}

QString ProgramFolders::SettingsDir() const {
  return QString::fromStdString(
      zelvo::locations::Choose({"zelvo-bin", "", zelvo::locations::CurrentFolder::kIgnored},
                               zelvo::locations::ReadFacts())
          .folder);
}

zelvo::locations::Choice ProgramFolders::FilesChoice() const {
  // Without a given place, only the folder is filled in and every other field of the Choice keeps
  // its default.
  if (files_) return *files_;
  zelvo::locations::Choice choice;
  choice.folder = QCoreApplication::applicationDirPath().toStdString();
  return choice;
}
