#include "views/reports/ReportListModel.h"

namespace {

using K = TItemColumn;

std::vector<TItemColumnInfo> ItemColumns() {
  return {
      {K::Name, "Name", "Name", false, 180},
      {K::Size, "Size", "Size", true, 60},
      {K::Allocated, "Allocated", "Allocated size on disk", true, 0},
      {K::Path, "Path", "Path to the item", false, 65},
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

std::vector<TItemColumnInfo> LongPathColumns() {
  return {
      {K::Name, "Name", "Name", false, 180},
      {K::PathLength, "Path Length", "Length of path plus file name", false, 0},
      {K::NameLength, "Name Length", "Length of file name", false, 0},
      {K::Size, "Size", "Size", true, 60},
      {K::Allocated, "Allocated", "Allocated size on disk", true, 0},
      {K::Path, "Path", "Path to the item", false, 65},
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

TReportListModel::TReportListModel(Kind kind, QObject* parent)
    : TItemListModel(kind == Kind::Items ? ItemColumns() : LongPathColumns(), 1, Qt::DescendingOrder, parent),
      kind_(kind) {}

std::vector<int> TReportListModel::FolderCountColumns() const {
  return {ColumnOf(K::Files), ColumnOf(K::Folders), ColumnOf(K::Subfolders)};
}
