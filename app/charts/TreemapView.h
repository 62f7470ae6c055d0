#pragma once
// A treemap on screen: the last finished picture (scaled while a newer one is drawn),
// the outline of the selected item, and a legend of the kinds of files with their shares.
// Pointing, clicking and the context menu name the item under the pointer, found by
// walking the layout again; what they do is the window's (TMapCommands).
#include <QImage>
#include <QWidget>
#include <functional>

#include "app/charts/MapRenderer.h"

class TTreemapView : public QWidget {
  Q_OBJECT

 public:
  explicit TTreemapView(TTreeReaders& readers, QWidget* parent = nullptr);

  // Draws the map of `root` at the view's size, off the window's thread; the picture on
  // screen stays until the new one is ready. None clears the map.
  void ShowMap(PFolderInfo root, bool onDisk);
  PFolderInfo Root() const { return root_; }  // of the last request
  // Of the picture on screen, which may still be an earlier folder's; none without one.
  PFolderInfo PictureRoot() const { return picture_.image.isNull() ? nullptr : picture_.request.root; }
  bool OnDisk() const { return picture_.request.onDisk; }  // of the picture on screen
  // The item outlined; none for no outline. It must stay in the tree while outlined.
  void SetSelected(PFolderInfo item);
  PFolderInfo Selected() const { return selected_; }
  // Before items leave the tree: nothing of theirs is kept (the roots and the picture
  // too when `root`).
  void Forget(bool root);
  const TMapPicture& Picture() const { return picture_; }
  // The item under a point of the view, none outside the map.
  PFolderInfo ItemAt(QPoint at) const;
  QRect MapArea() const;
  TMapRenderer& Renderer() { return renderer_; }
  // An item's path and size, for the tooltip and the status bar.
  void SetDescriber(std::function<QString(PFolderInfo)> describe) { describe_ = std::move(describe); }

 signals:
  void Pointed(PFolderInfo item);  // none when the pointer left the map
  void Clicked(PFolderInfo item);
  void DoubleClicked(PFolderInfo item);
  void MenuAsked(PFolderInfo item, QPoint global);
  // The view's size changed: a picture of the new size is wanted.
  void Resized();
  void Drawn();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Take(const TMapPicture& picture);
  void UpdateOutline();
  int LegendHeight() const;
  // From the view's pixels to those of the picture, which may be of another size.
  QPointF ToPicture(QPoint at) const;

  TMapRenderer renderer_;
  TMapPicture picture_;
  PFolderInfo root_ = nullptr;
  PFolderInfo selected_ = nullptr;
  QRectF outline_;  // in the picture's pixels; empty: none
  PFolderInfo pointed_ = nullptr;
  std::function<QString(PFolderInfo)> describe_;
};
