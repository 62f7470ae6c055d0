/*
 * Turns a loaded result tree into one flat array of folders and answers name lookups and size
 * comparisons from it. The constructor lays each folder's subfolders out as a sorted run and
 * records where the run starts. ChildrenAt turns a slot back into such a run, and Find searches
 * one. Deepest repeats those two steps from the top down, and both Counterpart and ChangeOf rest
 * on how far it gets. The views handed out point into the array and the tree, so they are valid
 * only while the baseline lives.
 */
#include "core/Baseline.h"

#include <algorithm>
#include <cstring>

namespace {

// Find searches with NameLess, so this order must agree with it, or the binary search would miss
// names that are present.
bool ByName(const TBaseline::Subfolder& a, const TBaseline::Subfolder& b) {
  return a.folder->NameBytes() < b.folder->NameBytes();
}

}  // namespace

const char* ChangeStatusWord(TChangeStatus status) {
  switch (status) {
    case TChangeStatus::New: return "new";
    case TChangeStatus::Gone: return "gone";
    case TChangeStatus::Grown: return "grown";
    case TChangeStatus::Shrunk: return "shrunk";
    case TChangeStatus::Same: return "same";
    case TChangeStatus::None: break;
  }
  return "";
}

// The first byte ends up most significant, so comparing numbers compares bytes from the left: "ab"
// gives 0x6162000000000000, below "abc" at 0x6162630000000000. Equal prefixes settle nothing, as
// longer names may differ after the eighth byte.
uint64_t TBaseline::NamePrefix(std::string_view name) {
  // Zeros after a shorter name: it orders first, as std::string_view's order has it.
  uint64_t value = 0;
  if (name.size() >= 8) {
    std::memcpy(&value, name.data(), 8);
  } else {
    for (size_t i = 0; i < name.size(); ++i) value |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
  }
  return __builtin_bswap64(value);
}

// The array serves as its own queue: with top folders A and B, A's subfolders start at 2, and if
// it has two, B's start at 4.
TBaseline::TBaseline(std::unique_ptr<TResultTree> tree, const std::function<void()>& pump) : tree_(std::move(tree)) {
  for (PFolderInfo top : tree_->TopLevel())
    if (top->IsFolderItem()) subfolders_.push_back({top, 0});
  topCount_ = subfolders_.size();
  std::sort(subfolders_.begin(), subfolders_.end(), ByName);
  // Breadth first over the index itself: each folder's subfolders are appended as a run,
  // and its files sorted where they lie.
  for (size_t next = 0; next < subfolders_.size(); ++next) {
    // Copied out because the appends below may reallocate the array, which would leave a reference
    // to this entry dangling.
    PFolderInfo folder = subfolders_[next].folder;
    if (pump && next % 1024 == 0) pump();
    const size_t begin = subfolders_.size();
    subfolders_[next].first = static_cast<uint32_t>(begin);
    for (PFolderInfo sub : folder->Subfolders()) subfolders_.push_back({sub, 0});
    // The run has to be sorted before the loop reaches it: visiting an entry fixes its start, and
    // the runs of the next level follow this order.
    std::sort(subfolders_.begin() + static_cast<ptrdiff_t>(begin), subfolders_.end(), ByName);
    TFileBatch::SortInPlace(folder);
  }
  subfolders_.shrink_to_fit();
}

TBaseline::~TBaseline() = default;

TBaseline::Children TBaseline::FilesOf(PFolderInfo folder, Children children) const {
  TFolderInfo* files = nullptr;
  uint32_t count = 0;
  if (TFileBatch::OneBlock(folder, &files, &count)) {
    children.files = files;
    children.fileCount = count;
  }
  return children;
}

// Only folders were indexed at the top, so a file at the top level finds no counterpart.
TBaseline::Children TBaseline::TopLevel() const { return {subfolders_.data(), topCount_, nullptr, 0}; }

TBaseline::Children TBaseline::ChildrenAt(const Children& parent, size_t slot) const {
  if (slot >= parent.subfolderCount) return {};
  const Subfolder& entry = parent.subfolders[slot];
  // The run's length is not stored but read from the folder, so its subfolder count must stay what
  // it was when the index was built.
  return FilesOf(entry.folder, {subfolders_.data() + entry.first, static_cast<size_t>(entry.folder->SubfolderCount()),
                                nullptr, 0});
}

