#pragma once
// How a view's picture is cut into pages: slices of the page rectangle's size at the
// view's own scale, bands from the top and slices from the left within each band.
#include <QRect>
#include <QSizeF>
#include <vector>

// `pageRect` is the printable content of a page in thousandths of an inch; `ratio` is
// how many of those one pixel of the view takes (the height of "Tj" on the page over its
// height in the view). With `onePageAcross` only the leftmost slice of each band is kept.
std::vector<QRect> ComputePageSlices(QSize picture, QSizeF pageRect, double ratio, bool onePageAcross);

// The ratio above for a font: "Tj" measured at `canvasDpi` (1000 for thousandths of an
// inch) over "Tj" measured at the view's resolution.
double TjHeightRatio(const class QFont& font, double canvasDpi, double viewDpi);
