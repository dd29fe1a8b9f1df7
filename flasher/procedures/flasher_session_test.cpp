// The preparation of work items that the window and ostrel-cli share: which files a burn, a
// restore and a read need, the restore's swap of the firmware, the reasons a work item does not
// start, and the number each one runs under.
#include "flasher/procedures/flasher_session.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "camera_sim/simulator_transport.h"
#include "flasher/backup/backup_store.h"
#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using brn_fixture::BuildExpectedBrn;
using brn_fixture::PatternBytes;
using brn_fixture::SmallDump;
using Strings = std::vector<std::string>;

// A session whose Isp.ini names three files that exist, with backups off unless a case keeps one.
struct Prepared {
  // Writes the three files into the temporary folder, so each starts out present. The firmware is
  // built with file id 256 to match FwFileID. The restore cases later check that 256 comes back
  // after a swap.
  Prepared() {
    settings().ParamFile = dir.Write("param.txt", PatternBytes(300, 1));
    settings().IspFile = dir.Write("core.bin", PatternBytes(5000, 2));
    settings().FwFile = dir.Write("fw.brn", BuildExpectedBrn(SmallDump(), 256));
    settings().FwFileID = 256;
    session.startup().ChipID = kChipKvrq960;
    // The backup folder is the same Backups folder that KeepBackup fills, so a kept backup's
    // record is found where the procedures look.
    session.procedures().set_backup({false, dir.File("Backups")});
  }
  IspSettings& settings() { return session.settings(); }
  // The paths of the three files, by "param", "core" and "fw"; other names as they are.
  Strings Paths(const Strings& names) {
    // Lets the expected lists be written as short names. Anything else, such as "(no file set)",
    // passes through unchanged, so it can be compared with the session's own strings.
    Strings paths;
    for (const std::string& name : names) {
      paths.push_back(name == "param"  ? dir.File("param.txt")
                      : name == "core" ? dir.File("core.bin")
                      : name == "fw"   ? dir.File("fw.brn")
                                       : name);
    }
    return paths;
  }
  // A backup kept in the backup folder with the file id 0x1234; its path.
  std::string KeepBackup() {
    // The id 0x1234 differs from the firmware's 256, so a test can tell whether the restore
    // swapped the id as well as the path.
    const std::string brn = dir.Write("kept.brn", BuildExpectedBrn(SmallDump(), 0x1234));
    BackupStore store(dir.File("Backups"));
    std::string error;
    // A fixed time instead of the clock's keeps the record the same on every run. When Add fails,
    // the expectation records why and an empty path is returned.
    const auto record = store.Add(brn, "", "camera", 0x1234, std::time_t{1800000000}, &error);
    EXPECT_TRUE(record) << error;
    return record ? store.PathOf(record->file) : "";
  }

  // Members are built in declaration order. The folder exists before the files and the session
  // that names it as program folder, and the timers exist before the transport that takes them.
  testing_support::TempDir dir;
  testing_support::VirtualTimerClock timers;
  SimulatorTransport transport{timers};
  testing_support::RecordingDialogServices dialogs;
  // The virtual timers serve both as the clock and as the timer service, so no case waits on real
  // time.
  FlasherSession session{{transport, timers, timers, dialogs, dir.path().string()}};
};

