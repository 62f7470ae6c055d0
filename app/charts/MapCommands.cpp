#include "app/charts/MapCommands.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QLayout>
#include <QTreeView>

#include "app/MainContext.h"
#include "app/charts/FrameCharts.h"
#include "app/charts/ImageFile.h"
#include "app/charts/TreemapView.h"
#include "app/window/DetailsView.h"
#include "app/window/MainActions.h"
#include "app/window/Navigation.h"
#include "core/Names.h"
#include "core/ScanControl.h"
#include "text/SizeText.h"
#include "views/FolderTreeModel.h"
#include "views/ItemListModel.h"
#include "views/map/TreemapPainter.h"

namespace {
constexpr int kQuietMs = 500;  // between drawings while figures stream in

}  // namespace

TMapCommands::TMapCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, TFrameCharts& frame,
                           std::function<void(QTreeView*, const QPoint&)> menu, QObject* parent)
    : QObject(parent),
      context_(context),
      navigation_(navigation),
      details_(details),
      frame_(frame),
      menu_(std::move(menu)),
      pace_(kQuietMs, this, [this] { Update(); }) {
  TTreeReaders& readers = context_.control.Readers();
  small_ = new TTreemapView(readers);
  frame_.SetMapView(small_);
  large_ = new TTreemapView(readers);
  large_->setObjectName(QStringLiteral("LargeTreemapView"));
  large_->setAccessibleName(QStringLiteral("Large treemap"));
  large_->hide();
  context_.layout.detailsArea->layout()->addWidget(large_);

  for (TTreemapView* map : {small_, large_}) {
    map->SetDescriber([this](PFolderInfo item) { return Describe(item); });
    connect(map, &TTreemapView::Resized, this, &TMapCommands::ScheduleUpdate);
    connect(&map->Renderer(), &TMapRenderer::Interrupted, this, &TMapCommands::ScheduleUpdate);
    connect(map, &TTreemapView::Pointed, this, &TMapCommands::Pointed);
    connect(map, &TTreemapView::Clicked, this, &TMapCommands::Select);
    connect(map, &TTreemapView::DoubleClicked, this, &TMapCommands::Opened);
    connect(map, &TTreemapView::MenuAsked, this, &TMapCommands::MenuAsked);
  }
  connect(&frame_, &TFrameCharts::UpdateWanted, this, &TMapCommands::ScheduleUpdate);
  connect(&navigation_, &TNavigation::ShowFolder, this, [this](PFolderInfo folder) {
    if (!fromMap_) root_ = folder;
    ScheduleUpdate();
  });
  for (TItemListModel* list : details_.Models()) {
    // Rows about to go may take their items with them: nothing of theirs is kept.
    connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this] { Forget(false); });
    connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { Forget(false); });
    connect(list, &QAbstractItemModel::modelReset, this, &TMapCommands::ScheduleUpdate);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &TMapCommands::ScheduleUpdate);
    connect(list, &QAbstractItemModel::rowsInserted, this, &TMapCommands::ScheduleUpdate);
    connect(list, &QAbstractItemModel::dataChanged, this, &TMapCommands::ScheduleUpdate);
  }
  // Choosing in the tree or a list outlines the item in the map.
  const auto outline = [this](PFolderInfo item) {
    for (TTreemapView* map : {small_, large_}) map->SetSelected(item);
  };
  QTreeView* tree = context_.layout.folderTree;
  connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, outline](const QModelIndex& current) { outline(context_.model.ItemAt(current)); });
  const auto lists = context_.layout.DetailLists();
  const auto models = details_.Models();
  for (size_t i = 0; i < lists.size(); ++i)
    connect(lists[i]->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [outline, model = models[i]](const QModelIndex& current) {
              outline(current.isValid() ? model->ItemAt(current.row()) : nullptr);
            });
  // The navigation may have moved the root off the folder already; a map's own root is
  // checked too.
  connect(&context_.control, &TScanControl::FolderAboutToBeRemoved, this, [this](PFolderInfo folder) {
    if (root_ && IsAtOrBelow(root_, folder)) root_ = nullptr;
    const auto holds = [folder](PFolderInfo root) { return root && IsAtOrBelow(root, folder); };
    for (TTreemapView* map : {small_, large_}) map->Forget(holds(map->Root()) || holds(map->PictureRoot()));
  });
  connect(&context_.control, &TScanControl::ScanningEnded, this, &TMapCommands::ScheduleUpdate);
  QAction* largeMap = context_.Action(TMainAction::actViewLargeMap);
  connect(largeMap, &QAction::toggled, this, &TMapCommands::SetLarge);
  SetLarge(largeMap->isChecked());
}

