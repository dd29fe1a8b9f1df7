// A patch made by `zelvo-bin-cli set` is byte for byte the file the window's presets and Write
// buttons give.
#include <gtest/gtest.h>

#include <QSlider>

#include "cli/run_program.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

class SetMatchesWindowTest : public testing_support::EditorFixture {};

TEST_F(SetMatchesWindowTest, EveryGroupPresetAndTheBrightnessGiveTheSameBytes) {
  const std::string original = sample::MakeSampleFirmware().bytes;
  testing_support::TempDir dir;
  const std::string by_window = dir.Write("window.bin", original);
  dir.Write("cli.bin", original);

  form().Edit8->setText(QString::fromStdString(by_window));
  // Each preset differs from the sample's value, so every Write changes the image.
  const std::pair<const char*, const char*> presets[] = {
      {"ResolutionButton640", "ResolutionButtonWrite"},
      {"FpsButton15", "FpsButtonWrite"},
      {"RotationButton180Z", "RotationButtonWrite"},
      {"ExpositionButton1", "ExpositionButtonWrite"},
  };
  for (const auto& [preset, write] : presets) {
    Click(preset);
    Click(write);
  }
  Find<QSlider>("BrightTrackBar")->setValue(100);
  Click("BrightButtonWrite");
  const std::string window_bytes = dir.Read("window.bin");
  ASSERT_NE(window_bytes, original);

  const cli_test::Ran ran =
      cli_test::RunProgram(ZELVO_BIN_CLI,
                           {"set", "cli.bin", "resolution=640", "fps=15", "rotation=180%+<z>",
                            "exposure=1(8A)", "brightness=100"},
                           dir.path().string());
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(dir.Read("cli.bin"), window_bytes);

  // The same again through the plain words and the English captions.
  dir.Write("words.bin", original);
  const cli_test::Ran words =
      cli_test::RunProgram(ZELVO_BIN_CLI,
                           {"set", "words.bin", "brightness=100", "exposure=8a", "rotation=180z",
                            "fps=15", "resolution=640x480"},
                           dir.path().string());
  ASSERT_EQ(words.code, 0) << words.err;
  EXPECT_EQ(dir.Read("words.bin"), window_bytes);
}

}  // namespace
