#include "app/window/DetailsView.h"

#include <unordered_set>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "app/MainContext.h"
#include "app/window/DuplicatesSearch.h"
#include "app/window/Navigation.h"
#include "app/window/ReportWorker.h"
#include "app/fileops/DesktopServices.h"
#include "core/Names.h"
#include "core/Reclaimable.h"
#include "core/ScanControl.h"
#include "store/Log.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/reports/ReportBuilder.h"
#include "views/reports/ChangesListModel.h"
#include "views/reports/ReportListModel.h"
#include "text/SizeText.h"

TDetailsView::TDetailsView(TMainContext& context, TNavigation& navigation, QObject* parent)
    : QObject(parent),
      context_(context),
      navigation_(navigation),
      duplicates_(new TDuplicatesSearch(context, this)),
      reportWorker_(new TReportWorker(context.control.Readers(), this)),
      reclaimable_(context.tree) {
  connect(reportWorker_, &TReportWorker::Built, this, &TDetailsView::ShowBuiltReport);
  connect(reportWorker_, &TReportWorker::Interrupted, this, [this] {
    // The tree changed under the build: built again for what is shown, once the change
    // is done.
    if (!building_) return;
    QTimer::singleShot(0, this, [this] {
      if (building_) BuildReport(CurrentModel().Folder());  // unless cancelled meanwhile
    });
  });
  context_.model.SetReclaimableLookup([this](PFolderInfo item) { return reclaimable_.ReclaimableOf(item); });
  context_.details.SetSharedLookup([this](PFolderInfo item) { return reclaimable_.SharedOf(item); });
  // A Reclaimable column shown by the user (a hidden section comes back with a size) has
  // its figures at once, not at the next change.
  for (QTreeView* view : {context_.layout.folderTree, context_.layout.filesList})
    connect(view->header(), &QHeaderView::sectionResized, this, [this, view](int section, int before, int after) {
      if (before == 0 && after > 0) UpdateReclaimable();
      // The tree's names take the room its figures leave, shown, hidden or resized.
      if (view == context_.layout.folderTree && section != TFolderTreeModel::ColumnFolder) FitTreeNames();
    });
  connect(duplicates_, &TDuplicatesSearch::Found, this,
          [this](const std::vector<PFolderInfo>& rows, const std::unordered_map<PFolderInfo, TCopyMark>& marks,
                 PFolderInfo folder) {
            if (report_ != kDuplicatesReport) return;
            ShowCopies(rows, marks, folder);
          });
  for (QTreeView* list : context_.layout.DetailLists()) {
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] { SelectionChanged(list); });
    connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { OpenRow(index.row()); });
  }
}

QTreeView* TDetailsView::CurrentList() const {
  if (report_ == kFolderContents) return context_.layout.filesList;
  if (report_ == kChangesReport) return context_.layout.changesList;
  return report_ == kLongPathsReport ? context_.layout.longPathsList : context_.layout.reportsFilesList;
}

TItemListModel& TDetailsView::CurrentModel() const { return ModelOf(CurrentList()); }

TItemListModel& TDetailsView::ModelOf(QTreeView* list) const {
  if (list == context_.layout.reportsFilesList) return context_.reports;
  if (list == context_.layout.longPathsList) return context_.longPaths;
  if (list == context_.layout.changesList) return context_.changes;
  return context_.details;
}

void TDetailsView::SetReport(int code) {
  if (building_) EndBuilding();
  report_ = code;
  if (code != kDuplicatesReport) {
    duplicates_->Stop();
    context_.reports.ShowCopyColumns({});
  }
  context_.layout.pageControlDetails->setCurrentIndex(code == kFolderContents   ? 0
                                                      : code == kLongPathsReport ? 2
                                                      : code == kChangesReport   ? 3
                                                                                 : 1);
  // The lists not shown keep no rows: nothing is left to refer to items that may go.
  if (code != kFolderContents) context_.details.Clear();
  if (code == kFolderContents || code == kLongPathsReport || code == kChangesReport) context_.reports.Clear();
  if (code != kLongPathsReport) context_.longPaths.Clear();
  if (code != kChangesReport) context_.changes.Clear();
  Show(navigation_.FocusedFolder());
  CurrentList()->setFocus();
}

void TDetailsView::Show(PFolderInfo folder) {
  if (report_ == kFolderContents)
    context_.details.ShowFolderContents(folder);
  else
    BuildReport(folder);
  UpdateSelectionSummary();
  FitSizeColumns();
}

