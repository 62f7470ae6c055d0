#pragma once
// The result tree: one item per folder or file, totals kept incrementally so that no
// view has to add anything up.
//
// Memory is tuned for trees of millions of files. A file item is 48 bytes plus its
// name's bytes: files of one folder live in blocks (one allocation for many items and
// their names, and the folder they belong to), and folder-only links, totals and counts
// live in the larger folder items. What few files need (a long name, a size on disk
// that is no multiple of 512, rare attributes) is kept beside the tree.
// A cell (PFolderInfo) is the item's own address, stable for the item's life.
//
// Threads: scan workers create items and link them with release stores; readers on
// any thread walk the lists with acquire loads and read totals, which are atomics and
// may still be growing. Only one thread changes a given folder's lists at a time (its
// worker while scanning, the user-interface thread otherwise).
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/HardLinks.h"
#include "core/PathHelpers.h"
#include "platform/FileSystem.h"

class TFolderInfo;
class TFolderItem;
class TResultTree;
class TFileBatch;
struct TFileBlock;
using PFolderInfo = TFolderInfo*;

class TFolderInfo {
 public:
  TFolderInfo(const TFolderInfo&) = delete;
  TFolderInfo& operator=(const TFolderInfo&) = delete;

  // A folder item, unlinked, named from the path ("C:\Users\" gives Users, "/" gives /).
  static TFolderItem* CreateFolder(std::string_view path);
  // A folder item, unlinked, with exactly this name (a loaded name is no path).
  static TFolderItem* CreateFolderNamed(std::string_view name);
  // A file item of its own block, unlinked, named from the path. Link it with AddFile
  // on its folder or free it with DestroyUnlinked.
  static TFolderInfo* CreateFile(std::string_view path);
  // Frees an item that was never linked (a folder item must have no children).
  static void DestroyUnlinked(TFolderInfo* item);

  // Inline: the comparisons and lookups of whole trees ask for names millions of times.
  std::string_view NameBytes() const {
    const uint8_t flags = flags_.load(std::memory_order_relaxed);
    if (flags & kOwnName) return SideNameBytes();
    return {reinterpret_cast<const char*>(this) + nameOffset_, nameInfo_ & ((flags & kFolderItem) ? 0xFFFFu : 0xFFu)};
  }
  QString Name() const;  // invalid bytes escaped so that they round-trip
  void SetName(std::string_view name);

  bool IsFolderItem() const { return flags_.load(std::memory_order_relaxed) & kFolderItem; }
  bool IsDirectory() const { return attributes_[0] & platform::kAttrDirectory; }
  TFolderItem* AsFolder();
  const TFolderItem* AsFolder() const;

  int64_t Size() const { return size_.load(std::memory_order_relaxed); }
  inline int64_t AllocatedSize() const;
  int64_t GetSize(bool onDisk) const { return onDisk ? AllocatedSize() : Size(); }
  int64_t ReservedSize() const;
  int32_t FileCount() const;    // files in the subtree; 0 for a file
  int32_t FolderCount() const;  // folders in the subtree, itself not counted; 0 for a file
  int64_t Created() const { return created_; }
  int64_t Modified() const { return modified_; }
  int64_t Accessed() const { return accessed_; }
  uint32_t Attributes() const {
    if (flags_.load(std::memory_order_relaxed) & kWideAttributes) return SideAttributes();
    return attributes_[0] | uint32_t{attributes_[1]} << 8 | uint32_t{attributes_[2]} << 16;
  }
  // A folder's is its own; a file's is the folder of its block.
  inline PFolderInfo Parent() const;
  bool Completed() const { return flags_.load(std::memory_order_acquire) & kCompleted; }

  void SetSize(int64_t size) { size_.store(size, std::memory_order_relaxed); }
  void SetAllocatedSize(int64_t size);
  void SetReservedSize(int64_t size);
  void SetTimes(int64_t created, int64_t modified, int64_t accessed);
  void SetAttributes(uint32_t attributes);
  // The facts of a directory entry: times and attributes; a file's sizes too.
  void ApplyFacts(const platform::EntryFacts& facts);

