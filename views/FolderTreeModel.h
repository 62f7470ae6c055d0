#pragma once
// The folder tree as a Qt model over the result tree. The model mirrors only the folders
// whose children a view has asked for; scan workers never call into it. New folders are
// taken in on Refresh(), which the window calls on its 100 ms tick, as one row insertion
// per folder that grew, so a scan costs the view one round trip per tick, not per folder.
#include <QAbstractItemModel>
#include <QCollator>
#include <QIcon>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/Baseline.h"
#include "core/FolderInfo.h"

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // Reclaimable starts hidden; Change is there only while a baseline is shown.
  enum Column { ColumnFolder = 0, ColumnSize = 1, ColumnReclaimable = 2, ColumnChange = 3 };

  explicit TFolderTreeModel(TResultTree& tree, QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  // Display state shared with the other views.
  void SetUnitMode(uint8_t mode);
  uint8_t UnitMode() const { return unitMode_; }
  void SetSizeOnDisk(bool on);
  bool SizeOnDisk() const { return sizeOnDisk_; }
  void SetThousandsSeparator(bool on) { grouping_ = on; }
  bool ThousandsSeparator() const { return grouping_; }
  // Folders whose figures are known to be short of the truth (a stopped scan) show
  // their sizes as lower bounds.
  // `why` names the reason in the tooltip (a stopped scan when it gives none).
  void SetIncompleteTest(std::function<bool(PFolderInfo)> test, std::function<QString(PFolderInfo)> why = {}) {
    incomplete_ = std::move(test);
    incompleteWhy_ = std::move(why);
  }
  // Items cut to the clipboard, drawn grey until it changes.
  void SetCutTest(std::function<bool(PFolderInfo)> test) { cut_ = std::move(test); }
  // With a lookup, the tree gains the Change column (what changed since a baseline);
  // without, the column goes again.
  void ShowChangeColumn(std::function<TItemChange(PFolderInfo)> lookup);
  bool HasChangeColumn() const { return static_cast<bool>(change_); }
  // What deleting a folder frees, for the Reclaimable column; none while not known (the
  // column shows nothing then). Without a lookup, its whole allocation.
  void SetReclaimableLookup(std::function<std::optional<int64_t>(PFolderInfo)> lookup) { reclaimable_ = std::move(lookup); }
  // The text of a folder's size as the Size column shows it.
  QString SizeText(PFolderInfo item) const;

  // Takes in the folders added since the last call (and repaints the sizes).
  void Refresh();
  // Before a folder leaves the result tree: its rows and everything mirrored below it go.
  void FolderAboutToBeRemoved(PFolderInfo folder);
  // Before the whole tree is cleared.
  void ResetAll();

  PFolderInfo ItemAt(const QModelIndex& index) const;
  QModelIndex IndexOf(PFolderInfo folder, int column = 0);  // mirrors the path to it as needed
  QModelIndex ExistingIndex(PFolderInfo folder) const;      // invalid when not mirrored
  // Mirrors the folders of a branch, the first `limit` of them in depth-first order, for a
  // view to expand at once; how many it holds.
  int MirrorBranch(PFolderInfo folder, int limit);

  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  const QIcon& FolderIcon() const;
  std::optional<int64_t> ReclaimableOf(PFolderInfo item) const;

  struct Node {
    PFolderInfo item = nullptr;  // none for the invisible root
    Node* parent = nullptr;
    int row = 0;
    bool fetched = false;
    bool hadSubfolders = false;  // when the view first saw it: it caches that answer
    size_t taken = 0;  // how many of the item's subfolders are mirrored
    std::vector<Node*> children;
  };

  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(Node* node, int column = 0) const;
  // Appends the folders not mirrored yet; returns whether rows were added.
  bool TakeNew(Node* node);
  void SortChildren(Node* node);
  void Renumber(Node* node);
  bool Less(PFolderInfo a, PFolderInfo b) const;
  void Forget(Node* node);
  std::vector<PFolderInfo> Folders(Node* node) const;

  TResultTree& tree_;
  Node root_;
  std::unordered_map<PFolderInfo, Node*> nodes_;
  uint8_t unitMode_ = 2;
  bool sizeOnDisk_ = true;
  bool grouping_ = true;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  QCollator collator_;
  // Made when a row first shows, not with the model: reading the icon theme's index would
  // otherwise fall in the window's first paint, which shows no row.
  mutable QIcon folderIcon_;
  mutable bool folderIconMade_ = false;
  Node* removing_ = nullptr;
  std::function<bool(PFolderInfo)> incomplete_;
  std::function<QString(PFolderInfo)> incompleteWhy_;
  std::function<bool(PFolderInfo)> cut_;
  std::function<TItemChange(PFolderInfo)> change_;
  std::function<std::optional<int64_t>(PFolderInfo)> reclaimable_;
};
