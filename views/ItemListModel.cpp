/*
 * Holds a list of files and folders and presents it as a table whose columns can come and go.
 * rows_ is the full list, while shown_ is how many of its rows the views have been told of; the
 * rest follow in slices through fetchMore or Reveal. Methods that replace, append or drop rows
 * also clear or replace figures_, the sums kept for the current rows. CellText gives a cell's
 * plain text, data() adds what the screen needs, and Compare and SortRows set the order. Columns
 * are looked up by kind, as positions shift when report columns come and go.
 */
#include "views/ItemListModel.h"

#include <QApplication>

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <algorithm>

#include "core/Names.h"
#include "text/SizeText.h"
#include "text/DateText.h"
#include "text/AttributeText.h"
#include "views/PercentBar.h"
#include "views/ChangeColour.h"
#include "views/IconsCache.h"
#include "views/HeaderState.h"

namespace {

// The folder part of a full path, up to and including its last separator: escaped for the
// view, the real text for exports.
QString FolderPart(const TFolderInfo& item, bool forView = false) {
  const auto text = forView ? NameForView : NameForDisplay;
  const QString path = text(item.GetFullPath());
  // Both lengths come from the same conversion, so the difference is the folder's part:
  // /home/a/b.txt has 13 characters, b.txt has 5, and the first 8, /home/a/, are returned. An item
  // whose full path is no longer than its name gives an empty text.
  const qsizetype cut = path.size() - text(item.NameBytes()).size();
  return cut > 0 ? path.left(cut) : QString();
}

bool IsSizeKind(TItemColumn kind) { return kind == TItemColumn::Size || kind == TItemColumn::Allocated; }

// The columns whose figures come from ChangeFor; SortRows takes their keys once per row.
bool IsChangeKind(TItemColumn kind) {
  return kind == TItemColumn::SizeNow || kind == TItemColumn::SizeThen || kind == TItemColumn::Change ||
         kind == TItemColumn::ChangePercent || kind == TItemColumn::Status;
}

double ChangePercentOf(const TItemChange& change) {
  // A change of 50 on a size of 200 gives 25.0. The factor 100.0 comes first so that the
  // arithmetic is done in doubles, and an item with no size then gives 0.0 instead of a division
  // by zero.
  return change.before ? 100.0 * double(change.Change()) / double(change.before) : 0.0;
}

// The sort key of a change column; items that do not compare sort below everything.
double ChangeKey(const TItemChange& change, TItemColumn kind) {
  if (change.status == TChangeStatus::None) return -1e300;
  switch (kind) {
    case TItemColumn::SizeNow: return double(change.now);
    case TItemColumn::SizeThen: return double(change.before);
    // With no size then there is no percentage: the key 1e299 puts such items above all real
    // percentages, so they come first in descending order.
    case TItemColumn::ChangePercent: return change.before ? ChangePercentOf(change) : 1e299;
    case TItemColumn::Status: return double(static_cast<int>(change.status));
    default: return double(change.Change());
  }
}

}  // namespace

TItemColumnInfo StandardColumn(TItemColumn kind) {
  using K = TItemColumn;
  static const TItemColumnInfo kColumns[] = {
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
      {K::Path, "Path", "Path to the item", false, 65},
      {K::PathLength, "Path Length", "Length of path plus file name", false, 0},
      {K::NameLength, "Name Length", "Length of file name", false, 0},
      {K::SizeNow, "Size Now", "Size in the current result", true, 70},
      {K::SizeThen, "Size Then", "Size in the baseline", true, 70},
      {K::Change, "Change", "Change of size since the baseline", true, 80},
      {K::ChangePercent, "Change %", "Change as a percentage of the size then", true, 65},
      {K::Status, "Status", "New, gone, grown or shrunk since the baseline", false, 60},
      {K::Group, "Group", "Files with the same content have the same group", true, 50},
      {K::Copies, "Copies", "Copies in the group; one that shares its blocks with another (a reflink) says so", true, 110},
      {K::Wasted, "Wasted", "What the group's extra copies take", true, 70},
      {K::Reclaimable, "Reclaimable", "What deleting it frees: its allocation less what names elsewhere keep", true, 80},
      {K::Shared, "Shared", "The part of its allocation that names elsewhere (hard links) keep", true, 70},
  };
  // Indexed by the kind's numeric value, without a search or a range check: the table's rows must
  // stand in the order of the enumerators, and a new kind needs its row at the same place.
  return kColumns[static_cast<size_t>(kind)];
}

