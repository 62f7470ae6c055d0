/*
 * Fills the shared item list with the contents of one folder. ShowFolderContents() replaces the
 * rows, while Refresh() compares them with the folder and adds what is new before sorting and
 * repainting.
 */
#include "views/DetailsListModel.h"

#include <unordered_set>

namespace {

using K = TItemColumn;

// New columns go at the end, so that a layout saved before them still fits.
std::vector<TItemColumnInfo> DetailsColumns() {
  std::vector<TItemColumnInfo> columns = StandardColumns({K::Name, K::Size, K::Allocated, K::Percent, K::Files, K::Folders,
                                                          K::Subfolders, K::Created, K::Modified, K::Accessed,
                                                          K::Attributes, K::Owner, K::Reclaimable});
  // Reclaimable starts hidden, and back() finds it only while it is the last column listed above.
  columns.back().hidden = true;
  return columns;
}

}  // namespace

TDetailsListModel::TDetailsListModel(QObject* parent)
    : TItemListModel(DetailsColumns(), ColSize, Qt::DescendingOrder, parent) {}

void TDetailsListModel::ShowFolderContents(PFolderInfo folder) {
  std::vector<PFolderInfo> rows;
  if (folder) {
    for (PFolderInfo sub : folder->Subfolders()) rows.push_back(sub);
    for (PFolderInfo file : folder->Files()) rows.push_back(file);
  }
  ShowRows(std::move(rows), folder);
}

void TDetailsListModel::Refresh() {
  if (!folder_) return;
  // Looking up in a set keeps an item already listed from being added twice, without a scan of the
  // rows for each one.
  std::unordered_set<PFolderInfo> listed(rows_.begin(), rows_.end());
  std::vector<PFolderInfo> fresh;
  for (PFolderInfo sub : folder_->Subfolders())
    if (!listed.count(sub)) fresh.push_back(sub);
  for (PFolderInfo file : folder_->Files())
    if (!listed.count(file)) fresh.push_back(file);
  AppendRows(fresh);
  // An empty list has no last row to build an index from.
  if (shown_ == 0) return;
  sort(SortColumn(), SortOrder());
  emit dataChanged(index(0, 0), index(shown_ - 1, ColumnTotal - 1));
}
