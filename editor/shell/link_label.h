// A label that opens a web address: bold blue text with the hand cursor, red and underlined
// while the mouse is over it.
#pragma once

#include <QLabel>
#include <functional>

class LinkLabel : public QLabel {
 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

  std::function<void()> on_click;
  std::function<void()> on_enter;
  std::function<void()> on_leave;

  // The handlers of the window call these (SiteLabelMouseEnter and the like).
  void Highlight();
  void Unhighlight();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};