  // The folder a scan was started on. The folders above it (its path's ancestors, put in
  // the tree to hold it) were never listed: the user saw none of their other contents.
  void MarkScanRoot() { flags_.fetch_or(kScanRoot, std::memory_order_relaxed); }
  bool IsScanRoot() const { return flags_.load(std::memory_order_relaxed) & kScanRoot; }
  // Whether this item is a scan root or lies below one.
  bool InsideScanRoot() const;

  // Sets Completed on this item and every ancestor.
  void SetCompleted(bool completed);

  // Full path in the style of the item's top-level ancestor. With the long-prefix flag
  // a Windows path gets "\\?\" or "\\?\UNC\"; it has no effect on POSIX paths.
  std::string GetFullPath(bool longPrefix = false) const;
  QString FullPathText() const;
  PathStyle Style() const;

  // Lists (folders only; empty for a file). Safe to walk while a worker appends.
  class SubfolderRange;
  class FileRange;
  SubfolderRange Subfolders() const;
  FileRange Files() const;
  int32_t SubfolderCount() const;   // direct subfolders
  int32_t DirectFileCount() const;  // direct file items
  PFolderInfo FindFile(std::string_view name) const;

  // Counts a file of this folder here and on every ancestor; a cell (from CreateFile)
  // is appended to Files, none counts the file without an item.
  void AddFile(int64_t size, int64_t allocated, PFolderInfo cell);
  // Appends a folder item whose Parent is already this folder, and counts it up the chain.
  void AddSubfolder(PFolderInfo cell);
  // Loaders: totals as stored, and a subfolder linked without counting it again.
  void SetStoredTotals(int32_t fileCount, int32_t folderCount, int64_t size, int64_t allocated, int64_t reserved);
  void AppendLoadedSubfolder(PFolderInfo child);

  // Takes a direct subfolder or file out of the lists and its totals out of this folder
  // and every ancestor, then clears Completed up the chain; anything else is ignored.
  // A removed subfolder is still to be deleted through the tree; a removed file stays
  // readable until its folder is freed.
  void RemoveItem(PFolderInfo cell);
  // RemoveItem for a file, which is then freed with its block once every file of the
  // block is gone (a file added alone has a block of its own): a folder whose files
  // come and go keeps no dead items.
  void DeleteFile(PFolderInfo cell);
  // A direct file's facts read again: its sizes' change goes up the chain.
  void UpdateFile(PFolderInfo cell, const platform::EntryFacts& facts);
  // A direct subfolder moves under another folder with its subtree and its totals.
  void MoveSubfolder(PFolderInfo child, PFolderInfo newParent);

 protected:
  friend class TFolderItem;
  friend class TResultTree;
  friend class TFileBatch;
  friend class TSearchThread;
  TFolderInfo() = default;
  ~TFolderInfo() = default;

  enum : uint8_t {
    kFolderItem = 1,
    kCompleted = 2,
    kRemoved = 4,
    kOwnName = 8,          // the name is kept beside the tree
    kHasReserved = 16,     // a reserved size, beside the tree
    kScanRoot = 32,
    kOwnAllocated = 64,    // a file's size on disk, beside the tree
    kWideAttributes = 128  // attributes above the 24 bits held here, beside the tree
  };
  static constexpr uint8_t kSideFacts = kOwnName | kHasReserved | kOwnAllocated | kWideAttributes;
  static constexpr uint32_t kMaxFileNameLength = 0xFF;  // longer ones are kept beside the tree
  bool Removed() const { return flags_.load(std::memory_order_relaxed) & kRemoved; }
  std::string_view SideNameBytes() const;
  uint32_t SideAttributes() const;
  int64_t SideAllocated() const;
  TFileBlock* Block() const;  // of a file
  static void FreeBlock(TFileBlock* block);  // with its items and what they keep beside the tree
  void AddTotalsUpChain(int32_t files, int64_t size, int64_t allocated, int64_t reserved);
  void AddFolderCountUpChain(int32_t folders);
  // To this folder alone (the scan carries totals up a deep chain in steps).
  void AddTotalsHere(int32_t files, int32_t folders, int64_t size, int64_t allocated);
  void InitName(const char* bytes, size_t length);
  void ReleaseSideData();
  void DropSideFact();  // under the side store's lock: the entry goes with its last fact