void TMapCommands::ScheduleUpdate() { pace_.Ask(); }

void TMapCommands::Update() {
  pace_.Stop();
  // Long work takes events while it walks or frees the result (Pump): no drawing starts
  // in its middle.
  if (context_.holdChanges > 0) {
    pace_.Retry();
    return;
  }
  if (!root_) root_ = navigation_.FocusedFolder();
  const bool onDisk = context_.model.SizeOnDisk();
  bool drawn = false;
  for (TTreemapView* map : {small_, large_}) {
    if (!map->isVisible() || !context_.window.isVisible()) continue;
    map->ShowMap(root_, onDisk);
    drawn = true;
  }
  if (drawn) pace_.Ran();
}

void TMapCommands::SetLarge(bool on) {
  large_->setVisible(on);
  context_.layout.pageControlDetails->setVisible(!on);
  if (on) large_->setFocus();
  ScheduleUpdate();
}

void TMapCommands::StopDrawing() {
  for (TTreemapView* map : {small_, large_}) map->Renderer().Stop();
}

void TMapCommands::Forget(bool root) {
  if (root) root_ = nullptr;
  for (TTreemapView* map : {small_, large_}) map->Forget(root);
}

QString TMapCommands::Describe(PFolderInfo item) const {
  const TFolderTreeModel& model = context_.model;
  // Shown, never used: a name's control characters and direction overrides made visible.
  return QStringLiteral("%1    %2").arg(NameForView(item->GetFullPath()),
                                      FormatSize(item->GetSize(model.SizeOnDisk()), model.UnitMode(), model.ThousandsSeparator()));
}

void TMapCommands::Pointed(PFolderInfo item) {
  const QString now = context_.layout.Status(0);
  if (!item) {
    // Back to what was there, unless something newer took the place meanwhile.
    if (!pointedText_.isEmpty() && now == pointedText_) context_.SetStatus(0, statusBefore_);
    pointedText_.clear();
    return;
  }
  if (pointedText_.isEmpty() || now != pointedText_) statusBefore_ = now;
  pointedText_ = Describe(item);
  context_.SetStatus(0, pointedText_);
}

void TMapCommands::Select(PFolderInfo item) {
  if (!item || item == root_) return;
  if (PFolderInfo parent = item->Parent(); parent && parent != navigation_.FocusedFolder()) {
    const QScopedValueRollback keepRoot(fromMap_, true);
    navigation_.FocusFolder(parent);
  }
  const int row = details_.CurrentModel().RowOf(item);
  // Outlined only as the list's row: the list lets go of an item before it is freed, and
  // the outline goes with it (a report may not list the item at all).
  for (TTreemapView* map : {small_, large_}) map->SetSelected(row >= 0 ? item : nullptr);
  if (row < 0) return;
  QTreeView* list = details_.CurrentList();
  const QModelIndex index = details_.CurrentModel().Reveal(row);
  list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(index);
}

void TMapCommands::Opened(PFolderInfo item) {
  // One level in, towards the item: the folder below the root that holds it.
  PFolderInfo level = item;
  while (level && level->Parent() != root_) level = level->Parent();
  if (!level || !level->IsFolderItem()) return Select(item);
  root_ = level;
  navigation_.FocusFolder(level);
  ScheduleUpdate();
}

void TMapCommands::MenuAsked(PFolderInfo item, const QPoint& global) {
  Select(item);
  // The menu acts on the list's selection: only when that is the item pointed at.
  QTreeView* list = details_.CurrentList();
  const QModelIndex current = list->selectionModel()->currentIndex();
  if (current.isValid() && details_.CurrentModel().ItemAt(current.row()) == item && menu_) menu_(list, global);
}

bool TMapCommands::WriteMapImage(const QString& file, QSize size, QString* error) {
  PFolderInfo root = ScannedFolder(context_.tree);
  if (!root) {
    *error = QStringLiteral("There is no single scanned folder to draw.");
    return false;
  }
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) {
    *error = QStringLiteral("An image of %1 x %2 pixels cannot be made.").arg(size.width()).arg(size.height());
    return false;
  }
  // The scans have ended; nothing changes the tree while this draws.
  PaintMap({root, size, context_.model.SizeOnDisk()}, &image, nullptr, nullptr);
  return WriteImageFile(image, file, file.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ? "jpg" : "png", error);
}