std::vector<TItemColumnInfo> StandardColumns(std::initializer_list<TItemColumn> kinds) {
  std::vector<TItemColumnInfo> columns;
  for (TItemColumn kind : kinds) columns.push_back(StandardColumn(kind));
  return columns;
}

TItemListModel::TItemListModel(std::vector<TItemColumnInfo> columns, int sortColumn, Qt::SortOrder sortOrder,
                               QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), sortColumn_(sortColumn), sortOrder_(sortOrder) {
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  // icons_ is keyed by item, so its entries would outlive their rows. endResetModel emits
  // modelReset, so each refill or drop below starts again with no icons; AppendRows keeps them, as
  // its old rows stay.
  connect(this, &QAbstractItemModel::modelReset, this, [this] { icons_.clear(); });
  connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { icons_.clear(); });
}

// Sorts inside the reset, so the views read the rows once, already in order. The kept figures
// belong to the old rows and go first.
void TItemListModel::ShowRows(std::vector<PFolderInfo> rows, PFolderInfo folder) {
  figures_.reset();
  beginResetModel();
  ++fills_;
  rows_ = std::move(rows);
  ShowFirstSlice();
  folder_ = folder;
  SortRows();
  endResetModel();
}

void TItemListModel::ShowSortedRows(std::vector<PFolderInfo> rows, PFolderInfo folder, int column,
                                    Qt::SortOrder order, std::optional<TRowFigures> figures) {
  // The rows were sorted for the given column and order. If the model's own sort differs by now,
  // they are sorted again here; otherwise that work is saved.
  if (column != sortColumn_ || order != sortOrder_) {
    ShowRows(std::move(rows), folder);
  } else {
    beginResetModel();
    ++fills_;
    rows_ = std::move(rows);
    ShowFirstSlice();
    folder_ = folder;
    endResetModel();
  }
  // Set last, because ShowRows clears figures_. Without figures, LargestSize goes through the
  // rows.
  figures_ = figures;
}

// Works from the rows it is given, not from rows_, so the figures can be made before the model
// gets them. In each array, index 0 is for sizes and index 1 for sizes on disk, matching the bool
// that LargestSize indexes with.
TItemListModel::TRowFigures TItemListModel::FiguresOf(const std::vector<PFolderInfo>& rows) {
  TRowFigures figures;
  for (int onDisk = 0; onDisk < 2; ++onDisk) figures.totals[onDisk] = SumItems(rows, onDisk != 0);
  for (PFolderInfo item : rows)
    for (int onDisk = 0; onDisk < 2; ++onDisk)
      figures.largest[onDisk] = std::max(figures.largest[onDisk], item->GetSize(onDisk != 0));
  for (int onDisk = 0; onDisk < 2; ++onDisk) figures.chart[onDisk] = ChartRowsOf(rows, onDisk != 0);
  return figures;
}

// Gives a function that turns an item into a pair of integers which sorts as Compare would, or an
// empty function where no such key is offered, as for names and owners; callers must test for
// that. For Files, a file's key starts with 0 and a folder with 12 files has the key 1 and 12, so
// files come first.
std::function<TItemListModel::TRowKey(PFolderInfo)> TItemListModel::RowKeyOf(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  // Each as Compare orders the column: files before folders where Compare puts them so.
  switch (Kind(column)) {
    case TItemColumn::Size:
    case TItemColumn::Percent: return [](PFolderInfo a) { return TRowKey{0, a->Size()}; };
    case TItemColumn::Allocated: return [](PFolderInfo a) { return TRowKey{0, a->AllocatedSize()}; };
    case TItemColumn::Files: return [](PFolderInfo a) { return TRowKey{a->IsDirectory(), a->FileCount()}; };
    case TItemColumn::Folders: return [](PFolderInfo a) { return TRowKey{a->IsDirectory(), a->SubfolderCount()}; };
    case TItemColumn::Subfolders: return [](PFolderInfo a) { return TRowKey{a->IsDirectory(), a->FolderCount()}; };
    case TItemColumn::Created: return [](PFolderInfo a) { return TRowKey{0, a->Created()}; };
    case TItemColumn::Modified: return [](PFolderInfo a) { return TRowKey{0, a->Modified()}; };
    case TItemColumn::Accessed: return [](PFolderInfo a) { return TRowKey{0, a->Accessed()}; };
    case TItemColumn::Attributes: return [](PFolderInfo a) { return TRowKey{0, a->Attributes()}; };
    case TItemColumn::NameLength:
      return [](PFolderInfo a) { return TRowKey{0, static_cast<int64_t>(Utf16Length(a->NameBytes()))}; };
    default: return {};
  }
}

