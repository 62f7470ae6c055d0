/*
 * Sets up the two report lists, which differ only in the column set and the kind chosen at
 * construction.
 */
#include "views/reports/ReportListModel.h"

namespace {

using K = TItemColumn;

// The details list's columns, with the folder path in place of the percentage.
std::vector<TItemColumnInfo> ItemColumns() {
  return StandardColumns({K::Name, K::Size, K::Allocated, K::Path, K::Files, K::Folders, K::Subfolders, K::Created,
                          K::Modified, K::Accessed, K::Attributes, K::Owner});
}

std::vector<TItemColumnInfo> LongPathColumns() {
  return StandardColumns({K::Name, K::PathLength, K::NameLength, K::Size, K::Allocated, K::Path, K::Files, K::Folders,
                          K::Subfolders, K::Created, K::Modified, K::Accessed, K::Attributes, K::Owner});
}

}  // namespace

// Column 1 is Size in one set and PathLength in the other, so reordering either set changes what
// this index means.
TReportListModel::TReportListModel(Kind kind, QObject* parent)
    : TItemListModel(kind == Kind::Items ? ItemColumns() : LongPathColumns(), 1, Qt::DescendingOrder, parent),
      kind_(kind) {}

// Looked up per list, since positions differ: Files is at 4 for items, 6 for long paths.
std::vector<int> TReportListModel::FolderCountColumns() const {
  return {ColumnOf(K::Files), ColumnOf(K::Folders), ColumnOf(K::Subfolders)};
}
