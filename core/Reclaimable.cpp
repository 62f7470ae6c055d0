#include "core/Reclaimable.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The found items of a file's names: files of the result, each once.
std::vector<PFolderInfo> ItemsOf(TResultTree& tree, const TLinkedFile& file) {
  std::vector<PFolderInfo> items;
  for (const std::string& name : file.names)
    if (PFolderInfo item = tree.FindItemByPath(name); item && !item->IsFolderItem() &&
                                                      std::find(items.begin(), items.end(), item) == items.end())
      items.push_back(item);
  return items;
}

// The deepest folder that holds every item (at least two files).
PFolderInfo CommonFolder(const std::vector<PFolderInfo>& items) {
  std::vector<PFolderInfo> chain;
  for (PFolderInfo p = items.front()->Parent(); p; p = p->Parent()) chain.push_back(p);
  size_t deepest = 0;
  for (size_t i = 1; i < items.size(); ++i) {
    PFolderInfo p = items[i]->Parent();
    for (; p; p = p->Parent())
      if (const auto at = std::find(chain.begin(), chain.end(), p); at != chain.end()) {
        deepest = std::max(deepest, static_cast<size_t>(at - chain.begin()));
        break;
      }
    if (!p) return nullptr;  // under other top-level items
  }
  return chain.empty() ? nullptr : chain[deepest];
}

}  // namespace

void TSharedBytes::Build(TResultTree& tree) {
  shared_.clear();
  for (const TLinkedFile& file : tree.HardLinks().Files()) {
    const std::vector<PFolderInfo> items = ItemsOf(tree, file);
    if (items.empty()) continue;
    const int64_t allocated = items.front()->AllocatedSize();
    // Each name counts in full in its folders' allocation: there, it is shared...
    for (PFolderInfo item : items)
      for (PFolderInfo p = item; p; p = p->Parent()) shared_[p] += item->AllocatedSize();
    // ...except once where every name of the file lies below.
    if (items.size() >= 2 && file.links > 0 && items.size() >= file.links)
      if (PFolderInfo common = CommonFolder(items))
        for (PFolderInfo p = common; p; p = p->Parent()) shared_[p] -= allocated;
  }
}

int64_t TSharedBytes::Of(PFolderInfo item) const {
  const auto found = shared_.find(item);
  return found == shared_.end() ? 0 : found->second;
}

int64_t TSharedBytes::ReclaimableOf(PFolderInfo item) const {
  return std::max<int64_t>(0, item->AllocatedSize() - Of(item));
}

int64_t SharedBytesOf(TResultTree& tree, const std::vector<PFolderInfo>& items, int64_t* elsewhere) {
  const std::unordered_set<PFolderInfo> chosen(items.begin(), items.end());
  const auto inside = [&](PFolderInfo item) {
    for (PFolderInfo p = item; p; p = p->Parent())
      if (chosen.count(p)) return true;
    return false;
  };
  int64_t shared = 0, outside = 0;
  for (const TLinkedFile& file : tree.HardLinks().Files()) {
    const std::vector<PFolderInfo> found = ItemsOf(tree, file);
    size_t in = 0;
    int64_t bytes = 0;
    for (PFolderInfo item : found)
      if (inside(item)) {
        ++in;
        bytes += item->AllocatedSize();
      }
    shared += bytes;
    if (in >= 2 && file.links > 0 && in >= file.links)
      shared -= found.front()->AllocatedSize();
    else
      outside += bytes;
  }
  if (elsewhere) *elsewhere = outside;
  return shared;
}

std::vector<PFolderInfo> LargestReclaimable(PFolderInfo folder, const TSharedBytes& shared, size_t limit) {
  std::vector<std::pair<int64_t, PFolderInfo>> ranked;
  if (!folder) return {};
  std::vector<PFolderInfo> stack;
  for (PFolderInfo sub : folder->Subfolders()) stack.push_back(sub);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    PFolderInfo item = stack.back();
    stack.pop_back();
    ranked.emplace_back(shared.ReclaimableOf(item), item);
    const size_t at = stack.size();
    for (PFolderInfo sub : item->Subfolders()) stack.push_back(sub);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  }
  const size_t kept = std::min(limit, ranked.size());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<PFolderInfo> items;
  items.reserve(kept);
  for (size_t i = 0; i < kept; ++i) items.push_back(ranked[i].second);
  return items;
}

std::vector<PFolderInfo> ScanRoots(const TResultTree& tree) {
  std::vector<PFolderInfo> roots, stack;
  for (PFolderInfo top : tree.TopLevel()) stack.push_back(top);
  while (!stack.empty()) {
    PFolderInfo folder = stack.back();
    stack.pop_back();
    if (folder->IsScanRoot()) {
      roots.push_back(folder);
      continue;
    }
    for (PFolderInfo sub : folder->Subfolders()) stack.push_back(sub);
  }
  return roots;
}