ptrdiff_t TBaseline::Find(const Children& children, bool folder, std::string_view name) {
  const uint64_t key = NamePrefix(name);
  const auto less = [&](std::string_view item) { return NameLess(item, NamePrefix(item), name, key); };
  if (folder) {
    const Subfolder* end = children.subfolders + children.subfolderCount;
    const Subfolder* it = std::partition_point(children.subfolders, end,
                                               [&](const Subfolder& entry) { return less(entry.folder->NameBytes()); });
    return it != end && it->folder->NameBytes() == name ? it - children.subfolders : -1;
  }
  const TFolderInfo* end = children.files + children.fileCount;
  const TFolderInfo* it = std::partition_point(static_cast<const TFolderInfo*>(children.files), end,
                                               [&](const TFolderInfo& item) { return less(item.NameBytes()); });
  // File slots continue after the subfolders: with three subfolders, the second file is slot 4.
  return it != end && it->NameBytes() == name ? static_cast<ptrdiff_t>(children.subfolderCount) + (it - children.files)
                                               : -1;
}

// Parent links lead upwards while matching must start at the top, so the chain is collected first
// and then read backwards.
TBaseline::Reach TBaseline::Deepest(PFolderInfo now) const {
  std::vector<PFolderInfo> chain;
  for (PFolderInfo up = now; up; up = up->Parent()) chain.push_back(up);
  Reach reach{nullptr, {nullptr, TopLevel()}};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ptrdiff_t slot = Find(reach.match.children, (*it)->IsFolderItem(), (*it)->NameBytes());
    if (slot < 0) break;
    // The right side is built in full from the old children before the assignment replaces them
    // with those one level down.
    reach = {*it, {reach.match.children.At(static_cast<size_t>(slot)),
                   ChildrenAt(reach.match.children, static_cast<size_t>(slot))}};
  }
  return reach;
}

TBaseline::Match TBaseline::Counterpart(PFolderInfo now) const {
  if (!now) return {};
  Reach reach = Deepest(now);
  // A match that stopped at an ancestor does not count; the whole chain has to be found.
  return reach.now == now ? reach.match : Match{};
}

// Status None covers a null item, a folder not fully listed on both sides, and an item with no
// ancestor listed by both. For a new item `before` stays 0.
TItemChange TBaseline::ChangeOf(PFolderInfo now, bool onDisk) const {
  TItemChange change;
  if (!now) return change;
  const Reach reach = Deepest(now);
  if (reach.now == now) {
    PFolderInfo then = reach.match.then;
    // A folder's totals compare only when both results listed its whole subtree.
    if (now->IsFolderItem() && !(now->InsideScanRoot() && then->InsideScanRoot())) return change;
    change.now = now->GetSize(onDisk);
    change.before = then->GetSize(onDisk);
    change.status = change.now > change.before   ? TChangeStatus::Grown
                    : change.now < change.before ? TChangeStatus::Shrunk
                                                 : TChangeStatus::Same;
    return change;
  }
  // New when the nearest ancestor both results hold was listed by both; the ancestors in
  // between are new themselves.
  if (reach.now && reach.now->InsideScanRoot() && reach.match.then->InsideScanRoot()) {
    change.status = TChangeStatus::New;
    change.now = now->GetSize(onDisk);
  }
  return change;
}

bool TBaseline::Overlaps(const TResultTree& current) const {
  struct Pair {
    PFolderInfo now;
    PFolderInfo then;
    Children children;
  };
  std::vector<Pair> stack;
  const auto match = [&](PFolderInfo now, const Children& children) {
    const ptrdiff_t slot = Find(children, true, now->NameBytes());
    if (slot >= 0)
      stack.push_back({now, children.At(static_cast<size_t>(slot)), ChildrenAt(children, static_cast<size_t>(slot))});
  };
  for (PFolderInfo item : current.TopLevel())
    if (item->IsFolderItem()) match(item, TopLevel());
  // Down the matched folders until one is listed on both sides: a short walk, since roots
  // lie near the top.
  while (!stack.empty()) {
    // A copy, since match pushes onto the same stack and may move its elements.
    const Pair pair = stack.back();
    stack.pop_back();
    if (pair.now->InsideScanRoot() && pair.then->InsideScanRoot()) return true;
    for (PFolderInfo sub : pair.now->Subfolders()) match(sub, pair.children);
  }
  return false;
}
