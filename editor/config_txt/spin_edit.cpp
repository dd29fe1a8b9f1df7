#include "editor/config_txt/spin_edit.h"

#include <QLineEdit>

ConfigSpinEdit::ConfigSpinEdit(int min, int max, int start, QWidget* parent) : QSpinBox(parent) {
  setRange(min, max);
  setValue(start);
  // Typing into an empty field gives it a number again. The spin box's own handler of the
  // text runs first, so the number it interprets is shown once the flag is down.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (empty_ && !text.isEmpty()) empty_ = false;
  });
}

QString ConfigSpinEdit::FieldText() const { return empty_ ? QString() : QString::number(value()); }

void ConfigSpinEdit::SetNumber(int number) {
  empty_ = false;
  setValue(number);
  // setValue leaves the text alone when the value does not change.
  lineEdit()->setText(textFromValue(value()));
}

void ConfigSpinEdit::SetEmpty() {
  empty_ = true;
  lineEdit()->clear();
}

QString ConfigSpinEdit::textFromValue(int value) const {
  // Leaving an empty field (or showing it again) must not bring the old number back.
  return empty_ ? QString() : QSpinBox::textFromValue(value);
}

void ConfigSpinEdit::stepBy(int steps) {
  empty_ = false;
  QSpinBox::stepBy(steps);
}
