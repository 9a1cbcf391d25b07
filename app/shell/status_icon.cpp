/*
 * Draws the status icon once per panel size from an SVG trace: the trace is rendered, recoloured
 * through its own alpha, and then, if asked, a badge is cut into the corner. The steps share one
 * painter, so the composition mode each leaves behind matters to the next.
 */
#include "app/shell/status_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace vesk {
namespace {

constexpr const char* kTraceFile = ":/vesk/icons/status-ecg.svg";
constexpr int kSizes[] = {16, 22, 24, 32, 48};

// In fractions of the icon's side.
constexpr double kBadgeRadius = 0.2;
constexpr double kBadgeGap = 0.08;

void drawBadge(QPainter& painter, int size, const QColor& colour) {
  // At size 32 the dot has radius 6.4 around (25.6, 6.4), touching the top and right edges, and
  // the cleared disc has radius 8.96.
  const double radius = kBadgeRadius * size;
  const QPointF centre(size - radius, radius);
  painter.setPen(Qt::NoPen);
  // A clear ring keeps the dot apart from the trace beneath it.
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setBrush(Qt::black);
  painter.drawEllipse(centre, radius + kBadgeGap * size, radius + kBadgeGap * size);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setBrush(colour);
  painter.drawEllipse(centre, radius, radius);
}

}  // namespace

QImage statusIconImage(int size, const QColor& colour, bool badged) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, and the recolouring below depends on their alpha.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer trace{QString::fromLatin1(kTraceFile)};
  trace.render(&painter, QRectF(0, 0, size, size));
  // Whatever colour the drawing has, it takes the panel's.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // Source-in keeps the alpha already there, so smooth edges stay smooth and empty pixels stay
  // empty.
  painter.fillRect(image.rect(), colour);
  if (badged) drawBadge(painter, size, colour);
  return image;
}

QIcon statusIcon(const QColor& colour, bool badged) {
  QIcon icon;
  for (const int size : kSizes) icon.addPixmap(QPixmap::fromImage(statusIconImage(size, colour, badged)));
  return icon;
}

}  // namespace vesk
