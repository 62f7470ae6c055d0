#include "core/Reclaimable.h"

#include <algorithm>
#include <unordered_set>

#include "platform/FileContents.h"

namespace {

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

// The found items of every file's names at once: one walk over the folders, whose files
// are looked at only where a name lies (a lookup by path per name would cost a descent
// from the top each).
std::vector<std::vector<PFolderInfo>> ItemsOfAll(const TResultTree& tree, const std::vector<TLinkedFile>& files) {
  std::vector<std::vector<PFolderInfo>> items(files.size());
  if (files.empty()) return items;
  std::unordered_map<std::string_view, size_t> fileOf;
  std::unordered_set<std::string_view> folders;
  for (size_t i = 0; i < files.size(); ++i)
    for (const std::string& name : files[i].names) {
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      fileOf.emplace(name, i);
      folders.insert(std::string_view(name).substr(0, slash == 0 ? 1 : slash));
    }
  std::vector<std::pair<PFolderInfo, std::string>> stack;
  for (PFolderInfo top : tree.TopLevel()) stack.emplace_back(top, top->GetFullPath());
  std::string path;
  while (!stack.empty()) {
    auto [folder, folderPath] = std::move(stack.back());
    stack.pop_back();
    const bool own = !folderPath.empty() && folderPath.back() == '/';
    if (folders.count(folderPath))
      for (PFolderInfo file : folder->Files()) {
        path.assign(folderPath);
        if (!own) path += '/';
        path += file->NameBytes();
        if (const auto found = fileOf.find(path); found != fileOf.end()) items[found->second].push_back(file);
      }
    for (PFolderInfo sub : folder->Subfolders())
      stack.emplace_back(sub, folderPath + (own ? "" : "/") + std::string(sub->NameBytes()));
  }
  return items;
}

}  // namespace

void TSharedBytes::Build(TResultTree& tree) {
  shared_.clear();
  const std::vector<TLinkedFile> files = tree.HardLinks().Files();
  const std::vector<std::vector<PFolderInfo>> found = ItemsOfAll(tree, files);
  // Summed per folder first, then carried up once per folder: not once per name.
  std::unordered_map<PFolderInfo, int64_t> own;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<PFolderInfo>& items = found[i];
    if (items.empty()) continue;
    // Each name counts in full in its folders' allocation: there, it is shared...
    for (PFolderInfo item : items) {
      shared_[item] += item->AllocatedSize();
      own[item->Parent()] += item->AllocatedSize();
    }
    // ...except once where every name of the file lies below.
    if (items.size() >= 2 && files[i].links > 0 && items.size() >= files[i].links)
      if (PFolderInfo common = CommonFolder(items)) own[common] -= items.front()->AllocatedSize();
  }
  for (const auto& [folder, bytes] : own)
    for (PFolderInfo p = folder; p; p = p->Parent()) shared_[p] += bytes;
}

int64_t TSharedBytes::Of(const TFolderInfo* item) const {
  const auto found = shared_.find(const_cast<PFolderInfo>(item));  // looked up, never changed
  return found == shared_.end() ? 0 : found->second;
}

