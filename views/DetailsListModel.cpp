#include "views/DetailsListModel.h"

#include <QBrush>
#include <QPainter>
#include <QFont>
#include <algorithm>
#include <unordered_set>

#include "core/Names.h"
#include "views/IconsCache.h"
#include "views/Formatting.h"

namespace {

struct ColumnEntry {
  const char* caption;
  const char* hint;
  bool right;
};

const ColumnEntry kColumns[TDetailsListModel::ColumnTotal] = {
    {"Name", "Name", false},
    {"Size", "Size", true},
    {"Allocated", "Allocated size on disk", true},
    {"Percent", "Percentage of parent folder's size", true},
    {"Files", "Count of the files in the folder", true},
    {"Folders", "Count of folders", true},
    {"Subfolders", "Count of folders including their subfolders", true},
    {"Created", "Creation date", false},
    {"Modified", "Date of the last modification", false},
    {"Accessed", "Date of the last access", false},
    {"Attributes", "Attributes", false},
    {"Owner", "Owner", false},
};

}  // namespace

TDetailsListModel::TDetailsListModel(QObject* parent) : QAbstractTableModel(parent) {
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

void TDetailsListModel::ShowFolderContents(PFolderInfo folder) {
  beginResetModel();
  rows_.clear();
  folder_ = folder;
  if (folder) {
    for (PFolderInfo sub : folder->Subfolders()) rows_.push_back(sub);
    for (PFolderInfo file : folder->Files()) rows_.push_back(file);
    SortRows();
  }
  endResetModel();
}

void TDetailsListModel::Refresh() {
  if (!folder_) return;
  std::unordered_set<PFolderInfo> listed(rows_.begin(), rows_.end());
  std::vector<PFolderInfo> fresh;
  for (PFolderInfo sub : folder_->Subfolders())
    if (!listed.count(sub)) fresh.push_back(sub);
  for (PFolderInfo file : folder_->Files())
    if (!listed.count(file)) fresh.push_back(file);
  if (!fresh.empty()) {
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    rows_.insert(rows_.end(), fresh.begin(), fresh.end());
    endInsertRows();
  }
  if (rows_.empty()) return;
  sort(sortColumn_, sortOrder_);
  emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnTotal - 1));
}

int64_t TDetailsListModel::LargestSize(bool onDisk) const {
  int64_t largest = 0;
  for (PFolderInfo item : rows_) largest = std::max(largest, item->GetSize(onDisk));
  return largest;
}

void TDetailsListModel::DropRowsOf(PFolderInfo folder) {
  auto below = [folder](PFolderInfo item) {
    for (PFolderInfo up = item; up; up = up->Parent())
      if (up == folder) return true;
    return false;
  };
  if (folder_ && below(folder_)) {
    ShowFolderContents(nullptr);
    return;
  }
  for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
    if (!below(rows_[static_cast<size_t>(row)])) continue;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
  }
}

PFolderInfo TDetailsListModel::ItemAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : nullptr;
}

int TDetailsListModel::RowOf(PFolderInfo item) const {
  auto it = std::find(rows_.begin(), rows_.end(), item);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

QString TDetailsListModel::CellText(PFolderInfo item, int column) const {
  if (!item) return {};
  const bool folder = item->IsDirectory();
  switch (column) {
    case ColName: return NameForDisplay(item->NameBytes());
    case ColSize: return FormatSize(item->Size(), unitMode_, grouping_);
    case ColAllocated: return FormatSize(item->AllocatedSize(), unitMode_, grouping_);
    case ColPercent: return PercentText(PercentOfParent(*item, sizeOnDisk_));
    case ColFiles: return folder ? FormatCount(item->FileCount()) : QString();
    case ColFolders: return folder ? FormatCount(item->SubfolderCount()) : QString();
    case ColSubfolders: return folder ? FormatCount(item->FolderCount()) : QString();
    // A time of 0 is one the file system does not keep (no creation time): no date at all.
    case ColCreated: return item->Created() ? FileTimeText(item->Created()) : QString();
    case ColModified: return item->Modified() ? FileTimeText(item->Modified()) : QString();
    case ColAccessed: return item->Accessed() ? FileTimeText(item->Accessed()) : QString();
    case ColAttributes: return AttributesToText(item->Attributes());
    case ColOwner: return owner_ ? owner_(item) : QStringLiteral("unknown");
    default: return {};
  }
}

QString TDetailsListModel::CellText(int row, int column) const { return CellText(ItemAt(row), column); }

bool TDetailsListModel::Compare(PFolderInfo a, PFolderInfo b, int column) const {
  // Numbers never compare equal: the first is "smaller" only when strictly smaller.
  const bool aFolder = a->IsDirectory(), bFolder = b->IsDirectory();
  switch (column) {
    case ColName:
      if (aFolder != bFolder) return aFolder;
      return collator_.compare(NameForDisplay(a->NameBytes()), NameForDisplay(b->NameBytes())) < 0;
    case ColSize:
    case ColPercent: return a->Size() < b->Size();
    case ColAllocated: return a->AllocatedSize() < b->AllocatedSize();
    case ColFiles:
      if (aFolder != bFolder) return bFolder;
      return a->FileCount() < b->FileCount();
    case ColFolders:
      if (aFolder != bFolder) return bFolder;
      return a->SubfolderCount() < b->SubfolderCount();
    case ColSubfolders:
      if (aFolder != bFolder) return bFolder;
      return a->FolderCount() < b->FolderCount();
    case ColCreated: return a->Created() < b->Created();
    case ColModified: return a->Modified() < b->Modified();
    case ColAccessed: return a->Accessed() < b->Accessed();
    case ColAttributes: return a->Attributes() < b->Attributes();
    case ColOwner: return owner_ && collator_.compare(owner_(a), owner_(b)) < 0;
    default: return false;
  }
}

int TDetailsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDetailsListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnTotal; }

