/*
 * Presents a result tree's folders as a Qt item model, mirroring them only as far as they have
 * been opened or looked up. Each mirrored folder has a Node on the heap with its row, parent and
 * children; model indexes point at the Node, and nodes_ finds it by item. Rows enter through
 * TakeNew(), called by fetchMore(), Refresh(), IndexOf() and MirrorBranch(), and leave through
 * FolderAboutToBeRemoved() or ResetAll(). data() reads names and figures from the items when
 * asked, so a repaint is enough to show new sizes. Sorting reorders the nodes and leaves the
 * result tree alone.
 */
#include "views/FolderTreeModel.h"

#include "views/HeaderState.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QStyle>
#include <algorithm>
#include <utility>

#include "core/Names.h"
#include "text/AttributeText.h"
#include "text/SizeText.h"
#include "views/ChangeColour.h"
#include "views/ItemListModel.h"

TFolderTreeModel::TFolderTreeModel(TResultTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
  // The root node stands for no folder. canFetchMore() refuses it, so its rows come from Refresh()
  // or IndexOf(), not from a view's request.
  root_.fetched = true;
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  collator_.setNumericMode(false);
}

const QIcon& TFolderTreeModel::FolderIcon() const {
  // The flag is set on the first call, so a search that finds no icon is not repeated. The style's
  // icon needs a QApplication, hence the cast before asking for it.
  if (!std::exchange(folderIconMade_, true)) {
    folderIcon_ = QIcon::fromTheme(QStringLiteral("folder"));
    if (folderIcon_.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
      folderIcon_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  }
  return folderIcon_;
}

TFolderTreeModel::~TFolderTreeModel() { Forget(&root_); }

// Deletes everything below the node, but neither the node itself nor its entry in nodes_; those
// are left to the caller. With taken back at 0, the next TakeNew() starts from the first folder.
void TFolderTreeModel::Forget(Node* node) {
  for (Node* child : node->children) {
    Forget(child);
    nodes_.erase(child->item);
    delete child;
  }
  node->children.clear();
  node->taken = 0;
}

void TFolderTreeModel::SetUnitMode(uint8_t mode) {
  unitMode_ = mode;
  if (!root_.children.empty()) emit dataChanged(index(0, ColumnSize), index(rowCount() - 1, ColumnReclaimable));
}

void TFolderTreeModel::SetSizeOnDisk(bool on) { sizeOnDisk_ = on; }

TFolderTreeModel::Node* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
  // An invalid index means the invisible root, as is usual in Qt models. Valid ones carry a Node
  // pointer set by createIndex(), so an index of another model, such as a proxy, must not come in
  // here.
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&root_);
}

QModelIndex TFolderTreeModel::IndexOfNode(Node* node, int column) const {
  if (!node || node == &root_) return {};
  return createIndex(node->row, column, node);
}

PFolderInfo TFolderTreeModel::ItemAt(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->item : nullptr;
}

std::vector<PFolderInfo> TFolderTreeModel::Folders(Node* node) const {
  std::vector<PFolderInfo> folders;
  if (node == &root_) {
    for (PFolderInfo top : tree_.TopLevel()) folders.push_back(top);
  } else {
    for (PFolderInfo sub : node->item->Subfolders()) folders.push_back(sub);
  }
  return folders;
}

std::optional<int64_t> TFolderTreeModel::ReclaimableOf(PFolderInfo item) const {
  // Without a lookup the allocated size stands in; a lookup may answer with no value, meaning the
  // figure is not known yet.
  return reclaimable_ ? reclaimable_(item) : std::optional<int64_t>(item->AllocatedSize());
}

// Must stay a strict "less", false for equal items, because std::stable_sort relies on it. Columns
// without a figure of their own compare by name, ignoring case.
bool TFolderTreeModel::Less(PFolderInfo a, PFolderInfo b) const {
  if (sortColumn_ == ColumnSize) return a->GetSize(sizeOnDisk_) < b->GetSize(sizeOnDisk_);
  // Folders not known yet sort below every figure.
  if (sortColumn_ == ColumnReclaimable) return ReclaimableOf(a).value_or(-1) < ReclaimableOf(b).value_or(-1);
  if (sortColumn_ == ColumnChange && change_) {
    // Folders that do not compare sort below every change.
    const auto key = [this](PFolderInfo item) {
      const TItemChange change = change_(item);
      return change.status == TChangeStatus::None ? INT64_MIN : change.Change();
    };
    return key(a) < key(b);
  }
  return collator_.compare(NameForDisplay(a->NameBytes()), NameForDisplay(b->NameBytes())) < 0;
}

