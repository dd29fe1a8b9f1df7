// Isp.ini in the flasher's window: a file over its bound is told in an error box at the start,
// with its size and the bound, and nothing is taken from it.
#include <gtest/gtest.h>

#include <QTest>

#include "common/ini/ini_file.h"
#include "flasher/app/flasher_dialog.h"
#include "testing/flasher_window_fixture.h"

namespace {

using testing_support::FlasherWindowFixture;

class IspIniWindowTest : public FlasherWindowFixture {};

TEST_F(IspIniWindowTest, AnIspIniOverItsBoundIsToldInTheErrorBoxAndNotUsed) {
  const struct {
    uint64_t size;
    bool refused;
  } cases[] = {{ini::kMaxIniFileSize, false}, {ini::kMaxIniFileSize + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    dialogs_.Clear();
    WriteIni(10);
    // The settings as written, then zeros up to the size: a sparse file.
    const std::string path = dir_.WriteSized("Isp.ini", dir_.Read("Isp.ini") + "\n", c.size);
    ostrel::FlasherDialog& window = Create();
    if (!c.refused) {
      EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.LastText();
      EXPECT_EQ(window.settings().CoreAddress, kCoreAddress);
      continue;
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialogs_.boxes().empty(); }, 5000));
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].icon, platform::Icon::kError);
    EXPECT_EQ(dialogs_.LastText(),
              "Isp.ini cannot be used: " + path +
                  ": 1048577 bytes (1.0 MiB), larger than 1048576 bytes (1 MiB), the most it "
                  "may hold");
    // Nothing of the file is taken: the window stays in the mode of a missing Isp.ini.
    EXPECT_TRUE(LogHas(QStringLiteral("This AP is not support the chip!")));
    EXPECT_EQ(window.settings().CoreAddress, 0u);
  }
}

}  // namespace
