// The trace format, its writer and reader, the recorder, and the replay's matching.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera_sim/simulator_transport.h"
#include "common/ini/ini_file.h"
#include "common/text/utf8.h"
#include "flasher/trace/recording_transport.h"
#include "flasher/trace/replay_transport.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/trace_header.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel::trace {
namespace {

namespace fs = std::filesystem;

// The least header ParseTrace accepts; the same line with version 2 is refused in the
// later_version case below.
constexpr char kHeader[] = R"({"ev":"header","format":"ostrel-trace","version":1})";

// Prepends kHeader, so lines holds only events; Parse("") yields a trace whose header is used to
// open writers. On failure it logs the parser's error as a test failure and returns an empty Trace
// so the test goes on.
Trace Parse(const std::string& lines) {
  std::string error;
  auto trace = ParseTrace(std::string(kHeader) + "\n" + lines, {}, &error);
  EXPECT_TRUE(trace) << error;
  return trace ? *trace : Trace{};
}

// Four exchanges: a question, a command with data, bytes out, a short read.
const std::string kFourSteps =
    R"({"n":1,"t":0,"ev":"control","dir":"in","request":"0x70","value":"0x0","index":"0x0","length":5,"result":"ok","moved":5,"data":"0300100000"})"
    "\n"
    R"({"n":2,"t":5,"ev":"control","dir":"out","request":"0x71","value":"0x0","index":"0x0","length":4,"result":"ok","moved":4,"data":"00000100"})"
    "\n"
    R"({"n":3,"t":9,"ev":"bulk","dir":"out","pipe":"PIPE01","length":3,"result":"ok","moved":3,"data":"aabbcc"})"
    "\n"
    R"({"n":4,"t":12,"ev":"bulk","dir":"in","pipe":"PIPE00","length":4,"result":"failed","moved":2,"data":"0102"})"
    "\n";

// What the flasher sends in one replay case.
struct Send {
  // Picks the call in the switch below; only 'w' opens PIPE01, the others PIPE00.
  char kind;  // 'i' control in, 'o' control out, 'w' bulk write, 'r' bulk read
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  // For 'i' and 'r' only the size counts, as the replay fills the buffer; for 'o' and 'w' the
  // bytes are compared with the trace.
  std::vector<uint8_t> data;  // sent bytes, or the size of the read
};

struct MismatchCase {
  const char* name;
  std::vector<Send> sends;
  // The exact text Incomplete() must give.
  std::string difference;  // empty: the replay is complete
};

// These four repeat steps 1 to 4 of kFourSteps: kRom's {0, 0, 1, 0} is step 2's "00000100", kBytes
// is step 3's "aabbcc", and kRead asks 4 bytes as step 4 did.
const Send kAsk{'i', 0x70, 0, 0, std::vector<uint8_t>(5)};
const Send kRom{'o', 0x71, 0, 0, {0, 0, 1, 0}};
const Send kBytes{'w', 0, 0, 0, {0xaa, 0xbb, 0xcc}};
const Send kRead{'r', 0, 0, 0, std::vector<uint8_t>(4)};

// One setup field changed per case at step 1; control data is shown in hex, bulk bytes by the
// first 16 hex characters of their sha256; extra sends report "after step 4", missing ones
// "stopped before it".
const MismatchCase kMismatches[] = {
    {"as_recorded", {kAsk, kRom, kBytes, kRead}, ""},
    {"other_request",
     {{'i', 0x21, 0, 0, std::vector<uint8_t>(5)}},
     "step 1 (at 0 ms): the trace holds control in request 0x70 value 0x0 index 0x0 length 5; "
     "the flasher sent control in request 0x21 value 0x0 index 0x0 length 5"},
    {"other_index",
     {{'i', 0x70, 0, 4, std::vector<uint8_t>(5)}},
     "step 1 (at 0 ms): the trace holds control in request 0x70 value 0x0 index 0x0 length 5; "
     "the flasher sent control in request 0x70 value 0x0 index 0x4 length 5"},
    {"other_value",
     {{'i', 0x70, 1, 0, std::vector<uint8_t>(5)}},
     "step 1 (at 0 ms): the trace holds control in request 0x70 value 0x0 index 0x0 length 5; "
     "the flasher sent control in request 0x70 value 0x1 index 0x0 length 5"},
    {"other_length",
     {{'i', 0x70, 0, 0, std::vector<uint8_t>(8)}},
     "step 1 (at 0 ms): the trace holds control in request 0x70 value 0x0 index 0x0 length 5; "
     "the flasher sent control in request 0x70 value 0x0 index 0x0 length 8"},
    {"other_data",
     {kAsk, {'o', 0x71, 0, 0, {0, 0, 2, 0}}},
     "step 2 (at 5 ms): the trace holds control out request 0x71 value 0x0 index 0x0 length 4 "
     "data 00000100; the flasher sent control out request 0x71 value 0x0 index 0x0 length 4 "
     "data 00000200"},
    {"other_bulk_bytes",
     {kAsk, kRom, {'w', 0, 0, 0, {0xaa, 0xbb, 0xcd}}},
     "step 3 (at 9 ms): the trace holds bulk out PIPE01 length 3 sha256 " +
         Sha256Of({0xaa, 0xbb, 0xcc}).substr(0, 16) +
         "; the flasher sent bulk out PIPE01 length 3 sha256 " +
         Sha256Of({0xaa, 0xbb, 0xcd}).substr(0, 16)},
    {"read_instead_of_write",
     {kAsk, kRom, kRead},
     "step 3 (at 9 ms): the trace holds bulk out PIPE01 length 3 sha256 " +
         Sha256Of({0xaa, 0xbb, 0xcc}).substr(0, 16) + "; the flasher sent bulk in PIPE00 length 4"},
    {"more_than_recorded",
     {kAsk, kRom, kBytes, kRead, kAsk},
     "after step 4, the end of the trace: the flasher sent control in request 0x70 value 0x0 "
     "index 0x0 length 5"},
    {"stopped_early",
     {kAsk, kRom},
     "step 3 (at 9 ms): the trace holds bulk out PIPE01 length 3 sha256 " +
         Sha256Of({0xaa, 0xbb, 0xcc}).substr(0, 16) + "; the flasher stopped before it"},
};

class ReplayMismatchTest : public ::testing::TestWithParam<MismatchCase> {};

// Each send looks for the camera and opens its pipe anew; the loop stops at the first send for
// which FindCamera finds nothing.
TEST_P(ReplayMismatchTest, TellsTheFirstDifferenceWithItsStep) {
  testing_support::VirtualTimerClock clock;
  ReplayTransport replay(Parse(kFourSteps), clock);
  std::vector<TransferResult> results;
  std::vector<std::vector<uint8_t>> replies;
  for (const Send& s : GetParam().sends) {
    auto path = replay.FindCamera();
    if (!path) break;
    const bool out = s.kind == 'w';
    auto pipe = replay.OpenPipe(*path, out ? PipeName::kPipe01 : PipeName::kPipe00);
    ASSERT_TRUE(pipe);
    // A copy, since reads and control-in calls write the replayed answer into it; replies keeps it
    // after the call.
    std::vector<uint8_t> buffer = s.data;
    switch (s.kind) {
      case 'i':
        results.push_back(
            pipe->Control(TransferDirection::kCameraToHost, s.request, s.value, s.index, buffer));
        break;
      case 'o':
        results.push_back(
            pipe->Control(TransferDirection::kHostToCamera, s.request, s.value, s.index, buffer));
        break;
      case 'w':
        results.push_back(pipe->Write(buffer));
        break;
      case 'r':
        results.push_back(pipe->Read(buffer));
        break;
    }
    replies.push_back(buffer);
  }
  const std::string& expected = GetParam().difference;
  // Incomplete() gives nullopt when all steps were matched, which value_or turns into the empty
  // expectation of the complete case.
  EXPECT_EQ(replay.Incomplete().value_or(""), expected);
  if (expected.empty()) {
    // The recorded answers: the reply's bytes, the short read with its status.
    ASSERT_EQ(results.size(), 4u);
    // Step 1's "0300100000" fills all five bytes. Step 4 failed with 2 bytes moved: "0102" fills
    // the first two of the four-byte buffer and the last two keep the zeros it started with.
    EXPECT_EQ(replies[0], (std::vector<uint8_t>{3, 0, 0x10, 0, 0}));
    EXPECT_TRUE(results[2].ok());
    EXPECT_EQ(results[3].status, TransferStatus::kFailed);
    EXPECT_EQ(results[3].moved, 2u);
    EXPECT_EQ(replies[3], (std::vector<uint8_t>{1, 2, 0, 0}));
  } else if (replay.difference()) {
    // After a difference the camera is gone for good.
    EXPECT_FALSE(results.back().ok());
    // Checked only when difference() holds something; the last call fails and the camera stays
    // unfindable.
    EXPECT_FALSE(replay.FindCamera());
  }
}

// gtest takes each case's name as the test name suffix, so names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReplayMismatchTest, ::testing::ValuesIn(kMismatches),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReplayTransportTest, AnArrivalComesOnlyToAWatcherAndAtItsRecordedTime) {
  testing_support::VirtualTimerClock clock;
  ReplayTransport replay(Parse(R"({"n":1,"t":0,"ev":"find","found":false})"
                               "\n"
                               R"({"n":2,"t":3000,"ev":"arrival"})"
                               "\n"),
                         clock);
  // Takes step 1, the recorded find that found nothing.
  EXPECT_FALSE(replay.FindCamera());
  int arrivals = 0;
  replay.Service();  // nobody watches yet: the notice stays due
  auto watch = replay.WatchArrivals([&] { ++arrivals; });
  // 2999 ms is one short of the recorded 3000, so even with a watcher nothing may be delivered
  // yet.
  clock.AdvanceAndRun(std::chrono::milliseconds(2999));
  replay.Service();
  EXPECT_EQ(arrivals, 0);
  clock.AdvanceAndRun(std::chrono::milliseconds(1));
  // Two Service calls at the due time must still deliver the notice once.
  replay.Service();
  replay.Service();
  EXPECT_EQ(arrivals, 1);
  // With the arrival taken the camera is there, and both steps are used up, so nothing is left
  // incomplete.
  EXPECT_TRUE(replay.FindCamera());
  EXPECT_EQ(replay.Incomplete(), std::nullopt);
}

