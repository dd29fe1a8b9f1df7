// The kept traces of testing/traces replayed against the ostrel-cli of this build: a change in
// what the camera is sent shows up here as the step where it differs. Also a recorded flow
// through usbmon text and back, and the doctor's report folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_program.h"
#include "common/ini/ini_file.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/trace_json.h"
#include "testing/temp_dir.h"
#include "tools/trace_flows.h"

namespace {

namespace fs = std::filesystem;
using ostrel::trace::Json;

// The kept traces are read from the source tree, so the tests need no copy of them.
const fs::path kTraces = fs::path(ZELVO_SOURCE_DIR) / "testing" / "traces";

// Each line of index.jsonl describes one kept flow: the trace's name, the CLI arguments, whether a
// backup must exist first, and the expected exit code.
struct Kept {
  std::string name;
  std::vector<std::string> args;
  bool needs_backup = false;
  int exit_code = 0;
};

std::vector<Kept> ReadIndex() {
  std::vector<Kept> kept;
  // A missing index reads as empty text, which leaves no parameter cases at all.
  const std::string text = ini::ReadWholeFile((kTraces / "index.jsonl").string()).value_or("");
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    auto line = ostrel::trace::ParseJson(std::string_view(text).substr(pos, end - pos), nullptr);
    // The position advances before a line is checked, so a line that does not parse, a blank one
    // included, is skipped without looping.
    pos = end + 1;
    if (!line) continue;
    // A missing name becomes "", a missing needs_backup becomes false and a missing exit_code
    // becomes -1.
    Kept k{line->GetString("name").value_or(""),
           {},
           line->GetBool("needs_backup").value_or(false),
           static_cast<int>(line->GetNumber("exit_code").value_or(-1))};
    if (const Json* args = line->Find("args")) {
      for (const Json& a : args->items()) k.args.push_back(a.string());
    }
    kept.push_back(std::move(k));
  }
  return kept;
}

cli_test::Ran Cli(const std::vector<std::string>& args, const fs::path& dir) {
  return cli_test::RunProgram(OSTREL_CLI, args, dir.string());
}

// The flow's folder as it was recorded, with the backup a restore needs.
std::vector<std::string> Prepare(const Kept& kept, const fs::path& dir) {
  std::string error;
  EXPECT_TRUE(trace_flows::WriteFlowFolder(dir.string(), &error)) << error;
  // Only flows marked as needing a backup get one, made by a simulated `backup` into kBackupFolder
  // before the flow runs.
  if (kept.needs_backup) {
    const auto made =
        Cli({"--config", dir.string(), "--simulate", "backup", trace_flows::kBackupFolder}, dir);
    EXPECT_EQ(made.code, 0) << made.err;
  }
  std::vector<std::string> args = kept.args;
  EXPECT_TRUE(trace_flows::ExpandArgs(dir.string(), &args));
  return args;
}

class KeptTraceTest : public ::testing::TestWithParam<Kept> {
 protected:
  testing_support::TempDir dir_;
};

