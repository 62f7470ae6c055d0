/*
 * Splits a progress cell into pixel edges and a caption, then paints it: the painting takes its
 * coordinates from the geometry, so layout can be checked without a painter.
 */
#include "views/PercentBar.h"

#include <QPainter>
#include <QPalette>
#include <cmath>

#include "text/SizeText.h"

TPercentBar PercentBarGeometry(const QRect& cell, double percent, const TLocaleConventions& c) {
  TPercentBar bar;
  bar.frameLeft = cell.x() + 1;
  bar.frameTop = cell.y() + 1;
  bar.frameRight = cell.x() + cell.width() - 1;
  bar.frameBottom = cell.y() + cell.height() - 1;
  bar.barLeft = bar.frameLeft + 2;
  bar.barTop = bar.frameTop + 2;
  bar.barRight = bar.frameRight - 2;
  // For a cell at x 0, 56 wide, the frame runs from 1 to 55 and the full bar from 3 to 53. At 25
  // percent the width is 50 / 100 * 25 = 12.5, rounded to 12, so barRight ends at 15.
  bar.barBottom = bar.frameBottom - 2;
  // Halves to even, as the drawing layer this follows rounds.
  const double width = std::nearbyint(double(bar.barRight - bar.barLeft) / 100.0 * percent);
  bar.barRight = bar.barLeft + static_cast<int>(width);
  bar.text = PercentBarText(percent, c);
  return bar;
}

void DrawPercentBar(QPainter& painter, const QRect& cell, const QColor& colour, double percent,
                    const QPalette& palette, const TLocaleConventions& c) {
  const TPercentBar bar = PercentBarGeometry(cell, percent, c);
  const QRect frame(bar.frameLeft, bar.frameTop, bar.frameRight - bar.frameLeft, bar.frameBottom - bar.frameTop);
  painter.save();
  painter.setPen(palette.color(QPalette::Dark));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));  // the outline lies inside the frame
  painter.fillRect(QRect(bar.barLeft, bar.barTop, bar.barRight - bar.barLeft, bar.barBottom - bar.barTop), colour);
  painter.setPen(palette.color(QPalette::Text));
  // Drawn last, so the caption stays readable over the coloured part.
  painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, bar.text);
  painter.restore();
}