// error is the exact message, with the 1-based line of the trace text in front.
struct BadTrace {
  const char* name;
  std::string text;
  std::string error;
};

const BadTrace kBadTraces[] = {
    {"no_header", R"({"n":1,"t":0,"ev":"arrival"})",
     "line 1: the first line is not the header of a trace"},
    {"later_version", R"({"ev":"header","format":"ostrel-trace","version":2})",
     "line 1: trace version 2 is not known"},
    {"not_json", std::string(kHeader) + "\n{\"n\":1,", "line 2: at 8: expected a member name"},
    {"unknown_event", std::string(kHeader) + "\n" + R"({"n":1,"ev":"reset"})",
     "line 2: unknown event \"reset\""},
    {"moved_more_than_asked",
     std::string(kHeader) + "\n" +
         R"({"ev":"bulk","dir":"in","pipe":"PIPE00","length":2,"result":"ok","moved":3,"data":"010203"})",
     "line 2: more bytes moved than asked"},
    {"received_bytes_missing",
     std::string(kHeader) + "\n" +
         R"({"ev":"bulk","dir":"in","pipe":"PIPE00","length":512,"result":"ok","moved":512,"sha256":"00"})",
     "line 2: the received bytes are neither in the line nor in the bulk file"},
    {"odd_hex",
     std::string(kHeader) + "\n" +
         R"({"ev":"control","dir":"out","request":"0x71","value":0,"index":0,"length":1,"result":"ok","moved":1,"data":"0"})",
     "line 2: \"data\" is not hexadecimal bytes"},
    {"request_too_large",
     std::string(kHeader) + "\n" +
         R"({"ev":"control","dir":"in","request":"0x170","value":0,"index":0,"length":0,"result":"ok","moved":0})",
     "line 2: request, value or index missing or too large"},
    {"bulk_beyond_file",
     std::string(kHeader) + "\n" +
         R"({"ev":"bulk","dir":"in","pipe":"PIPE00","length":300,"result":"ok","moved":300,"sha256":"00","at":0})",
     "line 2: kept bytes lie beyond the end of the bulk file"},
};