TEST_P(KeptTraceTest, ReplaysAgainstTheCurrentFlasher) {
  const Kept& kept = GetParam();
  // --config and --replay come before the flow's own arguments, so the flasher reads this folder's
  // settings and follows the kept trace.
  std::vector<std::string> args = {"--config", dir_.path().string(), "--replay",
                                   (kTraces / (kept.name + ".jsonl")).string()};
  for (const std::string& a : Prepare(kept, dir_.path())) args.push_back(a);
  const auto ran = Cli(args, dir_.path());
  EXPECT_EQ(ran.code, kept.exit_code)
      << ran.err
      << "\nIf the conversation was meant to change, re-record the traces "
         "(build/tools/record_traces build/cli/ostrel-cli testing/traces) and review "
         "their diff.";
  // A run that ends with the expected code still fails here if the flasher strayed from the trace.
  EXPECT_EQ(ran.err.find("did not follow the trace"), std::string::npos) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Traces, KeptTraceTest, ::testing::ValuesIn(ReadIndex()),
                         [](const auto& param_info) {
                           std::string name = param_info.param.name;
                           // gtest parameter names allow only letters, digits and underscores, so
                           // for example a-b becomes a_b.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(KeptTracesTest, EveryFlowHasItsTrace) {
  std::vector<std::string> kept, flows;
  for (const Kept& k : ReadIndex()) kept.push_back(k.name);
  for (const auto& f : trace_flows::Flows()) flows.push_back(f.name);
  // The comparison is ordered, so the index must list exactly the flows, in the order `Flows()`
  // gives them.
  EXPECT_EQ(kept, flows);
}

class RecordedFlowTest : public ::testing::Test {
 protected:
  // A verified burn with a backup, recorded by ostrel-cli on the simulated camera.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(trace_flows::WriteFlowFolder(work_.string(), &error)) << error;
    const auto ran = Cli(
        {"--config", work_.string(), "--simulate", "--record", trace_, "burn", "--verify"}, work_);
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  cli_test::Ran Replay(const std::string& trace) {
    return Cli({"--config", work_.string(), "--replay", trace, "burn", "--verify"}, work_);
  }
  testing_support::TempDir dir_;
  // `work_` and `trace_` are built from `dir_`, which works only because `dir_` is declared, and
  // so initialized, before them. The trace lies outside the work folder.
  fs::path work_ = dir_.path() / "work";
  std::string trace_ = (dir_.path() / "burn.jsonl").string();
};

TEST_F(RecordedFlowTest, AChangedRequestEndsTheReplayWithItsStep) {
  // The trace as if the camera had been told another ROM address.
  std::string text = ini::ReadWholeFile(trace_).value();
  const std::string rom =
      R"("request":"0x71","value":"0x0","index":"0x0","length":4,"result":"ok","moved":4,"data":"00000100")";
  const size_t at = text.find(rom);
  ASSERT_NE(at, std::string::npos);
  // On the first line `rfind` gives npos, and npos + 1 wraps to 0, which is still the line's
  // start.
  const size_t line_start = text.rfind('\n', at) + 1;
  auto line =
      ostrel::trace::ParseJson(text.substr(line_start, text.find('\n', at) - line_start), nullptr);
  ASSERT_TRUE(line);
  const int64_t step = line->GetNumber("n").value();
  // The fragment ends in 100", so at + size - 4 is the '1'. Replacing it gives a different address
  // while the length stays the same.
  text.replace(at + rom.size() - 4, 1, "2");  // 00000100 -> 00000200
  const std::string changed = (dir_.path() / "changed.jsonl").string();
  testing_support::WriteFileBytes(changed, text);
  // The replay also reads the bulk side file under the trace's name plus `kBulkSuffix`, so a copy
  // must sit beside the changed trace.
  fs::copy_file(trace_ + ostrel::trace::kBulkSuffix, changed + ostrel::trace::kBulkSuffix);

  const auto ran = Replay(changed);
  // Exit code 15 is what this test expects when a replay diverges.
  EXPECT_EQ(ran.code, 15);
  EXPECT_NE(
      ran.err.find("the flasher did not follow the trace: step " + std::to_string(step) + " (at "),
      std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("the trace holds control out request 0x71 value 0x0 index 0x0 length 4 "
                         "data 00000200; the flasher sent control out request 0x71 value 0x0 "
                         "index 0x0 length 4 data 00000100"),
            std::string::npos)
      << ran.err;
}

TEST_F(RecordedFlowTest, ThroughUsbmonTextAndBackItStillReplays) {
  const std::string text = (dir_.path() / "capture.txt").string();
  const std::string back = (dir_.path() / "back.jsonl").string();
  auto ran = Cli({"usbmon-export", trace_, text}, dir_.path());
  ASSERT_EQ(ran.code, 0) << ran.err;
  ran = Cli({"usbmon-import", text, back}, dir_.path());
  ASSERT_EQ(ran.code, 0) << ran.err;
  // The import must report that no transfer lost bytes and that no line was skipped.
  EXPECT_NE(ran.out.find(", 0 of them with bytes known only in part; 0 lines skipped"),
            std::string::npos)
      << ran.out;
  ran = Replay(back);
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("Read Verify Success !!!"), std::string::npos);
  // Every transfer of the recorded run came through the usbmon text, and no other.
  const auto count = [](const std::string& path, const std::string& kind) {
    const std::string lines = ini::ReadWholeFile(path).value_or("");
    size_t n = 0;
    // This counts non-overlapping occurrences by moving past each match.
    for (size_t at = 0; (at = lines.find(kind, at)) != std::string::npos; at += kind.size()) ++n;
    return n;
  };
  for (const char* kind : {R"("ev":"control")", R"("ev":"bulk")"}) {
    EXPECT_GT(count(trace_, kind), 0u) << kind;
    // Both kinds must be present and must come back in the same numbers, so no transfer was lost
    // or added.
    EXPECT_EQ(count(back, kind), count(trace_, kind)) << kind;
  }
}

TEST_F(RecordedFlowTest, TheTraceNamesNoFolderOfTheMachine) {
  const std::string text = ini::ReadWholeFile(trace_).value();
  // No temporary folder path may appear in the trace; the firmware file is recorded by its bare
  // name.
  EXPECT_EQ(text.find(dir_.path().string()), std::string::npos);
  EXPECT_NE(text.find(R"("Q960.FwFile":"firmware.brn")"), std::string::npos);
  // The run's log lies beside it.
  EXPECT_NE(ini::ReadWholeFile(trace_ + ".log").value_or("").find("Read Verify Success !!!"),
            std::string::npos);
}

TEST_F(RecordedFlowTest, TheDoctorsReportHoldsTheLastTraceAndSettingsWithoutFolders) {
  // Record= names the trace; the run above wrote it there.
  const std::string ini_text =
      ini::ReadWholeFile((work_ / "Isp.ini").string()).value() + "Record=" + trace_ + "\r\n";
  testing_support::WriteFileBytes((work_ / "Isp.ini").string(), ini_text);
  const fs::path report = dir_.path() / "report";
  const auto ran = Cli({"--config", work_.string(), "doctor", "--report", report.string()}, work_);
  // The doctor may finish with 0 or 5 here; the files it writes are checked either way.
  EXPECT_TRUE(ran.code == 0 || ran.code == 5) << ran.err;
  for (const char* name : {"README.txt", "doctor.json", "Isp.ini", "last-trace.jsonl",
                           "last-trace.jsonl.bulk", "last-run.log"}) {
    EXPECT_TRUE(fs::is_regular_file(report / name)) << name;
  }
  EXPECT_EQ(ini::ReadWholeFile((report / "last-trace.jsonl").string()), ini::ReadWholeFile(trace_));
  const std::string settings = ini::ReadWholeFile((report / "Isp.ini").string()).value_or("");
  EXPECT_NE(settings.find("Record=burn.jsonl"), std::string::npos) << settings;
  EXPECT_EQ(settings.find(dir_.path().string()), std::string::npos) << settings;
  auto doctor = ostrel::trace::ParseJson(
      ini::ReadWholeFile((report / "doctor.json").string()).value_or(""), nullptr);
  ASSERT_TRUE(doctor);
  EXPECT_EQ(doctor->GetString("command"), "doctor");
}

}  // namespace
