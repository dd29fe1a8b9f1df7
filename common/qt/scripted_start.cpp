/*
 * Provides the dialog service for scripted starts and the routine that drives them. PrintedDialogs
 * writes each message box and picker to stdout, counts error boxes, and answers without waiting
 * for anyone. ScriptedClicks reads the comma-separated button names from the environment.
 * RunScriptedClicks clicks them once the event loop starts, prints a report of the window, and
 * passes an exit code to finish that takes the dialogs' error count into account.
 */
#include "common/qt/scripted_start.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

namespace platform {

Answer PrintedDialogs::MessageBox(const std::string& title, const std::string& text, Icon icon,
                                  Buttons buttons) {
  if (icon == Icon::kError) ++errors_;
  std::printf("box%s: %s: %s\n", icon == Icon::kError ? " (error)" : "", title.c_str(),
              text.c_str());
  // Flushed at once so the line is out before the caller acts on the answer.
  std::fflush(stdout);
  // Nobody is there to agree: every question gets the answer that leaves things as they are.
  switch (buttons) {
    case Buttons::kOk:
      return Answer::kOk;
    case Buttons::kYesNo:
    case Buttons::kNoYes:
      return Answer::kNo;
    case Buttons::kOkCancel:
    case Buttons::kYesNoCancel:
      return Answer::kCancel;
  }
  // Reached only for a Buttons value outside the listed ones.
  return Answer::kCancel;
}

std::optional<std::string> PrintedDialogs::OpenFile(const FileRequest& request) {
  std::printf("picker cancelled: %s\n", request.title.c_str());
  return std::nullopt;
}

std::optional<std::string> PrintedDialogs::BrowseFolder(const std::string& title,
                                                        const std::string&) {
  std::printf("picker cancelled: %s\n", title.c_str());
  return std::nullopt;
}

std::optional<QStringList> ScriptedClicks() {
  // An unset variable means an ordinary start. SkipEmptyParts turns "A,,B" into two names, and a
  // set but empty variable gives an empty list, which still runs and prints the report.
  if (!qEnvironmentVariableIsSet("ZELVO_CLICKS")) return std::nullopt;
  return qEnvironmentVariable("ZELVO_CLICKS").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void RunScriptedClicks(QWidget* window, const QStringList& clicks, const PrintedDialogs& dialogs,
                       std::function<void(int)> finish) {
  // A zero-delay timer fires once the event loop runs. With window as its context, the timer is
  // dropped if the window goes first. dialogs is captured by reference and must outlive the timer.
  QTimer::singleShot(0, window, [window, clicks, &dialogs, finish] {
    int code = 0;
    for (const QString& name : clicks) {
      auto* button = window->findChild<QAbstractButton*>(name);
      // A missing name ends the loop at once: later names are neither clicked nor reported, and
      // the exit code becomes 1.
      if (!button) {
        std::printf("no button %s\n", qPrintable(name));
        code = 1;
        break;
      }
      // As a person would, the tab that holds the button is brought up first.
      for (auto* tabs : window->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
          // Every tab widget is checked, so with nested tabs each one switches to the page that
          // holds the button.
          if (tabs->widget(i)->isAncestorOf(button)) tabs->setCurrentIndex(i);
        }
      }
      // A disabled button takes no click, from a person or from here; saying so shows what is
      // switched off in this copy.
      if (!button->isEnabled()) {
        std::printf("disabled %s: %s\n", qPrintable(name), qPrintable(button->text()));
        continue;
      }
      // click() runs the handlers synchronously, so a message box they show is printed before the
      // "clicked" line.
      button->click();
      std::printf("clicked %s: %s\n", qPrintable(name), qPrintable(button->text()));
    }
    std::printf("caption: %s\n", qPrintable(window->windowTitle()));
    for (auto* list : window->findChildren<QListWidget*>()) {
      for (int i = 0; i < list->count(); ++i) {
        std::printf("%s: %s\n", qPrintable(list->objectName()), qPrintable(list->item(i)->text()));
      }
    }
    // Only text edits named Memo2 are printed, and only when they hold text.
    for (auto* memo : window->findChildren<QPlainTextEdit*>(QStringLiteral("Memo2"))) {
      if (!memo->toPlainText().isEmpty()) {
        std::printf("Memo2: %s\n", qPrintable(memo->toPlainText()));
      }
    }
    // An error box raised by any click fails the run even when every button was found.
    if (dialogs.errors() > 0) code = 1;
    std::fflush(stdout);
    finish(code);
  });
}

}  // namespace platform
