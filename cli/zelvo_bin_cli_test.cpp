// zelvo-bin-cli run as a user runs it, on the sample image of tools/: golden outputs, exit
// codes, and the bytes it leaves in the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "cli/json_writer.h"
#include "cli/run_program.h"
#include "editor/settings_block/settings_block.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

using cli_test::Ran;
using signatures::SignatureId;
using testing_support::TempDir;

// Each test gets a fresh temporary folder holding sample.bin, the generated image. Run starts the
// built program with that folder as its working directory, so relative names such as "sample.bin"
// or "temp.bin" resolve inside it. sample_ is declared before dir_, so both exist when the
// constructor body writes the file.
class ZelvoBinCliTest : public ::testing::Test {
 protected:
  ZelvoBinCliTest() : sample_(sample::MakeSampleFirmware()) {
    dir_.Write("sample.bin", sample_.bytes);
  }
  Ran Run(const std::vector<std::string>& args) {
    return cli_test::RunProgram(ZELVO_BIN_CLI, args, dir_.path().string());
  }
  const sample::SampleLayout& layout() const { return sample_.layout; }

  sample::SampleFirmware sample_;
  TempDir dir_;
};

TEST_F(ZelvoBinCliTest, InfoShowsTheInformationGroupInTextAndJson) {
  const Ran text = Run({"info", "sample.bin"});
  EXPECT_EQ(text.code, 0) << text.err;
  // The text form is compared whole: the file name alone on a line, then four indented fields
  // whose sensor and version texts come from the sample's layout.
  EXPECT_EQ(text.out,
            "sample.bin\n  CRC32:   AFCBD639\n  Size:    1024 KB (1048576 byte)\n"
            "  Sensor:  " +
                layout().sensor_text + "\n  Version: " + layout().version_text + "\n");
  const Ran russian = Run({"info", "sample.bin", "--lang", "ru"});
  // Only the size line is checked in Russian, which shows that the unit words follow --lang.
  EXPECT_NE(russian.out.find("1024 КБ (1048576 байт)"), std::string::npos);

  // A missing file is reported by name on standard error; the good one is still shown.
  const Ran json = Run({"--json", "info", "missing.bin", "sample.bin"});
  // The missing file raises the run to 3 even though the second file succeeds.
  EXPECT_EQ(json.code, 3);
  EXPECT_NE(json.err.find("missing.bin"), std::string::npos);
  // Only the first 40 characters of the first line are fixed, so the wording of the error itself
  // may vary; the failed file still gets its own JSON object with ok false.
  EXPECT_EQ(json.out.substr(0, json.out.find('\n')).substr(0, 40),
            R"({"file":"missing.bin","ok":false,"error")");
  EXPECT_NE(json.out.find(R"({"file":"sample.bin","ok":true,"crc32":"AFCBD639","size":1048576,)"
                          R"j("size_text":"1024 KB (1048576 byte)","sensor":)j"),
            std::string::npos);
}

