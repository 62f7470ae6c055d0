#pragma once
// The details list: one row per direct subfolder and file of the focused folder, twelve
// columns computed from the item when painted. Rows hold item references only; the
// window drops them before an item is freed.
#include <QAbstractTableModel>
#include <QCollator>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "core/FolderInfo.h"
#include "core/ExportTable.h"

class TIconsCahce;
class TThemeIconSource;

class TDetailsListModel : public QAbstractTableModel, public TExportTable {
  Q_OBJECT

 public:
  enum Column {
    ColName, ColSize, ColAllocated, ColPercent, ColFiles, ColFolders, ColSubfolders, ColCreated, ColModified,
    ColAccessed, ColAttributes, ColOwner, ColumnTotal
  };

  explicit TDetailsListModel(QObject* parent = nullptr);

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

  // Lists the folder's subfolders, then its files, sorted once; none empties the list.
  void ShowFolderContents(PFolderInfo folder);
  // Takes in items the folder gained since (a scan still filling it), re-sorts by the
  // current column and repaints every figure; the selection stays with its items.
  void Refresh();
  // Folders whose figures are known to be short of the truth (a stopped scan) show
  // their sizes as lower bounds.
  void SetIncompleteTest(std::function<bool(PFolderInfo)> test) { incomplete_ = std::move(test); }
  // The largest size among the rows, in the size column's own sense (for fitting widths).
  int64_t LargestSize(bool onDisk) const;
  PFolderInfo Folder() const { return folder_; }
  // Drops every row that is the folder or lies below it (before the folder is freed).
  void DropRowsOf(PFolderInfo folder);
  void Clear() { ShowFolderContents(nullptr); }

  PFolderInfo ItemAt(int row) const;
  int RowOf(PFolderInfo item) const;
  const std::vector<PFolderInfo>& Rows() const { return rows_; }
  QString CellText(PFolderInfo item, int column) const;
  bool Compare(PFolderInfo a, PFolderInfo b, int column) const;  // a before b in ascending order
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // TExportTable: every column, shown or not, in index order.
  int ColumnCount() const override { return ColumnTotal; }
  QString Caption(int column) const override;
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  QString CellText(int row, int column) const override;

 private:
  void SortRows();
  std::vector<PFolderInfo> rows_;
  PFolderInfo folder_ = nullptr;
  uint8_t unitMode_ = 2;
  bool sizeOnDisk_ = true;
  bool grouping_ = true;
  int sortColumn_ = ColSize;
  Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
  QCollator collator_;
  TIconsCahce* iconCache_ = nullptr;
  TThemeIconSource* iconSource_ = nullptr;
  std::function<QString(PFolderInfo)> owner_;
  std::function<bool(PFolderInfo)> incomplete_;
};

// Paints the percent bar over the Percent column after the cell's own text.
class TPercentBarDelegate : public QStyledItemDelegate {
 public:
  TPercentBarDelegate(TDetailsListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TDetailsListModel* model_;
};
