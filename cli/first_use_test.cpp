// Both command-line programs as a newcomer meets them: where they find their settings when none
// is named, and what they say about folders, questions, files, progress and refusals. The
// programs run as copies in a folder of their own, from another folder the user stands in.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_program.h"
#include "editor/config_txt/config_txt.h"
#include "testing/raw_dump_builder.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

namespace fs = std::filesystem;
namespace fixture = ostrel::brn_fixture;
using cli_test::Ran;
using testing_support::TempDir;

// What stands where before a run.
enum Place : unsigned {
  // The places are bits, combined with '|' in each case. 0 means nothing stands anywhere beyond
  // the files that Prepare always writes.
  kIniHere = 1,       // Isp.ini and its three files in the current folder
  kIniBeside = 2,     // the same beside the programs
  kConfigHere = 4,    // Config/Config.txt of the current folder, rtcYear 21
  kConfigBeside = 8,  // the one beside the programs, rtcYear 42
  kOldReadOut = 16,   // an earlier read-out in the folder "old"
};

enum class Tool { kEditor, kFlasher };

// The lines end in CRLF. The three file names it gives are the ones Prepare writes next to it in
// the same folder.
constexpr char kIspIni[] =
    "[DevNo]\r\nChipID=10\r\n"
    "[Q960]\r\nParamAddressQ960=4096\r\nCoreAddressQ960=131072\r\nDramAddressQ960=4194304\r\n"
    "RomAddressQ960=65536\r\nSectorAddressQ960=64\r\nParamFile=param.bin\r\nIspFile=core.bin\r\n"
    "FwFile=fw.brn\r\nIspTimeoutSec=30\r\n";

// Every setting at its start value, rtcYear as given.
std::string FullConfig(int year) {
  // The lines are built from the editor's own table of settings, so every key it knows is present.
  // Only the rtcYear value tells the two files apart: 21 in the current folder and 42 beside the
  // programs.
  std::string text = "[Config]\r\n";
  for (const config_txt::Setting& s : config_txt::Settings()) {
    const int value = s.key == "SET rtcYear" ? year : s.start;
    text += std::string(s.key) + "=" + config_txt::ValueText(std::to_string(value)) + "\r\n";
  }
  return text + "EXIT=1;\r\n";
}

bool HasCyrillic(const std::string& text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // In UTF-8, the Cyrillic letters start with lead bytes 0xD0 to 0xD3. Any such byte in the
    // output fails the check that every text is in English.
    if (b >= 0xD0 && b <= 0xD3) return true;
  }
  return false;
}

// Windows paths join with '\\' and keep what the user typed: there the texts are compared with
// either separator read as '/'.
std::string Slashes(std::string text) {
#ifdef _WIN32
  // Both the program's output and the expected text go through this, so a '\\' in either one still
  // matches a '/' in the other.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return text;
}

std::string Expand(std::string text, const std::string& here, const std::string& prog) {
  for (const auto& [mark, value] : {std::pair{"{here}", here}, std::pair{"{prog}", prog}}) {
    const std::string m = mark;
    // After each replacement the search resumes past the inserted value, so a path that itself
    // contains "{here}" is never replaced again.
    for (size_t at = text.find(m); at != std::string::npos; at = text.find(m, at)) {
      text.replace(at, m.size(), value);
      at += value.size();
    }
  }
  return text;
}

class FirstUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders sit under one temporary root: "work" is where the programs are started, and
    // "programs" holds their copies.
    here_ = root_.path() / "work";
    prog_ = root_.path() / "programs";
    fs::create_directories(here_);
    fs::create_directories(prog_);
    // Copies, so that "beside the program" is a folder of the test's own.
    // Named as built: "zelvo-bin-cli.exe" on Windows.
    fs::copy_file(ZELVO_BIN_CLI, prog_ / fs::path(ZELVO_BIN_CLI).filename());
    fs::copy_file(OSTREL_CLI, prog_ / fs::path(OSTREL_CLI).filename());
    // brn_ is written as fw.brn and dump.brn. sample_ is the editor's image, and the end of the
    // test compares the file against it byte for byte.
    parts_ = fixture::SmallDump();
    brn_ = fixture::BuildExpectedBrn(parts_, 256);
    sample_ = sample::MakeSampleFirmware().bytes;
  }

  void Put(const fs::path& path, const std::string& bytes) {
    // Creating the parents here means "Config/Config.txt" and "old/fw.brn.raw" need no folder made
    // beforehand.
    fs::create_directories(path.parent_path());
    testing_support::WriteFileBytes(path.string(), bytes);
  }

  void Prepare(unsigned places) {
    // The current folder and the settings files beside the programs are removed so that each case
    // starts with only its own places. The program copies themselves stay.
    fs::remove_all(here_);
    fs::create_directories(here_);
    for (const char* f : {"Isp.ini", "param.bin", "core.bin", "fw.brn", "Config"}) {
      fs::remove_all(prog_ / f);
    }
    Put(here_ / "sample.bin", sample_);
    Put(here_ / "blank.bin", std::string(4096, '\0'));
    Put(here_ / "dump.brn", brn_);
    // The same four files go into whichever folders the flags name. With both kIniHere and
    // kIniBeside set, both folders hold a complete set, so only the lookup order decides which one
    // is used.
    for (const auto& [flag, folder] : {std::pair{kIniHere, here_}, std::pair{kIniBeside, prog_}}) {
      if (!(places & flag)) continue;
      Put(folder / "Isp.ini", kIspIni);
      Put(folder / "param.bin", fixture::PatternBytes(300, 5));
      Put(folder / "core.bin", fixture::PatternBytes(8192, 6));
      Put(folder / "fw.brn", brn_);
    }
    if (places & kConfigHere) Put(here_ / "Config" / "Config.txt", FullConfig(21));
    if (places & kConfigBeside) Put(prog_ / "Config" / "Config.txt", FullConfig(42));
    // An existing read-out in "old" makes read-resources ask whether to overwrite. Without a
    // terminal that question is answered Cancel, which the case expects as exit code 1.
    if (places & kOldReadOut) Put(here_ / "old" / "fw.brn.raw", "earlier");
  }

  Ran Run(Tool tool, const std::vector<std::string>& args) {
    const fs::path program =
        prog_ / fs::path(tool == Tool::kEditor ? ZELVO_BIN_CLI : OSTREL_CLI).filename();
    std::vector<std::string> expanded;
    // Arguments may hold {here} and {prog}, so a case can name absolute paths without knowing the
    // temporary root.
    for (const std::string& a : args) expanded.push_back(Expand(a, here_.string(), prog_.string()));
    // The current folder is here_, so relative names such as "sample.bin" and "out/new" resolve
    // against the work folder, not the programs folder.
    return cli_test::RunProgram(program.string(), expanded, here_.string());
  }

  TempDir root_;
  fs::path here_, prog_;
  fixture::RawDumpParts parts_;
  std::string brn_, sample_;
};