void TDetailsView::BuildReport(PFolderInfo folder) {
  const bool walksItems = report_ == kLongPathsReport || (report_ >= 0 && report_ <= kLastItemReport) ||
                          (report_ == kChangesReport && context_.baseline);
  if (walksItems && folder && int64_t{folder->FileCount()} + folder->FolderCount() >= buildAsideFrom_) {
    BuildReportAside(folder);
    lastBuild_.start();
    return;
  }
  if (building_) EndBuilding();
  // The hourglass without taking events: a build must not be re-entered, nor the items it
  // walks freed, in its middle.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (report_ == kLongPathsReport) {
    context_.longPaths.ShowRows(BuildLongPathsReport(folder), folder);
  } else if (report_ == kDuplicatesReport) {
    // The rows come when the files have been read; the list is empty meanwhile.
    context_.reports.ShowRows({}, folder);
    duplicates_->Start(folder);
  } else if (report_ == kReclaimableReport) {
    const TSharedBytes& shared = ReclaimableBytes();
    std::vector<PFolderInfo> rows = LargestReclaimable(folder, shared, kReportLimit);
    std::unordered_map<PFolderInfo, int64_t> figures;
    for (PFolderInfo row : rows) figures[row] = shared.Of(row);
    TReportListModel& list = context_.reports;
    const bool added = list.ColumnOf(TItemColumn::Reclaimable) < 0;
    list.ShowReclaimableColumns(std::move(figures));
    for (int column : list.FolderCountColumns()) context_.layout.reportsFilesList->setColumnHidden(column, false);
    list.ShowRows(std::move(rows), folder);
    QHeaderView* header = context_.layout.reportsFilesList->header();
    if (added) PlaceAfter(TItemColumn::Allocated, {TItemColumn::Reclaimable, TItemColumn::Shared});  // beside what it takes
    header->setSortIndicator(list.SortColumn(), list.SortOrder());
  } else if (report_ == kChangesReport) {
    context_.changes.ShowChanges(
        context_.baseline ? BuildChangesReport(*context_.baseline, folder, context_.changes.SizeOnDisk()) : std::vector<TChangeRow>{},
        folder);
  } else {
    QTreeView* list = context_.layout.reportsFilesList;
    const bool counts = ReportShowsFolderCounts(report_);
    for (int column : context_.reports.FolderCountColumns()) list->setColumnHidden(column, !counts);
    const TReportOptions options{context_.details.SizeOnDisk(), context_.settings.ReportDate};
    size_t undated = 0;
    context_.reports.ShowRows(BuildItemReport(folder, report_, options, &undated), folder);
    NoteUndated(undated);
  }
  lastBuild_.start();
  QApplication::restoreOverrideCursor();
}

void TDetailsView::NoteUndated(size_t undated) {
  // Left out without a word, the undated items would make "Oldest files" list files made
  // today: how many there are, and where the date is chosen.
  if (undated == 0) return;
  static const char* const kDates[] = {"creation", "modification", "access"};
  context_.SetStatus(0, QStringLiteral("%1 item(s) have no %2 date and are not listed: Options › Date used in "
                                       "reports chooses another.")
                            .arg(undated)
                            .arg(QLatin1String(kDates[std::min<int>(context_.settings.ReportDate, 2)])));
}

TItemListModel& TDetailsView::AsideList() const {
  if (report_ == kLongPathsReport) return context_.longPaths;
  if (report_ == kChangesReport) return context_.changes;
  return context_.reports;
}

void TDetailsView::BuildReportAside(PFolderInfo folder) {
  TItemListModel& list = AsideList();
  const bool changes = report_ == kChangesReport;
  if (report_ != kLongPathsReport && !changes) {
    const bool counts = ReportShowsFolderCounts(report_);
    for (int column : context_.reports.FolderCountColumns())
      context_.layout.reportsFilesList->setColumnHidden(column, !counts);
  }
  // Rows of another report or folder would be read as this one's: the list is empty
  // until the new rows come. The same report again (while scans add items) keeps its rows.
  // The status line says so only when the list waits empty: a refresh of the rows shown
  // (each second while scans run) leaves the scan's own words there.
  if (list.Folder() != folder || shownCode_ != report_) {
    if (changes)
      context_.changes.ShowChanges({}, folder);
    else
      list.ShowRows({}, folder);
    context_.SetStatus(0, QStringLiteral("Building the report…"));
    buildingNoted_ = true;
  }
  shownCode_ = report_;
  TReportRequest request;
  request.folder = folder;
  request.code = report_;
  request.options = {changes ? context_.changes.SizeOnDisk() : context_.details.SizeOnDisk(),
                     context_.settings.ReportDate};
  request.baseline = changes ? context_.baseline : nullptr;
  // The changes are a hundred rows: the list sorts them.
  if (!changes) {
    request.sortColumn = list.SortColumn();
    request.sortOrder = list.SortOrder();
    request.sortKey = list.RowKeyOf(request.sortColumn);
  }
  reportWorker_->Request(std::move(request));
  building_ = true;
}

