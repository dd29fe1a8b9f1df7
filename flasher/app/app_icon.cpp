/*
 * Draws the program icon in code instead of loading an image. Each size is painted on a
 * transparent pixmap, and the drawings at 16, 32 and 48 pixels are gathered into one icon so the
 * platform can pick the nearest size.
 */
#include "flasher/app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ostrel {
namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The scale lets every coordinate below stay in 32-unit terms: at 16 pixels the factor is 0.5,
  // so the 26-wide body becomes 13 pixels.
  p.scale(size / 32.0, size / 32.0);
  // Camera body and lens.
  p.setPen(QPen(QColor(30, 40, 60), 1.5));
  p.setBrush(QColor(70, 110, 170));
  p.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
  p.drawRect(QRectF(10, 5, 9, 5));
  p.setBrush(QColor(225, 235, 245));
  p.drawEllipse(QPointF(16, 18), 6, 6);
  p.setBrush(QColor(30, 40, 60));
  p.drawEllipse(QPointF(16, 18), 2.5, 2.5);
  // The arrow into the camera: what a flasher does.
  QPainterPath arrow;
  arrow.moveTo(25, 1);
  arrow.lineTo(25, 7);
  arrow.moveTo(22, 4.5);
  arrow.lineTo(25, 7.5);
  arrow.lineTo(28, 4.5);
  p.setPen(QPen(QColor(220, 60, 40), 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
  return pixmap;
}

}  // namespace

QIcon OstrelIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace ostrel
