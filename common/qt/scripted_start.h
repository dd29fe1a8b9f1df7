// A start driven from outside, for checking an installed copy without a person and without
// real dialogs: ZELVO_CLICKS names buttons (objectName, separated by commas) that are clicked in
// order once the window is up, each after its tab was brought up (a disabled one is named as
// such and not clicked). Message boxes are printed instead of shown; a question is answered
// with its refusal (No or Cancel) and pickers are cancelled, so that a scripted start never
// agrees to a burn, a format or an overwrite, in a test or in an installed copy. At the end the
// window's caption, the clicked buttons' captions and the lines of its lists are printed and the
// program ends: 0, or 1 when an error box was shown or a named button was missing.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "common/platform/services.h"

namespace platform {

class PrintedDialogs : public Dialogs {
 public:
  Answer MessageBox(const std::string& title, const std::string& text, Icon icon,
                    Buttons buttons) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override;
  int errors() const { return errors_; }

 private:
  int errors_ = 0;
};

// The buttons to click, or nullopt for an ordinary start.
std::optional<QStringList> ScriptedClicks();

// Clicks `clicks` in `window` once the event loop runs, prints what happened and calls
// `finish` with the exit code.
void RunScriptedClicks(QWidget* window, const QStringList& clicks, const PrintedDialogs& dialogs,
                       std::function<void(int)> finish);

}  // namespace platform