class BadTraceTest : public ::testing::TestWithParam<BadTrace> {};

// Any refused text must also leave the exact message.
TEST_P(BadTraceTest, IsRefusedNamingTheLine) {
  std::string error;
  EXPECT_FALSE(ParseTrace(GetParam().text, {}, &error));
  EXPECT_EQ(error, GetParam().error);
}

// Named after each case, as in the replay suite.
INSTANTIATE_TEST_SUITE_P(Cases, BadTraceTest, ::testing::ValuesIn(kBadTraces),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The recorder over the simulated camera: times on the virtual clock, a look for the camera
// written when its answer changes, large bytes kept once in the bulk file and read back.
TEST(RecordingTransportTest, WritesWhatHappenedAndReadsBack) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "t.jsonl").string();
  testing_support::VirtualTimerClock clock;
  SimulatorTransport simulator(clock);
  simulator.AddCamera();
  TraceWriter writer;
  std::string error;
  // The writer is open before the recorder wraps the simulator, so the first FindCamera already
  // lands in the file.
  ASSERT_TRUE(writer.Open(path, Parse("").header, {}, &error)) << error;
  RecordingTransport recording(simulator, writer, clock);
  ASSERT_TRUE(recording.FindCamera());
  // Gives the same answer as the first look, so it adds no line: the list below holds a single
  // "camera found".
  auto path_found = recording.FindCamera();
  // Every later event is stamped 1500, showing that times come from the virtual clock, not from
  // real time passing.
  clock.AdvanceAndRun(std::chrono::milliseconds(1500));
  std::vector<uint8_t> state(5);
  {
    // Each OpenPipe is recorded as an "open" event of its own, as steps 2, 4, 6, 8 and 10 show.
    auto pipe = recording.OpenPipe(*path_found, PipeName::kPipe00);
    ASSERT_TRUE(pipe);
    // Asks 5 bytes; the trace keeps what came back, compared after the resize below.
    const TransferResult asked = pipe->Control(TransferDirection::kCameraToHost, 0x70, 0, 0, state);
    ASSERT_TRUE(asked.ok());
    state.resize(asked.moved);  // a strict camera in state 0 sends the state byte alone
  }
  // The same 1000 bytes twice, as a download and its repetition.
  const std::vector<uint8_t> bytes(1000, 0x5A);
  std::vector<uint8_t> setup = {0x00, 0x10, 0, 0, 0xE8, 0x03, 0, 0};
  // Each round opens both pipes again, so steps 4 to 7 repeat as steps 8 to 11 with the same data
  // and hash.
  for (int i = 0; i < 2; ++i) {
    auto control = recording.OpenPipe(*path_found, PipeName::kPipe00);
    ASSERT_TRUE(control->Control(TransferDirection::kHostToCamera, 0xFD, 0, 0x04F3, setup).ok());
    auto out = recording.OpenPipe(*path_found, PipeName::kPipe01);
    ASSERT_TRUE(out->Write(bytes).ok());
  }
  // The trace is read back only after Close succeeds.
  ASSERT_TRUE(writer.Close()) << writer.error();

  // Exactly 1000 bytes: the two identical writes share one kept copy, while the 5 and 8 bytes of
  // control data stay in their lines.
  EXPECT_EQ(fs::file_size(path + kBulkSuffix), 1000u);
  auto trace = ReadTrace(path, &error);
  ASSERT_TRUE(trace) << error;
  std::vector<std::string> seen;
  for (const TraceEvent& e : trace->events) {
    // Each event as "step@time description", the form of the expected list.
    seen.push_back(std::to_string(e.step) + "@" + std::to_string(e.t_ms) + " " + Describe(e));
  }
  // Describe shows bulk bytes by the first 16 hex characters of their sha256.
  const std::string sha = Sha256Of(bytes).substr(0, 16);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1@0 camera found",
                      "2@1500 open PIPE00",
                      "3@1500 control in request 0x70 value 0x0 index 0x0 length 5",
                      "4@1500 open PIPE00",
                      "5@1500 control out request 0xfd value 0x0 index 0x4f3 length 8 data "
                      "00100000e8030000",
                      "6@1500 open PIPE01",
                      "7@1500 bulk out PIPE01 length 1000 sha256 " + sha,
                      "8@1500 open PIPE00",
                      "9@1500 control out request 0xfd value 0x0 index 0x4f3 length 8 data "
                      "00100000e8030000",
                      "10@1500 open PIPE01",
                      "11@1500 bulk out PIPE01 length 1000 sha256 " + sha,
                  }));
  // events is 0-based: events[2] is step 3, and events[6] and events[10] are steps 7 and 11, both
  // read from the one kept copy.
  EXPECT_EQ(trace->events[2].data, state);
  EXPECT_EQ(trace->events[6].data, bytes);
  EXPECT_EQ(trace->events[10].data, bytes);

  // A bulk file changed afterwards no longer belongs to its trace.
  auto bulk = ini::ReadWholeFile(path + kBulkSuffix).value();
  bulk[10] ^= 1;
  testing_support::WriteFileBytes(path + kBulkSuffix, bulk);
  EXPECT_FALSE(ReadTrace(path, &error));
  EXPECT_EQ(error, path + ": line 8: kept bytes do not match their sha256");
}