void TDetailsView::ShowBuiltReport(const std::shared_ptr<TReportRows>& answer) {
  TReportRows& built = *answer;
  const TReportRequest& request = built.request;
  if (!building_ || request.code != report_) return;
  building_ = false;
  if (buildingNoted_) context_.SetStatus(0, QString());
  buildingNoted_ = false;
  if (report_ == kChangesReport) {
    context_.changes.ShowChanges(built.changes, request.folder);
  } else {
    TItemListModel& list = AsideList();
    if (built.sorted)
      list.ShowSortedRows(std::move(built.rows), request.folder, request.sortColumn, request.sortOrder, built.figures);
    else
      list.ShowRows(std::move(built.rows), request.folder);
    NoteUndated(built.undated);
  }
  UpdateSelectionSummary();
  FitSizeColumns();
  emit BuiltReportShown(request.code);
}

void TDetailsView::EndBuilding() {
  reportWorker_->Cancel();
  building_ = false;
  if (buildingNoted_) context_.SetStatus(0, QString());
  buildingNoted_ = false;
}

void TDetailsView::ForgetBaseline() {
  if (building_ && report_ == kChangesReport) EndBuilding();
  // A build asked for before may still be inside: the readers' stop waits for it.
  context_.control.Readers().StopAll();
}

void TDetailsView::StopBuilding() {
  reportWorker_->Stop();
  building_ = false;
}

std::array<TItemListModel*, 4> TDetailsView::Models() const {
  return {&context_.details, &context_.reports, &context_.longPaths, &context_.changes};
}

void TDetailsView::DropRowsOf(PFolderInfo folder) {
  for (TItemListModel* list : Models()) list->DropRowsOf(folder);
}

void TDetailsView::DropItems(const std::unordered_set<PFolderInfo>& items) {
  for (TItemListModel* list : Models()) list->DropItems(items);
}

void TDetailsView::DropRowsWhere(const std::function<bool(PFolderInfo)>& gone) {
  for (TItemListModel* list : Models()) list->DropRowsWhere(gone);
}

uint64_t TDetailsView::Fills() const {
  uint64_t fills = 0;
  for (TItemListModel* list : Models()) fills += list->Fills();
  return fills;
}

void TDetailsView::ShowCopies(const std::vector<PFolderInfo>& rows, const std::unordered_map<PFolderInfo, TCopyMark>& marks,
                              PFolderInfo folder) {
  TReportListModel& list = context_.reports;
  const bool added = list.ColumnOf(TItemColumn::Group) < 0 && !marks.empty();
  list.ShowCopyColumns(marks);
  list.ShowRows(rows, folder);
  QHeaderView* header = context_.layout.reportsFilesList->header();
  if (added) {
    // The group first, its figures after the size: a group reads as one block of rows.
    header->moveSection(header->visualIndex(list.ColumnOf(TItemColumn::Group)), 0);
    PlaceAfter(TItemColumn::Size, {TItemColumn::Copies, TItemColumn::Wasted});
    for (int column : list.FolderCountColumns()) context_.layout.reportsFilesList->setColumnHidden(column, true);
  }
  if (!marks.empty()) header->setSortIndicator(list.SortColumn(), list.SortOrder());
  FitSizeColumns();
}

void TDetailsView::PlaceAfter(TItemColumn anchor, std::initializer_list<TItemColumn> kinds) {
  const TReportListModel& list = context_.reports;
  QHeaderView* header = context_.layout.reportsFilesList->header();
  int at = header->visualIndex(list.ColumnOf(anchor));
  for (TItemColumn kind : kinds) header->moveSection(header->visualIndex(list.ColumnOf(kind)), ++at);
}

