#include "views/DetailsListModel.h"

#include <unordered_set>

namespace {

using K = TItemColumn;

std::vector<TItemColumnInfo> DetailsColumns() {
  return {
      {K::Name, "Name", "Name", false, 180},
      {K::Size, "Size", "Size", true, 60},
      {K::Allocated, "Allocated", "Allocated size on disk", true, 0},
      {K::Percent, "Percent", "Percentage of parent folder's size", true, 65},
      {K::Files, "Files", "Count of the files in the folder", true, 0},
      {K::Folders, "Folders", "Count of folders", true, 0},
      {K::Subfolders, "Subfolders", "Count of folders including their subfolders", true, 65},
      {K::Created, "Created", "Creation date", false, 70},
      {K::Modified, "Modified", "Date of the last modification", false, 70},
      {K::Accessed, "Accessed", "Date of the last access", false, 70},
      {K::Attributes, "Attributes", "Attributes", false, 70},
      {K::Owner, "Owner", "Owner", false, 70},
  };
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
  std::unordered_set<PFolderInfo> listed(rows_.begin(), rows_.end());
  std::vector<PFolderInfo> fresh;
  for (PFolderInfo sub : folder_->Subfolders())
    if (!listed.count(sub)) fresh.push_back(sub);
  for (PFolderInfo file : folder_->Files())
    if (!listed.count(file)) fresh.push_back(file);
  AppendRows(fresh);
  if (rows_.empty()) return;
  sort(SortColumn(), SortOrder());
  emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnTotal - 1));
}