// New rows go to the end whatever the sort column is; they fall into order at the next sort.
void TItemListModel::AppendRows(const std::vector<PFolderInfo>& fresh) {
  if (fresh.empty()) return;
  figures_.reset();
  ++fills_;
  const int first = static_cast<int>(rows_.size());
  // Rows not given to the views yet come after the new ones: those wait with them.
  if (shown_ < first) {
    rows_.insert(rows_.end(), fresh.begin(), fresh.end());
    return;
  }
  // The last row is inclusive: 20 new rows after 100 are announced as 100 to 119.
  beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
  rows_.insert(rows_.end(), fresh.begin(), fresh.end());
  shown_ = static_cast<int>(rows_.size());
  endInsertRows();
}

// Takes one pass over the rows unless figures_ holds the answer. An empty list gives 0.
int64_t TItemListModel::LargestSize(bool onDisk) const {
  if (figures_) return figures_->largest[onDisk];
  int64_t largest = 0;
  for (PFolderInfo item : rows_) largest = std::max(largest, item->GetSize(onDisk));
  return largest;
}

void TItemListModel::DropRowsOf(PFolderInfo folder) {
  // Starts at the item itself, so the folder counts as below itself, and climbs until Parent()
  // ends the chain.
  auto below = [folder](PFolderInfo item) {
    for (PFolderInfo up = item; up; up = up->Parent())
      if (up == folder) return true;
    return false;
  };
  if (folder_ && below(folder_)) {
    ShowRows({}, nullptr);
    return;
  }
  // One pass and one reset: a report may hold a million rows below the folder.
  const auto kept = std::count_if(rows_.begin(), rows_.end(), [&](PFolderInfo item) { return !below(item); });
  // Nothing to drop: returning before the reset lets the views keep their selection and scroll
  // position.
  if (kept == static_cast<std::ptrdiff_t>(rows_.size())) return;
  beginResetModel();
  figures_.reset();
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), below), rows_.end());
  // rowCount answers shown_, which must not exceed the rows left when the reset ends.
  KeepShownWithin();
  endResetModel();
}

// Does for many items what DropRowsOf does for one folder. A row's ancestors are looked up in the
// set, so the cost grows with the number and depth of the rows, not with the number of items to
// drop.
void TItemListModel::DropItems(const std::unordered_set<PFolderInfo>& items) {
  auto below = [&items](PFolderInfo item) {
    for (PFolderInfo up = item; up; up = up->Parent())
      if (items.count(up)) return true;
    return false;
  };
  if (folder_ && below(folder_)) {
    ShowRows({}, nullptr);
    return;
  }
  if (std::none_of(rows_.begin(), rows_.end(), below)) return;
  beginResetModel();
  figures_.reset();
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), below), rows_.end());
  KeepShownWithin();
  endResetModel();
}

void TItemListModel::DropRowsWhere(const std::function<bool(PFolderInfo)>& gone) {
  // The test runs once per row, and the kept rows hold their order. folder_ is left alone, as the
  // test is asked about rows and not about the listed folder.
  const auto kept = std::stable_partition(rows_.begin(), rows_.end(), [&](PFolderInfo item) { return !gone(item); });
  if (kept == rows_.end()) return;
  beginResetModel();
  figures_.reset();
  rows_.erase(kept, rows_.end());
  KeepShownWithin();
  endResetModel();
}

// An empty lookup takes the column away, a first one appends it, and a new one over an existing
// column repaints that column. change_ is set before the signals, since views may ask for cells
// while they handle them.
void TItemListModel::ShowChangeColumn(std::function<TItemChange(PFolderInfo)> lookup) {
  const int column = ColumnOf(TItemColumn::Change);
  change_ = std::move(lookup);
  if (change_ && column < 0) {
    const int at = ColumnCount();
    beginInsertColumns({}, at, at);
    columns_.push_back(StandardColumn(TItemColumn::Change));
    endInsertColumns();
  } else if (!change_ && column >= 0) {
    // ColumnOf gives -1 in a list without a Size column; SortRows then leaves the rows as they
    // are.
    if (sortColumn_ == column) sortColumn_ = ColumnOf(TItemColumn::Size);
    beginRemoveColumns({}, column, column);
    columns_.erase(columns_.begin() + column);
    endRemoveColumns();
  } else if (column >= 0 && shown_ > 0) {
    emit dataChanged(index(0, column), index(shown_ - 1, column));
  }
}

