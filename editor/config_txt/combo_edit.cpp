#include "editor/config_txt/combo_edit.h"

#include <QLineEdit>

ConfigComboBox::ConfigComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Typed text that matches no item stays typed text: nothing is chosen.
  setInsertPolicy(QComboBox::NoInsert);
  // A choice or an edit of the user's ends a value kept as the file had it.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!setting_ && index >= 0) LeaveAsWritten();
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { LeaveAsWritten(); });
}

QString ConfigComboBox::FieldNumber() const {
  if (as_written_) return *as_written_;
  const QString text = currentText();
  const int current = currentIndex();
  if (current >= 0 && itemText(current) == text) return QString::number(current);
  return QString::number(findText(text, Qt::MatchExactly));
}

void ConfigComboBox::Choose(int index) {
  LeaveAsWritten();
  setCurrentIndex(index);
}

void ConfigComboBox::SetAsWritten(const QString& text) {
  setting_ = true;
  setCurrentIndex(-1);
  setEditText(text);
  setting_ = false;
  as_written_ = text;
  QPalette marked = palette();
  marked.setColor(QPalette::Base, QColor(255, 220, 220));
  setPalette(marked);
  setToolTip(QStringLiteral("0 .. %1").arg(count() - 1));
}

void ConfigComboBox::LeaveAsWritten() {
  if (!as_written_) return;
  as_written_.reset();
  setPalette(QPalette());
  setToolTip(QString());
}