// Relies on new folders being appended to the item's list: the first "taken" entries are mirrored,
// the rest are new. With 3 taken and 5 present, the last two get rows. The children may be in
// another order through sorting, so only the count is compared, not the positions.
bool TFolderTreeModel::TakeNew(Node* node) {
  const std::vector<PFolderInfo> folders = Folders(node);
  if (folders.size() <= node->taken) return false;
  std::vector<PFolderInfo> fresh(folders.begin() + static_cast<std::ptrdiff_t>(node->taken), folders.end());
  // A first look at a folder shows its children sorted; later arrivals wait at the end
  // until the next sort, as the tree is not re-sorted while it grows.
  if (node->children.empty()) {
    std::stable_sort(fresh.begin(), fresh.end(), [this](PFolderInfo a, PFolderInfo b) {
      return sortOrder_ == Qt::AscendingOrder ? Less(a, b) : Less(b, a);
    });
  }
  const int first = static_cast<int>(node->children.size());
  // The size check above ensures at least one new row, so the range is never empty. Views must
  // hear of it before the children change.
  beginInsertRows(IndexOfNode(node), first, first + static_cast<int>(fresh.size()) - 1);
  for (PFolderInfo item : fresh) {
    Node* child = new Node;
    child->item = item;
    child->parent = node;
    child->row = static_cast<int>(node->children.size());
    // Remembers what a view could see when the row appeared; Refresh() uses it to spot folders
    // that gained their first subfolder later.
    child->hadSubfolders = item->SubfolderCount() > 0;
    node->children.push_back(child);
    nodes_[item] = child;
  }
  node->taken = folders.size();
  endInsertRows();
  return true;
}

void TFolderTreeModel::Refresh() {
  // The nodes are collected first because TakeNew() adds to nodes_, which must not change while
  // the loop walks it. The pointers stay good, as each Node is allocated on its own.
  std::vector<Node*> fetched{&root_};
  for (const auto& [item, node] : nodes_) {
    // A tree view asks once whether a row has children and keeps the answer until rows
    // are inserted below it. A folder that was empty when shown (mkdir -p while it is on
    // screen) is mirrored now, so that the insertion gives it its expand arrow.
    if (!node->fetched && !node->hadSubfolders && item->SubfolderCount() > 0) node->fetched = true;
    if (node->fetched) fetched.push_back(node);
  }
  for (Node* node : fetched) TakeNew(node);
  if (!root_.children.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnReclaimable), {Qt::DisplayRole});
}

// A folder that was never mirrored has no row and needs nothing. Otherwise the whole branch goes,
// with its descendants' entries in nodes_.
void TFolderTreeModel::FolderAboutToBeRemoved(PFolderInfo folder) {
  auto it = nodes_.find(folder);
  if (it == nodes_.end()) return;
  Node* node = it->second;
  Node* parentNode = node->parent;
  beginRemoveRows(IndexOfNode(parentNode), node->row, node->row);
  Forget(node);
  nodes_.erase(it);
  parentNode->children.erase(parentNode->children.begin() + node->row);
  // Keeps the count in step with the item's own list. The folder must be gone from that list
  // before the next TakeNew() on this parent, or the last folder would count as new and get a
  // second row.
  parentNode->taken = parentNode->taken > 0 ? parentNode->taken - 1 : 0;
  delete node;
  // The rows after the gap move up by one. Indexes are built from node->row, so it must be right
  // before endRemoveRows() lets views ask again.
  Renumber(parentNode);
  endRemoveRows();
}

void TFolderTreeModel::ResetAll() {
  // The indexes hold Node pointers, so views have to drop them all when the nodes are deleted. The
  // model is empty afterwards until Refresh() or IndexOf() fills it.
  beginResetModel();
  Forget(&root_);
  nodes_.clear();
  endResetModel();
}

void TFolderTreeModel::Renumber(Node* node) {
  for (size_t i = 0; i < node->children.size(); ++i) node->children[i]->row = static_cast<int>(i);
}