TEST_F(ZelvoBinCliTest, FindGivesTheFirstOffsetOrNotFound) {
  const uint32_t resolution = layout().Offset(SignatureId::kResolution1);
  const uint32_t sensor = layout().Offset(SignatureId::kSensor);
  char hex[16];
  struct Case {
    std::vector<std::string> args;
    int code;
    uint32_t offset;  // when found
  };
  // The rows cover a spaced hex pattern, case-sensitive text, case-folding text, and a text that
  // differs only in case and so is absent. They also cover --start just past the match and exactly
  // at it, which shows that the start is inclusive and that the sample holds no later copy of the
  // pattern.
  const Case cases[] = {
      {{"find", "sample.bin", "7F 40 7E 01 80 0A"}, 0, resolution},
      {{"find", "sample.bin", "SENSOR - ", "--text"}, 0, sensor},
      {{"find", "sample.bin", "sensor - ", "--nocase"}, 0, sensor},
      {{"find", "sample.bin", "sensor - ", "--text"}, 1, 0},
      {{"find", "sample.bin", "7F407E01800A", "--start", std::to_string(resolution + 1)}, 1, 0},
      {{"find", "sample.bin", "7F407E01800A", "--start", std::to_string(resolution)},
       0,
       resolution},
  };
  for (const Case& c : cases) {
    const Ran ran = Run(c.args);
    EXPECT_EQ(ran.code, c.code) << c.args[2] << ran.err;
    if (c.code == 0) {
      // A hit prints eight uppercase hex digits, a blank and the decimal offset; a miss prints
      // FFFFFFFF and -1 with exit code 1.
      std::snprintf(hex, sizeof hex, "%08X", c.offset);
      EXPECT_EQ(ran.out, std::string(hex) + " " + std::to_string(c.offset) + "\n") << c.args[2];
    } else {
      EXPECT_EQ(ran.out, "FFFFFFFF -1\n") << c.args[2];
    }
  }
  const Ran json = Run({"find", "sample.bin", "53454E534F52", "--json"});
  std::snprintf(hex, sizeof hex, "%08X", sensor);
  // A hex pattern without blanks is reported with mode "hex" and start 0, and the expected offset
  // is that of the sensor signature.
  EXPECT_EQ(json.out,
            std::string(R"({"file":"sample.bin","pattern":"53454E534F52","mode":"hex",)") +
                R"("start":0,"found":true,"offset_hex":")" + hex + R"(","offset":)" +
                std::to_string(sensor) + "}\n");

  struct Bad {
    std::vector<std::string> args;
    int code;
  };
  // Command-line refusals exit with 2 and a missing image with 3; every row must also write
  // something on standard error.
  const Bad bad[] = {
      {{"find", "sample.bin", "zz"}, 2},                        // no hex digit
      {{"find", "sample.bin", "7F", "--text", "--nocase"}, 2},  // two modes
      {{"find", "sample.bin", "7F", "--start", "-5"}, 2},
      {{"find", "sample.bin", "7F", "--dry-run"}, 2},  // another command's option
      {{"find", "missing.bin", "7F"}, 3},
  };
  for (const Bad& b : bad) {
    const Ran ran = Run(b.args);
    EXPECT_EQ(ran.code, b.code) << b.args[1] << " " << b.args[2];
    EXPECT_FALSE(ran.err.empty());
  }
}

