/*
 * Drives SelectFilesDialog through its public widgets, with scripted file dialogs in place of real
 * ones. The fixture opens the dialog with three known paths. Each test clicks buttons, then checks
 * the edits, the recorded file requests, or the values read back after OK or Cancel.
 */
#include "flasher/app/select_files_dialog.h"

#include <gtest/gtest.h>

#include "testing/flasher_window_fixture.h"

namespace ostrel {
namespace {

using Filters = std::vector<std::pair<std::string, std::string>>;

class SelectFilesDialogTest : public ::testing::Test {
 protected:
  QApplication& app_ = testing_support::FlasherTestApp();
  testing_support::ScriptedDialogs dialogs_;
  SelectFilesDialog dialog_{"/fw/param.txt", "/fw/core.bin", "/fw/cam.bin", dialogs_};
};

TEST_F(SelectFilesDialogTest, OpensWithTheStoredPathsAndParamOnlyCleared) {
  EXPECT_EQ(dialog_.windowTitle(), "Select Files");
  EXPECT_EQ(dialog_.ParamEdit->text(), "/fw/param.txt");
  EXPECT_EQ(dialog_.IspEdit->text(), "/fw/core.bin");
  EXPECT_EQ(dialog_.FwEdit->text(), "/fw/cam.bin");
  EXPECT_FALSE(dialog_.ParamOnlyCheck->isChecked());
  EXPECT_TRUE(dialog_.OkButton->isDefault());
}

TEST_F(SelectFilesDialogTest, EachBrowseUsesItsRowAndFilter) {
  struct Case {
    // A pointer to member, so one loop can click each browse button in turn.
    QPushButton* SelectFilesDialog::*button;
    const char* start;
    std::pair<std::string, std::string> filter;
  };
  const Case cases[] = {
      {&SelectFilesDialog::ParamBrowse, "/fw/param.txt", {"Param File(*.txt)", "*.txt"}},
      {&SelectFilesDialog::IspBrowse, "/fw/core.bin", {"IspCore File(*.bin)", "*.bin"}},
      {&SelectFilesDialog::FwBrowse, "/fw/cam.bin", {"Fw File(*.bin)", "*.bin"}},
  };
  for (const auto& c : cases) {
    (dialog_.*c.button)->click();
    // back() is the request made by the click just above, since each case adds one.
    const auto request = dialogs_.file_requests().back();
    EXPECT_EQ(request.title, "Select File");
    EXPECT_EQ(request.initial_file, c.start);
    // The folder of the starting path, with its trailing slash.
    EXPECT_EQ(request.initial_dir, "/fw/");
    EXPECT_EQ(request.filters, Filters{c.filter});
  }
}

TEST_F(SelectFilesDialogTest, BrowseReplacesItsRowAndShowsTheStoredPathsAgain) {
  // Typed into another row: the browse redraws every edit from the stored paths, so this text is
  // lost.
  dialog_.IspEdit->setText("typed, not confirmed");
  dialogs_.QueueFile("/new/param.txt");
  dialog_.ParamBrowse->click();
  EXPECT_EQ(dialog_.ParamEdit->text(), "/new/param.txt");
  EXPECT_EQ(dialog_.IspEdit->text(), "/fw/core.bin");

  // A cancelled browse keeps the row and still shows the stored paths.
  dialog_.FwEdit->setText("typed again");
  dialog_.FwBrowse->click();
  EXPECT_EQ(dialog_.FwEdit->text(), "/fw/cam.bin");
  EXPECT_EQ(dialog_.ParamEdit->text(), "/new/param.txt");
}

TEST_F(SelectFilesDialogTest, OkTakesTheEditsAndParamOnly) {
  dialog_.FwEdit->setText("/typed/fw.bin");
  dialog_.ParamOnlyCheck->click();
  dialog_.OkButton->click();
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(dialog_.FwFile(), "/typed/fw.bin");
  // The param edit was not touched, so OK keeps the path the dialog opened with.
  EXPECT_EQ(dialog_.ParamFile(), "/fw/param.txt");
  EXPECT_TRUE(dialog_.ParamOnly());
}

TEST_F(SelectFilesDialogTest, CancelChangesNothing) {
  dialog_.FwEdit->setText("/typed/fw.bin");
  dialog_.ParamOnlyCheck->click();
  dialog_.CancelButton->click();
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
  // The typed path and the ticked box are both dropped, as only OK copies them.
  EXPECT_EQ(dialog_.FwFile(), "/fw/cam.bin");
  EXPECT_FALSE(dialog_.ParamOnly());
}

}  // namespace
}  // namespace ostrel