// Replaces the report columns by the given ones, at the right end. No row moves here; the sort
// column is kept pointing at the same kind, or goes to Size, largest first, when its own column is
// removed.
void TItemListModel::ShowReportColumns(const std::vector<TItemColumn>& kinds) {
  const auto added = [](TItemColumn kind) {
    return kind == TItemColumn::Group || kind == TItemColumn::Copies || kind == TItemColumn::Wasted ||
           kind == TItemColumn::Reclaimable || kind == TItemColumn::Shared;
  };
  std::vector<TItemColumn> shown;
  for (const TItemColumnInfo& column : columns_)
    if (added(column.kind)) shown.push_back(column.kind);
  if (shown == kinds) return;  // the same columns: only the figures change
  // From the right, so that a removal does not shift the columns still to be visited.
  for (int column = ColumnCount() - 1; column >= 0; --column) {
    if (!added(Kind(column))) continue;
    if (sortColumn_ == column) {
      sortColumn_ = ColumnOf(TItemColumn::Size);
      sortOrder_ = Qt::DescendingOrder;
    }
    beginRemoveColumns({}, column, column);
    columns_.erase(columns_.begin() + column);
    endRemoveColumns();
    // Columns right of the removed one move left: with 7 removed, a sort column of 9 becomes 8.
    // This also corrects the Size position found above, which was taken before the removal.
    if (sortColumn_ > column) --sortColumn_;
  }
  // Without kinds the range below would end before it starts.
  if (kinds.empty()) return;
  const int at = ColumnCount();
  beginInsertColumns({}, at, at + static_cast<int>(kinds.size()) - 1);
  for (TItemColumn kind : kinds) columns_.push_back(StandardColumn(kind));
  endInsertColumns();
}

// With no marks the three columns go. Clearing shared_ ends the other report, whose figures
// SharedOf would otherwise go on using.
void TItemListModel::ShowCopyColumns(std::unordered_map<PFolderInfo, TCopyMark> marks) {
  const bool on = !marks.empty();
  copies_ = std::move(marks);
  shared_.clear();
  ShowReportColumns(on ? std::vector<TItemColumn>{TItemColumn::Group, TItemColumn::Copies, TItemColumn::Wasted}
                       : std::vector<TItemColumn>{});
  // This sets the sort state but moves no row: ShowRows sorts by it, and ShowSortedRows takes rows
  // that come in this order as they are.
  if (on) {
    sortColumn_ = ColumnOf(TItemColumn::Group);
    sortOrder_ = Qt::AscendingOrder;
  }
}

// Both columns appear even with an empty map; SharedOf then turns to sharedLookup_ if there is
// one.
void TItemListModel::ShowReclaimableColumns(std::unordered_map<PFolderInfo, int64_t> shared) {
  copies_.clear();
  shared_ = std::move(shared);
  ShowReportColumns({TItemColumn::Reclaimable, TItemColumn::Shared});
  sortColumn_ = ColumnOf(TItemColumn::Reclaimable);
  sortOrder_ = Qt::DescendingOrder;
}

// Tells three cases apart: a figure, 0 for an item that the report's map does not list, and no
// value, which can come only from the lookup and stands for not known yet.
std::optional<int64_t> TItemListModel::SharedOf(PFolderInfo item) const {
  // A report's own figures first: they were built with its rows.
  if (!shared_.empty() || !sharedLookup_) {
    const auto found = shared_.find(item);
    return found == shared_.end() ? 0 : found->second;
  }
  return sharedLookup_(item);
}

// With 8192 bytes allocated and 4096 shared, 4096 are reclaimable. A shared figure above the
// allocation gives 0, and an unknown one stays unknown.
std::optional<int64_t> TItemListModel::ReclaimableOf(PFolderInfo item) const {
  const std::optional<int64_t> shared = SharedOf(item);
  if (!shared) return std::nullopt;
  return std::max<int64_t>(0, item->AllocatedSize() - *shared);
}

// Points into copies_, so the result is good only until the marks are replaced. Null means that
// the item has no mark.
const TCopyMark* TItemListModel::CopyMarkOf(PFolderInfo item) const {
  const auto found = copies_.find(item);
  return found == copies_.end() ? nullptr : &found->second;
}

