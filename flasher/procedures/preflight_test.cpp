/*
 * Tests FilesOfWorkItem, CheckWorkItemFiles and ClearedForCamera run together, through
 * WorkItemSetup, on files written into a temporary folder. Each case changes one file or setting
 * and then checks three things: the verdict, the message boxes and the log lines that
 * RecordingDialogServices records. Inputs that do not fit their role are run with the question
 * answered and unanswered, and with both of the command-line modes. Unwritable outputs run under
 * Doubts::kSendAnyway, to show that no mode starts them. Names lists the folder before and after
 * each check to show that it leaves nothing behind.
 */
#include "flasher/procedures/preflight.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using brn_fixture::BuildExpectedBrn;
using brn_fixture::PatternBytes;
using brn_fixture::SmallDump;
using testing_support::RecordingDialogServices;
using testing_support::TempDir;

// Lists every path below `folder`, at any depth and relative to it, so that comparing two lists
// also catches a probe or temporary file left in a subfolder.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

// A work item's files, right ones, in a folder of their own; each case changes what it tests.
struct WorkItemSetup {
  // Files that fit their roles: a 300-byte parameter file, a 5000-byte core, and a BRN firmware
  // file built from SmallDump. The backup folder "Backups" is not written here, so its check
  // climbs to the temporary folder.
  WorkItemSetup() {
    settings.ParamFile = dir.Write("param.txt", PatternBytes(300, 1));
    settings.IspFile = dir.Write("core.bin", PatternBytes(5000, 2));
    settings.FwFile = dir.Write("fw.bin", BuildExpectedBrn(SmallDump(), 256));
    backup = {true, dir.File("Backups")};
  }
  // The chip is always kChipKvrq960, so the parameter file is among the inputs of a plain burn
  // too.
  bool Cleared(WorkItem work_item, Doubts doubts) {
    const auto issues =
        CheckWorkItemFiles(FilesOfWorkItem(settings, work_item, kChipKvrq960, backup));
    return ClearedForCamera(issues, doubts, dialogs);
  }

  TempDir dir;
  IspSettings settings;
  BackupSettings backup;
  RecordingDialogServices dialogs;
};

// A file that is not what its box asks for is a question naming it and why, No by default; the
// answer alone decides, and the operator's Yes is logged.
TEST(Preflight, AFileThatDoesNotFitItsRoleIsAQuestionWithNoAsDefault) {
  // Exactly 41 bytes, the size the expected reason names.
  const std::string text = "This is not firmware, only a short note.\n";
  struct Case {
    const char* name;
    std::function<std::string(WorkItemSetup&)> change;  // the file the question names, or ""
    std::string reason;
  } cases[] = {
      {"the right files", [](WorkItemSetup&) { return std::string(); }, ""},
      {"a note as firmware",
       [&](WorkItemSetup& s) { return s.settings.FwFile = s.dir.Write("note.txt", text); },
       "not a firmware image: 41 bytes, no BRN header"},
      {"an image as parameter file",
       [](WorkItemSetup& s) {
         // 1 << 20 is 1048576 bytes, over the 65536-byte limit of a parameter file.
         return s.settings.ParamFile = s.dir.Write("image.bin", PatternBytes(1 << 20, 3));
       },
       "not a parameter file: 1048576 bytes, more than 65536 bytes"},
      {"the firmware as core",
       [](WorkItemSetup& s) { return s.settings.IspFile = s.settings.FwFile; },
       "not an ISP core: 4332 bytes, a BRN firmware file"},
  };
  for (const Case& c : cases) {
    // Each case runs twice. No is never queued, so that run shows the default answer refuses.
    for (const platform::Answer answer : {platform::Answer::kNo, platform::Answer::kYes}) {
      SCOPED_TRACE(std::string(c.name) + (answer == platform::Answer::kYes ? ", yes" : ", no"));
      WorkItemSetup s;
      const std::string file = c.change(s);
      // Unscripted, the question takes its default.
      if (answer == platform::Answer::kYes) s.dialogs.dialogs.QueueAnswer(answer);
      // The outputs of a verified burn and the backup folder are writable here, so the changed
      // input is the only issue.
      const bool cleared = s.Cleared(WorkItem::kBurnAndVerify, Doubts::kAsk);
      // With no issue there is neither a question nor a log line.
      if (file.empty()) {
        EXPECT_TRUE(cleared);
        EXPECT_TRUE(s.dialogs.dialogs.boxes().empty());
        EXPECT_TRUE(s.dialogs.log().empty());
        continue;
      }
      // One changed file gives one box. Both the refusal and the operator's Yes log one line that
      // carries the reason.
      ASSERT_EQ(s.dialogs.dialogs.boxes().size(), 1u);
      const auto box = s.dialogs.dialogs.boxes().front();
      EXPECT_EQ(box.buttons, platform::Buttons::kNoYes);
      EXPECT_EQ(box.text, file + "\n" + c.reason + "\n\nSend it to the camera anyway?");
      EXPECT_EQ(cleared, answer == platform::Answer::kYes);
      ASSERT_EQ(s.dialogs.log().size(), 1u);
      EXPECT_NE(s.dialogs.log().front().find(c.reason), std::string::npos);
    }
  }
}