void TDetailsView::ClearAll() {
  duplicates_->Stop();
  EndBuilding();
  context_.reports.ShowCopyColumns({});
  for (TItemListModel* list : Models()) list->Clear();
}

void TDetailsView::BasisChanged() {
  if (ReportUsesSizeOnDisk(report_)) Show(navigation_.FocusedFolder());
}

void TDetailsView::UpdateReclaimable(bool needed) {
  if (context_.control.RunningCount() > 0 || reclaimable_.Current()) return;
  const bool shown = needed || !context_.layout.folderTree->isColumnHidden(TFolderTreeModel::ColumnReclaimable) ||
                     !context_.layout.filesList->isColumnHidden(TDetailsListModel::ColReclaimable);
  if (!shown) return;
  // The hourglass without taking events: nothing may free the items it matches meanwhile.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  reclaimable_.Update();
  QApplication::restoreOverrideCursor();
  context_.layout.folderTree->viewport()->update();
  context_.layout.filesList->viewport()->update();
}

void TDetailsView::RefreshFigures() {
  UpdateReclaimable();
  if (report_ == kFolderContents) {
    context_.details.Refresh();
  } else if (report_ == kDuplicatesReport) {
    // Reading every candidate again for each change would never end: the user asks.
  } else if (report_ == kReclaimableReport && context_.control.RunningCount() > 0) {
    // Matching every hard link's names again each second would hold the window while a
    // walk adds them: the figures come when the scans end.
  } else if (!lastBuild_.isValid() || lastBuild_.elapsed() >= 1000 || context_.control.RunningCount() == 0) {
    BuildReport(CurrentModel().Folder());
  }
  UpdateSelectionSummary();
  CurrentList()->viewport()->update();
}

void TDetailsView::FitSizeColumns() {
  QTreeView* tree = context_.layout.folderTree;
  TFolderTreeModel& model = context_.model;
  // The largest size gives the longest text. Widths are never made smaller than they are.
  const QFontMetrics metrics(tree->font());
  const int margin = 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
  const auto fits = [&](int64_t largest, bool grouping) {
    return metrics.horizontalAdvance(QStringLiteral("\u2265 ") + FormatSize(largest, model.UnitMode(), grouping)) +
           margin;
  };
  int64_t top = 0;
  for (PFolderInfo item : context_.tree.TopLevel()) top = std::max(top, item->GetSize(model.SizeOnDisk()));
  QHeaderView* treeHeader = tree->header();
  const int treeWidth = fits(top, model.ThousandsSeparator());
  for (int column : {TFolderTreeModel::ColumnSize, TFolderTreeModel::ColumnReclaimable})
    if (!treeHeader->isSectionHidden(column) && treeHeader->sectionSize(column) < treeWidth)
      treeHeader->resizeSection(column, treeWidth);
  FitTreeNames();
  QTreeView* list = CurrentList();
  TItemListModel& shown = CurrentModel();
  QHeaderView* header = list->header();
  const bool grouping = model.ThousandsSeparator();
  for (TItemColumn kind : {TItemColumn::Size, TItemColumn::Allocated}) {
    const int column = shown.ColumnOf(kind);
    const int width = fits(shown.LargestSize(kind == TItemColumn::Allocated), grouping);
    if (column >= 0 && header->sectionSize(column) < width) header->resizeSection(column, width);
  }
}

void TDetailsView::FitTreeNames() {
  QTreeView* tree = context_.layout.folderTree;
  int room = tree->viewport()->width();
  for (int column = TFolderTreeModel::ColumnSize; column < context_.model.columnCount(); ++column)
    room -= tree->header()->sectionSize(column);  // none for a hidden one
  // The names take the room the sizes leave, elided in the middle where longer (the whole
  // name in the tooltip): a deep or long name never pushes the sizes out of sight. The
  // pane scrolls sideways only once the user widens the column.
  constexpr int kNarrowest = 80;
  const int names = std::max(room, kNarrowest);
  if (tree->header()->sectionSize(TFolderTreeModel::ColumnFolder) != names)
    tree->header()->resizeSection(TFolderTreeModel::ColumnFolder, names);
}

