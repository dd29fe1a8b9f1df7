// The editor's window at the sizes and font sizes people use: every caption fits its control,
// in both languages, at the start size, on a 1024x600 screen and with fonts 1.5 times larger.
#include <gtest/gtest.h>

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "testing/visible_texts.h"
#include "tools/sample_firmware.h"

namespace {

using testing_support::ClippedTexts;

// The client area a 1024x600 screen leaves under a panel and a title bar.
constexpr QSize kSmallScreen(1024, 540);

class EditorLayout : public testing_support::EditorFixture {
 protected:
  EditorLayout() : saved_cwd_(QDir::currentPath()) {
    folders().SetProgramDir(QString::fromStdString(program_.path().string()));
  }
  ~EditorLayout() override { QDir::setCurrent(saved_cwd_); }
  testing_support::TempDir program_;
  QString saved_cwd_;
};

TEST_F(EditorLayout, EveryCaptionFitsInBothLanguagesAtEverySize) {
  struct Case {
    const char* name;
    double font_scale;
    QSize size;  // empty: the size the window starts at
  } cases[] = {
      {"start size", 1.0, {}},
      {"1024x600 screen", 1.0, kSmallScreen},
      {"fonts 1.5 times larger", 1.5, {}},
      {"fonts 1.5 times larger on 1024x600", 1.5, kSmallScreen},
  };
  // The information boxes show the sample's facts, so their texts are measured too.
  const std::string sample = program_.File("sample.bin");
  ASSERT_TRUE(sample::WriteSampleFirmware(sample));
  form().Edit8->setText(QString::fromStdString(sample));
  form().InfoFWButtonUpdateClick();
  ASSERT_FALSE(form().InfoFWEditSensor->text().isEmpty());
  const QSize start = form().size();
  const QFont normal = form().font();
  form().show();
  for (bool english : {false, true}) {
    if (english) {
      form().LanguageButtonClick();
      // The size box speaks the new language too.
      EXPECT_TRUE(form().InfoFWEditSize->text().contains(QStringLiteral(" byte)")))
          << form().InfoFWEditSize->text().toStdString();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (english ? ", English" : ", Russian"));
      QFont font = normal;
      font.setPointSizeF(normal.pointSizeF() * c.font_scale);
      form().setFont(font);
      form().resize(c.size.isEmpty() ? start : c.size);
      const QStringList clipped = ClippedTexts(&form());
      EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    }
    form().setFont(normal);
  }
}

TEST_F(EditorLayout, FitsA1024x600ScreenWithoutSidewaysScrolling) {
  EXPECT_LE(form().minimumSizeHint().width(), kSmallScreen.width());
  EXPECT_LE(form().minimumSizeHint().height(), kSmallScreen.height());
  form().resize(kSmallScreen);
  form().show();
  EXPECT_EQ(form().size(), kSmallScreen);
  for (int i = 0; i < form().PageControl1->count(); ++i) {
    form().PageControl1->setCurrentIndex(i);
    QApplication::processEvents();
    auto* scroll = form().PageControl1->widget(i)->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Taller tabs scroll down; none needs scrolling sideways.
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(),
              scroll->viewport()->width() + scroll->verticalScrollBar()->width())
        << form().PageControl1->tabText(i).toStdString();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
        << form().PageControl1->tabText(i).toStdString();
  }
}

TEST_F(EditorLayout, StartsAtItsContentsSizeWithoutLargeEmptyBands) {
  // Every tab's contents fit the start size whole, and the first tab, the largest, leaves no
  // empty band wider or taller than a fifth of the window.
  form().show();
  QApplication::processEvents();
  for (int i = 0; i < form().PageControl1->count(); ++i) {
    form().PageControl1->setCurrentIndex(i);
    QApplication::processEvents();
    auto* scroll = form().PageControl1->widget(i)->findChild<QScrollArea*>();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << i;
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << i;
  }
  form().PageControl1->setCurrentIndex(0);
  QApplication::processEvents();
  auto* contents = form().PageControl1->widget(0)->findChild<QScrollArea*>()->widget();
  const QSize natural = contents->sizeHint();
  EXPECT_LE(contents->width() - natural.width(), form().width() / 5);
  EXPECT_LE(contents->height() - natural.height(), form().height() / 5);
}

}  // namespace
