#include "views/reports/ChangesListModel.h"

namespace {

using K = TItemColumn;

}  // namespace

TChangesListModel::TChangesListModel(QObject* parent)
    : TItemListModel(StandardColumns({K::Name, K::Path, K::SizeNow, K::SizeThen, K::Change, K::ChangePercent, K::Status}),
                     4, Qt::DescendingOrder, parent) {}

void TChangesListModel::ShowChanges(const std::vector<TChangeRow>& rows, PFolderInfo folder) {
  changes_.clear();
  std::vector<PFolderInfo> items;
  items.reserve(rows.size());
  for (const TChangeRow& row : rows) {
    changes_.emplace(row.item, row);
    items.push_back(row.item);
  }
  ShowRows(std::move(items), folder);
}

PFolderInfo TChangesListModel::ItemAt(int row) const {
  PFolderInfo item = RowItem(row);
  if (!item) return nullptr;
  auto it = changes_.find(item);
  return it != changes_.end() && it->second.status == TChangeStatus::Gone ? nullptr : item;
}

TItemChange TChangesListModel::ChangeFor(PFolderInfo item) const {
  auto it = changes_.find(item);
  if (it == changes_.end()) return {};
  TItemChange change;
  change.status = it->second.status;
  change.now = it->second.now;
  change.before = it->second.before;
  return change;
}