void TDetailsView::UpdateSelectionSummary() {
  TItemListModel& details = CurrentModel();
  const bool onDisk = details.SizeOnDisk();
  TItemTotals totals;
  const QModelIndexList selected = CurrentList()->selectionModel()->selectedRows();
  if (!selected.isEmpty()) {
    for (const QModelIndex& index : selected) {
      PFolderInfo item = details.ItemAt(index.row());
      if (!item) continue;  // a gone item of the changes list
      totals.size += item->GetSize(onDisk);
      (item->IsDirectory() ? totals.folders : totals.files) += 1;
    }
  } else if (&details == &context_.changes) {
    // Gone rows count for nothing, and a row below another listed one is in its figures.
    std::vector<PFolderInfo> present = context_.changes.PresentItems();
    const std::unordered_set<PFolderInfo> listed(present.begin(), present.end());
    std::erase_if(present, [&listed](PFolderInfo item) {
      for (PFolderInfo up = item->Parent(); up; up = up->Parent())
        if (listed.count(up)) return true;
      return false;
    });
    totals = SumItems(present, onDisk);
  } else if (const auto figures = details.RowFigures()) {
    totals = figures->totals[onDisk];  // taken where the rows were built
  } else {
    totals = SumItems(details.Rows(), onDisk);
  }
  context_.SetStatus(1, QStringLiteral("%1 Files, %2 Folders").arg(totals.files).arg(totals.folders));
  context_.SetStatus(2, FormatSize(totals.size, context_.model.UnitMode(), context_.model.ThousandsSeparator()));
  emit SelectionSummarised();
}

std::vector<PFolderInfo> TDetailsView::SelectedItems() const {
  std::vector<PFolderInfo> items;
  for (const QModelIndex& index : CurrentList()->selectionModel()->selectedRows())
    if (PFolderInfo item = CurrentModel().ItemAt(index.row())) items.push_back(item);
  const std::unordered_set<PFolderInfo> chosen(items.begin(), items.end());
  std::erase_if(items, [&chosen](PFolderInfo item) {
    for (PFolderInfo up = item->Parent(); up; up = up->Parent())
      if (chosen.count(up)) return true;
    return false;
  });
  return items;
}

std::optional<int64_t> TDetailsView::ReclaimableOf(PFolderInfo item) const { return reclaimable_.ReclaimableOf(item); }

const TSharedBytes& TDetailsView::ReclaimableBytes() {
  reclaimable_.Update();
  return reclaimable_.Bytes();
}

void TDetailsView::SelectionChanged(QTreeView* list) {
  if (list != CurrentList()) return;
  UpdateSelectionSummary();
  // Selecting in a report list leaves the caption as it is.
  if (list != context_.layout.filesList) return;
  const QModelIndexList selected = list->selectionModel()->selectedRows();
  PFolderInfo item =
      selected.isEmpty() ? navigation_.FocusedFolder() : context_.details.ItemAt(selected.last().row());
  SetWindowCaption(context_.window, item);
}

QStringList TDetailsView::SelectedPaths() const {
  QStringList paths;
  for (const QModelIndex& index : CurrentList()->selectionModel()->selectedRows())
    if (PFolderInfo item = CurrentModel().ItemAt(index.row())) paths << NameToText(item->GetFullPath());
  return paths;
}

QString TDetailsView::FirstSelectedFolder() const {
  for (const QModelIndex& index : CurrentList()->selectionModel()->selectedRows())
    if (PFolderInfo item = CurrentModel().ItemAt(index.row()); item && item->IsDirectory())
      return NameToText(item->GetFullPath());
  PFolderInfo folder = navigation_.FocusedFolder();
  return folder ? NameToText(folder->GetFullPath()) : QString();
}

void TDetailsView::OpenRow(int row) {
  PFolderInfo item = CurrentModel().ItemAt(row);
  if (!item) return;
  if (item->IsFolderItem()) {
    // The focus change shows the folder: its contents, or the same report rebuilt for it.
    if (PFolderInfo parent = item->Parent()) context_.layout.folderTree->expand(context_.model.IndexOf(parent));
    navigation_.FocusFolder(item);
    context_.layout.folderTree->viewport()->update();
    CurrentList()->setFocus();
  } else {
    context_.environment.openUrl(QString::fromLatin1(FileUri(item->GetFullPath())));
  }
}

bool TDetailsView::HandleKey(QTreeView* list, const QKeyEvent& key) {
  if (list != CurrentList()) return false;
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (!selected.isEmpty()) OpenRow(selected.first().row());
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    list->clearSelection();
    return true;
  }
  return false;
}