// Mirrors whatever is missing on the way to the folder, so it may insert rows. The chain is
// gathered from the folder up and walked from its end: for a/b/c it holds c, b, a, and the rows
// are found in the order a, b, c. The result is invalid if some link is not among the folders of
// the level above.
QModelIndex TFolderTreeModel::IndexOf(PFolderInfo folder, int column) {
  if (!folder) return {};
  // Mirrored already: no walk up the chain (a deep branch would make that quadratic).
  if (auto it = nodes_.find(folder); it != nodes_.end()) return IndexOfNode(it->second, column);
  std::vector<PFolderInfo> chain;
  for (PFolderInfo item = folder; item; item = item->Parent()) chain.push_back(item);
  Node* node = &root_;
  for (size_t i = chain.size(); i-- > 0;) {
    if (!node->fetched) {
      // Marks the level as opened, so that Refresh() goes on adding its later arrivals.
      node->fetched = true;
    }
    auto it = nodes_.find(chain[i]);
    if (it == nodes_.end()) {
      // Taken only when the folder is missing: it may have arrived after this level was last
      // mirrored.
      TakeNew(node);
      it = nodes_.find(chain[i]);
      if (it == nodes_.end()) return {};
    }
    node = it->second;
  }
  return IndexOfNode(node, column);
}

// Mirrors a branch depth first, with a stack of its own so that a deep branch needs no recursion.
// The limit counts folders opened, the first included: with limit 3 and children A (holding A1)
// and B, it opens the folder, A and A1. B has its row by then, but its own children are not
// mirrored. A result equal to the limit can mean that some are left.
int TFolderTreeModel::MirrorBranch(PFolderInfo folder, int limit) {
  if (!IndexOf(folder).isValid()) return 0;
  std::vector<Node*> stack{nodes_.at(folder)};
  int mirrored = 0;
  while (!stack.empty() && mirrored < limit) {
    Node* node = stack.back();
    stack.pop_back();
    ++mirrored;
    node->fetched = true;
    TakeNew(node);
    // Pushed in reverse so that the first child is popped first and the branch opens in row order.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
  }
  return mirrored;
}

// Unlike IndexOf(), never adds rows: a folder not mirrored yet gives an invalid index.
QModelIndex TFolderTreeModel::ExistingIndex(PFolderInfo folder) const {
  auto it = nodes_.find(folder);
  return it == nodes_.end() ? QModelIndex() : IndexOfNode(it->second);
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  Node* node = NodeOf(parent);
  if (row < 0 || column < 0 || column >= columnCount() || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, column, node->children[static_cast<size_t>(row)]);
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  Node* node = NodeOf(child);
  // For a top-level folder the parent is the root node, which IndexOfNode() turns into the invalid
  // index Qt expects.
  return IndexOfNode(node->parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  // Only the first column has children, by Qt's convention. The count covers mirrored rows;
  // hasChildren() and canFetchMore() tell a view that there are more.
  if (parent.column() > 0) return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return change_ ? 4 : 3; }

void TFolderTreeModel::ShowChangeColumn(std::function<TItemChange(PFolderInfo)> lookup) {
  const bool had = static_cast<bool>(change_);
  if (had && !lookup) {
    // The sort column is about to vanish, so later sorts go by name; the rows keep their present
    // order until then.
    if (sortColumn_ == ColumnChange) sortColumn_ = ColumnFolder;
    beginRemoveColumns({}, ColumnChange, ColumnChange);
    change_ = nullptr;
    endRemoveColumns();
  } else if (!had && lookup) {
    beginInsertColumns({}, ColumnChange, ColumnChange);
    // columnCount() depends on change_, so it has to change between the begin and end calls for
    // views to see the old count before and the new one after.
    change_ = std::move(lookup);
    endInsertColumns();
  } else {
    change_ = std::move(lookup);
    emit headerDataChanged(Qt::Horizontal, ColumnChange, ColumnChange);
  }
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  Node* node = NodeOf(parent);
  if (node == &root_) return !root_.children.empty();
  // Asks the item as well, so that a folder whose children are not mirrored yet still gets its
  // expand arrow.
  return !node->children.empty() || node->item->SubfolderCount() > 0;
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  Node* node = NodeOf(parent);
  // Offered once per folder; after that, new subfolders come in through Refresh().
  return node != &root_ && !node->fetched && node->item->SubfolderCount() > 0;
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = NodeOf(parent);
  node->fetched = true;
  TakeNew(node);
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  PFolderInfo item = ItemAt(index);
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      if (index.column() == ColumnFolder) {
        const std::string_view name = item->NameBytes();
        // An item without a name is shown by its full path.
        return name.empty() ? NameForView(item->GetFullPath()) : NameForView(name);
      }
      if (index.column() == ColumnChange) {
        const TItemChange change = change_ ? change_(item) : TItemChange{};
        // A folder that does not compare leaves the cell blank, unlike one that compares and has
        // not changed, which reads "0 B" in bytes.
        if (change.status == TChangeStatus::None) return {};
        const QString text = FormatSizeChange(change.Change(), unitMode_, grouping_);
        return role == Qt::ToolTipRole ? text + QStringLiteral(" (") + QString::fromLatin1(ChangeStatusWord(change.status)) + u')'
                                       : text;
      }
      if (index.column() == ColumnReclaimable) {
        const std::optional<int64_t> bytes = ReclaimableOf(item);
        if (!bytes) return role == Qt::ToolTipRole ? QStringLiteral("Known once the scans end") : QVariant();
        return FormatSize(*bytes, unitMode_, grouping_);
      }
      // Only the size column gets this far, the others having returned above. For an incomplete
      // folder the tooltip gives the size as a lower bound, with the reason.
      if (role == Qt::ToolTipRole && incomplete_ && incomplete_(item))
        return FormatSize(item->GetSize(sizeOnDisk_), unitMode_, grouping_) + QStringLiteral(" or more: ") +
               IncompleteText(incompleteWhy_, item);
      return SizeText(item);
    case Qt::FontRole:
      if (index.column() == ColumnSize && incomplete_ && incomplete_(item)) {
        QFont italic;
        italic.setItalic(true);
        return italic;
      }
      return {};
    case Qt::DecorationRole:
      return index.column() == ColumnFolder ? QVariant(FolderIcon()) : QVariant();
    case Qt::ForegroundRole:
      // The first match wins: a cut item is grey in every column, ahead of the blue for attributes
      // and the colour of a change.
      if (cut_ && cut_(item)) return QBrush(Qt::gray);
      if (index.column() == ColumnFolder && (item->Attributes() & kAttrShownInBlue))
        return QBrush(Qt::blue);
      if (index.column() == ColumnChange && change_) return ChangeColour(change_(item).Change());
      return {};
    case Qt::TextAlignmentRole:
      return index.column() != ColumnFolder ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
      return {};
  }
}

