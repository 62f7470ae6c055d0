#include "app/window/WindowState.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

#include "app/charts/FrameCharts.h"
#include "app/window/MainActions.h"
#include "app/window/MainLayout.h"
#include "views/ItemListModel.h"
#include "views/FolderTreeModel.h"
#include "views/HeaderState.h"

namespace {

using A = TMainAction;

// Gives one pane of a two-pane splitter its size, the other the rest.
void SetPaneSize(QSplitter* splitter, int pane, int size) {
  const QList<int> sizes = splitter->sizes();
  const int rest = std::max(1, sizes.value(0) + sizes.value(1) - size);
  splitter->setSizes(pane == 0 ? QList<int>{size, rest} : QList<int>{rest, size});
}

}  // namespace

TWindowState::TWindowState(QMainWindow& window, TMainLayout& layout, TMainActions& actions, TFolderTreeModel& model,
                           std::vector<TItemListModel*> lists)
    : window_(window), layout_(layout), actions_(actions), model_(model), lists_(std::move(lists)) {}

void TWindowState::UnitActionTriggered(int code) {
  if (code < 0) return;
  model_.SetUnitMode(static_cast<uint8_t>(code));
  for (TItemListModel* list : lists_) list->SetUnitMode(static_cast<uint8_t>(code));
  Changed();
}

void TWindowState::SizeOnDiskTriggered() {
  const bool on = actions_[A::actSizeOnDisk]->isChecked();
  model_.SetSizeOnDisk(on);
  for (TItemListModel* list : lists_) list->SetSizeOnDisk(on);  // Percent follows at the next repaint
  Changed();
}

uint8_t TWindowState::UnitMode() const { return model_.UnitMode(); }

void TWindowState::SetUnitMode(uint8_t mode) {
  model_.SetUnitMode(mode);
  for (TItemListModel* list : lists_) list->SetUnitMode(mode);
  // 4 (terabytes) has no action: none is checked until the user picks one. The group
  // only knows which action is checked when it is exclusive while the check changes.
  if (QAction* unit = actions_.UnitAction(mode))
    unit->setChecked(true);
  else if (QAction* checked = actions_.UnitGroup()->checkedAction())
    checked->setChecked(false);
  Changed();
}

bool TWindowState::SizeOnDisk() const { return actions_[A::actSizeOnDisk]->isChecked(); }

void TWindowState::SetSizeOnDisk(bool on) {
  actions_[A::actSizeOnDisk]->setChecked(on);
  SizeOnDiskTriggered();
}

bool TWindowState::ViewDriveInfo() const { return actions_[A::actViewDriveInfo]->isChecked(); }

void TWindowState::SetViewDriveInfo(bool on) {
  actions_[A::actViewDriveInfo]->setChecked(on);
  if (!on && layout_.driveInfoList->isVisible()) driveInfoHeight_ = layout_.splitterDriveInfo->sizes().value(1);
  layout_.driveInfoList->setVisible(on);
  if (on && driveInfoHeight_ > 0) SetPaneSize(layout_.splitterDriveInfo, 1, driveInfoHeight_);
}

int TWindowState::ChartType() const { return layout_.frameCharts->ChartType(); }
void TWindowState::SetChartType(int type) { layout_.frameCharts->SetChartType(type); }
bool TWindowState::ChartAnimate() const { return layout_.frameCharts->Animate(); }
void TWindowState::SetChartAnimate(bool on) { layout_.frameCharts->SetAnimate(on); }

bool TWindowState::ViewLargeMap() const { return actions_[A::actViewLargeMap]->isChecked(); }
// The map commands follow the action.
void TWindowState::SetViewLargeMap(bool on) { actions_[A::actViewLargeMap]->setChecked(on); }

bool TWindowState::ViewChart() const { return actions_[A::actViewChart]->isChecked(); }

void TWindowState::SetViewChart(bool on) {
  actions_[A::actViewChart]->setChecked(on);
  if (!on && layout_.frameCharts->isVisible()) chartHeight_ = layout_.splitterChart->sizes().value(1);
  layout_.frameCharts->setVisible(on);
  if (on && chartHeight_ > 0) SetPaneSize(layout_.splitterChart, 1, chartHeight_);
}

int TWindowState::FolderTreeWidth() const { return layout_.splitterFileInfo->sizes().value(0); }

void TWindowState::SetFolderTreeWidth(int width) { SetPaneSize(layout_.splitterFileInfo, 0, width); }

// A hidden pane has no height of its own: the one it had when last shown is kept.
int TWindowState::DriveInfoHeight() const {
  return layout_.driveInfoList->isHidden() ? driveInfoHeight_ : layout_.splitterDriveInfo->sizes().value(1);
}

void TWindowState::SetDriveInfoHeight(int height) {
  driveInfoHeight_ = height;
  SetPaneSize(layout_.splitterDriveInfo, 1, height);
}

int TWindowState::ChartHeight() const {
  return layout_.frameCharts->isHidden() ? chartHeight_ : layout_.splitterChart->sizes().value(1);
}

void TWindowState::SetChartHeight(int height) {
  chartHeight_ = height;
  SetPaneSize(layout_.splitterChart, 1, height);
}

// A maximised window gives its current bounds; the settings mark it as maximised.
QRect TWindowState::WindowRect() const { return window_.geometry(); }

void TWindowState::SetWindowRect(const QRect& rect) { window_.setGeometry(rect); }

bool TWindowState::IsMaximized() const {
  return window_.isMaximized() || (window_.windowState() & Qt::WindowMaximized);
}

void TWindowState::Maximize() { window_.setWindowState(window_.windowState() | Qt::WindowMaximized); }

TScreenFacts TWindowState::Screens() const {
  TScreenFacts facts;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return facts;
  facts.virtualDesktop = primary->virtualGeometry();
  facts.primaryWorkArea = primary->availableGeometry();
  facts.primaryScreen = primary->geometry();
  for (const QScreen* screen : QGuiApplication::screens()) facts.monitors << screen->geometry();
  return facts;
}

QByteArray TWindowState::HeaderState(TListId list) const {
  const QTreeView* view = layout_.List(list);
  return view ? view->header()->saveState() : QByteArray();
}

bool TWindowState::RestoreHeaderState(TListId list, const QByteArray& state) {
  QTreeView* view = layout_.List(list);
  if (!view) return false;
  QHeaderView* header = view->header();
  const int columns = view->model() ? view->model()->columnCount() : header->count();
  // A damaged layout is never handed to the toolkit: that list keeps its default layout.
  const int saved = SoundHeaderSections(state, columns);
  if (saved < 0 || !header->restoreState(state)) return false;
  // Columns added since the layout was saved come as the list would show them at first.
  if (saved < columns) HideColumnsHiddenByDefault(*view, saved);
  header->setSectionsClickable(true);  // every list sorts by a click on its header
  if (list == liFolderTree) {
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Interactive);  // fitted by the window
  }
  // The restored sort column and direction take effect at once.
  if (view->model()) view->model()->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  return true;
}
