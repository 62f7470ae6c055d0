#pragma once
// A flat list of result items (the details list and the report lists): one row per item,
// each cell computed from the item when painted, columns chosen by kind. Rows hold item
// references only; the window drops them before an item is freed. A list of a million
// rows costs a pointer per row.
#include <QAbstractTableModel>
#include <QCollator>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Baseline.h"
#include "core/ExportTable.h"
#include "core/FolderInfo.h"
#include "views/charts/ChartData.h"

class TIconsCahce;
class TThemeIconSource;

enum class TItemColumn {
  Name, Size, Allocated, Percent, Files, Folders, Subfolders, Created, Modified, Accessed, Attributes, Owner, Path,
  PathLength, NameLength,
  // What changed since a baseline.
  SizeNow, SizeThen, Change, ChangePercent, Status,
  // Files with the same content (the duplicates report).
  Group, Copies, Wasted,
  // What deleting frees, and what names elsewhere keep (hard links).
  Reclaimable, Shared
};

// A file's place among files with the same content.
struct TCopyMark {
  int group = 0;          // 1 for the group that wastes most
  int copies = 0;         // copies in the group, the names of one file once
  int64_t wasted = 0;     // what the group's extra copies take
  bool sharesBlocks = false;  // shares all its blocks with another copy (a reflink)
  int store = 0;          // copies with the same store in a group share their blocks
};

struct TItemColumnInfo {
  TItemColumn kind;
  const char* caption;
  const char* hint;
  bool right;  // right-aligned
  int width;   // default width; 0 for the view's default
  bool hidden = false;  // until the user shows it
};

// A column of a kind with its usual caption, hint, alignment and default width.
TItemColumnInfo StandardColumn(TItemColumn kind);
std::vector<TItemColumnInfo> StandardColumns(std::initializer_list<TItemColumn> kinds);

// Why an item's figures are lower bounds, for a tooltip: the reason given, else a stopped scan.
QString IncompleteText(const std::function<QString(PFolderInfo)>& why, PFolderInfo item);

class TItemListModel : public QAbstractTableModel, public TExportTable {
  Q_OBJECT

 public:
  TItemListModel(std::vector<TItemColumnInfo> columns, int sortColumn, Qt::SortOrder sortOrder,
                 QObject* parent = nullptr);

  void SetUnitMode(uint8_t mode) { unitMode_ = mode; }
  void SetSizeOnDisk(bool on) { sizeOnDisk_ = on; }
  bool SizeOnDisk() const { return sizeOnDisk_; }
  void SetThousandsSeparator(bool on) { grouping_ = on; }
  void SetIcons(TIconsCahce* cache, TThemeIconSource* source) {
    iconCache_ = cache;
    iconSource_ = source;
  }
  // Owner names, looked up when a cell needs one.
  void SetOwnerLookup(std::function<QString(PFolderInfo)> lookup) { owner_ = std::move(lookup); }
  // Folders whose figures are known to be short of the truth (a stopped scan) show
  // their sizes as lower bounds.
  // `why` names the reason in the tooltip (a stopped scan when it gives none).
  void SetIncompleteTest(std::function<bool(PFolderInfo)> test, std::function<QString(PFolderInfo)> why = {}) {
    incomplete_ = std::move(test);
    incompleteWhy_ = std::move(why);
  }

  // Items cut to the clipboard, drawn grey until it changes.
  void SetCutTest(std::function<bool(PFolderInfo)> test) { cut_ = std::move(test); }
  // With a lookup, the list gains a Change column at its end (what changed since a
  // baseline); without, the column goes again.
  void ShowChangeColumn(std::function<TItemChange(PFolderInfo)> lookup);

  // With marks, the list gains Group, Copies and Wasted columns at its end, sorted by group
  // (files with the same content); without, the columns a report added go again.
  void ShowCopyColumns(std::unordered_map<PFolderInfo, TCopyMark> marks);
  const TCopyMark* CopyMarkOf(PFolderInfo item) const;
  // With figures, the list gains Reclaimable and Shared columns at its end, sorted by what
  // deleting frees; `shared`: the bytes of each row's allocation that names elsewhere keep.
  void ShowReclaimableColumns(std::unordered_map<PFolderInfo, int64_t> shared);
  // Where a list's own Reclaimable column takes its figures: the bytes of an item's
  // allocation that names elsewhere keep; none while not known (the cell shows nothing).
  void SetSharedLookup(std::function<std::optional<int64_t>(PFolderInfo)> lookup) { sharedLookup_ = std::move(lookup); }

  // The column the rename editor opens on: the name, else the first.
  int NameColumn() const;

  // Shows these rows for this folder, sorted once by the current column.
  void ShowRows(std::vector<PFolderInfo> rows, PFolderInfo folder);
  // What a report's thread reads of its rows while it may (the summary's totals and the
  // largest sizes, by length and on disk), so that showing millions of rows reads none
  // of them again. Kept until the rows change.
  struct TRowFigures {
    TItemTotals totals[2];
    int64_t largest[2] = {0, 0};
    TChartRows chart[2];  // what the chart shows of the rows, by length and on disk
  };
  static TRowFigures FiguresOf(const std::vector<PFolderInfo>& rows);
  std::optional<TRowFigures> RowFigures() const { return figures_; }
  // Rows sorted elsewhere (a report built on another thread) by `column` and `order`:
  // shown as they are when that is still the list's sort, sorted again otherwise.
  void ShowSortedRows(std::vector<PFolderInfo> rows, PFolderInfo folder, int column, Qt::SortOrder order,
                      std::optional<TRowFigures> figures = std::nullopt);
  // The key a row sorts by where the column sorts as numbers do (sizes, counts, dates,
  // attributes, name lengths): for sorting on another thread, whose keys are taken while
  // the items may be read and sorted after. Empty for the other columns.
  using TRowKey = std::pair<int, int64_t>;
  std::function<TRowKey(PFolderInfo)> RowKeyOf(int column) const;
  PFolderInfo Folder() const { return folder_; }
  // Counts every time rows were listed anew or added: rows dropped before that may be back.
  uint64_t Fills() const { return fills_; }
  // Drops every row that is the folder or lies below it (before the folder is freed).
  void DropRowsOf(PFolderInfo folder);
  // Drops the rows of these items and of everything below them, in one pass.
  void DropItems(const std::unordered_set<PFolderInfo>& items);
  // Drops the rows whose items the test names, in one pass (the shown folder stays).
  void DropRowsWhere(const std::function<bool(PFolderInfo)>& gone);
  void Clear() { ShowRows({}, nullptr); }

