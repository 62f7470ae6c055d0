/*
 * Shows one page of the preview as a picture on a label inside a scroll area. The setters store
 * their value and call Refresh, which renders the page at the screen's resolution times the zoom
 * and then sizes the label. A fitted zoom is worked out from the viewport and again on each
 * resize, and ZoomChanged is emitted once the new picture is in place.
 */
#include "app/print/PageView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

TPageView::TPageView(const TPreviewPages& pages, QWidget* parent) : QScrollArea(parent), pages_(pages) {
  setObjectName(QStringLiteral("PrintPreview"));
  sheet_ = new QLabel(this);
  sheet_->setAlignment(Qt::AlignCenter);
  setWidget(sheet_);
  setAlignment(Qt::AlignCenter);
  setBackgroundRole(QPalette::Dark);
}

void TPageView::SetPage(int page) {
  page_ = page;
  Refresh();
}

void TPageView::SetZoom(int percent) {
  state_ = ZoomCustom;
  zoom_ = std::clamp(percent, kMinZoom, kMaxZoom);
  Refresh();
  emit ZoomChanged();
}

void TPageView::SetZoomState(ZoomState state) {
  state_ = state;
  // state_ has to be set by now, as FitZoom reads it to choose the side to fit.
  if (state != ZoomCustom) zoom_ = FitZoom();
  Refresh();
  emit ZoomChanged();
}

void TPageView::SetGrayscale(const TGrayscale& gray) {
  gray_ = gray;
  Refresh();
}

void TPageView::SetShowPrintableArea(bool shown, QRectF area) {
  showArea_ = shown;
  area_ = area;
  Refresh();
}

double TPageView::ScreenDpi() const { return std::max(1, logicalDpiX()); }

int TPageView::FitZoom() const {
  const QSizeF paper = pages_.Paper();
  const QSize room = viewport()->size() - QSize(16, 16);
  const double perZoom = ScreenDpi() / 1000.0 / 100.0;  // pixels per thousandth per percent
  const double byWidth = room.width() / (paper.width() * perZoom);
  const double byHeight = room.height() / (paper.height() * perZoom);
  // With 8500 by 11000 paper at 96 dpi and a viewport of 800 by 900, width gives 784 / 8.16 = 96
  // and height 884 / 10.56 = 83.7; the whole page takes the smaller, floored to 83 so that it does
  // not outgrow the room.
  const double zoom = state_ == ZoomPageWidth ? byWidth : state_ == ZoomPageHeight ? byHeight : std::min(byWidth, byHeight);
  return std::clamp(int(std::floor(zoom)), kMinZoom, kMaxZoom);
}

namespace {
// About 192 MB at four bytes a pixel. It holds a sheet ten feet square to some 59 dpi.
constexpr double kShownPixels = 48.0 * 1024 * 1024;
}  // namespace

void TPageView::Refresh() {
  if (page_ < 0 || page_ >= pages_.Count()) {
    sheet_->setPixmap(QPixmap());
    FitSheet();
    return;
  }
  // A sheet of large paper at a high zoom is shown at the most that stays within a
  // picture of kShownPixels, not at the size it asks for.
  const double dpi = std::min(ScreenDpi() * zoom_ / 100.0, pages_.DpiForPixels(kShownPixels));
  QImage image = pages_.Render(page_, dpi, gray_);
  if (showArea_) {
    QPainter painter(&image);
    painter.setPen(QPen(Qt::red, 1));
    // Taken from the dpi really used, so the frame stays in place on the page when the resolution
    // is capped.
    const double scale = dpi / 1000;
    painter.drawRect(QRectF(area_.topLeft() * scale, area_.size() * scale).adjusted(0, 0, -1, -1));
  }
  sheet_->setPixmap(QPixmap::fromImage(image));
  FitSheet();
}

void TPageView::FitSheet() {
  const QSize picture = sheet_->pixmap().isNull() ? QSize() : sheet_->pixmap().size();
  sheet_->resize(picture.expandedTo(viewport()->size() - QSize(2, 2)));
}

void TPageView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The page is painted again only when a fitted zoom changes; otherwise it just stays
  // centred in the new room.
  if (state_ != ZoomCustom) {
    const int fitted = FitZoom();
    if (fitted != zoom_) {
      zoom_ = fitted;
      Refresh();
      emit ZoomChanged();
      return;
    }
  }
  FitSheet();
}

void TPageView::contextMenuEvent(QContextMenuEvent* event) { emit ContextMenuAt(event->globalPos()); }
