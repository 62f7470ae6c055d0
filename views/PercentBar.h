#pragma once
// The percent bar of the lists and the drive panel: its geometry, testable alone, and
// its painting.
#include <QColor>
#include <QRect>
#include <QString>

#include "text/LocaleConventions.h"

class QPainter;
class QPalette;

// What DrawPercentBar paints in a cell. Rectangles have exclusive right and bottom
// edges (x + width), as the bar width is computed from them.
struct TPercentBar {
  int frameLeft, frameTop, frameRight, frameBottom;
  int barLeft, barTop, barRight, barBottom;
  QString text;
};
TPercentBar PercentBarGeometry(const QRect& cell, double percent,
                               const TLocaleConventions& conventions = TLocaleConventions::System());
// Light blue, as the details list and the drive bars use.
inline QColor PercentBarColour() { return QColor(170, 204, 255); }
void DrawPercentBar(QPainter& painter, const QRect& cell, const QColor& colour, double percent,
                    const QPalette& palette, const TLocaleConventions& conventions = TLocaleConventions::System());
