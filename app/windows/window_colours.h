#pragma once

#include <QColor>
#include <QPalette>

// The colours the windows take from the palette in use.
namespace vesk {

// Whether `palette` is a dark appearance: its window colour is darker than
// the middle grey.
bool isDarkPalette(const QPalette& palette);

// The green of the setup window's waiting-for-the-link line, lighter on a
// dark appearance so that it stays readable.
QColor verificationGreen(const QPalette& palette);

// Secondary text: the palette's placeholder colour.
QColor secondaryLabelColour(const QPalette& palette);

}  // namespace vesk
