/*
 * Derives text colours from the palette passed in, so callers must ask again after a palette
 * change.
 */
#include "app/windows/window_colours.h"

namespace vesk {

// lightness() runs from 0 to 255: 127 is dark, 128 is not.
bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor verificationGreen(const QPalette& palette) {
  static const QColor light = QColor::fromRgbF(0.12f, 0.42f, 0.22f);
  static const QColor dark = QColor::fromRgbF(0.42f, 0.86f, 0.57f);
  return isDarkPalette(palette) ? dark : light;
}

QColor secondaryLabelColour(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

}  // namespace vesk