PFolderInfo TItemListModel::ItemAt(int row) const { return RowItem(row); }

PFolderInfo TItemListModel::RowItem(int row) const {
  // Bounded by rows_ and not by shown_, so rows the views have not fetched can be reached too;
  // outside the list the answer is null.
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : nullptr;
}

// A linear search through the full list. The row found may lie past shown_; Reveal makes an index
// for such a row.
int TItemListModel::RowOf(PFolderInfo item) const {
  auto it = std::find(rows_.begin(), rows_.end(), item);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int TItemListModel::ColumnOf(TItemColumn kind) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].kind == kind) return static_cast<int>(i);
  return -1;
}

QString TItemListModel::CellText(PFolderInfo item, int column) const {
  if (!item || column < 0 || column >= ColumnCount()) return {};
  const bool folder = item->IsDirectory();
  switch (Kind(column)) {
    case TItemColumn::Name: return NameForDisplay(item->NameBytes());
    case TItemColumn::Size: return FormatSize(item->Size(), unitMode_, grouping_);
    case TItemColumn::Allocated: return FormatSize(item->AllocatedSize(), unitMode_, grouping_);
    case TItemColumn::Percent: return PercentText(PercentOfParent(*item, sizeOnDisk_));
    // Files have no such counts: their cells are empty instead of 0, and Compare groups them
    // before the folders.
    case TItemColumn::Files: return folder ? FormatCount(item->FileCount()) : QString();
    case TItemColumn::Folders: return folder ? FormatCount(item->SubfolderCount()) : QString();
    case TItemColumn::Subfolders: return folder ? FormatCount(item->FolderCount()) : QString();
    // A time of 0 is one the file system does not keep (no creation time): no date at all.
    case TItemColumn::Created: return item->Created() ? FileTimeText(item->Created()) : QString();
    case TItemColumn::Modified: return item->Modified() ? FileTimeText(item->Modified()) : QString();
    case TItemColumn::Accessed: return item->Accessed() ? FileTimeText(item->Accessed()) : QString();
    case TItemColumn::Attributes: return AttributesToText(item->Attributes());
    case TItemColumn::Owner: return owner_ ? owner_(item) : QStringLiteral("unknown");
    case TItemColumn::Path: return FolderPart(*item);
    case TItemColumn::PathLength: return QString::number(Utf16Length(item->GetFullPath()));
    case TItemColumn::NameLength: return QString::number(Utf16Length(item->NameBytes()));
    case TItemColumn::SizeNow:
    case TItemColumn::SizeThen:
    case TItemColumn::Change:
    case TItemColumn::ChangePercent:
    case TItemColumn::Status: return ChangeText(ChangeFor(item), Kind(column));
    case TItemColumn::Group:
    case TItemColumn::Copies:
    case TItemColumn::Wasted: return CopyText(item, Kind(column));
    case TItemColumn::Reclaimable:
    case TItemColumn::Shared: {
      const std::optional<int64_t> bytes = Kind(column) == TItemColumn::Shared ? SharedOf(item) : ReclaimableOf(item);
      // A figure not known yet shows empty, so that it cannot be read as 0.
      return bytes ? FormatSize(*bytes, unitMode_, grouping_) : QString();
    }
  }
  return {};
}

QString TItemListModel::CopyText(PFolderInfo item, TItemColumn kind) const {
  const TCopyMark* mark = CopyMarkOf(item);
  if (!mark) return {};
  if (kind == TItemColumn::Group) return QString::number(mark->group);
  if (kind == TItemColumn::Wasted) return FormatSize(mark->wasted, unitMode_, grouping_);
  // Three copies that share blocks read "3, shares blocks", otherwise just "3".
  return mark->sharesBlocks ? QStringLiteral("%1, shares blocks").arg(mark->copies) : QString::number(mark->copies);
}

QString TItemListModel::ChangeText(const TItemChange& change, TItemColumn kind) const {
  const TChangeStatus status = change.status;
  if (status == TChangeStatus::None) return {};
  switch (kind) {
    // What one side lacks shows empty, not as a size of 0.
    case TItemColumn::SizeNow: return status == TChangeStatus::Gone ? QString() : FormatSize(change.now, unitMode_, grouping_);
    case TItemColumn::SizeThen: return status == TChangeStatus::New ? QString() : FormatSize(change.before, unitMode_, grouping_);
    case TItemColumn::Change: return FormatSizeChange(change.Change(), unitMode_, grouping_);
    case TItemColumn::ChangePercent: {
      if (!change.before) return {};
      const double percent = ChangePercentOf(change);
      // The number brings its own minus, so only growth needs a sign added: "+25.0 %", "-12.5 %",
      // "0.0 %".
      return (percent > 0 ? QStringLiteral("+") : QString()) + QString::number(percent, 'f', 1) + QStringLiteral(" %");
    }
    case TItemColumn::Status: return QString::fromLatin1(ChangeStatusWord(status));
    default: return {};
  }
}

