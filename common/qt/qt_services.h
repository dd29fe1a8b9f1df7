// Qt implementations of the platform services.
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/platform/services.h"

namespace platform {

// Message boxes and pickers parented to `owner`. Safe to call from any thread: a call from a
// worker thread is carried out on the window thread, and the worker waits for the answer.
class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  Answer MessageBox(const std::string& title, const std::string& text, Icon icon,
                    Buttons buttons) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override;

 private:
  QPointer<QWidget> owner_;
};

class QtShell : public Shell {
 public:
  bool OpenUrl(const std::string& url_or_path) override;
  bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                     const std::string& working_dir) override;
};

class QtClipboard : public Clipboard {
 public:
  void SetText(const std::string& utf8) override;
  std::string Text() const override;
};

}  // namespace platform
