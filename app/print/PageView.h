#pragma once
// The current page of the preview at its zoom, painted when shown: only the visible page
// is ever held as an image.
#include <QImage>
#include <QScrollArea>

#include "app/print/PreviewPages.h"

class QLabel;

class TPageView : public QScrollArea {
  Q_OBJECT
 public:
  enum ZoomState { ZoomCustom, ZoomPageWidth, ZoomPageHeight, ZoomWholePage };
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 400;
  static constexpr int kZoomStep = 10;

  TPageView(const TPreviewPages& pages, QWidget* parent = nullptr);

  void SetPage(int page);
  int Page() const { return page_; }
  void SetZoom(int percent);  // a custom zoom
  void SetZoomState(ZoomState state);
  int Zoom() const { return zoom_; }
  ZoomState State() const { return state_; }
  void SetGrayscale(const TGrayscale& gray);
  const TGrayscale& Grayscale() const { return gray_; }
  void SetShowPrintableArea(bool shown, QRectF area);
  bool ShowsPrintableArea() const { return showArea_; }
  // Paints again after the pages changed.
  void Refresh();

 signals:
  void ZoomChanged();
  void ContextMenuAt(const QPoint& global);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  double ScreenDpi() const;
  int FitZoom() const;
  void FitSheet();  // the sheet's label fills the room around the page

  const TPreviewPages& pages_;
  QLabel* sheet_;
  int page_ = -1;
  int zoom_ = 100;
  ZoomState state_ = ZoomCustom;
  TGrayscale gray_;
  bool showArea_ = false;
  QRectF area_;
};