  std::atomic<int64_t> size_{0};
  int64_t created_ = 0;
  int64_t modified_ = 0;
  int64_t accessed_ = 0;
  // A file's size on disk in 512-byte sectors, the unit the disk counts in; a folder
  // keeps its total in the folder part, and its scan bookkeeping here.
  std::atomic<uint32_t> allocatedSectors_{0};
  uint32_t nameOffset_ = 0;  // from this item to its name's bytes
  // The name's length: 16 bits of a folder's, 8 of a file's, whose place in its block
  // takes the 24 bits above.
  uint32_t nameInfo_ = 0;
  uint8_t attributes_[3] = {};
  std::atomic<uint8_t> flags_{0};
};

// The folder-only part of an item.
class TFolderItem final : public TFolderInfo {
 public:
  static constexpr size_t kMaxNameLength = 0xFFFF;

 private:
  friend class TFolderInfo;
  friend class TResultTree;
  friend class TFileBatch;
  friend class TSearchThread;
  TFolderItem() = default;
  ~TFolderItem() = default;
  void SetParent(PFolderInfo parent) { parent_ = parent; }
  // Scan bookkeeping, unfinished subfolders + 1: kept where a file keeps its sectors, of
  // no use to a folder, which saves a folder item 8 bytes.
  std::atomic<uint32_t>& Pending() { return allocatedSectors_; }
  void LinkSubfolder(TFolderInfo* child);   // no totals
  void LinkBlock(TFileBlock* block);        // no totals
  void FreeFiles();

  PFolderInfo parent_ = nullptr;
  std::atomic<int64_t> allocated_{0};
  std::atomic<TFolderInfo*> nextSibling_{nullptr};  // in the parent's Subfolders or the top level
  std::atomic<TFolderInfo*> firstSubfolder_{nullptr};
  std::atomic<TFolderInfo*> lastSubfolder_{nullptr};
  std::atomic<TFileBlock*> firstBlock_{nullptr};
  std::atomic<TFileBlock*> lastBlock_{nullptr};
  TFileBlock* pendingBlock_ = nullptr;  // files of a folder being scanned, linked when it ends
  std::atomic<int32_t> fileCount_{0};
  std::atomic<int32_t> folderCount_{0};
  std::atomic<int32_t> subfolderCount_{0};
  std::atomic<int32_t> directFiles_{0};
};

// Files of one folder in one allocation: header, items, then their names.
// A block made for files counted without items holds their totals in place of items; the
// totals of items are added up from the items when the block is linked.
struct TFileBlock {
  static constexpr uint32_t kMaxItems = (1u << 24) - 1;  // a file's place takes 24 bits
  struct Totals {
    int64_t size = 0;
    int64_t allocated = 0;
  };
  std::atomic<TFileBlock*> next{nullptr};
  TFolderInfo* folder = nullptr;  // the files' parent
  uint32_t count = 0;
  int32_t counted = 0;  // files counted without items
  TFolderInfo* Items() { return reinterpret_cast<TFolderInfo*>(this + 1); }
  TFolderInfo* Item(uint32_t i) { return Items() + i; }
  Totals* CountedTotals() { return reinterpret_cast<Totals*>(this + 1); }
};

class TFolderInfo::SubfolderRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TFolderInfo*;
    using difference_type = std::ptrdiff_t;
    using pointer = TFolderInfo* const*;
    using reference = TFolderInfo*;
    explicit iterator(TFolderInfo* item) : item_(item) {}
    TFolderInfo* operator*() const { return item_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return item_ == other.item_; }
    bool operator!=(const iterator& other) const { return item_ != other.item_; }

   private:
    TFolderInfo* item_;
  };
  explicit SubfolderRange(TFolderInfo* first) : first_(first) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(nullptr); }

 private:
  TFolderInfo* first_;
};