QString TFolderTreeModel::SizeText(PFolderInfo item) const {
  const QString text = FormatSize(item->GetSize(sizeOnDisk_), unitMode_, grouping_);
  // An incomplete folder's size is a lower bound and reads like "≥ 1.50 GB".
  return incomplete_ && incomplete_(item) ? QStringLiteral("\u2265 ") + text : text;
}

QVariant TFolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return section == ColumnFolder        ? QStringLiteral("Folder")
           : section == ColumnSize        ? QStringLiteral("Size")
           : section == ColumnReclaimable ? (role == Qt::ToolTipRole ? QStringLiteral("What deleting it frees: its allocation less what names elsewhere keep")
                                                                      : QStringLiteral("Reclaimable"))
                                          : QStringLiteral("Change");
  if (role == kHiddenByDefaultRole) return section == ColumnReclaimable;
  if (role == Qt::TextAlignmentRole && section != ColumnFolder) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

void TFolderTreeModel::SortChildren(Node* node) {
  std::stable_sort(node->children.begin(), node->children.end(), [this](Node* a, Node* b) {
    // Descending swaps the arguments instead of negating the result, so equal items still compare
    // as equal and keep their order in both directions.
    return sortOrder_ == Qt::AscendingOrder ? Less(a->item, b->item) : Less(b->item, a->item);
  });
  Renumber(node);
}

// Selections and expanded rows are held as persistent indexes, which would point at the wrong rows
// after a sort. Each is remembered as its Node and column, since the Node outlives the sort, and
// rebuilt from the new row: a folder moving from row 4 to row 0 keeps its selection.
void TFolderTreeModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  // Sent before the persistent indexes are read, because views may create some in answer to it.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::pair<Node*, int>> nodes;
  nodes.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& index : before) nodes.emplace_back(NodeOf(index), index.column());
  SortChildren(&root_);
  // Sorts every mirrored level, collapsed ones too, which also moves late arrivals from the end to
  // their place.
  for (const auto& [item, node] : nodes_) SortChildren(node);
  QModelIndexList after;
  after.reserve(before.size());
  for (const auto& [node, column] : nodes) after << IndexOfNode(node, column);
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractItemModel::flags(index);
  // The name is edited by the window's own editor, which renames the folder on disk.
  if (index.column() == ColumnFolder && ItemAt(index)) flags |= Qt::ItemIsEditable;
  return flags;
}