QVariant TDetailsListModel::data(const QModelIndex& index, int role) const {
  PFolderInfo item = ItemAt(index.row());
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      // Names are shown escaped; exports and operations take CellText's real name.
      if (index.column() == ColName) return NameForView(item->NameBytes());
      const bool lowerBound = (index.column() == ColSize || index.column() == ColAllocated) && incomplete_ &&
                              item->IsFolderItem() && incomplete_(item);
      if (!lowerBound) return CellText(item, index.column());
      if (role == Qt::ToolTipRole)
        return CellText(item, index.column()) + QStringLiteral(" or more: the scan was stopped before this folder was read");
      return QStringLiteral("\u2265 ") + CellText(item, index.column());
    }
    case Qt::FontRole:
      if ((index.column() == ColSize || index.column() == ColAllocated) && incomplete_ && item->IsFolderItem() &&
          incomplete_(item)) {
        QFont italic;
        italic.setItalic(true);
        return italic;
      }
      return {};
    case Qt::TextAlignmentRole:
      return int((kColumns[index.column()].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (index.column() == ColName && (item->Attributes() & (0x800 | 0x200 | 0x1000))) return QBrush(Qt::blue);
      return {};
    case Qt::DecorationRole: {
      if (index.column() != ColName || !iconCache_ || !iconSource_) return {};
      if (item->ImageIndex() < 0)
        item->SetImageIndex(iconCache_->GetIconIndex(NameToText(item->GetFullPath()), item->Attributes()));
      return iconSource_->Icon(item->ImageIndex());
    }
    default:
      return {};
  }
}

QString TDetailsListModel::Caption(int column) const {
  return column >= 0 && column < ColumnTotal ? QString::fromLatin1(kColumns[column].caption) : QString();
}

QVariant TDetailsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnTotal) return {};
  if (role == Qt::DisplayRole) return Caption(section);
  if (role == Qt::ToolTipRole) return QString::fromLatin1(kColumns[section].hint);
  if (role == Qt::TextAlignmentRole)
    return int((kColumns[section].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

void TDetailsListModel::SortRows() {
  if (sortColumn_ == ColOwner && owner_) {
    // Each owner is looked up once per sort, not at every comparison: a lookup reads the
    // file's facts and the account database.
    std::vector<std::pair<QString, PFolderInfo>> keyed;
    keyed.reserve(rows_.size());
    for (PFolderInfo item : rows_) keyed.emplace_back(owner_(item), item);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
      return sortOrder_ == Qt::AscendingOrder ? collator_.compare(a.first, b.first) < 0
                                              : collator_.compare(b.first, a.first) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
    return;
  }
  std::stable_sort(rows_.begin(), rows_.end(), [this](PFolderInfo a, PFolderInfo b) {
    return sortOrder_ == Qt::AscendingOrder ? Compare(a, b, sortColumn_) : Compare(b, a, sortColumn_);
  });
}

void TDetailsListModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::pair<PFolderInfo, int>> items;
  for (const QModelIndex& index : before) items.emplace_back(ItemAt(index.row()), index.column());
  SortRows();
  QModelIndexList after;
  for (const auto& [item, col] : items) after << index(RowOf(item), col);
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TPercentBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != TDetailsListModel::ColPercent) return;
  PFolderInfo item = model_->ItemAt(index.row());
  if (!item) return;
  DrawPercentBar(*painter, option.rect, PercentBarColour(), PercentOfParent(*item, model_->SizeOnDisk()),
                 option.palette);
}