TEST_F(ZelvoBinCliTest, GetReportsTheDecodedValuesWithTheirSignatureOffsets) {
  char line[200];
  std::snprintf(line, sizeof line,
                "  resolution: 720  [7F D0 7E 02; signature 7F 40 7E 01 80 0A at %08X (%u)]\n",
                layout().Offset(SignatureId::kResolution1),
                layout().Offset(SignatureId::kResolution1));
  const Ran ran = Run({"get", "sample.bin"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  // "sample.bin\n" fills positions 0 to 10, so searching for a newline from 12 finds the end of
  // the resolution line, and the comparison covers exactly the first two lines.
  EXPECT_EQ(ran.out.substr(0, ran.out.find('\n', 12) + 1), "sample.bin\n" + std::string(line));
  EXPECT_NE(ran.out.find("  fps: 25  ["), std::string::npos);
  EXPECT_NE(ran.out.find("  rotation: normally  [37 7A 1A 7B;"), std::string::npos);
  EXPECT_NE(ran.out.find("  brightness: 153  [99 56 40 57;"), std::string::npos);

  // In Russian the exposure value keeps its Cyrillic letter in "(СA)", because only English output
  // turns look-alike letters into Latin ones.
  const Ran one = Run({"get", "sample.bin", "exposure", "--lang", "ru", "--json"});
  EXPECT_EQ(one.code, 0);
  EXPECT_EQ(one.out, R"({"file":"sample.bin","settings":{"exposure":{"found":true,)"
                     R"j("value":"обычно (СA)","in_range":true,"bytes":"CA A4 89 96",)j"
                     R"("signature":"18 56 40 34 11 3B","signature_offset":)" +
                         std::to_string(layout().Offset(SignatureId::kExposure)) +
                         R"(,"position":)" +
                         std::to_string(layout().DataPosition(SignatureId::kExposure)) +
                         "}},\"ok\":true}\n");

  // An image without the signature: not found, exit code 1.
  dir_.Write("blank.bin", std::string(4096, '\0'));
  const Ran blank = Run({"get", "blank.bin", "fps"});
  // Zero bytes hold no signature, so the setting is reported as not found and the run ends with 1,
  // not 3.
  EXPECT_EQ(blank.code, 1);
  EXPECT_EQ(blank.out, "blank.bin\n  fps: not found\n");
}

TEST_F(ZelvoBinCliTest, SetPatchesEachFileAndReportsEachOnItsOwnLine) {
  dir_.Write("b.bin", sample_.bytes);
  const uint32_t exposure = layout().DataPosition(SignatureId::kExposure);
  const uint32_t resolution = layout().DataPosition(SignatureId::kResolution1);

  // A dry run says what would change and leaves the file alone.
  const Ran dry = Run({"set", "sample.bin", "exposure=2", "resolution=640", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  char expected[200];
  // The dry run lists resolution before exposure although the arguments name them the other way
  // round, and it shows the old and new bytes at each data position.
  std::snprintf(expected, sizeof expected,
                "sample.bin: would write resolution at %08X 7F D0 7E 02 -> 7F 80 7E 02; "
                "exposure at %08X CA A4 89 96 -> 9A A4 89 96\n",
                resolution, exposure);
  EXPECT_EQ(dry.out, expected);
  // The file must still match the original byte for byte after the dry run.
  EXPECT_EQ(dir_.Read("sample.bin"), sample_.bytes);

  // A missing file fails alone; the others are patched and backed up.
  const Ran ran =
      Run({"set", "missing.bin", "sample.bin", "b.bin", "exposure=9A", "--backup", "--json"});
  // missing.bin fails with 3 while the other two files are still patched.
  EXPECT_EQ(ran.code, 3);
  EXPECT_NE(ran.err.find("missing.bin: no such file"), std::string::npos) << ran.err;
  // Three lines means one JSON object per file, the failed one included.
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 3);
  EXPECT_NE(ran.out.find(R"({"file":"b.bin","ok":true,"written":true,"backup":"b.bin.bak",)"
                         R"("changes":[{"setting":"exposure","position":)" +
                         std::to_string(exposure) + R"(,"offsets":[)" + std::to_string(exposure)),
            std::string::npos);
  // Only the byte at the exposure data position changes, and each .bak holds the unpatched image.
  for (const char* name : {"sample.bin", "b.bin"}) {
    std::string patched = sample_.bytes;
    patched[exposure] = '\x9A';
    EXPECT_EQ(dir_.Read(name), patched) << name;
    EXPECT_EQ(dir_.Read(std::string(name) + ".bak"), sample_.bytes) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing.bin.bak"));

  // A file without one of the signatures is left unchanged as a whole.
  const std::string blank(4096, '\0');
  dir_.Write("blank.bin", blank);
  const Ran partial = Run({"set", "blank.bin", "fps=15"});
  // fps has no signature in the blank image, so nothing is written and the exit code is 1.
  EXPECT_EQ(partial.code, 1);
  EXPECT_EQ(dir_.Read("blank.bin"), blank);
}

TEST_F(ZelvoBinCliTest, SetRefusesBadSettingsBeforeTouchingAnyFile) {
  // Each row fails for its own reason: an unknown name, a value outside the allowed set, 256 past
  // the byte range, a hex value where only decimal is taken, a setting named twice, and no setting
  // at all.
  const std::vector<std::string> bad[] = {
      {"set", "sample.bin", "colour=1"},         {"set", "sample.bin", "resolution=800"},
      {"set", "sample.bin", "brightness=256"},   {"set", "sample.bin", "brightness=0x10"},
      {"set", "sample.bin", "fps=25", "fps=15"}, {"set", "sample.bin"},
  };
  for (const auto& args : bad) {
    const Ran ran = Run(args);
    EXPECT_EQ(ran.code, 2) << args.back();
    EXPECT_NE(ran.err.find("zelvo-bin-cli: "), std::string::npos);
  }
  // Every row ended with exit 2 without the image being written.
  EXPECT_EQ(dir_.Read("sample.bin"), sample_.bytes);
}

TEST_F(ZelvoBinCliTest, BlockExportImportWritesTheBlockAndItsChecksum) {
  const uint32_t block = layout().block_position;
  ASSERT_EQ(Run({"block", "sample.bin", "export", "temp.bin"}).code, 0);
  std::string temp = dir_.Read("temp.bin");
  // The export holds exactly the 53 bytes that start at the block position.
  ASSERT_EQ(temp, sample_.bytes.substr(block, 53));

  temp[7] = '\x42';
  dir_.Write("temp.bin", temp);
  const Ran ran = Run({"block", "sample.bin", "import", "temp.bin", "--json"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  const uint32_t sum = settings_block::Checksum32(temp);
  std::string expected = sample_.bytes;
  expected.replace(block, 53, temp);
  // Import replaces the block and writes the two checksum bytes of the new block straight after
  // it, at block + 53 and block + 54; everything else stays as in the sample.
  expected[block + 53] = static_cast<char>(settings_block::ChecksumBytes(sum)[0]);
  expected[block + 54] = static_cast<char>(settings_block::ChecksumBytes(sum)[1]);
  EXPECT_EQ(dir_.Read("sample.bin"), expected);
  EXPECT_NE(ran.out.find(R"("copied":53,"checksum":")" + settings_block::FormatChecksum32(sum)),
            std::string::npos);

  const Ran show = Run({"block", "sample.bin", "show"});
  EXPECT_EQ(show.code, 0);
  // The listing has a row per byte, so byte 7 now shows 42; there are 54 lines in all.
  EXPECT_NE(show.out.find("  07  42  "), std::string::npos);
  EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), 54);

  // Without the marker, and with a missing scratch file.
  dir_.Write("blank.bin", std::string(100, '\0'));
  // 100 zero bytes hold no marker, giving 1; a missing scratch file gives 3, and an unknown action
  // gives 2.
  EXPECT_EQ(Run({"block", "blank.bin", "show"}).code, 1);
  const Ran missing = Run({"block", "sample.bin", "import", "none.bin"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_NE(missing.err.find("none.bin: no such file"), std::string::npos);
  EXPECT_EQ(Run({"block", "sample.bin", "rename"}).code, 2);
}

#ifndef _WIN32  // rlimit and signals are POSIX
// Past the file size limit (ulimit -f) a write fails with its reason and the image stays as it
// was, instead of a signal ending the program without a word and leaving a part-file.
TEST_F(ZelvoBinCliTest, AWritePastTheFileSizeLimitFailsWithItsReason) {
  const std::string before = dir_.Read("sample.bin");
  ASSERT_GT(before.size(), 8192u);
  // The limit is changed in the test process because the child started by Run inherits it.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The child starts with the signal's default action, as from a shell.
  const auto old_handler = std::signal(SIGXFSZ, SIG_DFL);
  struct rlimit small = saved;
  // Half the image size, so the working copy of the image cannot be written in full.
  small.rlim_cur = before.size() / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Ran ran = Run({"set", "sample.bin", "fps=15"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(ran.code, 3) << ran.err;
  // "File too large" is the system's text for EFBIG. The image must be unchanged, and no .new-
  // working file may be left in the folder.
  EXPECT_NE(ran.err.find("File too large"), std::string::npos) << ran.err;
  EXPECT_EQ(dir_.Read("sample.bin"), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos);
  }
}
#endif

TEST_F(ZelvoBinCliTest, SetIsOneWholeChangeThatKeepsModeAndNeedsItsBackup) {
#ifndef _WIN32  // Windows keeps no POSIX mode bits
  // 0640 differs from the 0644 that a 022 umask gives, so a replacement that lost the mode would
  // show here.
  ASSERT_EQ(::chmod(dir_.File("sample.bin").c_str(), 0640), 0);
#endif
  const Ran ran = Run({"set", "sample.bin", "fps=15", "rotation=180", "brightness=7"});
  ASSERT_EQ(ran.code, 0) << ran.err;
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(dir_.File("sample.bin").c_str(), &st), 0);
  // Masking with 07777 keeps the set-id and sticky bits in the comparison as well as the
  // permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos);
  }
  const std::string patched = dir_.Read("sample.bin");
  EXPECT_NE(patched, sample_.bytes);

  // A backup that cannot be written stops the run before the image is touched.
  std::filesystem::create_directory(dir_.path() / "sub");
  const std::string image = dir_.Write("sub/fw.bin", sample_.bytes);
  // A folder named like the backup makes the backup write fail. The run must stop with 3, say so
  // on both streams, and leave the image unchanged.
  std::filesystem::create_directory(image + ".bak");  // a folder where the backup should go
  const Ran stopped = Run({"set", "sub/fw.bin", "fps=15", "--backup"});
  EXPECT_EQ(stopped.code, 3);
  EXPECT_NE(stopped.err.find("backup"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.out.find("error"), std::string::npos);
  EXPECT_EQ(dir_.Read("sub/fw.bin"), sample_.bytes);
}

// Reads open read-only: a write-protected image is read by every command and refused by set.
TEST_F(ZelvoBinCliTest, AReadOnlyImageIsReadButNotChanged) {
  // Mode 0444 forbids writing; each read and the dry run must still exit with 0.
  ASSERT_EQ(::chmod(dir_.File("sample.bin").c_str(), 0444), 0);
  const std::vector<std::string> reads[] = {
      {"info", "sample.bin"},
      {"get", "sample.bin"},
      {"find", "sample.bin", "SENSOR", "--text"},
      {"set", "sample.bin", "fps=15", "--dry-run"},
      {"block", "sample.bin", "show"},
      {"block", "sample.bin", "export", "temp.bin"},
  };
  for (const auto& args : reads) {
    const Ran ran = Run(args);
    EXPECT_EQ(ran.code, 0) << args[0] << " " << args.back() << ": " << ran.err;
  }
  const Ran set = Run({"set", "sample.bin", "fps=15", "--backup"});
  EXPECT_EQ(set.code, 3);
  // The refusal comes before any backup is made, since no sample.bin.bak may exist afterwards.
  EXPECT_NE(set.err.find("read-only"), std::string::npos) << set.err;
  EXPECT_EQ(dir_.Read("sample.bin"), sample_.bytes);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sample.bin.bak"));
}

#ifndef _WIN32  // FIFOs and symbolic links are POSIX
TEST_F(ZelvoBinCliTest, OnlyRegularFilesAreImagesAndTextMustBeWindows1251) {
  // A FIFO with no writer and /dev/zero would block a read or never end it; each command must
  // refuse them at once with 3.
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0644), 0);
  for (const std::string& file : {std::string("pipe"), std::string("/dev/zero")}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", file},
                                                 {"get", file},
                                                 {"block", file, "show"},
                                                 {"find", file, "00"}}) {
      const Ran ran = Run(args);  // returns at once instead of reading forever
      EXPECT_EQ(ran.code, 3) << args[0] << " " << file;
      EXPECT_NE(ran.err.find("not a regular file"), std::string::npos) << ran.err;
    }
  }
  const Ran wide = Run({"find", "sample.bin", "SENSOR 中", "--text"});
  // A character outside Windows-1251 cannot become a text pattern, so the run ends with 2 and the
  // message names the character.
  EXPECT_EQ(wide.code, 2);
  EXPECT_NE(wide.err.find("中"), std::string::npos) << wide.err;
  EXPECT_EQ(Run({"find", "sample.bin", "сенсор", "--nocase"}).code, 1);  // Cyrillic is fine
}
#endif

#ifndef _WIN32  // FIFOs and symbolic links are POSIX
TEST_F(ZelvoBinCliTest, BlockCopiesCheckSizesAndNeverCutTheImage) {
  const uint32_t block = layout().block_position;
  const std::string blockbytes = sample_.bytes.substr(block, 53);
  // A scratch file that is not exactly the block: nothing of it reaches the image.
  for (size_t size : {size_t{10}, size_t{52}, size_t{54}, size_t{100}}) {
    // The sizes sit on both sides of 53 and far from it. Each import must end with 3, say that
    // nothing was written, and leave the image as it was.
    dir_.Write("temp.bin", std::string(size, 'B'));
    const Ran ran = Run({"block", "sample.bin", "import", "temp.bin"});
    EXPECT_EQ(ran.code, 3) << size;
    EXPECT_NE(ran.err.find("nothing written"), std::string::npos) << ran.err;
    EXPECT_EQ(dir_.Read("sample.bin"), sample_.bytes) << size;
  }
  // A block whose checksum would lie past the end of the image.
  dir_.Write("short.bin", sample_.bytes.substr(0, block + 54));
  dir_.Write("temp.bin", blockbytes);
  EXPECT_EQ(Run({"block", "short.bin", "import", "temp.bin"}).code, 3);
  EXPECT_EQ(dir_.Read("short.bin"), sample_.bytes.substr(0, block + 54));

  // Export into the image itself, by name, link or hard link, is refused.
  std::filesystem::create_symlink("sample.bin", dir_.path() / "soft.bin");
  // hard.bin is the image under another name, so a refusal here cannot rest on comparing path
  // text.
  std::filesystem::create_hard_link(dir_.path() / "sample.bin", dir_.path() / "hard.bin");
  // Every name here reaches the image's bytes; each export must end with 3 and leave them
  // untouched.
  for (const char* temp : {"sample.bin", "./sample.bin", "soft.bin", "hard.bin"}) {
    const Ran ran = Run({"block", "sample.bin", "export", temp});
    EXPECT_EQ(ran.code, 3) << temp;
    EXPECT_EQ(dir_.Read("sample.bin"), sample_.bytes) << temp;
  }
}
#endif

TEST_F(ZelvoBinCliTest, ConfigSetWritesTheEditorsFormatAndShowReadsItBack) {
  dir_.Write("Config.txt", "SET rtcYear= 11 ;\n");  // no section line yet
  const Ran set = Run({"config", "set", "rtcYear=12", "SET VideoSize=1", "--file", "Config.txt"});
  EXPECT_EQ(set.code, 0) << set.err;
  // Set adds the section line and gives keys written without SET their prefix. It writes each key
  // as "SET key= value ;" with CRLF endings and closes with EXIT=1;.
  EXPECT_EQ(dir_.Read("Config.txt"),
            "[Config]\r\nSET rtcYear= 12 ;\r\nSET VideoSize= 1 ;\r\nEXIT=1;\r\n");

  const Ran show = Run({"config", "show", "--file", "Config.txt", "--json"});
  // Show lists known keys that are absent from the file too, with state "empty" and a null value.
  EXPECT_NE(show.out.find(R"({"key":"SET rtcYear","state":"number","value":12})"),
            std::string::npos);
  EXPECT_NE(show.out.find(R"({"key":"SET rtcMonth","state":"empty","value":null})"),
            std::string::npos);

  // An out-of-range value, a non-number and an unknown key all count as usage errors.
  for (const char* bad : {"rtcYear=100", "rtcYear=x", "NoSuchKey=1"}) {
    EXPECT_EQ(Run({"config", "set", bad, "--file", "Config.txt"}).code, 2) << bad;
  }
  EXPECT_EQ(Run({"config", "show", "--file", "none.txt"}).code, 3);
}

#ifndef _WIN32  // FIFOs and symbolic links are POSIX
TEST_F(ZelvoBinCliTest, ConfigShowNeverWritesAndSetRespectsReadOnlyFilesAndLinks) {
  // A byte-order mark, no EXIT, a year outside its range: show reads it all and writes nothing.
  const std::string file = "\xEF\xBB\xBF[Config]\r\nSET rtcYear= 150 ;\r\n";
  dir_.Write("Config.txt", file);
  // (It stops at the first selector, which has no value, as the editor's read does.)
  const Ran show = Run({"config", "show", "--file", "Config.txt", "--json"});
  // An out-of-range value is shown with its text instead of a number.
  EXPECT_NE(show.out.find(R"({"key":"SET rtcYear","state":"out_of_range","text":"150"})"),
            std::string::npos)
      << show.out;
  EXPECT_EQ(dir_.Read("Config.txt"), file);
  ASSERT_EQ(Run({"config", "set", "rtcMonth=2", "--file", "Config.txt"}).code, 0);
  // The mark and the out-of-range line stay as they were; only the new key and EXIT are added.
  EXPECT_EQ(dir_.Read("Config.txt"),
            "\xEF\xBB\xBF[Config]\r\nSET rtcYear= 150 ;\r\nSET rtcMonth= 2 ;\r\nEXIT=1;\r\n");

  ASSERT_EQ(::chmod(dir_.File("Config.txt").c_str(), 0444), 0);
  // With Config.txt read-only, set exits with 3 and names the cause, and the earlier value stays.
  const Ran refused = Run({"config", "set", "rtcMonth=3", "--file", "Config.txt"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_NE(refused.err.find("read-only"), std::string::npos) << refused.err;
  EXPECT_NE(dir_.Read("Config.txt").find("rtcMonth= 2"), std::string::npos);

  std::filesystem::create_directory(dir_.path() / "card");
  dir_.Write("card/Config.txt", "[Config]\r\n");
  std::filesystem::create_symlink("card/Config.txt", dir_.path() / "link.txt");
  // Writing through link.txt changes the file it points to, and the link stays a link.
  ASSERT_EQ(Run({"config", "set", "rtcDay=4", "--file", "link.txt"}).code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "link.txt"));
  EXPECT_EQ(dir_.Read("card/Config.txt"), "[Config]\r\nSET rtcDay= 4 ;\r\nEXIT=1;\r\n");
}
#endif

TEST_F(ZelvoBinCliTest, HelpListsEveryCommandAndTheExitCodes) {
  const Ran main_help = Run({"--help"});
  EXPECT_EQ(main_help.code, 0);
  // The main help must carry the paragraph on working files, with its line break where kMainHelp
  // puts it.
  EXPECT_NE(main_help.out.find("removes the working files that a killed\nwrite"),
            std::string::npos);
  for (const char* command : {"info", "find", "get", "set", "block", "config"}) {
    // Each command appears in the list as two blanks, its name and a blank. Its own help starts
    // with its usage line and carries the exit codes.
    EXPECT_NE(main_help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const Ran help = Run({command, "--help"});
    EXPECT_EQ(help.code, 0) << command;
    EXPECT_EQ(help.out.find(std::string("Usage: zelvo-bin-cli ") + command), 0u) << command;
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos) << command;
  }
  // An unknown command and no arguments at all both exit with 2.
  EXPECT_EQ(Run({"frobnicate"}).code, 2);
  EXPECT_EQ(Run({}).code, 2);
}

TEST(JsonQuote, EscapesWhatJsonRequiresAndKeepsValidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"Сенсор", "\"Сенсор\""},
      // Windows-1251 bytes are not UTF-8: each becomes the code point of its value.
      {"\xD1\xE5\xED", R"("\u00d1\u00e5\u00ed")"},
      {"\xE2\x82", R"("\u00e2\u0082")"},  // cut sequence
      {"\xC0\x80", R"("\u00c0\u0080")"},  // overlong zero
  };
  for (const Case& c : cases) EXPECT_EQ(cli::JsonQuote(c.in), c.out) << c.out;

  cli::JsonWriter w;
  // The writer adds the commas between members and array items; Null and Bool(false) write bare
  // literals, and an empty object stays {}.
  w.BeginObject().Member("a", 1).Key("b").BeginArray().Int(2).Null().Bool(false).EndArray();
  w.Key("c").BeginObject().EndObject().EndObject();
  EXPECT_EQ(w.str(), R"({"a":1,"b":[2,null,false],"c":{}})");
}

}  // namespace