TEST_F(FirstUseTest, SettingsLookupAndCommandLineDetails) {
  // out and err hold substrings the streams must contain, not whole streams, so other text may
  // surround them. code is the required exit code.
  struct Case {
    const char* name;
    Tool tool;
    unsigned places;
    std::vector<std::string> args;
    int code;
    std::vector<const char*> out;  // texts standard output holds ({here}, {prog} expanded)
    std::vector<const char*> err;  // texts standard error holds
    const char* made = nullptr;    // a path below the current folder the run creates
  };
  using enum Tool;
  // Each case starts from a fresh Prepare, so cases do not depend on each other's order. The
  // expected texts quote the programs' output word for word: a change to a message must change its
  // case too.
  const Case cases[] = {
      // Isp.ini: the current folder, then beside the program; --config wins.
      {"Isp.ini of the current folder first",
       kFlasher,
       kIniHere | kIniBeside,
       {"versions", "--simulate"},
       0,
       {"AP Version("},
       {"ostrel-cli: settings from {here}/Isp.ini\n"}},
      {"Isp.ini beside the program next",
       kFlasher,
       kIniBeside,
       {"versions", "--simulate"},
       0,
       {},
       {"ostrel-cli: settings from {prog}/Isp.ini\n"}},
      {"--config wins over the current folder",
       kFlasher,
       kIniHere | kIniBeside,
       {"--config", "{prog}", "versions", "--simulate"},
       0,
       {},
       {"settings from {prog}/Isp.ini\n"}},
      {"no Isp.ini anywhere names both places",
       kFlasher,
       0,
       {"burn", "--simulate"},
       3,
       {},
       {"ostrel-cli: no Isp.ini in the current folder ({here}/Isp.ini) nor beside the "
        "program ({prog}/Isp.ini); name one with --config PATH\n"}},
      {"a --config that does not exist is named",
       kFlasher,
       kIniHere,
       {"--config", "{here}/nowhere", "versions"},
       3,
       {},
       {"ostrel-cli: {here}/nowhere: no such file or folder (--config)\n"}},
      {"ostrel-cli --help says the order",
       kFlasher,
       0,
       {"--help"},
       0,
       {"current folder is used, else the one beside the program, else (for\n"},
       {}},
      // Config/Config.txt: the same order; --file wins; a new one goes to the current folder.
      {"Config.txt of the current folder first",
       kEditor,
       kConfigHere | kConfigBeside,
       {"config", "show"},
       0,
       {"{here}/Config/Config.txt\n  SET rtcYear = 21\n"},
       {}},
      {"Config.txt beside the program next",
       kEditor,
       kConfigBeside,
       {"config", "show"},
       0,
       {"{prog}/Config/Config.txt\n  SET rtcYear = 42\n"},
       {}},
      {"--file wins over the current folder",
       kEditor,
       kConfigHere | kConfigBeside,
       {"config", "show", "--file", "{prog}/Config/Config.txt"},
       0,
       {"SET rtcYear = 42\n"},
       {}},
      {"no Config.txt to show names both places",
       kEditor,
       0,
       {"config", "show"},
       3,
       {},
       {"zelvo-bin-cli: no Config/Config.txt in the current folder "
        "({here}/Config/Config.txt) nor beside the program ({prog}/Config/Config.txt); "
        "name one with --file PATH\n"}},
      {"config set without a file makes one in the current folder",
       kEditor,
       0,
       {"config", "set", "rtcYear=5"},
       0,
       {"{here}/Config/Config.txt: not found; a new settings file without hints written\n"
        "  SET rtcYear = 5\n"},
       {},
       "Config/Config.txt"},
      {"zelvo-bin-cli config --help says the order",
       kEditor,
       0,
       {"config", "--help"},
       0,
       {"Config/Config.txt of the current folder\nis used, else the one beside the program, else"},
       {}},
      // Target folders are made; a question off a terminal explains --yes.
      {"read-resources makes its folder",
       kFlasher,
       kIniHere,
       {"read-resources", "out/new", "--simulate"},
       0,
       {"Read Resource Files Success !!!\n"},
       {},
       "out/new/fw.brn.raw"},
      {"export makes its folder",
       kFlasher,
       0,
       {"export", "dump.brn", "res/new"},
       0,
       {},
       {},
       "res/new/Res_0x100.res"},
      {"a target that is a file is refused by name",
       kFlasher,
       0,
       {"export", "dump.brn", "sample.bin"},
       3,
       {},
       {"sample.bin: not a folder\n"}},
      {"a question without a terminal says what --yes does",
       kFlasher,
       kIniHere | kOldReadOut,
       {"read-resources", "old", "--simulate"},
       1,
       {},
       {"Files are existed, do you want to overwrite them?\n  answered Cancel: standard "
        "input is not a terminal to ask on; --yes answers OK\n"}},
      // File errors name the file; progress names what it counts.
      {"burn-single names a missing file",
       kFlasher,
       kIniHere,
       {"burn-single", "missing.bin", "--simulate"},
       3,
       {},
       {"ostrel-cli: missing.bin: no such file\n"}},
      {"a missing image is named",
       kEditor,
       0,
       {"get", "missing.bin"},
       3,
       {},
       {"zelvo-bin-cli: missing.bin: no such file\n"}},
      {"progress says whose bytes and what else it counts",
       kFlasher,
       kIniHere,
       // The kind camera takes its time to restart, so the wait for it shows.
       {"burn", "--simulate", "--camera", "kind"},
       0,
       {},
       {"progress Download {here}/param.bin: 100% (300 of 300 bytes)\n",
        "progress Download {here}/core.bin: 100% (8192 of 8192 bytes)\n",
        "progress Download firmware {here}/fw.brn: 100% (",
        "progress waiting for the camera to come back: ",
        "progress waiting for the camera's done flag: "}},
      // The editor's own rules and words.
      {"info on an image without markers: exit code 1",
       kEditor,
       0,
       {"info", "blank.bin"},
       1,
       {"  Sensor:  Sensor marker not found\n  Version: Version marker not found\n"},
       {}},
      {"block show gives offsets in hex",
       kEditor,
       0,
       {"block", "sample.bin", "show"},
       0,
       {"\n  0A  ", "\n  34  ", "size photos (00=2592x1944, "},
       {}},
      {"1280 is refused where the window disables it",
       kEditor,
       0,
       {"set", "sample.bin", "resolution=1280"},
       1,
       {},
       {"resolution=1280 is not offered for this image: its resolution is found by the "
        "signature 7F 40 7E 01 80 0A, where the window disables the 1280 preset; nothing "
        "written\n"}},
      {"values are named in English",
       kEditor,
       0,
       {"get", "sample.bin", "exposure", "rotation"},
       0,
       {"  rotation: normally  [", "  exposure: usually (CA)  ["},
       {}},
      {"a wrong value lists the English choices",
       kEditor,
       0,
       {"set", "sample.bin", "rotation=sideways"},
       2,
       {},
       {"use 180%, <z>, 180%+<z>, normally (see --help)"}},
      {"set --help in English", kEditor, 0, {"set", "--help"}, 0, {"|normally (or 180"}, {}},
      {"Config.txt items in English",
       kEditor,
       kConfigHere,
       {"config", "show"},
       0,
       {"  SET SleepTime = 1 (1)\n", "  SET VideoSize = 2 (2=640x480)\n",
        "  SET StampMode = 2 (2=Date&Time)\n", "  SET EnPrintMsg = 1 (1=Yes)\n"},
       {}},
  };
  // Each case checks the exit code, every expected substring after {here}/{prog} expansion and
  // slash folding, the created path if one is named, and that neither stream holds Cyrillic.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.places);
    const Ran ran = Run(c.tool, c.args);
    // Standard error is printed on a mismatch, since a wrong code usually has its reason there.
    EXPECT_EQ(ran.code, c.code) << ran.err;
    for (const char* text : c.out) {
      const std::string want = Expand(text, here_.string(), prog_.string());
      EXPECT_NE(Slashes(ran.out).find(Slashes(want)), std::string::npos)
          << "missing: " << want << "\nout: " << ran.out;
    }
    for (const char* text : c.err) {
      const std::string want = Expand(text, here_.string(), prog_.string());
      EXPECT_NE(Slashes(ran.err).find(Slashes(want)), std::string::npos)
          << "missing: " << want << "\nerr: " << ran.err;
    }
    if (c.made) {
      // made is relative to here_, so this checks that a missing target folder was created in the
      // current folder and the file was written into it.
      EXPECT_TRUE(fs::exists(here_ / c.made)) << c.made;
    }
    // This check runs for every case, even ones that expect no output at all.
    EXPECT_FALSE(HasCyrillic(ran.out + ran.err)) << ran.out << ran.err;
  }
  // The refused 1280 left the image as it was.
  Prepare(0);
  Run(Tool::kEditor, {"set", "sample.bin", "fps=15", "resolution=1280"});
  EXPECT_EQ(testing_support::ReadFileBytes((here_ / "sample.bin").string()), sample_);
}

}  // namespace
