#include "editor/config_txt/spin_edit.h"

#include <QLineEdit>

ConfigSpinEdit::ConfigSpinEdit(int min, int max, int start, QWidget* parent) : QSpinBox(parent) {
  setRange(min, max);
  setValue(start);
  // Typing into an empty field gives it a number again. The spin box's own handler of the
  // text runs first, so the number it interprets is shown once the flag is down.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (setting_text_) return;
    if (empty_ && !text.isEmpty()) empty_ = false;
  });
  // The user's own edit ends a value shown as the file had it.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { LeaveAsWritten(); });
}

QString ConfigSpinEdit::FieldText() const {
  if (as_written_) return *as_written_;
  return empty_ ? QString() : QString::number(value());
}

void ConfigSpinEdit::SetNumber(int number) {
  LeaveAsWritten();
  empty_ = false;
  setValue(number);
  // setValue leaves the text alone when the value does not change.
  lineEdit()->setText(textFromValue(value()));
}

void ConfigSpinEdit::SetEmpty() {
  LeaveAsWritten();
  empty_ = true;
  lineEdit()->clear();
}

void ConfigSpinEdit::SetAsWritten(const QString& text) {
  empty_ = false;
  as_written_ = text;
  setting_text_ = true;
  lineEdit()->setText(text);
  setting_text_ = false;
  QPalette marked = palette();
  marked.setColor(QPalette::Base, QColor(255, 220, 220));
  setPalette(marked);
  setToolTip(QStringLiteral("%1 .. %2").arg(minimum()).arg(maximum()));
}

void ConfigSpinEdit::LeaveAsWritten() {
  if (!as_written_) return;
  as_written_.reset();
  setPalette(QPalette());
  setToolTip(QString());
}

QString ConfigSpinEdit::textFromValue(int value) const {
  // Leaving the field (or showing it again) must not bring an old number back over an empty
  // field or over the file's own text.
  if (as_written_) return *as_written_;
  return empty_ ? QString() : QSpinBox::textFromValue(value);
}

void ConfigSpinEdit::stepBy(int steps) {
  LeaveAsWritten();
  empty_ = false;
  QSpinBox::stepBy(steps);
}
