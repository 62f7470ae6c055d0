/*
 * Lists changed items, gone ones included, on top of the common item list. ShowChanges stores each
 * row's change in `changes_` under its item pointer and hands the base only the pointers; the
 * other methods look the change up again by that pointer.
 */
#include "views/reports/ChangesListModel.h"

#include <QBrush>

namespace {

using K = TItemColumn;

std::vector<TItemColumnInfo> Columns() {
  std::vector<TItemColumnInfo> columns =
      StandardColumns({K::Name, K::Path, K::SizeNow, K::SizeThen, K::Change, K::ChangePercent, K::Status});
  columns[1].width = 240;  // where a change is matters as much as its name
  return columns;
}

}  // namespace

// 4 is the place of K::Change in Columns(), so reordering the columns means changing it too.
TChangesListModel::TChangesListModel(QObject* parent) : TItemListModel(Columns(), 4, Qt::DescendingOrder, parent) {}

QVariant TChangesListModel::data(const QModelIndex& index, int role) const {
  // What is gone shows grey, its change still in colour.
  if (role == Qt::ForegroundRole && !ItemAt(index.row()) && RowItem(index.row()) &&
      Kind(index.column()) != K::Change && Kind(index.column()) != K::ChangePercent)
    return QBrush(Qt::gray);
  return TItemListModel::data(index, role);
}

void TChangesListModel::ShowChanges(const std::vector<TChangeRow>& rows, PFolderInfo folder) {
  changes_.clear();
  std::vector<PFolderInfo> items;
  items.reserve(rows.size());
  for (const TChangeRow& row : rows) {
    changes_.emplace(row.item, row);
    items.push_back(row.item);
  }
  // `changes_` is filled before the base gets the rows, so lookups by item find the new changes.
  ShowRows(std::move(items), folder);
}

// Null for a gone item as well as for an empty row; RowItem tells the two apart. An item without
// an entry counts as present.
PFolderInfo TChangesListModel::ItemAt(int row) const {
  PFolderInfo item = RowItem(row);
  if (!item) return nullptr;
  auto it = changes_.find(item);
  return it != changes_.end() && it->second.status == TChangeStatus::Gone ? nullptr : item;
}

std::vector<PFolderInfo> TChangesListModel::PresentItems() const {
  std::vector<PFolderInfo> present;
  for (int row = 0; row < RowCount(); ++row)
    if (PFolderInfo item = ItemAt(row)) present.push_back(item);
  return present;
}

// Looks up by item and not through ItemAt, so gone items keep their figures. An unknown item gives
// a default change.
TItemChange TChangesListModel::ChangeFor(PFolderInfo item) const {
  auto it = changes_.find(item);
  if (it == changes_.end()) return {};
  TItemChange change;
  change.status = it->second.status;
  change.now = it->second.now;
  change.before = it->second.before;
  return change;
}
