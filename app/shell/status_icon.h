#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace vesk {

// The menu-bar icon: our ECG trace in one colour (the panel's text colour,
// so it reads on light and dark panels alike). The badged variant adds a
// filled dot in the top right corner, cut free of the trace, so the badge
// shows by shape and never by colour alone.
QImage statusIconImage(int size, const QColor& colour, bool badged);

// The icon at the sizes panels ask for.
QIcon statusIcon(const QColor& colour, bool badged);

}  // namespace vesk