  // The item of a row, for everything that acts on items; none for a row that stands for
  // something no longer in the result (a gone item of the changes list).
  virtual PFolderInfo ItemAt(int row) const;
  int RowOf(PFolderInfo item) const;
  const std::vector<PFolderInfo>& Rows() const { return rows_; }
  // The largest size among the rows (for fitting the size columns).
  int64_t LargestSize(bool onDisk) const;
  TItemColumn Kind(int column) const { return columns_[static_cast<size_t>(column)].kind; }
  int ColumnOf(TItemColumn kind) const;  // -1 when the list has none
  int DefaultWidth(int column) const { return columns_[static_cast<size_t>(column)].width; }
  QString CellText(PFolderInfo item, int column) const;
  bool Compare(PFolderInfo a, PFolderInfo b, int column) const;  // a before b in ascending order
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  // Views are given the rows a slice at a time: the first slice at once, the next ones as
  // a view scrolls to its end (canFetchMore, fetchMore). A tree view lays out every row it
  // is given before it paints, a second for millions of them; everything else here
  // (Rows, RowOf, the exports' RowCount, the summary) reads every row.
  static constexpr int kRowsPerSlice = 100000;
  void SetRowsPerSlice(int rows) { rowsPerSlice_ = std::max(1, rows); }  // tests: small slices
  int rowCount(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  // The view index of a row (of RowOf), the rows up to it given to the views first.
  QModelIndex Reveal(int row, int column = 0);
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // TExportTable: every column, shown or not, in index order.
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  QString Caption(int column) const override;
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  QString CellText(int row, int column) const override;

 protected:
  // How an item compares with the baseline, for the change columns.
  virtual TItemChange ChangeFor(PFolderInfo item) const { return change_ ? change_(item) : TItemChange{}; }
  // The item a row shows, whatever it stands for.
  PFolderInfo RowItem(int row) const;
  // Appends rows without a reset (a folder that grows while it is shown).
  void AppendRows(const std::vector<PFolderInfo>& fresh);
  void SortRows();
  // The rows given to the views after rows_ changed under a reset: a fresh list starts
  // with one slice, a list that only lost rows keeps as many as it had.
  void ShowFirstSlice() { shown_ = static_cast<int>(std::min<size_t>(rows_.size(), static_cast<size_t>(rowsPerSlice_))); }
  void KeepShownWithin() { shown_ = static_cast<int>(std::min<size_t>(rows_.size(), static_cast<size_t>(shown_))); }
  std::vector<PFolderInfo> rows_;
  int shown_ = 0;  // the first rows, those the views were given
  int rowsPerSlice_ = kRowsPerSlice;
  PFolderInfo folder_ = nullptr;
  uint64_t fills_ = 0;

 private:
  bool LowerBound(PFolderInfo item, int column) const;
  QString ChangeText(const TItemChange& change, TItemColumn kind) const;
  QString CopyText(PFolderInfo item, TItemColumn kind) const;
  // The columns a report adds at the list's end: these, and none other (nothing changes
  // when they are the ones shown).
  void ShowReportColumns(const std::vector<TItemColumn>& kinds);
  std::optional<int64_t> SharedOf(PFolderInfo item) const;
  std::optional<int64_t> ReclaimableOf(PFolderInfo item) const;
  std::vector<TItemColumnInfo> columns_;
  uint8_t unitMode_ = 2;
  bool sizeOnDisk_ = true;
  bool grouping_ = true;
  int sortColumn_;
  Qt::SortOrder sortOrder_;
  std::optional<TRowFigures> figures_;  // none once the rows change
  QCollator collator_;
  TIconsCahce* iconCache_ = nullptr;
  TThemeIconSource* iconSource_ = nullptr;
  // Icons of the rows painted so far: kept here rather than in every item of the tree,
  // and forgotten when rows go, before their items may be freed.
  mutable std::unordered_map<PFolderInfo, int> icons_;
  std::function<QString(PFolderInfo)> owner_;
  std::function<bool(PFolderInfo)> incomplete_;
  std::function<QString(PFolderInfo)> incompleteWhy_;
  std::function<bool(PFolderInfo)> cut_;
  std::function<TItemChange(PFolderInfo)> change_;
  std::unordered_map<PFolderInfo, TCopyMark> copies_;
  std::unordered_map<PFolderInfo, int64_t> shared_;
  std::function<std::optional<int64_t>(PFolderInfo)> sharedLookup_;
};

// Paints the percent bar over a Percent column after the cell's own text.
class TPercentBarDelegate : public QStyledItemDelegate {
 public:
  TPercentBarDelegate(TItemListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TItemListModel* model_;
};
