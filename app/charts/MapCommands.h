#pragma once
// The treemap in the window: in the chart frame (chart type "Map") and, when asked, large
// in the details list's place. It shows the focused folder, follows scans (at most twice
// a second), sync, navigation and removals, and ties pointing, clicks and the context menu
// to the tree and the details list. Also the map written by "-exp map.png".
#include <QObject>
#include <QSize>
#include <functional>

#include "app/charts/PacedUpdate.h"
#include "core/FolderInfo.h"

class QPoint;
class QTreeView;
class TDetailsView;
class TFrameCharts;
class TNavigation;
class TTreemapView;
struct TMainContext;

class TMapCommands : public QObject {
  Q_OBJECT

 public:
  // `menu` opens the context menu of a list's selection.
  TMapCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, TFrameCharts& frame,
               std::function<void(QTreeView*, const QPoint&)> menu, QObject* parent = nullptr);

  // Draws the maps that are shown soon; many asks make one drawing.
  void ScheduleUpdate();
  void Update();
  // View > Large Treemap: the map in the details list's place.
  void SetLarge(bool on);
  // Before the tree goes: no map is drawn any more.
  void StopDrawing();
  // Before the whole result is freed: the maps let go of it.
  void ResultsClearing() { Forget(true); }
  PFolderInfo Root() const { return root_; }
  TTreemapView& SmallMap() const { return *small_; }
  TTreemapView& LargeMap() const { return *large_; }
  // Picks the item as a click on it does: its folder focused, the item chosen in the list.
  void Select(PFolderInfo item);

  // The map of the scanned folders as an image file (".png" or ".jpg"); false with why.
  bool WriteMapImage(const QString& file, QSize size, QString* error);

 private:
  void Pointed(PFolderInfo item);
  // A double click: the map shows the folder below its root that holds the item.
  void Opened(PFolderInfo item);
  void MenuAsked(PFolderInfo item, const QPoint& global);
  void Forget(bool root);
  QString Describe(PFolderInfo item) const;

  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& details_;
  TFrameCharts& frame_;
  std::function<void(QTreeView*, const QPoint&)> menu_;
  TTreemapView* small_;
  TTreemapView* large_;
  PFolderInfo root_ = nullptr;
  bool fromMap_ = false;  // the focus moves for a click in the map: the map keeps its root
  TPacedUpdate pace_;
  QString pointedText_;  // in the status bar for the item pointed at
  QString statusBefore_;
};