QString TItemListModel::CellText(int row, int column) const { return CellText(RowItem(row), column); }

bool TItemListModel::Compare(PFolderInfo a, PFolderInfo b, int column) const {
  // Numbers never compare equal: the first is "smaller" only when strictly smaller.
  const bool aFolder = a->IsDirectory(), bFolder = b->IsDirectory();
  switch (Kind(column)) {
    case TItemColumn::Name:
      // Folders come before files. A descending sort swaps the operands, which puts folders last.
      if (aFolder != bFolder) return aFolder;
      return collator_.compare(NameForDisplay(a->NameBytes()), NameForDisplay(b->NameBytes())) < 0;
    case TItemColumn::Size:
    case TItemColumn::Percent: return a->Size() < b->Size();
    case TItemColumn::Allocated: return a->AllocatedSize() < b->AllocatedSize();
    case TItemColumn::Files:
      // A file counts as smaller than a folder, whatever the numbers; RowKeyOf has to keep to the
      // same rule.
      if (aFolder != bFolder) return bFolder;
      return a->FileCount() < b->FileCount();
    case TItemColumn::Folders:
      if (aFolder != bFolder) return bFolder;
      return a->SubfolderCount() < b->SubfolderCount();
    case TItemColumn::Subfolders:
      if (aFolder != bFolder) return bFolder;
      return a->FolderCount() < b->FolderCount();
    case TItemColumn::Created: return a->Created() < b->Created();
    case TItemColumn::Modified: return a->Modified() < b->Modified();
    case TItemColumn::Accessed: return a->Accessed() < b->Accessed();
    case TItemColumn::Attributes: return a->Attributes() < b->Attributes();
    // Without the lookup all rows are equal, and the stable sort leaves them in place.
    case TItemColumn::Owner: return owner_ && collator_.compare(owner_(a), owner_(b)) < 0;
    case TItemColumn::Path: return collator_.compare(FolderPart(*a), FolderPart(*b)) < 0;
    case TItemColumn::PathLength: return Utf16Length(a->GetFullPath()) < Utf16Length(b->GetFullPath());
    case TItemColumn::NameLength: return Utf16Length(a->NameBytes()) < Utf16Length(b->NameBytes());
    case TItemColumn::SizeNow:
    case TItemColumn::SizeThen:
    case TItemColumn::Change:
    case TItemColumn::ChangePercent:
    case TItemColumn::Status: return ChangeKey(ChangeFor(a), Kind(column)) < ChangeKey(ChangeFor(b), Kind(column));
    case TItemColumn::Group:
    case TItemColumn::Copies:
    case TItemColumn::Wasted: {
      // A group's copies stay together whatever the key: the group breaks ties.
      const TCopyMark none, &x = CopyMarkOf(a) ? *CopyMarkOf(a) : none, &y = CopyMarkOf(b) ? *CopyMarkOf(b) : none;
      // For Group both keys are 0 and the group number alone decides. If groups 3 and 7 both waste
      // 4096 bytes, the rows of 3 come before those of 7 instead of mixing with them.
      const int64_t keyX = Kind(column) == TItemColumn::Copies ? x.copies : Kind(column) == TItemColumn::Wasted ? x.wasted : 0;
      const int64_t keyY = Kind(column) == TItemColumn::Copies ? y.copies : Kind(column) == TItemColumn::Wasted ? y.wasted : 0;
      return keyX != keyY ? keyX < keyY : x.group < y.group;
    }
    // Items not known yet sort below every figure.
    case TItemColumn::Reclaimable: return ReclaimableOf(a).value_or(-1) < ReclaimableOf(b).value_or(-1);
    case TItemColumn::Shared: return SharedOf(a).value_or(-1) < SharedOf(b).value_or(-1);
  }
  return false;
}

// Views are told of the shown rows, not of the full count. Below a row there is nothing, as a
// table has no children.
int TItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