#ifndef _WIN32  // links are POSIX's
// Where t.jsonl is a link to another file, Open must fail and leave that file as it was.
TEST(TraceWriterTest, NeverWritesThroughALink) {
  testing_support::TempDir dir;
  const fs::path target = dir.path() / "elsewhere.txt";
  testing_support::WriteFileBytes(target.string(), "keep");
  fs::create_symlink(target, dir.path() / "t.jsonl");
  TraceWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open((dir.path() / "t.jsonl").string(), Parse("").header, {}, &error));
  // value_or("") makes a deleted target fail the comparison too.
  EXPECT_EQ(ini::ReadWholeFile(target.string()).value_or(""), "keep");
}
#endif

// A file name in Windows-1251 ("Прошивка.bin") used to go into the header as its raw bytes, and
// the line was no valid JSON.
TEST(TraceHeaderTest, AWindows1251FileNameStaysValidJson) {
  // Only the file list is set; the rest of RunFacts keeps its defaults.
  RunFacts facts;
  // The folder part must not reach the header, and the eight bytes before ".bin" are all above
  // 0x7F and not valid UTF-8.
  facts.files = {{"ParamFile", "C:\\cam\\\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.bin"}};
  const std::string line = MakeHeader(facts).Dump();
  EXPECT_TRUE(text::IsValidUtf8(line)) << line;
  EXPECT_NE(line.find(R"("ParamFile":"\u00cf\u00f0\u00ee\u00f8\u00e8\u00e2\u00ea\u00e0.bin")"),
            std::string::npos)
      << line;
  std::string why;
  // Reading back turns the escapes into UTF-8, so the name is valid text again.
  const auto back = ParseJson(line, &why);
  ASSERT_TRUE(back) << why;
  // In the header the file names sit under "work", then "files", keyed by role.
  EXPECT_TRUE(text::IsValidUtf8(back->Find("work")->Find("files")->Find("ParamFile")->string()));
}

}  // namespace
}  // namespace ostrel::trace
