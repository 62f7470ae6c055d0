#include "core/Baseline.h"

#include <algorithm>

namespace {

bool ByName(PFolderInfo a, PFolderInfo b) { return a->NameBytes() < b->NameBytes(); }

int32_t ChildCount(PFolderInfo folder) { return folder->SubfolderCount() + folder->DirectFileCount(); }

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

TBaseline::TBaseline(std::unique_ptr<TResultTree> tree) : tree_(std::move(tree)) {
  size_t items = 0, folders = 0;
  std::vector<PFolderInfo> stack;
  for (PFolderInfo top : tree_->TopLevel()) {
    ++topCount_;
    stack.push_back(top);
  }
  // Counted first, so that the index is allocated once at its final size.
  items = topCount_;
  while (!stack.empty()) {
    PFolderInfo folder = stack.back();
    stack.pop_back();
    ++folders;
    items += static_cast<size_t>(ChildCount(folder));
    for (PFolderInfo sub : folder->Subfolders()) stack.push_back(sub);
  }
  children_.reserve(items);
  first_.reserve(folders);
  for (PFolderInfo top : tree_->TopLevel()) children_.push_back(top);
  std::sort(children_.begin(), children_.end(), ByName);
  // Breadth first over the index itself: each folder's children are appended as a run.
  for (size_t next = 0; next < children_.size(); ++next) {
    PFolderInfo folder = children_[next];
    if (!folder->IsFolderItem()) continue;
    const size_t begin = children_.size();
    first_.emplace(folder, static_cast<uint32_t>(begin));
    for (PFolderInfo sub : folder->Subfolders()) children_.push_back(sub);
    for (PFolderInfo file : folder->Files()) children_.push_back(file);
    std::sort(children_.begin() + static_cast<ptrdiff_t>(begin), children_.end(), ByName);
  }
}

TBaseline::~TBaseline() = default;

TBaseline::Children TBaseline::ChildrenOf(PFolderInfo thenFolder) const {
  if (!thenFolder) return {children_.data(), topCount_};
  auto it = first_.find(thenFolder);
  if (it == first_.end()) return {};
  return {children_.data() + it->second, static_cast<size_t>(ChildCount(thenFolder))};
}

ptrdiff_t TBaseline::Find(Children children, std::string_view name) {
  const PFolderInfo* end = children.items + children.count;
  const PFolderInfo* it = std::lower_bound(children.items, end, name,
                                           [](PFolderInfo item, std::string_view key) { return item->NameBytes() < key; });
  return it != end && (*it)->NameBytes() == name ? it - children.items : -1;
}

PFolderInfo TBaseline::Counterpart(PFolderInfo now) const {
  if (!now) return nullptr;
  std::vector<PFolderInfo> chain;
  for (PFolderInfo up = now; up; up = up->Parent()) chain.push_back(up);
  PFolderInfo then = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Children kids = ChildrenOf(then);
    const ptrdiff_t at = Find(kids, (*it)->NameBytes());
    if (at < 0) return nullptr;
    PFolderInfo found = kids.items[at];
    if (found->IsFolderItem() != (*it)->IsFolderItem()) return nullptr;
    then = found;
  }
  return then;
}

TItemChange TBaseline::ChangeOf(PFolderInfo now, bool onDisk) const {
  TItemChange change;
  if (!now) return change;
  if (PFolderInfo then = Counterpart(now)) {
    // A folder's totals compare only when both results listed its whole subtree.
    if (now->IsFolderItem() && !(now->InsideScanRoot() && then->InsideScanRoot())) return change;
    change.then = then;
    change.now = now->GetSize(onDisk);
    change.before = then->GetSize(onDisk);
    change.status = change.now > change.before   ? TChangeStatus::Grown
                    : change.now < change.before ? TChangeStatus::Shrunk
                                                 : TChangeStatus::Same;
    return change;
  }
  // New when the nearest ancestor both results hold was listed by both; the ancestors in
  // between are new themselves.
  for (PFolderInfo up = now->Parent(); up; up = up->Parent()) {
    if (PFolderInfo then = Counterpart(up)) {
      if (up->InsideScanRoot() && then->InsideScanRoot()) {
        change.status = TChangeStatus::New;
        change.now = now->GetSize(onDisk);
      }
      return change;
    }
  }
  return change;
}

bool TBaseline::Overlaps(const TResultTree& current) const {
  std::vector<std::pair<PFolderInfo, PFolderInfo>> stack;
  for (PFolderInfo top : current.TopLevel()) {
    const ptrdiff_t at = Find(ChildrenOf(nullptr), top->NameBytes());
    if (at >= 0 && children_[static_cast<size_t>(at)]->IsFolderItem()) stack.emplace_back(top, children_[static_cast<size_t>(at)]);
  }
  // Down the matched folders until one is listed on both sides: a short walk, since roots
  // lie near the top.
  while (!stack.empty()) {
    auto [now, then] = stack.back();
    stack.pop_back();
    if (now->InsideScanRoot() && then->InsideScanRoot()) return true;
    const Children kids = ChildrenOf(then);
    for (PFolderInfo sub : now->Subfolders()) {
      const ptrdiff_t at = Find(kids, sub->NameBytes());
      if (at >= 0 && kids.items[at]->IsFolderItem()) stack.emplace_back(sub, kids.items[at]);
    }
  }
  return false;
}

size_t TBaseline::IndexBytes() const {
  return children_.capacity() * sizeof(PFolderInfo) + first_.bucket_count() * sizeof(void*) +
         first_.size() * (sizeof(std::pair<PFolderInfo, uint32_t>) + 2 * sizeof(void*));
}
