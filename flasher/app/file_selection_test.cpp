/*
 * Tests the file picker against scripted dialogs. The scripts check the request the picker builds
 * (title, filter, preselected file and folder), how the answer is cut to the capacity, and that
 * bad arguments never reach a dialog.
 */
#include "flasher/app/file_selection.h"

#include <gtest/gtest.h>

#include "testing/fake_services.h"

namespace ostrel {
namespace {

using Request = platform::Dialogs::FileRequest;
using Filters = std::vector<std::pair<std::string, std::string>>;

TEST(BrowseForFileTest, PickerStartsAtThePathAndItsFolder) {
  testing_support::ScriptedDialogs dialogs;
  dialogs.QueueFile("/fw/new.bin");
  std::string path = "/fw/old/cam.bin";
  // With no title given, the default applies. The folder keeps its trailing separator because the
  // cut includes the separator's position.
  EXPECT_TRUE(BrowseForFile(dialogs, &path, 260, FileFilter{"Fw File(*.bin)", "*.bin"}));
  EXPECT_EQ(path, "/fw/new.bin");
  ASSERT_EQ(dialogs.file_requests().size(), 1u);
  const Request request = dialogs.file_requests()[0];
  EXPECT_EQ(request.title, "Select File");
  EXPECT_EQ(request.initial_file, "/fw/old/cam.bin");
  EXPECT_EQ(request.initial_dir, "/fw/old/");
  EXPECT_EQ(request.filters, (Filters{{"Fw File(*.bin)", "*.bin"}}));
}

TEST(BrowseForFileTest, WithoutFilterEveryFileIsOffered) {
  testing_support::ScriptedDialogs dialogs;
  std::string path = "C:\\fw\\cam.bin";
  // No file is queued here, so the scripted dialog gives no answer: the call returns false and
  // leaves the path alone.
  EXPECT_FALSE(BrowseForFile(dialogs, &path, 260, std::nullopt, "Select BIN File"));
  EXPECT_EQ(path, "C:\\fw\\cam.bin");  // cancelled: unchanged
  ASSERT_EQ(dialogs.file_requests().size(), 1u);
  EXPECT_EQ(dialogs.file_requests()[0].title, "Select BIN File");
  EXPECT_EQ(dialogs.file_requests()[0].initial_dir, "C:\\fw\\");
  EXPECT_EQ(dialogs.file_requests()[0].filters, (Filters{{"All Files(*.*)", "*.*"}}));
}

TEST(BrowseForFileTest, ChosenPathIsCutToTheCapacity) {
  testing_support::ScriptedDialogs dialogs;
  dialogs.QueueFile("/abcdefghij");
  std::string path;
  // A capacity of 6 leaves room for 5 characters, so the 11-character pick becomes "/abcd". An
  // empty path yields an empty initial folder.
  EXPECT_TRUE(BrowseForFile(dialogs, &path, 6, std::nullopt));
  EXPECT_EQ(path, "/abcd");
  EXPECT_EQ(dialogs.file_requests()[0].initial_dir, "");
}

TEST(BrowseForFileTest, AbsentPathOrNoRoomShowsNoDialog) {
  testing_support::ScriptedDialogs dialogs;
  // The queued file stays unused, because both early returns come before any request is recorded.
  dialogs.QueueFile("/x.bin");
  std::string path = "/a.bin";
  EXPECT_FALSE(BrowseForFile(dialogs, nullptr, 260, std::nullopt));
  EXPECT_FALSE(BrowseForFile(dialogs, &path, 0, std::nullopt));
  EXPECT_FALSE(BrowseForFile(dialogs, &path, -1, std::nullopt));
  EXPECT_TRUE(dialogs.file_requests().empty());
  EXPECT_EQ(path, "/a.bin");
}

}  // namespace
}  // namespace ostrel