TEST(FlasherSessionPrepare, BurnsGetTheirNumberAndFilesOnlyWhenTheFilesAreThere) {
  struct Case {
    const char* name;
    BurnChoice choice;
    std::function<void(Prepared&)> change;
    NotPrepared why;
    WorkItem item;
    Strings inputs;
    Strings missing;
  } cases[] = {
      {"burn",
       {false, false, true},
       nullptr,
       NotPrepared::kReady,
       WorkItem::kBurn,
       {"param", "core", "fw"},
       {}},
      {"burn and verify",
       {false, true, true},
       nullptr,
       NotPrepared::kReady,
       WorkItem::kBurnAndVerify,
       {"param", "core", "fw"},
       {}},
      {"parameter file only, whatever verify says",
       {true, true, true},
       nullptr,
       NotPrepared::kReady,
       WorkItem::kParamOnly,
       {"param"},
       {}},
      {"a missing firmware stops a burn",
       {false, true, true},
       [](Prepared& p) { fs::remove(p.settings().FwFile); },
       NotPrepared::kFilesMissing,
       WorkItem::kBurnAndVerify,
       {},
       {"fw"}},
      {"the parameter file alone still needs all three",
       {true, false, true},
       [](Prepared& p) { fs::remove(p.settings().IspFile); },
       NotPrepared::kFilesMissing,
       WorkItem::kParamOnly,
       {},
       {"core"}},
      {"unless the files are not checked (F5, ostrel-cli --param-only)",
       {true, false, /*check_files=*/false},
       [](Prepared& p) {
         fs::remove(p.settings().IspFile);
         fs::remove(p.settings().FwFile);
       },
       NotPrepared::kReady,
       WorkItem::kParamOnly,
       {"param"},
       {}},
      {"every missing file is named, in order",
       {false, false, true},
       [](Prepared& p) {
         fs::remove(p.settings().ParamFile);
         // An empty firmware path is reported as "(no file set)" after the parameter file's path.
         // This shows the order follows the files, not the kind of fault.
         p.settings().FwFile.clear();
       },
       NotPrepared::kFilesMissing,
       WorkItem::kBurn,
       {},
       {"param", "(no file set)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p;
    if (c.change) c.change(p);
    // kRead is no burn's number. Whatever WorkItem holds after PrepareBurn therefore shows whether
    // the preparation wrote one.
    p.settings().WorkItem = WorkItem::kRead;  // what ran before
    const PreparedWorkItem prepared = p.session.PrepareBurn(c.choice);
    EXPECT_EQ(prepared.why, c.why);
    EXPECT_EQ(prepared.item, c.item);
    // Missing paths are compared in full after mapping the short names. A ready burn has an empty
    // list.
    EXPECT_EQ(prepared.missing, p.Paths(c.missing));
    // A burn that does not start leaves the number of the last one.
    EXPECT_EQ(p.settings().WorkItem, prepared.ready() ? c.item : WorkItem::kRead);
    Strings inputs;
    // Only the paths are compared, in the order parameter file, core, firmware; the roles are
    // dropped.
    for (const auto& [role, path] : prepared.files.inputs) inputs.push_back(path);
    EXPECT_EQ(inputs, p.Paths(c.inputs));
    // The preparation only tells; the front end shows.
    EXPECT_TRUE(p.dialogs.dialogs.boxes().empty());
    EXPECT_TRUE(p.dialogs.log().empty());
  }
}

TEST(FlasherSessionPrepare, AMissingFileIsToldAsTheWindowShowsItAndTheKeysLeftEmpty) {
  Prepared p;
  const std::string core = p.settings().IspFile;
  fs::remove(core);
  // FwFile= left empty in Isp.ini reads as the program folder itself.
  ASSERT_EQ(ResolveIniPath(p.dir.path().string(), "", &p.settings().FwFile), 0);
  const PreparedWorkItem prepared = p.session.PrepareBurn({});
  EXPECT_EQ(prepared.why, NotPrepared::kFilesMissing);
  // Only the first missing file, the core, is in the box, with the "Error Isp Files" heading.
  EXPECT_EQ(prepared.missing_box, "Error Isp Files !!!\n" + core + " not found");
  // The log line lists every missing path, separated by spaces, in the same order as `missing`.
  EXPECT_EQ(prepared.missing_line, "File(s) not found! " + core + " " + p.settings().FwFile);
  // FwFile is named as unset because its key in Isp.ini was empty, even though its resolved path
  // is not.
  EXPECT_EQ(prepared.unset_keys, Strings{"FwFile"});
}

TEST(FlasherSessionPrepare, VerifiedBurnWritesItsReadBackBesideTheFirmware) {
  Prepared p;
  const PreparedWorkItem prepared = p.session.PrepareBurn({false, true, true});
  EXPECT_EQ(prepared.files.outputs,
            (Strings{p.settings().FwFile + ".raw", p.settings().FwFile + ".raw.brn"}));
  // A burn without verify writes nothing, so the check before the camera has no output to test.
  EXPECT_EQ(p.session.PrepareBurn({false, false, true}).files.outputs, Strings{});
}

TEST(FlasherSessionPrepare, ReadNeedsTheParameterFileAndCoreOnly) {
  Prepared p;
  // With the firmware gone a read is still ready, so a read never asks for the firmware.
  fs::remove(p.settings().FwFile);
  const PreparedWorkItem prepared = p.session.PrepareRead();
  EXPECT_TRUE(prepared.ready());
  EXPECT_EQ(prepared.item, WorkItem::kRead);
  EXPECT_EQ(p.settings().WorkItem, WorkItem::kRead);
  ASSERT_EQ(prepared.files.inputs.size(), 2u);
  EXPECT_EQ(prepared.files.inputs[0].first, FileRole::kParameterFile);
  EXPECT_EQ(prepared.files.inputs[1].first, FileRole::kIspCore);
  EXPECT_TRUE(prepared.files.outputs.empty());
}

TEST(FlasherSessionPrepare, RestoreBurnsTheBackupInPlaceOfTheFirmwareUntilItEnds) {
  Prepared p;
  const std::string kept = p.KeepBackup();
  const std::string fw = p.settings().FwFile;
  const PreparedWorkItem prepared = p.session.PrepareRestore(kept);
  // On failure the log is printed, since the reason a backup was refused is only in its log line.
  ASSERT_TRUE(prepared.ready()) << ::testing::PrintToString(p.dialogs.log());
  EXPECT_EQ(prepared.item, WorkItem::kBurnAndVerify);
  EXPECT_EQ(p.settings().WorkItem, WorkItem::kBurnAndVerify);
  EXPECT_EQ(prepared.backup.file_id, 0x1234);
  EXPECT_FALSE(prepared.backup.sha256.empty());
  // During the restore the settings name the kept backup and its id in place of the firmware.
  EXPECT_EQ(p.settings().FwFile, kept);
  EXPECT_EQ(p.settings().FwFileID, 0x1234);
  EXPECT_TRUE(p.session.RestoreUnderWay());
  // The backup takes the firmware's place as the last input, so the check before the camera looks
  // at it.
  EXPECT_EQ(prepared.files.inputs.back(), std::make_pair(FileRole::kFirmware, kept));
  p.session.EndRestore();
  EXPECT_EQ(p.settings().FwFile, fw);
  EXPECT_EQ(p.settings().FwFileID, 256);
  EXPECT_FALSE(p.session.RestoreUnderWay());
  // The first EndRestore cleared the swap, so a second call changes nothing.
  p.session.EndRestore();  // once only
  EXPECT_EQ(p.settings().FwFile, fw);
}

TEST(FlasherSessionPrepare, ARestoreThatCannotStartLeavesTheFirmwareOfIspIni) {
  struct Case {
    const char* name;
    std::function<std::string(Prepared&)> backup;  // its path, after any change
    NotPrepared why;
    Strings missing;
  } cases[] = {
      {"a backup changed since it was kept",
       [](Prepared& p) {
         const std::string kept = p.KeepBackup();
         // Changing the bytes after the record was taken makes the backup fail its check against
         // that record.
         testing_support::WriteFileBytes(kept, "changed");
         return kept;
       },
       NotPrepared::kBackupRefused,
       {}},
      {"no backup at all",
       [](Prepared& p) { return p.dir.File("Backups/none.brn"); },
       NotPrepared::kBackupRefused,
       {}},
      {"the core is missing",
       [](Prepared& p) {
         // The core is removed before the backup is kept, so the backup passes its check. The
         // refusal is then kFilesMissing, not kBackupRefused.
         fs::remove(p.settings().IspFile);
         return p.KeepBackup();
       },
       NotPrepared::kFilesMissing,
       {"core"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p;
    const std::string path = c.backup(p);
    const PreparedWorkItem prepared = p.session.PrepareRestore(path);
    EXPECT_EQ(prepared.why, c.why);
    EXPECT_EQ(prepared.missing, p.Paths(c.missing));
    // The firmware path and id are back as the fixture set them, so a failed restore leaves
    // nothing swapped.
    EXPECT_EQ(p.settings().FwFile, p.dir.File("fw.brn"));
    EXPECT_EQ(p.settings().FwFileID, 256);
    // Nothing in this test sets WorkItem, so kParamOnly here means a failed restore wrote no
    // kBurnAndVerify.
    EXPECT_EQ(p.settings().WorkItem, WorkItem::kParamOnly);
    EXPECT_FALSE(p.session.RestoreUnderWay());
    EXPECT_TRUE(p.dialogs.dialogs.boxes().empty());
  }
}

}  // namespace
}  // namespace ostrel