int64_t TSharedBytes::ReclaimableOf(const TFolderInfo* item) const {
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
  const std::vector<TLinkedFile> files = tree.HardLinks().Files();
  const std::vector<std::vector<PFolderInfo>> all = ItemsOfAll(tree, files);
  for (size_t i = 0; i < files.size(); ++i) {
    const TLinkedFile& file = files[i];
    const std::vector<PFolderInfo>& found = all[i];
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

// Every change the figures depend on shows here: names found or dropped change the links'
// count of changes, and items added, freed or resized change the totals at the top. (An item
// freed and another made at its place without either would need a rescan without hard
// links below, and such items have no figures of their own.)
TReclaimableFigures::Stamp TReclaimableFigures::Now() const {
  Stamp stamp;
  stamp.links = tree_.HardLinks().Changes();
  for (PFolderInfo top : tree_.TopLevel()) {
    stamp.allocated += top->AllocatedSize();
    stamp.files += top->FileCount();
    stamp.folders += top->FolderCount() + 1;
  }
  return stamp;
}

bool TReclaimableFigures::Current() const { return tree_.HardLinks().Empty() || (built_ && *built_ == Now()); }

std::optional<int64_t> TReclaimableFigures::SharedOf(PFolderInfo item) const {
  if (tree_.HardLinks().Empty()) return 0;
  if (!built_ || !(*built_ == Now())) return std::nullopt;
  return shared_.Of(item);
}

std::optional<int64_t> TReclaimableFigures::ReclaimableOf(PFolderInfo item) const {
  const std::optional<int64_t> shared = SharedOf(item);
  if (!shared) return std::nullopt;
  return std::max<int64_t>(0, item->AllocatedSize() - *shared);
}

bool TReclaimableFigures::Update() {
  // Without hard links a build walks nothing: it only forgets figures of a tree since gone.
  if (built_ && *built_ == Now()) return false;
  const Stamp stamp = Now();
  shared_.Build(tree_);
  built_ = stamp;
  return true;
}

std::vector<PFolderInfo> LargestReclaimable(PFolderInfo folder, const TSharedBytes& shared, size_t limit) {
  std::vector<std::pair<int64_t, PFolderInfo>> ranked;
  if (!folder) return {};
  ForEachFolder(folder, [&](PFolderInfo item) {
    if (item != folder) ranked.emplace_back(shared.ReclaimableOf(item), item);
  });
  const size_t kept = std::min(limit, ranked.size());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<PFolderInfo> items;
  items.reserve(kept);
  for (size_t i = 0; i < kept; ++i) items.push_back(ranked[i].second);
  return items;
}

std::unordered_map<PFolderInfo, TLinkedName> LinkedFileItems(const TResultTree& tree) {
  std::unordered_map<PFolderInfo, TLinkedName> items;
  const std::vector<TLinkedFile> files = tree.HardLinks().Files();
  const std::vector<std::vector<PFolderInfo>> found = ItemsOfAll(tree, files);
  for (size_t i = 0; i < files.size(); ++i)
    for (PFolderInfo item : found[i]) items[item] = {files[i].device, files[i].inode, files[i].links};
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

std::vector<TExtentFile> ExtentFilesOf(TResultTree& tree, PFolderInfo folder) {
  std::vector<TExtentFile> files;
  if (!folder || !folder->IsFolderItem()) return files;
  // Names of one file are asked once, by the first of them inside the folder.
  std::unordered_map<PFolderInfo, bool> first;
  std::unordered_set<PFolderInfo> others;
  const std::vector<TLinkedFile> linked = tree.HardLinks().Files();
  const std::vector<std::vector<PFolderInfo>> all = ItemsOfAll(tree, linked);
  for (size_t i = 0; i < linked.size(); ++i) {
    const TLinkedFile& file = linked[i];
    std::vector<PFolderInfo> inside;
    for (PFolderInfo item : all[i])
      if (IsAtOrBelow(item, folder)) inside.push_back(item);
    if (inside.empty()) continue;
    first[inside.front()] = file.links > 0 && inside.size() >= file.links;
    others.insert(inside.begin() + 1, inside.end());
  }
  ForEachFolder(folder, [&](PFolderInfo f) {
    for (PFolderInfo file : f->Files()) {
      if (others.count(file)) continue;
      const auto linked = first.find(file);
      files.push_back({file->GetFullPath(), linked == first.end() || linked->second});
    }
  });
  return files;
}

TExtentMeasure MeasureExtents(const std::vector<TExtentFile>& files, const std::atomic<bool>& stop,
                              std::atomic<int64_t>& done) {
  TExtentMeasure measure;
  for (const TExtentFile& file : files) {
    if (stop.load(std::memory_order_relaxed)) {
      measure.stopped = true;
      break;
    }
    int64_t placed = 0, shared = 0;
    if (!platform::ExtentBytes(file.path, &placed, &shared)) {
      ++measure.unknown;
    } else if (!file.ownNames) {
      measure.shared += placed;  // a name elsewhere keeps all of it
    } else {
      measure.reclaimable += placed - shared;
      measure.shared += shared;
    }
    ++measure.files;
    done.fetch_add(1, std::memory_order_relaxed);
  }
  return measure;
}
