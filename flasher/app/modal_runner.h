// How the flasher runs its modal boxes of its own (the "Select Files" dialog, the About box): the
// window asks a runner, so tests answer with a scripted double instead of a real modal loop.
#pragma once

#include <QDialog>

namespace ostrel {

class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  // Shows `dialog` modally; QDialog::Accepted or QDialog::Rejected.
  virtual int Run(QDialog& dialog) = 0;
};

class ExecModalRunner : public ModalRunner {
 public:
  int Run(QDialog& dialog) override { return dialog.exec(); }
};

}  // namespace ostrel
