/*
 * Wraps a QLabel in link-like looks and forwards left clicks and mouse entry and exit to optional
 * callbacks. The label does not recolour itself on hover; on_enter and on_leave must call
 * Highlight and Unhighlight.
 */
#include "editor/shell/link_label.h"

#include <QMouseEvent>

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  // Starts in the resting look: blue and not underlined, on top of the bold font set just above.
  Unhighlight();
}

void LinkLabel::Highlight() {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  setStyleSheet(QStringLiteral("color: red;"));
}

void LinkLabel::Unhighlight() {
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  setStyleSheet(QStringLiteral("color: blue;"));
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  // Only a left press fires on_click, and only when one is set. The base handler still runs for
  // every press.
  if (event->button() == Qt::LeftButton && on_click) on_click();
  QLabel::mousePressEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  if (on_enter) on_enter();
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  if (on_leave) on_leave();
  QLabel::leaveEvent(event);
}
