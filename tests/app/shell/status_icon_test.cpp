#include "app/shell/status_icon.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include <cstdlib>

#include "app/shell/shell_test_application.h"

namespace vesk {
namespace {

struct PixelCount {
  int drawn = 0;
  int otherColour = 0;
};

// How many pixels are drawn at all, and how many of those are not `colour`
// at their opacity (premultiplied, so an edge pixel may round by one).
PixelCount countPixels(const QImage& image, const QColor& colour) {
  PixelCount count;
  const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const auto near = [](int channel, int full, int alpha) { return std::abs(channel - full * alpha / 255) <= 1; };
  for (int y = 0; y < premultiplied.height(); ++y) {
    for (int x = 0; x < premultiplied.width(); ++x) {
      const QRgb pixel = premultiplied.pixel(x, y);
      const int alpha = qAlpha(pixel);
      if (alpha == 0) continue;
      ++count.drawn;
      if (!near(qRed(pixel), colour.red(), alpha) || !near(qGreen(pixel), colour.green(), alpha) ||
          !near(qBlue(pixel), colour.blue(), alpha)) {
        ++count.otherColour;
      }
    }
  }
  return count;
}

// Drawn pixels in the top right quarter, where the badge sits.
int drawnInBadgeCorner(const QImage& image) {
  const int half = image.width() / 2;
  return countPixels(image.copy(half, 0, half, half), Qt::black).drawn;
}

TEST(StatusIconTest, DrawnInOneColourAtEverySize) {
  const QColor colours[] = {Qt::black, Qt::white, QColor(0x33, 0x66, 0x99)};
  for (const int size : {16, 22, 24, 32, 48}) {
    for (const QColor& colour : colours) {
      for (const bool badged : {false, true}) {
        const QImage image = statusIconImage(size, colour, badged);
        ASSERT_EQ(image.size(), QSize(size, size));
        const PixelCount count = countPixels(image, colour);
        // The trace is there, and only its opacity varies at the edges.
        EXPECT_GT(count.drawn, size) << size << " " << colour.name().toStdString() << " " << badged;
        EXPECT_EQ(count.otherColour, 0) << size << " " << colour.name().toStdString() << " " << badged;
      }
    }
  }
}

TEST(StatusIconTest, BadgeIsADotInTheTopRightCorner) {
  for (const int size : {16, 32, 48}) {
    const QImage plain = statusIconImage(size, Qt::black, false);
    const QImage badged = statusIconImage(size, Qt::black, true);
    EXPECT_NE(plain, badged) << size;
    // The dot's middle is solid; without the badge that spot is empty.
    const QPoint dot(size - size / 5, size / 5);
    EXPECT_EQ(badged.pixelColor(dot).alpha(), 255) << size;
    EXPECT_EQ(plain.pixelColor(dot).alpha(), 0) << size;
    EXPECT_GT(drawnInBadgeCorner(badged), drawnInBadgeCorner(plain)) << size;
    // Away from the corner the two are the same drawing.
    EXPECT_EQ(plain.copy(0, size / 2, size, size / 2), badged.copy(0, size / 2, size, size / 2)) << size;
  }
}

TEST(StatusIconTest, IconHoldsThePanelSizes) {
  const QIcon icon = statusIcon(Qt::black, false);
  const QList<QSize> want = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
  EXPECT_EQ(icon.availableSizes(), want);
  EXPECT_EQ(icon.pixmap(22).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            statusIconImage(22, Qt::black, false));
}

}  // namespace
}  // namespace vesk
