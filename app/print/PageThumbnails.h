#pragma once
// The strip of page thumbnails beside the preview. Thumbnails are painted when their row
// is shown and only a bounded number is kept; dragging one moves its page.
#include <QListView>

#include "app/print/PreviewPages.h"

class TPageThumbnailModel;

class TPageThumbnails : public QListView {
  Q_OBJECT
 public:
  static constexpr int kZoom = 15;

  TPageThumbnails(TPreviewPages& pages, QWidget* parent = nullptr);
  ~TPageThumbnails() override;

  // The pages changed (built, loaded, moved, deleted).
  void Reset();
  void SetCurrent(int page);
  void SetGrayscale(const TGrayscale& gray);

 signals:
  void PageChosen(int page);
  void PageMoved(int from, int to);
  void ContextMenuAt(const QPoint& global);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TPreviewPages& pages_;
  TPageThumbnailModel* model_;
};
