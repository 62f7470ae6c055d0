/*
 * Cuts a picture into page-sized rectangles and works out the scale that sets their size. The two
 * functions share no state: the ratio the second returns is what the first divides the page by.
 */
#include "app/print/PageSlicing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>

// Slices are not clipped to the picture: 1000 by 2500 pixels on a page of 7500 by 10000 at ratio
// 10 give slices of 750 by 1000, two across and three down, the last ones reaching past the edge.
// An empty picture still gets one slice.
std::vector<QRect> ComputePageSlices(QSize picture, QSizeF pageRect, double ratio, bool onePageAcross) {
  std::vector<QRect> slices;
  if (ratio <= 0 || pageRect.width() <= 0 || pageRect.height() <= 0) return slices;
  const int sliceWidth = std::max(1, int(std::lround(pageRect.width() / ratio)));
  const int sliceHeight = std::max(1, int(std::lround(pageRect.height() / ratio)));
  const int across = onePageAcross ? 1 : std::max(1, (picture.width() + sliceWidth - 1) / sliceWidth);
  const int down = std::max(1, (picture.height() + sliceHeight - 1) / sliceHeight);
  slices.reserve(size_t(across) * size_t(down));
  for (int band = 0; band < down; ++band)
    for (int column = 0; column < across; ++column)
      slices.emplace_back(column * sliceWidth, band * sliceHeight, sliceWidth, sliceHeight);
  return slices;
}

double TjHeightRatio(const QFont& viewFont, double canvasDpi, double viewDpi) {
  // A font sized in pixels is the same at every resolution: measure its size in points.
  QFont font(viewFont);
  // 16 pixels at 96 dpi become 12 points.
  if (font.pointSizeF() <= 0 && font.pixelSize() > 0) font.setPointSizeF(font.pixelSize() * 72.0 / viewDpi);
  // Measured on images of the two resolutions so the same font engine answers both.
  const auto heightAt = [&font](double dpi) {
    QImage device(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    return QFontMetricsF(font, &device).boundingRect(QStringLiteral("Tj")).height();
  };
  const double view = heightAt(viewDpi);
  // A measured height of zero falls back to the plain ratio of the resolutions.
  return view > 0 ? heightAt(canvasDpi) / view : canvasDpi / viewDpi;
}
