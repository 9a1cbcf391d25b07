/*
 * Draws a ring of fading spokes that a timer turns one step per tick. setSpinning ties the timer
 * to visibility, so a stopped indicator is also hidden.
 */
#include "app/windows/spinning_indicator.h"

#include <QPainter>

namespace vesk {
namespace {

constexpr int kSpokes = 12;

}  // namespace

SpinningIndicator::SpinningIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  // Integer division gives 83 ms, so a full turn takes 996 ms.
  timer_.setInterval(1000 / kSpokes);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
  hide();
}

void SpinningIndicator::setSpinning(bool spinning) {
  if (spinning) {
    timer_.start();
  } else {
    timer_.stop();
  }
  setVisible(spinning);
}

// Spokes in the text colour, the leading one darkest.
void SpinningIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const double radius = qMin(width(), height()) / 2.0;
  QColor colour = palette().color(QPalette::WindowText);
  for (int i = 0; i < kSpokes; ++i) {
    // Adding kSpokes avoids a negative remainder: at step_ 2, spoke 2 has age 0 and alpha 1.0,
    // spoke 3 age 11 and alpha 0.25.
    const int age = (step_ - i + kSpokes) % kSpokes;
    colour.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
    painter.setPen(QPen(colour, radius / 4.5, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 * i / kSpokes);
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
    painter.restore();
  }
}

}  // namespace vesk
