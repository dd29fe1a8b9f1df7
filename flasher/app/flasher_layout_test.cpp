// The flasher's window at its start size and with fonts 1.5 times larger: every caption fits.
#include <QFont>

#include "testing/flasher_window_fixture.h"
#include "testing/visible_texts.h"

namespace {

using testing_support::ClippedTexts;

class FlasherLayout : public testing_support::FlasherWindowFixture {};

TEST_F(FlasherLayout, EveryCaptionFitsAtTheStartSizeAndWithLargerFonts) {
  WriteIni(3);
  auto& window = Create();
  const QFont normal = window.font();
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QFont font = normal;
    font.setPointSizeF(normal.pointSizeF() * scale);
    window.setFont(font);
    window.adjustSize();
    const QStringList clipped = ClippedTexts(&window);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
