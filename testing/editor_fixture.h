// A created TForm1 with test doubles for every service, for window tests in the offscreen
// platform.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "editor/shell/tform1.h"
#include "testing/fake_services.h"

namespace testing_support {

// The program's folder as a test gives it: the program then runs from there and keeps its files
// and settings there. Until a test gives one, the running program's own folders.
class TestFolders : public EditorFolders {
 public:
  void SetProgramDir(const QString& dir) { dir_ = dir; }

  QString ProgramDir() const override { return dir_.isEmpty() ? real_.ProgramDir() : dir_; }
  QString FilesDir() const override { return dir_.isEmpty() ? real_.FilesDir() : dir_; }
  QString SettingsDir() const override { return dir_.isEmpty() ? real_.SettingsDir() : dir_; }
  // The About page names the running program's place, whatever the test gives.
  zelvo::locations::Choice FilesChoice() const override { return real_.FilesChoice(); }

 private:
  QString dir_;
  ProgramFolders real_;
};

// One QApplication for the whole test program.
QApplication& TestApp();

class EditorFixture : public ::testing::Test {
 protected:
  EditorFixture();
  ~EditorFixture() override;

  TForm1& form() { return *form_; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  RecordingShell& shell() { return shell_; }
  FakeClipboard& clipboard() { return clipboard_; }
  VirtualClock& clock() { return clock_; }
  TestFolders& folders() { return folders_; }
  // The doubles above, for another window of the same test (a later run of the program).
  EditorServices services() {
    return EditorServices{&dialogs_, &shell_, &clipboard_, &clock_, &folders_};
  }

  // The child of the form with this objectName; fails the test when it is missing.
  template <typename T = QWidget>
  T* Find(const char* name) {
    T* w = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no control " << name;
    return w;
  }
  // Clicks the button with this objectName as a user would.
  void Click(const char* name);
  // The lines of the message list Memo2.
  QStringList Messages();
  // Switches the language mode the way every handler reads it.
  void SetEnglishMode(bool english);

 private:
  ScriptedDialogs dialogs_;
  RecordingShell shell_;
  FakeClipboard clipboard_;
  VirtualClock clock_;
  TestFolders folders_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace testing_support
