// `./x run` as a newcomer uses it, on a demo folder of the test's own and the programs already
// built: the demo is kept between runs, --fresh-demo starts over, --headless does the whole job
// on the command line, and without a display it says how to see both programs. Nothing here
// starts a window: every run either prepares the demo only, runs headless, or has no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "cli/run_program.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Ran;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

class DemoRunTest : public ::testing::Test {
 protected:
  DemoRunTest() : demo_(dir_.path() / "demo") {
    setenv("BUILD_DIR", ZELVO_BUILD_DIR, 1);
    setenv("DEMO_DIR", demo_.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  Ran X(const std::vector<std::string>& args) {
    return cli_test::RunProgram(ZELVO_X, args, dir_.path().string());
  }
  std::string Demo(const std::string& name) const { return (demo_ / name).string(); }

  TempDir dir_;
  fs::path demo_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(DemoRunTest, TheDemoIsKeptBetweenRunsAndStartsOverOnlyWhenAsked) {
  const std::string sample = sample::MakeSampleFirmware().bytes;
  const std::string changed_ini = "[Usb]\r\nTransport=libusb\r\n";
  std::string changed_sample = sample;
  changed_sample[100] = '\x5A';
  struct Step {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> out;
  };
  const Step steps[] = {
      {"the first run makes every file",
       [] {},
       {"run", "--demo-only", "--no-build"},
       0,
       {"make_demo: wrote sample.bin, Isp.ini, param.txt, core.bin, firmware.brn\n",
        "x: the demo is ready in " + demo_.string() + "\n"}},
      {"a second run keeps what the user changed",
       [&] {
         WriteFileBytes(Demo("Isp.ini"), changed_ini);
         WriteFileBytes(Demo("sample.bin"), changed_sample);
       },
       {"run", "--demo-only", "--no-build"},
       0,
       {"make_demo: kept sample.bin, Isp.ini, param.txt, core.bin, firmware.brn as they are\n"}},
      {"a missing file alone is made again",
       [&] { fs::remove(Demo("core.bin")); },
       {"run", "--demo-only", "--no-build"},
       0,
       {"make_demo: wrote core.bin\n",
        "make_demo: kept sample.bin, Isp.ini, param.txt, firmware.brn as they are\n"}},
      {"without a display: one virtual display for both, or the headless run",
       [] {},
       {"run", "--no-build"},
       1,
       {"cd " + demo_.string() + " && xvfb-run -a ./Zelvo-BIN sample.bin\n",
        "Xvfb :99 -screen 0 1280x800x24 & DISPLAY=:99 ./x run\n", "./x run --headless\n"}},
      {"--fresh-demo starts over and says so",
       [] {},
       {"run", "--fresh-demo", "--demo-only", "--no-build"},
       0,
       {"x: --fresh-demo: starting the demo over; its sample files are written anew in " +
            demo_.string() + "\n",
        "make_demo: wrote sample.bin, Isp.ini, param.txt, core.bin, firmware.brn\n"}},
      {"an unknown word is refused", [] {}, {"run", "--fast"}, 2, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    const Ran ran = X(step.args);
    EXPECT_EQ(ran.code, step.code) << ran.out << ran.err;
    for (const std::string& text : step.out) {
      EXPECT_NE(ran.out.find(text), std::string::npos) << "missing: " << text << "\n" << ran.out;
    }
    if (step.args.back() == "--fast") continue;
    // The programs stand in the demo, started by name from there.
    EXPECT_TRUE(fs::exists(Demo("Zelvo-BIN")));
    EXPECT_EQ(Count(ran.out, "xvfb-run"), step.code == 1 ? 1u : 0u);
    const bool fresh = step.args[1] == "--fresh-demo";
    const bool changed = !fresh && std::string(step.name) != "the first run makes every file";
    EXPECT_EQ(ReadFileBytes(Demo("Isp.ini")) == changed_ini, changed);
    EXPECT_EQ(ReadFileBytes(Demo("sample.bin")), changed ? changed_sample : sample);
  }
}

TEST_F(DemoRunTest, HeadlessRunDoesTheWholeJobOnACopyAndSumsItUp) {
  // The demo as a user left it after changing nothing.
  ASSERT_EQ(X({"run", "--demo-only", "--no-build"}).code, 0);
  const std::string firmware = ReadFileBytes(Demo("firmware.brn"));
  const std::string ini = ReadFileBytes(Demo("Isp.ini"));

  const Ran ran = X({"run", "--headless", "--no-build"});
  ASSERT_EQ(ran.code, 0) << ran.out << ran.err;
  const std::string work = Demo("headless");
  const size_t summary = ran.out.find("x: headless demo done; what it did, in " + work + ":\n");
  ASSERT_NE(summary, std::string::npos) << ran.out;
  const std::string tail = ran.out.substr(summary);
  for (const char* line : {
           "  opened    firmware.brn (the sample image as the flasher burns it): CRC32 ",
           "  read      resolution 720, fps 25, rotation normally, exposure usually (CA), "
           "brightness 153\n",
           "  patched   fps 25 -> 15, the original kept as firmware.brn.bak\n",
           "  kept      the camera's own firmware first, as Backups/camera-before-firmware-",
           "  burnt     firmware.brn into the simulated camera and read it back: verified\n",
           "  read out  the simulated camera's own resources: 4 files in resources/\n",
       }) {
    EXPECT_NE(tail.find(line), std::string::npos) << "missing: " << line << "\n" << tail;
  }
  // Each step shows its command; the Isp.ini was found in the folder the step ran in.
  EXPECT_NE(ran.out.find("/cli/ostrel-cli --simulate burn --verify\n"), std::string::npos);
  EXPECT_NE(ran.out.find("ostrel-cli: settings from " + work + "/Isp.ini\n"), std::string::npos);

  // The work happened on the copy: the demo's own files are as they were, the backup is the
  // original, and the patched image differs from it.
  EXPECT_EQ(ReadFileBytes(Demo("firmware.brn")), firmware);
  EXPECT_EQ(ReadFileBytes(Demo("Isp.ini")), ini);
  EXPECT_EQ(ReadFileBytes(work + "/firmware.brn.bak"), firmware);
  const std::string patched = ReadFileBytes(work + "/firmware.brn");
  EXPECT_EQ(patched.size(), firmware.size());
  EXPECT_NE(patched, firmware);
  EXPECT_EQ(ReadFileBytes(work + "/firmware.brn.raw.brn"), patched);

  // A second headless run starts from the demo again, not from the patched copy.
  const Ran again = X({"run", "--headless", "--no-build"});
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("  patched   fps 25 -> 15,"), std::string::npos) << again.out;
}

}  // namespace
