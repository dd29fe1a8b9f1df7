// Config.txt in the editor's window: a file over its bound is refused at once by Read and by
// Save, with its size and the bound in the error box, and left as it is.
#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>

#include "editor/config_txt/config_txt.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"

namespace {

class ConfigTxtBoundTest : public testing_support::EditorFixture {
 protected:
  ConfigTxtBoundTest() : saved_cwd_(QDir::currentPath()) {
    folders().SetProgramDir(QString::fromStdString(dir_.path().string()));
    std::filesystem::create_directories(dir_.path() / config_txt::kFolder);
  }
  ~ConfigTxtBoundTest() override { QDir::setCurrent(saved_cwd_); }

  testing_support::TempDir dir_;

 private:
  QString saved_cwd_;
};

TEST_F(ConfigTxtBoundTest, AFileOverItsBoundIsRefusedInTheErrorBoxAndLeftAlone) {
  SetEnglishMode(true);
  const std::string name = std::string(config_txt::kFolder) + "/" + config_txt::kTxtFile;
  const std::string shown =
      QDir::toNativeSeparators(QString::fromStdString(dir_.File(name))).toStdString();
  const std::string reason =
      "67108865 bytes (64.0 MiB), larger than 67108864 bytes (64 MiB), the most it may hold";
  const struct {
    const char* button;
    uint64_t size;
    std::string box;  // "" for none
  } cases[] = {
      {"ConfigTxtReadButton", config_txt::kMaxFileSize, ""},
      {"ConfigTxtReadButton", config_txt::kMaxFileSize + 1,
       "Could not read the file " + shown + ": " + reason},
      {"ConfigTxtSaveButton", config_txt::kMaxFileSize + 1,
       "Could not write the file " + shown + ": " + reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.size));
    dialogs().Clear();
    form().SleepTimeComboBox->setCurrentIndex(0);
    const std::string path = dir_.WriteSized(name, "[Config]\r\nSET SleepTime= 5 ;\r\n", c.size);
    Click(c.button);
    if (c.box.empty()) {
      // Read (it stops at the first selector the file leaves empty, as any read does).
      EXPECT_EQ(dialogs().LastText().find("larger than"), std::string::npos);
      EXPECT_EQ(form().SleepTimeComboBox->currentIndex(), 5);
    } else {
      ASSERT_EQ(dialogs().boxes().size(), 1u) << dialogs().LastText();
      EXPECT_EQ(dialogs().boxes()[0].icon, platform::Icon::kError);
      EXPECT_EQ(dialogs().LastText(), c.box);
      EXPECT_EQ(form().SleepTimeComboBox->currentIndex(), 0);  // nothing taken from it
    }
    EXPECT_EQ(std::filesystem::file_size(path), c.size);  // never rewritten
  }
}

}  // namespace