// ostrel-cli's two ways: refuse, or (--force) send with a line that says so.
TEST(Preflight, WithoutQuestionsADoubtRefusesOrIsSentAnywayWithALine) {
  WorkItemSetup s;
  s.settings.FwFile = s.dir.Write("note.txt", "41 bytes of text that is not a firmware..");
  // kRefuse logs a single "Nothing sent" line and stops at the first issue. ClearLog lets the
  // kSendAnyway call's line be checked alone.
  EXPECT_FALSE(s.Cleared(WorkItem::kBurn, Doubts::kRefuse));
  EXPECT_EQ(s.dialogs.log(),
            (std::vector<std::string>{"Nothing sent: " + s.settings.FwFile +
                                      " (not a firmware image: 41 bytes, no BRN header)"}));
  s.dialogs.ClearLog();
  EXPECT_TRUE(s.Cleared(WorkItem::kBurn, Doubts::kSendAnyway));
  EXPECT_EQ(s.dialogs.log(),
            (std::vector<std::string>{"Sent anyway: " + s.settings.FwFile +
                                      " (not a firmware image: 41 bytes, no BRN header)"}));
  EXPECT_TRUE(s.dialogs.dialogs.boxes().empty());
}

// Every file the work item will write is proven writable first: what cannot be written stops
// it before anything is sent, with no question (no answer could mend it), and the check leaves
// nothing behind.
TEST(Preflight, AnOutputThatCannotBeWrittenStopsTheWorkItemBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    WorkItem work_item;
    std::function<void(WorkItemSetup&)> change;
    bool cleared;
  } cases[] = {
      {"verified burn", WorkItem::kBurnAndVerify, [](WorkItemSetup&) {}, true},
      {"read-back name taken by a folder", WorkItem::kBurnAndVerify,
       [](WorkItemSetup& s) { fs::create_directory(s.dir.path() / "fw.bin.raw"); }, false},
#ifndef _WIN32  // links are POSIX's
      {"read-back BRN is a link", WorkItem::kBurnAndVerify,
       [](WorkItemSetup& s) {
         // The link points to an existing, writable file, yet writing through a link is refused.
         fs::create_symlink(s.settings.IspFile, s.dir.path() / "fw.bin.raw.brn");
       },
       false},
#endif
      {"a burn without verify writes no read-back", WorkItem::kBurn,
       [](WorkItemSetup& s) { fs::create_directory(s.dir.path() / "fw.bin.raw"); }, true},
      {"backup folder below a file", WorkItem::kBurn,
       [](WorkItemSetup& s) { s.backup.folder = s.dir.File("core.bin/Backups"); }, false},
      {"backups off", WorkItem::kBurn,
       [](WorkItemSetup& s) {
         s.backup = {false, s.dir.File("core.bin/Backups")};
       },
       true},
      {"a missing backup folder is made", WorkItem::kBurn,
       [](WorkItemSetup& s) { s.backup.folder = s.dir.File("new/deeper/Backups"); }, true},
  };
  // A backup folder below core.bin climbs to core.bin, which exists but is no folder. Folders
  // missing several levels deep climb to the temporary folder. With backups off, the folder is not
  // among the files at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkItemSetup s;
    c.change(s);
    const auto before = Names(s.dir.path());
    // Not even --force starts it.
    EXPECT_EQ(s.Cleared(c.work_item, Doubts::kSendAnyway), c.cleared);
    EXPECT_TRUE(s.dialogs.dialogs.boxes().empty());
    // The log is empty exactly when the work item is cleared. Every unwritable output logs a line,
    // and rfind at position 0 tests that the first line starts with the prefix.
    EXPECT_EQ(s.dialogs.log().empty(), c.cleared) << ::testing::PrintToString(s.dialogs.log());
    if (!c.cleared) {
      ASSERT_FALSE(s.dialogs.log().empty());
      EXPECT_EQ(s.dialogs.log().front().rfind("Nothing sent: cannot ", 0), 0u);
    }
    // The write probes must leave the tree as it was.
    EXPECT_EQ(Names(s.dir.path()), before);
  }
}

#ifndef _WIN32
// Windows takes no write permission off a folder: POSIX only.
TEST(Preflight, FirmwareInAReadOnlyFolderIsRefusedBeforeAVerifiedBurn) {
  // Root writes into read-only folders, so this case would prove nothing for root.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  WorkItemSetup s;
  fs::create_directory(s.dir.path() / "ro");
  s.settings.FwFile = s.dir.Write("ro/fw.bin", BuildExpectedBrn(SmallDump(), 256));
  // With owner_write gone, fw.bin.raw cannot be created beside fw.bin.
  fs::permissions(s.dir.path() / "ro", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_FALSE(s.Cleared(WorkItem::kBurnAndVerify, Doubts::kSendAnyway));
  // A plain burn writes only into the backup folder, which lies outside "ro".
  EXPECT_TRUE(s.Cleared(WorkItem::kBurn, Doubts::kSendAnyway))
      << "a burn without verify writes nothing there";
  // Write permission is restored so that TempDir can remove the folder.
  fs::permissions(s.dir.path() / "ro", fs::perms::owner_write, fs::perm_options::add);
}
#endif

}  // namespace
}  // namespace ostrel