class TFolderInfo::FileRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TFolderInfo*;
    using difference_type = std::ptrdiff_t;
    using pointer = TFolderInfo* const*;
    using reference = TFolderInfo*;
    iterator(TFileBlock* block, uint32_t index) : block_(block), index_(index) { Settle(); }
    TFolderInfo* operator*() const { return block_->Item(index_); }
    iterator& operator++() {
      ++index_;
      Settle();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return block_ == other.block_ && index_ == other.index_; }
    bool operator!=(const iterator& other) const { return !(*this == other); }

   private:
    void Settle();  // to the next item that is still listed
    TFileBlock* block_;
    uint32_t index_;
  };
  explicit FileRange(TFileBlock* first) : first_(first) {}
  iterator begin() const { return iterator(first_, 0); }
  iterator end() const { return iterator(nullptr, 0); }

 private:
  TFileBlock* first_;
};

// Builds the file items of one folder in one block: the scan and the project loader
// know a folder's files at once.
class TFileBatch {
 public:
  // Room for `count` items whose names take `nameBytes` in all. More files than a block
  // holds (`blockItems`, lowered only by tests) take a chain of blocks.
  TFileBatch(TFolderInfo* folder, uint32_t count, size_t nameBytes, uint32_t blockItems = TFileBlock::kMaxItems);
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;

  // A file item with the entry's facts; `allocated` is its size on disk.
  TFolderInfo* Add(std::string_view name, const platform::EntryFacts& facts);
  // A file counted without an item, in a batch made for no items.
  void Count(int64_t size, int64_t allocated);
  // Appends the items to the folder's Files and adds the totals up the chain (a loader
  // with stored totals adds none).
  void Commit(bool addTotals = true);
  // Hands the blocks over unlinked (the scan links them when the folder ends).
  TFileBlock* Release();
  // Links the blocks from Release, as Commit would have. With `totals`, what they add is
  // summed there for the caller to carry up instead.
  struct Totals {
    int32_t files = 0;
    int64_t size = 0, allocated = 0;
  };
  static void CommitBlock(TFolderInfo* folder, TFileBlock* block, bool addTotals = true, Totals* totals = nullptr);
  // A folder's files as one array in the order of their name bytes, so that they can be
  // searched without an index: the items are put in that order where they lie. Only for
  // a tree that nothing else refers into (a loaded baseline), since items move. False,
  // with nothing changed, when the files do not lie in one block of listed items.
  static bool SortInPlace(TFolderInfo* folder);
  // The folder's files when they lie in one block; false when they do not.
  static bool OneBlock(const TFolderInfo* folder, TFolderInfo** items, uint32_t* count);

 private:
  void OpenBlock();
  TFolderInfo* folder_;
  TFileBlock* first_ = nullptr;
  TFileBlock* block_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t itemsLeft_;  // for the blocks after this one
  uint32_t blockItems_;
  char* names_ = nullptr;
  size_t nameCapacity_ = 0;
  size_t nameUsed_ = 0;
  size_t namesLeft_;
};

// The store of folder nodes: the top-level items and the deletion of subtrees.
class TResultTree {
 public:
  TResultTree() = default;
  ~TResultTree();
  TResultTree(const TResultTree&) = delete;
  TResultTree& operator=(const TResultTree&) = delete;

  // A new folder item named from the path, with the given facts, linked under `parent`
  // (AddSubfolder) or at the top level when `parent` is none.
  TFolderItem* AddFolder(PFolderInfo parent, std::string_view path, const platform::EntryFacts& facts = {});
  // Appends a complete folder item (a loaded one) at the top level.
  void AttachTopLevel(TFolderItem* item);
  // Deletes a folder item with its subtree, calling the free handler for every folder
  // before it is freed. The caller takes it out of its parent first (RemoveItem).
  void DeleteNode(PFolderInfo folder);
  void Clear();

  TFolderInfo::SubfolderRange TopLevel() const;
  PFolderInfo FindItemByPath(std::string_view path) const;
  void SetFreeHandler(std::function<void(PFolderInfo)> handler) { freeHandler_ = std::move(handler); }
  // The names of the files with more than one, as walks found them.
  THardLinks& HardLinks() { return hardLinks_; }
  const THardLinks& HardLinks() const { return hardLinks_; }

