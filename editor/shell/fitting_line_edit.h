// A result box that is never narrower than the text it shows (a sensor or version text read
// from the image), in whatever font the desktop uses.
#pragma once

#include <QLineEdit>
#include <QStyle>

class FittingLineEdit : public QLineEdit {
 public:
  FittingLineEdit() {
    connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
  }
  QSize minimumSizeHint() const override {
    QSize size = QLineEdit::minimumSizeHint();
    const QMargins m = textMargins();
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The text, the line edit's own margins on both sides (2 each) and its frame.
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(text()) + m.left() +
                                             m.right() + 4 + frame + 2));
    return size;
  }
  QSize sizeHint() const override { return QLineEdit::sizeHint().expandedTo(minimumSizeHint()); }
};