bool TItemListModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<size_t>(shown_) < rows_.size();
}

void TItemListModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // With 2,500 rows, 2,000 of them shown and slices of 1,000, the last fetch adds 500.
  const int more = static_cast<int>(std::min<size_t>(rows_.size() - static_cast<size_t>(shown_), static_cast<size_t>(rowsPerSlice_)));
  beginInsertRows({}, shown_, shown_ + more - 1);
  shown_ += more;
  endInsertRows();
}

QModelIndex TItemListModel::Reveal(int row, int column) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  if (row >= shown_) {
    // Up to the slice that holds the row, in one insertion.
    const size_t slice = static_cast<size_t>(rowsPerSlice_);
    // In slices of 1,000, row 2,500 lies in the third, so the rows up to 3,000 are shown, or up to
    // the end of a shorter list. index() needs this, as it gives no valid index for a row at or
    // past rowCount.
    const int upTo = static_cast<int>(std::min<size_t>(rows_.size(), (static_cast<size_t>(row) / slice + 1) * slice));
    beginInsertRows({}, shown_, upTo - 1);
    shown_ = upTo;
    endInsertRows();
  }
  return index(row, column);
}

int TItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount(); }

// True for the size columns of a folder that incomplete_ reports: its size is a minimum, which
// data() shows with a sign and in italics. The callback is asked last, after the cheap tests.
bool TItemListModel::LowerBound(PFolderInfo item, int column) const {
  return IsSizeKind(Kind(column)) && incomplete_ && item->IsFolderItem() && incomplete_(item);
}

QString IncompleteText(const std::function<QString(PFolderInfo)>& why, PFolderInfo item) {
  // A missing callback and an empty answer both lead to the general text.
  const QString reason = why ? why(item) : QString();
  return reason.isEmpty() ? QStringLiteral("the scan was stopped before this folder was read") : reason;
}