 private:
  void Unlink(TFolderItem* item);
  std::atomic<TFolderInfo*> first_{nullptr};
  TFolderInfo* last_ = nullptr;
  std::function<void(PFolderInfo)> freeHandler_;
  THardLinks hardLinks_;
};

// A loaded result does not say where its scans started: the root of a top-level item is
// taken to be the first folder down its chain that holds files or more than one
// subfolder (a chain of single folders is what a scan puts above its root).
void MarkLoadedScanRoot(PFolderInfo top);

// Whether the item is the folder or lies below it.
bool IsAtOrBelow(PFolderInfo item, PFolderInfo folder);

// Every folder of the subtree at `top` in the order a recursive walk takes (a folder
// before what it holds, subfolders in their order), on a stack of its own rather than the
// thread's: a chain of a hundred thousand folders costs memory only.
template <typename Visit>
void ForEachFolder(PFolderInfo top, Visit&& visit) {
  std::vector<PFolderInfo> stack{top};
  while (!stack.empty()) {
    PFolderInfo folder = stack.back();
    stack.pop_back();
    visit(folder);
    const size_t first = stack.size();
    for (PFolderInfo sub : folder->Subfolders()) stack.push_back(sub);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
}
// Every folder of the subtree at `top`, each after everything it holds: the order in
// which they are freed.
std::vector<PFolderInfo> FoldersInnermostFirst(PFolderInfo top);
// The folder that holds every scanned folder of the result (the one scanned, when there
// is one); none when they lie on several volumes or nothing was scanned.
PFolderInfo ScannedFolder(const TResultTree& tree);
// A file found after its folder's walk (pasted, or seen by the file-system watch), at
// `path` in `folder`, listed as an item, and its name recorded among the names of a file
// that has several. Where files are counted only, callers read the folder again instead:
// a file counted without an item cannot be told from a new one.
PFolderInfo AddFoundFile(TResultTree& tree, PFolderInfo folder, std::string_view path,
                         const platform::EntryFacts& facts);

// A folder's subfolders and files by name, for finding many of them at once.
using TChildIndex = std::unordered_map<std::string_view, PFolderInfo>;
TChildIndex IndexChildren(PFolderInfo folder);

// Lookup of a path below a start folder: a folder by its path with a trailing
// separator, a file by its path without one.
PFolderInfo FindItem(std::string_view path, PFolderInfo start);

struct TItemTotals {
  int64_t size = 0;
  int64_t folders = 0;
  int64_t files = 0;
};

// Totals of a list of cells: each item's subtree counts plus the item itself.
template <typename Range>
TItemTotals SumItems(const Range& cells, bool onDisk) {
  TItemTotals t;
  for (PFolderInfo cell : cells) {
    if (!cell) continue;
    t.folders += cell->FolderCount();
    t.files += cell->FileCount();
    (cell->IsDirectory() ? t.folders : t.files) += 1;
    t.size += cell->GetSize(onDisk);
  }
  return t;
}

inline PFolderInfo TFolderInfo::Parent() const {
  if (IsFolderItem()) return static_cast<const TFolderItem*>(this)->parent_;
  return Block()->folder;
}

inline TFileBlock* TFolderInfo::Block() const {
  const char* first = reinterpret_cast<const char*>(this) - size_t(nameInfo_ >> 8) * sizeof(TFolderInfo);
  return reinterpret_cast<TFileBlock*>(const_cast<char*>(first)) - 1;
}

inline int64_t TFolderInfo::AllocatedSize() const {
  const uint8_t flags = flags_.load(std::memory_order_relaxed);
  if (flags & kFolderItem) return static_cast<const TFolderItem*>(this)->allocated_.load(std::memory_order_relaxed);
  if (flags & kOwnAllocated) return SideAllocated();
  return int64_t{allocatedSectors_.load(std::memory_order_relaxed)} << 9;
}

inline TFolderItem* TFolderInfo::AsFolder() { return IsFolderItem() ? static_cast<TFolderItem*>(this) : nullptr; }
inline const TFolderItem* TFolderInfo::AsFolder() const {
  return IsFolderItem() ? static_cast<const TFolderItem*>(this) : nullptr;
}
