/*
 * Builds one offscreen QApplication for the whole test program and a created TForm1 per fixture,
 * wired to the fixture's doubles, plus helpers that click buttons, read Memo2 and set the language
 * caption.
 */
#include "testing/editor_fixture.h"

#include <QPlainTextEdit>

#include "testing/offscreen_app.h"

namespace testing_support {

// argc and argv are static because QApplication keeps using them for its whole life.
QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "zelvo_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = NewOffscreenApp(argc, argv);
  return *app;
}

EditorFixture::EditorFixture() {
  // Runs before the form is built, since Qt widgets need the application object to exist.
  TestApp();
  form_ = std::make_unique<TForm1>(services());
  form_->FormCreate();
}

EditorFixture::~EditorFixture() = default;

void EditorFixture::Click(const char* name) {
  auto* button = Find<QAbstractButton>(name);
  if (!button) return;
  if (!button->isVisible() || !button->isEnabled()) {
    button->click();  // hidden controls are driven by code, as the window itself does
    return;
  }
  QTest::mouseClick(button, Qt::LeftButton);
}

QStringList EditorFixture::Messages() {
  auto* memo = form_->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
  if (!memo) return {};
  QString text = memo->toPlainText();
  // Splitting an empty text would give one empty line, so an empty memo gives no lines.
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The caption names the language a click would switch to, so English mode shows the Russian label.
void EditorFixture::SetEnglishMode(bool english) {
  form_->LanguageButton->setText(english ? QString::fromUtf8("Русский")
                                         : QStringLiteral("English"));
}

}  // namespace testing_support