QVariant TItemListModel::data(const QModelIndex& index, int role) const {
  PFolderInfo item = RowItem(index.row());
  // An invalid index has row -1, for which RowItem gives null, so it ends here too.
  if (!item || index.column() >= ColumnCount()) return {};
  const TItemColumn kind = Kind(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      // Names are shown escaped; exports and operations take CellText's real name.
      if (kind == TItemColumn::Name) return NameForView(item->NameBytes());
      if (kind == TItemColumn::Path) return FolderPart(*item, true);
      if (!LowerBound(item, index.column())) return CellText(item, index.column());
      // The tooltip puts the cell's sign into words: "1.50 MB or more: " and then the reason.
      if (role == Qt::ToolTipRole)
        return CellText(item, index.column()) + QStringLiteral(" or more: ") + IncompleteText(incompleteWhy_, item);
      return QStringLiteral("\u2265 ") + CellText(item, index.column());
    }
    case Qt::FontRole:
      if (LowerBound(item, index.column())) {
        QFont italic;
        italic.setItalic(true);
        return italic;
      }
      return {};
    case Qt::TextAlignmentRole:
      return int((columns_[static_cast<size_t>(index.column())].right ? Qt::AlignRight : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    case Qt::ForegroundRole:
      // The first match wins: the grey of a cut item hides the colours for changes and attributes.
      if (cut_ && cut_(item)) return QBrush(Qt::gray);
      if (kind == TItemColumn::Change || kind == TItemColumn::ChangePercent) return ChangeColour(ChangeFor(item).Change());
      if (kind == TItemColumn::Name && (item->Attributes() & kAttrShownInBlue)) return QBrush(Qt::blue);
      return {};
    case Qt::DecorationRole: {
      if (kind != TItemColumn::Name || !iconCache_ || !iconSource_) return {};
      auto icon = icons_.find(item);
      // The path is built and the icon looked up when an item's icon is first asked for; later
      // paints find the index in icons_.
      if (icon == icons_.end())
        icon = icons_.emplace(item, iconCache_->GetIconIndex(NameToText(item->GetFullPath()), item->Attributes())).first;
      return iconSource_->Icon(icon->second);
    }
    default:
      return {};
  }
}

QString TItemListModel::Caption(int column) const {
  return column >= 0 && column < ColumnCount() ? QString::fromLatin1(columns_[static_cast<size_t>(column)].caption)
                                               : QString();
}

QVariant TItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount()) return {};
  const TItemColumnInfo& column = columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return Caption(section);
  if (role == Qt::ToolTipRole) return QString::fromLatin1(column.hint);
  if (role == Qt::TextAlignmentRole) return int((column.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  // HideColumnsHiddenByDefault reads this role to decide which columns a view starts without.
  if (role == kHiddenByDefaultRole) return column.hidden;
  return {};
}

// Reorders rows_ without telling the views, so callers must wrap it in a reset or a layout change.
// The sorts are stable, so equal rows keep their earlier order. A descending sort swaps the
// operands; negating the result instead would break the strict order that std::stable_sort
// requires.
void TItemListModel::SortRows() {
  if (sortColumn_ < 0 || sortColumn_ >= ColumnCount()) return;
  const TItemColumn kind = Kind(sortColumn_);
  // Keys that cost a lookup or a path (owners, paths) are taken once per row, not at every
  // comparison.
  if ((kind == TItemColumn::Owner && owner_) || kind == TItemColumn::Path) {
    std::vector<std::pair<QString, PFolderInfo>> keyed;
    keyed.reserve(rows_.size());
    for (PFolderInfo item : rows_) keyed.emplace_back(kind == TItemColumn::Path ? FolderPart(*item) : owner_(item), item);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
      return sortOrder_ == Qt::AscendingOrder ? collator_.compare(a.first, b.first) < 0
                                              : collator_.compare(b.first, a.first) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
    return;
  }
  if (IsChangeKind(kind)) {
    // A change costs a lookup in the baseline: once per row.
    std::vector<std::pair<double, PFolderInfo>> keyed;
    keyed.reserve(rows_.size());
    for (PFolderInfo item : rows_) keyed.emplace_back(ChangeKey(ChangeFor(item), kind), item);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
      return sortOrder_ == Qt::AscendingOrder ? a.first < b.first : b.first < a.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
    return;
  }
  // A path length means building the full path, so it too is taken once per row.
  if (kind == TItemColumn::PathLength) {
    std::vector<std::pair<size_t, PFolderInfo>> keyed;
    keyed.reserve(rows_.size());
    for (PFolderInfo item : rows_) keyed.emplace_back(Utf16Length(item->GetFullPath()), item);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
      return sortOrder_ == Qt::AscendingOrder ? a.first < b.first : b.first < a.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
    return;
  }
  std::stable_sort(rows_.begin(), rows_.end(), [this](PFolderInfo a, PFolderInfo b) {
    return sortOrder_ == Qt::AscendingOrder ? Compare(a, b, sortColumn_) : Compare(b, a, sortColumn_);
  });
}

void TItemListModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  // Views save what they hold on this signal, so it must come before the rows move.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes, such as those behind a selection, hold row numbers. The items behind them
  // are noted first and looked up again after the sort, so that a selection stays on its files.
  const QModelIndexList before = persistentIndexList();
  std::vector<std::pair<PFolderInfo, int>> items;
  for (const QModelIndex& index : before) items.emplace_back(RowItem(index.row()), index.column());
  SortRows();
  QModelIndexList after;
  // The two lists are paired by position, so this one must follow the order of the first. An item
  // that now lies past shown_ gets an invalid index, as index() goes by rowCount.
  for (const auto& [item, col] : items) after << index(RowOf(item), col);
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TPercentBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() >= model_->ColumnCount() || model_->Kind(index.column()) != TItemColumn::Percent) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell without its text: the bar carries the percentage, once (a printed page
  // would show both).
  QStyleOptionViewItem cell(option);
  // This fills in the cell's text, so the text can be cleared only after it. The style then still
  // draws the background and the selection under the bar.
  initStyleOption(&cell, index);
  cell.text.clear();
  const QWidget* widget = option.widget;
  // When no widget comes with the option, the application's style draws the cell.
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  // The row is taken as one of model_'s own, so the delegate needs indexes from that model and not
  // from a proxy over it.
  PFolderInfo item = model_->ItemAt(index.row());
  if (!item) return;
  DrawPercentBar(*painter, option.rect, PercentBarColour(), PercentOfParent(*item, model_->SizeOnDisk()),
                 option.palette);
}

// Column 0 stands in when the list has no Name column, so callers need no test for -1.
int TItemListModel::NameColumn() const {
  const int name = ColumnOf(TItemColumn::Name);
  return name >= 0 ? name : 0;
}

Qt::ItemFlags TItemListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // The name is edited by the window's own editor, which renames the item on disk.
  if (index.column() == NameColumn() && ItemAt(index.row())) flags |= Qt::ItemIsEditable;
  return flags;
}
