/*
 * Builds, changes, walks and frees the tree of scanned items. Folders are single allocations
 * chained by sibling links; files lie side by side in blocks that TFileBatch fills and CommitBlock
 * hangs on a folder. Adding or removing an item also carries its figures up the chain of parents,
 * so each folder holds the totals of all below it. Links are published with release stores and
 * followed with acquire loads, so an item must be complete before it is linked. Rare facts live in
 * one side store behind a mutex, keyed by item address, and must be released before an item's
 * memory is.
 */
#include "core/FolderInfo.h"
#include "core/ItemMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <climits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/Names.h"

static_assert(sizeof(TFolderInfo) == 48, "a file item is meant to take 48 bytes");
static_assert(sizeof(TFolderItem) == 128, "a folder item is meant to take 128 bytes");
// Items follow the block's header directly, so its size must keep them aligned.
static_assert(sizeof(TFileBlock) == 24 && sizeof(TFileBlock) % alignof(TFolderInfo) == 0);
static_assert(platform::kAttrDirectory < 0x100, "told from the attributes' first byte");

namespace {

// What few items need is kept beside the tree instead of in every item: names changed
// to longer ones or too long for a file item, reserved sizes (only project files from
// Windows have them), sizes on disk in no whole sectors, attributes above 24 bits. The
// item's flags say which of these it has.
struct SideFacts {
  // Each field counts only while the item's flag for it is set; the entry goes when the last such
  // flag is cleared.
  std::string name;
  int64_t reserved = 0;
  int64_t allocated = 0;
  uint32_t attributes = 0;
};

struct SideStore {
  std::mutex mutex;
  std::unordered_map<const TFolderInfo*, SideFacts> facts;  // nodes stay put: names are read by view
};

SideStore& Side() {
  static SideStore store;
  return store;
}

// Sizes from a damaged project may be anything: totals wrap rather than overflow.
int64_t WrappingSum(int64_t a, int64_t b) {
  // Unsigned addition is defined to wrap, where signed overflow would be undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

// ---- TFolderInfo ---------------------------------------------------------------

TFolderItem* TFolderInfo::CreateFolder(std::string_view path) { return CreateFolderNamed(NameFromPath(path)); }

// Item and name share one allocation, the name right behind the item, so freeing the item frees
// both. A longer name is cut at kMaxNameLength.
TFolderItem* TFolderInfo::CreateFolderNamed(std::string_view name) {
  const size_t length = std::min(name.size(), TFolderItem::kMaxNameLength);
  void* memory = itemmemory::Allocate(sizeof(TFolderItem) + length);
  auto* item = new (memory) TFolderItem();
  char* bytes = static_cast<char*>(memory) + sizeof(TFolderItem);
  std::memcpy(bytes, name.data(), length);
  // Must precede InitName, which asks for the kind of item to know how to store the length.
  item->flags_.store(kFolderItem, std::memory_order_relaxed);
  item->InitName(bytes, length);
  return item;
}

TFolderInfo* TFolderInfo::CreateFile(std::string_view path) {
  const std::string name = NameFromPath(path);
  // A block with room for exactly this name; Release hands it over, or the batch's destructor
  // would free the new item.
  TFileBatch batch(nullptr, 1, name.size());
  TFolderInfo* item = batch.Add(name, platform::EntryFacts{});
  batch.Release();
  return item;
}

// Frees a folder with its files but not its subfolders, which DeleteNode handles first. For a file
// the whole block goes, so it must be one that CreateFile made.
void TFolderInfo::DestroyUnlinked(TFolderInfo* item) {
  if (!item) return;
  if (TFolderItem* folder = item->AsFolder()) {
    // The side store is keyed by address: an entry left behind would be found by a later item
    // placed in the same memory.
    folder->ReleaseSideData();
    folder->FreeFiles();
    folder->~TFolderItem();
    itemmemory::Free(folder);
  } else {
    FreeBlock(item->Block());  // a file made alone has a block of its own
  }
}

void TFolderInfo::FreeBlock(TFileBlock* block) {
  for (uint32_t i = 0; i < block->count; ++i) {
    block->Item(i)->ReleaseSideData();
    block->Item(i)->~TFolderInfo();
  }
  block->~TFileBlock();
  itemmemory::Free(block);
}

void TFolderInfo::InitName(const char* bytes, size_t length) {
  // The offset counts from the item itself, so it must be adjusted whenever an item moves, as
  // SortInPlace does.
  nameOffset_ = static_cast<uint32_t>(bytes - reinterpret_cast<const char*>(this));
  if (IsFolderItem()) {
    nameInfo_ = static_cast<uint32_t>(std::min<size_t>(length, TFolderItem::kMaxNameLength));
  } else if (length <= kMaxFileNameLength) {
    // The low bits hold the length; the bits above hold the item's index in its block and must
    // survive.
    nameInfo_ = (nameInfo_ & ~kMaxFileNameLength) | static_cast<uint32_t>(length);
  } else {
    // With the length at 0, SetName finds no room in place and puts the name in the side store.
    nameInfo_ &= ~kMaxFileNameLength;
    SetName(std::string_view(bytes, std::min<size_t>(length, TFolderItem::kMaxNameLength)));
  }
}

std::string_view TFolderInfo::SideNameBytes() const {
  // The lock covers the lookup only; the returned view stays good until the name is set again or
  // the entry is erased.
  std::lock_guard lock(Side().mutex);
  return Side().facts.at(this).name;
}

uint32_t TFolderInfo::SideAttributes() const {
  std::lock_guard lock(Side().mutex);
  return Side().facts.at(this).attributes;
}

int64_t TFolderInfo::SideAllocated() const {
  std::lock_guard lock(Side().mutex);
  return Side().facts.at(this).allocated;
}

QString TFolderInfo::Name() const { return NameToText(NameBytes()); }

void TFolderInfo::SetName(std::string_view name) {
  const bool own = flags_.load(std::memory_order_relaxed) & kOwnName;
  const std::string_view current = NameBytes();
  // Only the present length counts as room: after report.txt has become a.txt, a name of 7 bytes
  // no longer fits in place and goes to the side store, where later names then stay too.
  if (!own && name.size() <= current.size()) {
    std::memcpy(reinterpret_cast<char*>(this) + nameOffset_, name.data(), name.size());
    const uint32_t lengthMask = IsFolderItem() ? 0xFFFFu : kMaxFileNameLength;
    nameInfo_ = (nameInfo_ & ~lengthMask) | static_cast<uint32_t>(name.size());
    return;
  }
  std::lock_guard lock(Side().mutex);
  Side().facts[this].name = std::string(name);
  // Set after the entry exists, since a reader that sees the flag looks the entry up and at()
  // throws when there is none.
  flags_.fetch_or(kOwnName);
}

void TFolderInfo::DropSideFact() {
  // The caller holds the mutex and has cleared its flag already; the entry stays while another
  // flag still needs it.
  if (!(flags_.load(std::memory_order_relaxed) & kSideFacts)) Side().facts.erase(this);
}

void TFolderInfo::ReleaseSideData() {
  if (!(flags_.load(std::memory_order_relaxed) & kSideFacts)) return;
  // The mutex is not recursive, so callers must not hold it. Items without side facts return above
  // without locking.
  std::lock_guard lock(Side().mutex);
  Side().facts.erase(this);
}

int64_t TFolderInfo::ReservedSize() const {
  if (!(flags_.load(std::memory_order_relaxed) & kHasReserved)) return 0;
  std::lock_guard lock(Side().mutex);
  return Side().facts.at(this).reserved;
}

void TFolderInfo::SetReservedSize(int64_t size) {
  std::lock_guard lock(Side().mutex);
  if (size == 0) {
    // The flags from before the change tell whether there was a size to take away.
    if (!(flags_.fetch_and(static_cast<uint8_t>(~kHasReserved)) & kHasReserved)) return;
    Side().facts.at(this).reserved = 0;  // totals add to it
    DropSideFact();
  } else {
    Side().facts[this].reserved = size;
    flags_.fetch_or(kHasReserved);
  }
}

void TFolderInfo::SetAllocatedSize(int64_t size) {
  if (TFolderItem* folder = AsFolder()) {
    // A folder has a full 64-bit total, so no figure needs the side store.
    folder->allocated_.store(size, std::memory_order_relaxed);
    return;
  }
  // Whole sectors below 2 TiB fit in the item; anything else (a project's odd figure) does not.
  if (size >= 0 && size % 512 == 0 && (size >> 9) <= int64_t{UINT32_MAX}) {
    // 4096 bytes are kept as 8 sectors; 1000 bytes are no whole number of sectors and take the way
    // below.
    allocatedSectors_.store(static_cast<uint32_t>(size >> 9), std::memory_order_relaxed);
    if (!(flags_.load(std::memory_order_relaxed) & kOwnAllocated)) return;
    std::lock_guard lock(Side().mutex);
    flags_.fetch_and(static_cast<uint8_t>(~kOwnAllocated));
    // The odd figure from before is out of date; its entry goes unless a name or another fact
    // still uses it.
    DropSideFact();
    return;
  }
  std::lock_guard lock(Side().mutex);
  Side().facts[this].allocated = size;
  flags_.fetch_or(kOwnAllocated);
}

void TFolderInfo::SetAttributes(uint32_t attributes) {
  // The low 24 bits are always in the item. For 0x01000020 they are 0x20, and the side store keeps
  // the full value, not just the upper byte.
  attributes_[0] = static_cast<uint8_t>(attributes);
  attributes_[1] = static_cast<uint8_t>(attributes >> 8);
  attributes_[2] = static_cast<uint8_t>(attributes >> 16);
  if (attributes >> 24) {
    std::lock_guard lock(Side().mutex);
    Side().facts[this].attributes = attributes;
    flags_.fetch_or(kWideAttributes);
  } else if (flags_.load(std::memory_order_relaxed) & kWideAttributes) {
    std::lock_guard lock(Side().mutex);
    flags_.fetch_and(static_cast<uint8_t>(~kWideAttributes));
    DropSideFact();
  }
}

int32_t TFolderInfo::FileCount() const {
  const TFolderItem* folder = AsFolder();
  // A file has no counters and answers 0, so callers need not ask for the kind first.
  return folder ? folder->fileCount_.load(std::memory_order_relaxed) : 0;
}

int32_t TFolderInfo::FolderCount() const {
  const TFolderItem* folder = AsFolder();
  return folder ? folder->folderCount_.load(std::memory_order_relaxed) : 0;
}

int32_t TFolderInfo::SubfolderCount() const {
  const TFolderItem* folder = AsFolder();
  return folder ? folder->subfolderCount_.load(std::memory_order_relaxed) : 0;
}

int32_t TFolderInfo::DirectFileCount() const {
  const TFolderItem* folder = AsFolder();
  return folder ? folder->directFiles_.load(std::memory_order_relaxed) : 0;
}

void TFolderInfo::SetTimes(int64_t created, int64_t modified, int64_t accessed) {
  created_ = created;
  modified_ = modified;
  accessed_ = accessed;
}

void TFolderInfo::ApplyFacts(const platform::EntryFacts& facts) {
  SetTimes(facts.created, facts.modified, facts.accessed);
  SetAttributes(facts.attributes);
  // A folder's sizes are totals built up from below; the entry's own figures would overwrite them.
  if (!IsFolderItem()) {
    SetSize(facts.size);
    SetAllocatedSize(facts.allocated);
  }
}

bool TFolderInfo::InsideScanRoot() const {
  // The item itself counts, so a scan root lies inside itself.
  for (const TFolderInfo* item = this; item; item = item->Parent())
    if (item->IsScanRoot()) return true;
  return false;
}

PFolderInfo AddFoundFile(TResultTree& tree, PFolderInfo folder, std::string_view path,
                         const platform::EntryFacts& facts) {
  TFolderInfo* cell = TFolderInfo::CreateFile(path);
  // Before AddFile, which makes the file visible to readers.
  cell->ApplyFacts(facts);
  folder->AddFile(facts.size, facts.allocated, cell);
  // Files with several names are noted under device and inode, which all those names share.
  if (facts.links > 1) tree.HardLinks().Add(facts.device, facts.inode, std::string(path), facts.links);
  return cell;
}

std::vector<PFolderInfo> FoldersInnermostFirst(PFolderInfo top) {
  // Level by level, then reversed: no recursion, however deep the tree.
  std::vector<PFolderInfo> order{top};
  // The list grows while it is walked; each folder is put in before its children, so reversing it
  // brings every child before its parent.
  for (size_t i = 0; i < order.size(); ++i)
    for (PFolderInfo child : order[i]->Subfolders()) order.push_back(child);
  std::reverse(order.begin(), order.end());
  return order;
}

bool IsAtOrBelow(PFolderInfo item, PFolderInfo folder) {
  // The item itself is tried first, so a folder is at or below itself.
  for (PFolderInfo up = item; up; up = up->Parent())
    if (up == folder) return true;
  return false;
}

TChildIndex IndexChildren(PFolderInfo folder) {
  TChildIndex index;
  // No folder gives an empty index.
  if (!folder) return index;
  for (PFolderInfo sub : folder->Subfolders()) index.emplace(sub->NameBytes(), sub);
  for (PFolderInfo file : folder->Files()) index.emplace(file->NameBytes(), file);
  return index;
}

void MarkLoadedScanRoot(PFolderInfo top) {
  PFolderInfo folder = top;
  while (folder && folder->DirectFileCount() == 0 && folder->SubfolderCount() == 1) folder = *folder->Subfolders().begin();
  // The walk stops at the first folder that has files or not exactly one subfolder: with / holding
  // only home, and home only docs with files in it, docs is marked.
  if (folder) folder->MarkScanRoot();
}

void TFolderInfo::SetCompleted(bool completed) {
  // The change reaches every ancestor, so a removal deep down also takes the mark from the folders
  // above it.
  for (TFolderInfo* item = this; item; item = item->Parent()) {
    if (completed)
      item->flags_.fetch_or(kCompleted, std::memory_order_release);
    else
      item->flags_.fetch_and(static_cast<uint8_t>(~kCompleted), std::memory_order_release);
  }
}

void TFolderInfo::AddTotalsUpChain(int32_t files, int64_t size, int64_t allocated, int64_t reserved) {
  // Totals are kept by folders only: a chain starts at a folder.
  for (TFolderItem* folder = AsFolder(); folder; folder = static_cast<TFolderItem*>(folder->parent_)) {
    // Atomic additions, so threads busy in different folders can climb through the same ancestors
    // at once and lose nothing.
    folder->size_.fetch_add(size, std::memory_order_relaxed);
    folder->allocated_.fetch_add(allocated, std::memory_order_relaxed);
    folder->fileCount_.fetch_add(files, std::memory_order_relaxed);
  }
  // Reserved totals are in the side store; without one to add, the climb needs no lock.
  if (!reserved) return;
  std::lock_guard lock(Side().mutex);
  for (TFolderItem* folder = AsFolder(); folder; folder = static_cast<TFolderItem*>(folder->parent_)) {
    // Creates the entry with 0 for a folder that had no side facts yet.
    Side().facts[folder].reserved += reserved;
    folder->flags_.fetch_or(kHasReserved);
  }
}

void TFolderInfo::AddTotalsHere(int32_t files, int32_t folders, int64_t size, int64_t allocated) {
  // Unlike AddTotalsUpChain this changes a single folder; the ancestors must be brought up to date
  // separately.
  TFolderItem* folder = AsFolder();
  if (!folder) return;
  if (size) folder->size_.fetch_add(size, std::memory_order_relaxed);
  if (allocated) folder->allocated_.fetch_add(allocated, std::memory_order_relaxed);
  if (files) folder->fileCount_.fetch_add(files, std::memory_order_relaxed);
  if (folders) folder->folderCount_.fetch_add(folders, std::memory_order_relaxed);
}

void TFolderInfo::AddFolderCountUpChain(int32_t folders) {
  for (TFolderItem* folder = AsFolder(); folder; folder = static_cast<TFolderItem*>(folder->parent_))
    folder->folderCount_.fetch_add(folders, std::memory_order_relaxed);
}

PathStyle TFolderInfo::Style() const {
  const TFolderInfo* top = this;
  while (PFolderInfo up = top->Parent()) top = up;
  // The topmost name alone decides: a tree that starts at / has POSIX paths, any other Windows
  // paths.
  return top->NameBytes() == "/" ? PathStyle::Posix : PathStyle::Windows;
}

std::string TFolderInfo::GetFullPath(bool longPrefix) const {
  std::vector<const TFolderInfo*> chain;
  // Collected from the item upwards, then joined from the far end, so the top comes first.
  for (const TFolderInfo* item = this; item; item = item->Parent()) chain.push_back(item);
  const PathStyle style = chain.back()->NameBytes() == "/" ? PathStyle::Posix : PathStyle::Windows;
  const char sep = SeparatorOf(style);
  std::string path;
  for (size_t i = chain.size(); i-- > 0;) {
    const std::string_view name = chain[i]->NameBytes();
    path += name;
    // An ancestor whose name ends with the separator (C:\ or /) brings its own.
    if (i > 0 && (name.empty() || name.back() != sep)) path += sep;
  }
  if (style == PathStyle::Posix) return path;
  // A drive path stands as it is: C:\docs\a.txt, or \\?\C:\docs\a.txt with the prefix. A top
  // without a drive letter is a network share: server\share becomes \\server\share.
  if (path.size() >= 2 && path[1] == ':') return longPrefix ? "\\\\?\\" + path : path;
  return (longPrefix ? "\\\\?\\UNC\\" : "\\\\") + path;
}

QString TFolderInfo::FullPathText() const { return NameToText(GetFullPath(false)); }

TFolderInfo::SubfolderRange TFolderInfo::Subfolders() const {
  const TFolderItem* folder = AsFolder();
  // Acquire pairs with the release in LinkSubfolder: who sees the link also sees the item's fields
  // as set before it. A file gives an empty range.
  return SubfolderRange(folder ? folder->firstSubfolder_.load(std::memory_order_acquire) : nullptr);
}

TFolderInfo::FileRange TFolderInfo::Files() const {
  const TFolderItem* folder = AsFolder();
  return FileRange(folder ? folder->firstBlock_.load(std::memory_order_acquire) : nullptr);
}

TFolderInfo::SubfolderRange::iterator& TFolderInfo::SubfolderRange::iterator::operator++() {
  // Folders are removed without clearing this link, so an iterator on a removed one still moves
  // on, provided its memory has not been freed.
  item_ = static_cast<TFolderItem*>(item_)->nextSibling_.load(std::memory_order_acquire);
  return *this;
}

void TFolderInfo::FileRange::iterator::Settle() {
  // Moves on to the next item that is not removed, past used-up blocks. The end is a null block
  // with index 0, which makes all end positions equal.
  while (block_) {
    if (index_ < block_->count) {
      if (!block_->Item(index_)->Removed()) return;
      ++index_;
      continue;
    }
    block_ = block_->next.load(std::memory_order_acquire);
    index_ = 0;
  }
  index_ = 0;
}

PFolderInfo TFolderInfo::FindFile(std::string_view name) const {
  // A linear search by exact bytes; removed files are passed over by the range itself.
  for (PFolderInfo file : Files())
    if (file->NameBytes() == name) return file;
  return nullptr;
}

void TFolderInfo::AddFile(int64_t size, int64_t allocated, PFolderInfo cell) {
  TFolderItem* self = AsFolder();
  if (!self) return;
  // Without a cell only the totals grow, which counts a file that has no item. With one, the
  // folder takes over its whole block, so the cell must be alone in it.
  if (cell && !cell->IsFolderItem()) {
    TFileBlock* block = cell->Block();
    block->folder = this;
    self->LinkBlock(block);
    self->directFiles_.fetch_add(1, std::memory_order_relaxed);
  }
  AddTotalsUpChain(1, size, allocated, 0);
}

void TFolderInfo::AddSubfolder(PFolderInfo cell) {
  TFolderItem* self = AsFolder();
  if (!self) return;
  // The cell's parent must be set by now, as linking makes it visible. One folder is counted, not
  // what the cell already holds.
  if (cell && cell->IsFolderItem()) self->LinkSubfolder(cell);
  AddFolderCountUpChain(1);
}

void TFolderInfo::SetStoredTotals(int32_t fileCount, int32_t folderCount, int64_t size, int64_t allocated,
                                  int64_t reserved) {
  // Stored figures replace what is there and do not climb, since each folder gets its own.
  SetSize(size);
  SetAllocatedSize(allocated);
  SetReservedSize(reserved);
  if (TFolderItem* folder = AsFolder()) {
    folder->fileCount_.store(fileCount, std::memory_order_relaxed);
    folder->folderCount_.store(folderCount, std::memory_order_relaxed);
  }
}

void TFolderInfo::AppendLoadedSubfolder(PFolderInfo child) {
  TFolderItem* self = AsFolder();
  if (!self || !child || !child->IsFolderItem()) return;
  static_cast<TFolderItem*>(child)->parent_ = this;
  // No totals are added: counting the child again would double what SetStoredTotals put into the
  // parents.
  self->LinkSubfolder(child);
}

void TFolderInfo::RemoveItem(PFolderInfo cell) {
  TFolderItem* self = AsFolder();
  // Also turns away a folder already moved elsewhere, whose figures this chain no longer contains.
  if (!self || !cell || cell->Parent() != this) return;
  if (TFolderItem* folder = cell->AsFolder()) {
    TFolderInfo* previous = nullptr;
    TFolderInfo* current = self->firstSubfolder_.load(std::memory_order_relaxed);
    // The list runs one way only, so the item before has to be found by walking.
    while (current && current != cell) {
      previous = current;
      current = static_cast<TFolderItem*>(current)->nextSibling_.load(std::memory_order_relaxed);
    }
    // Already unlinked: taking its totals off again would make them wrong.
    if (!current) return;
    TFolderInfo* next = folder->nextSibling_.load(std::memory_order_relaxed);
    if (previous)
      static_cast<TFolderItem*>(previous)->nextSibling_.store(next, std::memory_order_release);
    else
      self->firstSubfolder_.store(next, std::memory_order_release);
    if (self->lastSubfolder_.load(std::memory_order_relaxed) == cell)
      self->lastSubfolder_.store(previous, std::memory_order_relaxed);
    self->subfolderCount_.fetch_sub(1, std::memory_order_relaxed);
    // Readers standing on the removed item still find their way on through its link.
    AddTotalsUpChain(-folder->FileCount(), -folder->Size(), -folder->AllocatedSize(), -folder->ReservedSize());
    // The folder itself and all below it: one that holds 3 folders takes off 4.
    AddFolderCountUpChain(-(1 + folder->FolderCount()));
  } else {
    if (cell->Removed()) return;
    // A file shares its block with others and cannot be unlinked alone; the flag hides it from
    // iteration, and its memory stays.
    cell->flags_.fetch_or(kRemoved, std::memory_order_release);
    self->directFiles_.fetch_sub(1, std::memory_order_relaxed);
    AddTotalsUpChain(-1, -cell->Size(), -cell->AllocatedSize(), -cell->ReservedSize());
  }
  SetCompleted(false);
}

void TFolderInfo::DeleteFile(PFolderInfo cell) {
  TFolderItem* self = AsFolder();
  if (!self || !cell || cell->IsFolderItem() || cell->Parent() != this) return;
  // Takes the file off the totals first; afterwards the block can be freed if nothing in it is
  // listed any more.
  RemoveItem(cell);
  TFileBlock* previous = nullptr;
  for (TFileBlock* block = self->firstBlock_.load(std::memory_order_relaxed); block;
       previous = block, block = block->next.load(std::memory_order_relaxed)) {
    if (block != cell->Block()) continue;
    for (uint32_t i = 0; i < block->count; ++i)
      if (!block->Item(i)->Removed()) return;  // others still listed
    TFileBlock* next = block->next.load(std::memory_order_relaxed);
    if (previous)
      previous->next.store(next, std::memory_order_release);
    else
      self->firstBlock_.store(next, std::memory_order_release);
    if (self->lastBlock_.load(std::memory_order_relaxed) == block) self->lastBlock_.store(previous, std::memory_order_relaxed);
    // Also ends the items removed from this block earlier, so no pointer to any of them may be
    // used after this.
    FreeBlock(block);
    return;
  }
}

void TFolderInfo::UpdateFile(PFolderInfo cell, const platform::EntryFacts& facts) {
  if (!IsFolderItem() || !cell || cell->IsFolderItem() || cell->Parent() != this || cell->Removed()) return;
  // Worked out before ApplyFacts overwrites the old figures: growth from 1000 to 1500 bytes sends
  // 500 up the chain and leaves the file count alone.
  const int64_t size = facts.size - cell->Size(), allocated = facts.allocated - cell->AllocatedSize();
  cell->ApplyFacts(facts);
  if (size || allocated) AddTotalsUpChain(0, size, allocated, 0);
}

void TFolderInfo::MoveSubfolder(PFolderInfo child, PFolderInfo newParent) {
  TFolderItem* folder = child ? child->AsFolder() : nullptr;
  TFolderItem* target = newParent ? newParent->AsFolder() : nullptr;
  if (!folder || !target || child->Parent() != this || newParent == this) return;
  // Moving a folder below itself would close the parent chain into a ring, and every climb would
  // run forever.
  for (PFolderInfo up = newParent; up; up = up->Parent())
    if (up == child) return;  // not into itself
  // Comes before the parent changes, since RemoveItem checks the parent and takes the totals off
  // the old chain.
  RemoveItem(child);
  folder->parent_ = newParent;
  target->LinkSubfolder(child);
  // The new chain gains just what the old one lost, so ancestors common to both end up unchanged.
  newParent->AddTotalsUpChain(folder->FileCount(), folder->Size(), folder->AllocatedSize(), folder->ReservedSize());
  newParent->AddFolderCountUpChain(1 + folder->FolderCount());
}

// ---- TFolderItem ---------------------------------------------------------------

void TFolderItem::LinkSubfolder(TFolderInfo* child) {
  auto* folder = static_cast<TFolderItem*>(child);
  // A moved folder still has its old neighbour here, which would splice the old list into the new
  // one.
  folder->nextSibling_.store(nullptr, std::memory_order_relaxed);
  // Reading the last item and replacing it are separate steps, so one thread at a time may append
  // to a folder.
  if (TFolderInfo* last = lastSubfolder_.load(std::memory_order_relaxed))
    static_cast<TFolderItem*>(last)->nextSibling_.store(child, std::memory_order_release);
  else
    firstSubfolder_.store(child, std::memory_order_release);
  lastSubfolder_.store(child, std::memory_order_relaxed);
  subfolderCount_.fetch_add(1, std::memory_order_relaxed);
}

void TFolderItem::LinkBlock(TFileBlock* block) {
  // Cuts the block from its batch's chain; callers must have read the next block before.
  block->next.store(nullptr, std::memory_order_relaxed);
  if (TFileBlock* last = lastBlock_.load(std::memory_order_relaxed))
    last->next.store(block, std::memory_order_release);
  else
    firstBlock_.store(block, std::memory_order_release);
  lastBlock_.store(block, std::memory_order_relaxed);
}

void TFolderItem::FreeFiles() {
  // The pending block may never have been linked, so it is freed as a chain of its own.
  TFileBlock* blocks[2] = {firstBlock_.load(std::memory_order_relaxed), pendingBlock_};
  firstBlock_.store(nullptr, std::memory_order_relaxed);
  lastBlock_.store(nullptr, std::memory_order_relaxed);
  pendingBlock_ = nullptr;
  for (TFileBlock* block : blocks) {
    while (block) {
      TFileBlock* next = block->next.load(std::memory_order_relaxed);
      FreeBlock(block);
      block = next;
    }
  }
}

// ---- TFileBatch ----------------------------------------------------------------

TFileBatch::TFileBatch(TFolderInfo* folder, uint32_t count, size_t nameBytes, uint32_t blockItems)
    : folder_(folder), itemsLeft_(count), blockItems_(std::clamp<uint32_t>(blockItems, 1, TFileBlock::kMaxItems)),
      namesLeft_(nameBytes) {
  // Even a batch for 0 files gets a block, where Count keeps its sums.
  OpenBlock();
}

// A block for as many of the files left as one holds, with room for all the names left,
// since how they divide is not known: only a folder of millions of files has a second
// block, and the room its first block does not use is never touched.
void TFileBatch::OpenBlock() {
  const uint32_t count = std::min(itemsLeft_, blockItems_);
  // Such a block has no items; its totals take the place where they would begin.
  const bool counting = !block_ && count == 0;  // made for files without items
  const size_t bytes =
      sizeof(TFileBlock) + (counting ? sizeof(TFileBlock::Totals) : size_t(count) * sizeof(TFolderInfo) + namesLeft_);
  // Items find their names by a 32-bit offset within the block.
  if (bytes > size_t(UINT32_MAX)) throw std::length_error("too many files in one folder");
  auto* block = new (itemmemory::Allocate(bytes)) TFileBlock();
  block->folder = folder_;
  if (block_) {
    block_->next.store(block, std::memory_order_relaxed);
    namesLeft_ -= nameUsed_;
  } else {
    first_ = block;
  }
  if (counting) new (block->CountedTotals()) TFileBlock::Totals();
  block_ = block;
  capacity_ = count;
  itemsLeft_ -= count;
  // Names start behind the room for all items of the block, not behind those added so far.
  names_ = reinterpret_cast<char*>(block->Items() + count);
  nameCapacity_ = namesLeft_;
  nameUsed_ = 0;
}

TFileBatch::~TFileBatch() {
  // Frees only what was not handed over: after Release or Commit first_ is null and nothing
  // happens.
  for (TFileBlock* block = first_; block;) {
    TFileBlock* next = block->next.load(std::memory_order_relaxed);
    TFolderInfo::FreeBlock(block);
    block = next;
  }
}

TFolderInfo* TFileBatch::Add(std::string_view name, const platform::EntryFacts& facts) {
  if (block_->count >= capacity_ && itemsLeft_ > 0) OpenBlock();
  // Null when more files or name bytes come than were announced; the block was sized from those
  // figures and cannot grow.
  if (block_->count >= capacity_ || nameUsed_ + name.size() > nameCapacity_) return nullptr;
  auto* item = new (block_->Item(block_->count)) TFolderInfo();
  // The index goes above the length bits and must be there before InitName, which keeps it when it
  // fills in the length.
  item->nameInfo_ = block_->count << 8;
  std::memcpy(names_ + nameUsed_, name.data(), name.size());
  item->InitName(names_ + nameUsed_, name.size());
  nameUsed_ += name.size();
  item->ApplyFacts(facts);
  // Counted only once complete, because FreeBlock destroys as many items as the count says.
  ++block_->count;
  return item;
}

void TFileBatch::Count(int64_t size, int64_t allocated) {
  // In a batch with items the totals would lie on top of the first item.
  if (capacity_ != 0 || first_ != block_) throw std::logic_error("files counted in a batch made for items");
  TFileBlock::Totals* totals = block_->CountedTotals();
  ++block_->counted;
  totals->size = WrappingSum(totals->size, size);
  totals->allocated = WrappingSum(totals->allocated, allocated);
}

TFileBlock* TFileBatch::Release() {
  TFileBlock* first = first_;
  // The caller owns the chain from here on; the batch has no block left, so nothing more can be
  // added or counted.
  first_ = block_ = nullptr;
  return first;
}

void TFileBatch::Commit(bool addTotals) { CommitBlock(folder_, Release(), addTotals); }

// Takes over the whole chain: blocks with items go to the folder, all others are freed, and
// everything is freed when there is no folder. If the caller passes totals, it receives the sums
// and must add them itself, as no ancestor is changed then.
void TFileBatch::CommitBlock(TFolderInfo* folder, TFileBlock* block, bool addTotals, Totals* totals) {
  TFolderItem* target = folder ? folder->AsFolder() : nullptr;
  int32_t files = 0;
  int64_t size = 0, allocated = 0;
  while (block) {
    // Read first, since linking clears it and freeing ends it.
    TFileBlock* next = block->next.load(std::memory_order_relaxed);
    // Counted files have no items, so their sums are read here before the block is freed.
    if (block->counted > 0) {
      files += block->counted;
      size = WrappingSum(size, block->CountedTotals()->size);
      allocated = WrappingSum(allocated, block->CountedTotals()->allocated);
    }
    files += static_cast<int32_t>(block->count);
    for (uint32_t i = 0; addTotals && i < block->count; ++i) {
      size = WrappingSum(size, block->Item(i)->Size());
      allocated = WrappingSum(allocated, block->Item(i)->AllocatedSize());
    }
    if (target && block->count > 0) {
      block->folder = target;
      target->directFiles_.fetch_add(static_cast<int32_t>(block->count), std::memory_order_relaxed);
      target->LinkBlock(block);
    } else {
      TFolderInfo::FreeBlock(block);
    }
    block = next;
  }
  if (totals) {
    *totals = {files, size, allocated};
    return;
  }
  // One climb for the whole batch instead of one per file.
  if (target && files && addTotals) target->AddTotalsUpChain(files, size, allocated, 0);
}

bool TFileBatch::OneBlock(const TFolderInfo* folder, TFolderInfo** items, uint32_t* count) {
  *items = nullptr;
  *count = 0;
  const TFolderItem* target = folder ? folder->AsFolder() : nullptr;
  TFileBlock* block = target ? target->firstBlock_.load(std::memory_order_acquire) : nullptr;
  // No files at all is a success with null and 0; only a second block gives false.
  if (!block) return true;
  if (block->next.load(std::memory_order_acquire)) return false;
  *items = block->Items();
  *count = block->count;
  return true;
}

bool TFileBatch::SortInPlace(TFolderInfo* folder) {
  TFolderInfo* base = nullptr;
  uint32_t n = 0;
  // On false nothing has been moved, and callers must go on with the order as it is.
  if (!OneBlock(folder, &base, &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (base[i].Removed()) return false;
  std::vector<uint32_t> order(n);
  // After sorting, order[j] is the old index of the item that belongs at place j.
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [base](uint32_t a, uint32_t b) { return base[a].NameBytes() < base[b].NameBytes(); });
  if (std::is_sorted(order.begin(), order.end())) return true;
  // Items are plain data found through their folder's block; names through an offset
  // from the item, and a few facts through the item's address in the side store.
  std::vector<unsigned char> copy(size_t(n) * sizeof(TFolderInfo));
  // Places are overwritten one by one, so the items are read from a copy.
  std::memcpy(copy.data(), static_cast<void*>(base), copy.size());
  std::vector<std::pair<const TFolderInfo*, const TFolderInfo*>> moved;  // items with side data: from, to
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = order[j];
    std::memcpy(static_cast<void*>(base + j), copy.data() + size_t(i) * sizeof(TFolderInfo), sizeof(TFolderInfo));
    // The name bytes stay where they are. An item going from index 5 to 2 is 3 items, or 144
    // bytes, further from its name; for a move the other way the unsigned difference wraps and the
    // sum still comes out right.
    base[j].nameOffset_ += (i - j) * static_cast<uint32_t>(sizeof(TFolderInfo));
    // The new index with the old length, which is all the field holds.
    base[j].nameInfo_ = (j << 8) | (base[j].nameInfo_ & TFolderInfo::kMaxFileNameLength);
    if (base[j].flags_.load(std::memory_order_relaxed) & TFolderInfo::kSideFacts) moved.emplace_back(base + i, base + j);
  }
  if (moved.empty()) return true;
  // Every entry is taken out before any goes back: an item may move to where another was.
  std::lock_guard lock(Side().mutex);
  std::vector<decltype(Side().facts)::node_type> facts;
  for (const auto& [from, to] : moved) facts.push_back(Side().facts.extract(from));
  for (size_t k = 0; k < moved.size(); ++k) {
    if (!facts[k]) continue;
    // Changing the key of a node taken out keeps the entry itself in place, so views of names in
    // it stay good.
    facts[k].key() = moved[k].second;
    Side().facts.insert(std::move(facts[k]));
  }
  return true;
}

// ---- TResultTree ---------------------------------------------------------------

TResultTree::~TResultTree() { Clear(); }

TFolderItem* TResultTree::AddFolder(PFolderInfo parent, std::string_view path, const platform::EntryFacts& facts) {
  TFolderItem* item = TFolderInfo::CreateFolder(path);
  item->ApplyFacts(facts);  // before readers on other threads can reach it
  if (parent && parent->IsFolderItem()) {
    // The parent comes before AddSubfolder, which links the folder and so shows it to readers.
    item->SetParent(parent);
    parent->AddSubfolder(item);
  } else {
    AttachTopLevel(item);
  }
  return item;
}

void TResultTree::AttachTopLevel(TFolderItem* item) {
  item->SetParent(nullptr);
  // Top-level items use the same sibling links as subfolders, with the tree keeping first and
  // last.
  item->nextSibling_.store(nullptr, std::memory_order_relaxed);
  if (last_)
    static_cast<TFolderItem*>(last_)->nextSibling_.store(item, std::memory_order_release);
  else
    first_.store(item, std::memory_order_release);
  last_ = item;
}

TFolderInfo::SubfolderRange TResultTree::TopLevel() const {
  return TFolderInfo::SubfolderRange(first_.load(std::memory_order_acquire));
}

void TResultTree::Unlink(TFolderItem* item) {
  // Points at the link that leads to the current item, so the first item and later ones are taken
  // out in the same way.
  std::atomic<TFolderInfo*>* link = &first_;
  TFolderInfo* previous = nullptr;
  if (TFolderInfo* parent = item->Parent()) {
    TFolderItem* folder = parent->AsFolder();
    // Normally RemoveItem has done this; without it the parent must still not keep a
    // link to freed memory.
    link = &folder->firstSubfolder_;
    for (TFolderInfo* current = link->load(); current; current = link->load()) {
      if (current == item) {
        link->store(item->nextSibling_.load(), std::memory_order_release);
        if (folder->lastSubfolder_.load() == item) folder->lastSubfolder_.store(previous);
        folder->subfolderCount_.fetch_sub(1, std::memory_order_relaxed);
        return;
      }
      previous = current;
      link = &static_cast<TFolderItem*>(current)->nextSibling_;
    }
    // Not in the list, as after RemoveItem: there is nothing left to do.
    return;
  }
  for (TFolderInfo* current = link->load(); current; current = link->load()) {
    if (current == item) {
      link->store(item->nextSibling_.load(), std::memory_order_release);
      if (last_ == item) last_ = previous;
      return;
    }
    previous = current;
    link = &static_cast<TFolderItem*>(current)->nextSibling_;
  }
}

void TResultTree::DeleteNode(PFolderInfo node) {
  TFolderItem* root = node ? node->AsFolder() : nullptr;
  if (!root) return;
  // Only the links change here; the parents' totals are corrected by RemoveItem, which has to run
  // before.
  Unlink(root);
  // The list is complete before the first folder is freed, and children go before parents, so no
  // freed folder is visited.
  for (PFolderInfo folder : FoldersInnermostFirst(root)) {
    // Called while the folder and its files still exist, so the handler can read them.
    if (freeHandler_) freeHandler_(folder);
    TFolderInfo::DestroyUnlinked(folder);
  }
}

void TResultTree::Clear() {
  while (TFolderInfo* first = first_.load()) DeleteNode(first);
  hardLinks_.Clear();
}

// ---- Lookups -------------------------------------------------------------------

namespace {

PFolderInfo FindItemStyled(std::string_view path, PFolderInfo start, char sep) {
  if (!start) return nullptr;
  std::string_view p = path;
  if (sep == '\\' && p.find("\\\\") != std::string_view::npos) p.remove_prefix(std::min<size_t>(2, p.size()));
  if (p.empty()) return nullptr;
  std::string head;
  std::string_view rest;
  bool hasSeparator;
  // The root's name is the separator itself, so /home/a.txt splits into / and home/a.txt, and the
  // second part is tried on each subfolder.
  if (sep == '/' && p[0] == '/') {
    head = "/";
    rest = p.substr(1);
    hasSeparator = true;
  } else {
    const size_t cut = p.find(sep);
    hasSeparator = cut != std::string_view::npos;
    head = std::string(p.substr(0, cut));
    if (hasSeparator) rest = p.substr(cut + 1);
  }
  if (!hasSeparator) {
    PFolderInfo result = start->NameBytes() == p ? start : nullptr;
    // A file in the folder takes precedence over the folder itself when both have the name.
    if (PFolderInfo file = start->FindFile(p)) result = file;
    return result;
  }
  if (head.empty()) return nullptr;
  if (sep == '\\' && head.size() >= 2 && head[1] == ':') head += '\\';
  if (start->NameBytes() != head) return nullptr;
  // A path ending in a separator means the folder itself.
  if (rest.empty()) return start;
  if (rest.find(sep) != std::string_view::npos) {
    for (PFolderInfo sub : start->Subfolders())
      if (PFolderInfo hit = FindItemStyled(rest, sub, sep)) return hit;
    return nullptr;
  }
  // The last part is looked for among files only; a folder is found by a path that ends in a
  // separator.
  return start->FindFile(rest);
}

}  // namespace

PFolderInfo FindItem(std::string_view path, PFolderInfo start) {
  if (!start) return nullptr;
  // The style comes from the top of the tree, so it is right for a start deep inside as well.
  return FindItemStyled(path, start, SeparatorOf(start->Style()));
}

PFolderInfo TResultTree::FindItemByPath(std::string_view path) const {
  for (PFolderInfo top : TopLevel())
    if (PFolderInfo hit = FindItem(path, top)) return hit;
  return nullptr;
}

PFolderInfo ScannedFolder(const TResultTree& tree) {
  PFolderInfo top = nullptr;
  for (PFolderInfo item : tree.TopLevel()) {
    if (top) return nullptr;  // roots on several volumes share no folder
    top = item;
  }
  // Down the folders that were never listed, which hold nothing but the way on.
  while (top && !top->IsScanRoot() && top->SubfolderCount() == 1 && top->DirectFileCount() == 0)
    top = *top->Subfolders().begin();
  // Null for an empty tree; otherwise the marked scan root, or the first folder that has files or
  // not exactly one subfolder.
  return top;
}
