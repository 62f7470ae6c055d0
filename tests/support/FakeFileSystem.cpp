/*
 * Keeps a tree of folders and files in memory, in a vector whose indexes serve as links between
 * nodes and as directory handles; node 0 is the root. Tests build the tree and mark faults by
 * path, and the code under test then walks it with OpenRoot or OpenChild, ReadFolder and Close.
 * The entry points that touch the tree lock mutex_, while the path helpers and Opened rely on
 * their caller holding it.
 */
#include "support/FakeFileSystem.h"

#include <cerrno>

namespace platform {

FakeFileSystem::FakeFileSystem(char separator) : separator_(separator) {
  nodes_.push_back(Node{});
  nodes_[0].facts.attributes = kAttrDirectory;
}

// Empty parts are dropped, so /a//b/ gives a and b, and a lone separator gives no parts, which
// means the root.
std::vector<std::string> FakeFileSystem::Split(const std::string& path) const {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == separator_) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

int FakeFileSystem::Find(const std::string& path) const {
  int node = 0;
  for (const std::string& part : Split(path)) {
    int next = -1;
    for (int child : nodes_[node].children)
      if (nodes_[child].name == part) next = child;
    if (next < 0) return -1;
    node = next;
  }
  return node;
}

int FakeFileSystem::FindOrAdd(const std::string& path, bool folder) {
  int node = 0;
  const std::vector<std::string> parts = Split(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    int next = -1;
    for (int child : nodes_[node].children)
      if (nodes_[child].name == parts[i]) next = child;
    if (next < 0) {
      Node n;
      n.name = parts[i];
      // With '/' the first level becomes /a; with another separator it gets none in front, so a
      // drive C: stays C: and only its children get one.
      n.path = nodes_[node].path + (node == 0 && separator_ != '/' ? "" : std::string(1, separator_)) + parts[i];
      n.facts.attributes = (folder || i + 1 < parts.size()) ? uint32_t{kAttrDirectory} : 0u;
      next = static_cast<int>(nodes_.size());
      nodes_.push_back(std::move(n));
      // Written through the index, because push_back may move the whole vector and would leave a
      // reference to the parent dangling.
      nodes_[node].children.push_back(next);
    }
    node = next;
  }
  return node;
}

void FakeFileSystem::AddFolder(const std::string& path, EntryFacts facts) {
  std::lock_guard lock(mutex_);
  const int node = FindOrAdd(path, true);
  facts.attributes |= kAttrDirectory;
  nodes_[node].facts = facts;
}

void FakeFileSystem::AddFile(const std::string& path, int64_t size, uint32_t attributes, int64_t allocated,
                             int64_t modified) {
  std::lock_guard lock(mutex_);
  const int node = FindOrAdd(path, false);
  EntryFacts& f = nodes_[node].facts;
  f.size = size;
  f.allocated = allocated < 0 ? size : allocated;
  f.attributes = attributes & ~kAttrDirectory;
  f.modified = modified;
}

void FakeFileSystem::SetUnlistable(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_[FindOrAdd(path, true)].unlistable = true;
}

// The folder still shows up in its parent's listing but can no longer be opened.
void FakeFileSystem::SetVanishing(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_[FindOrAdd(path, true)].vanishing = true;
}

// The path must already exist: Find adds nothing, and its -1 is no valid index.
void FakeFileSystem::SetUnstatable(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_[Find(path)].unstatable = true;
}

void FakeFileSystem::SetOnRead(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  onRead_ = std::move(hook);
}

DirHandle FakeFileSystem::Opened(int node) {
  if (node < 0 || !nodes_[node].facts.IsDirectory() || nodes_[node].vanishing) {
    DirHandle gone;
    gone.error = ENOENT;
    return gone;
  }
  const int open = ++openHandles_;
  int seen = maxOpenHandles_.load();
  // Raises the recorded peak. A failed exchange reloads seen, so the loop also ends once another
  // thread has recorded an equal or higher peak.
  while (open > seen && !maxOpenHandles_.compare_exchange_weak(seen, open)) {
  }
  return {node, 1};
}

DirHandle FakeFileSystem::OpenRoot(const std::string& path) {
  std::lock_guard lock(mutex_);
  return Opened(Find(path));
}

DirHandle FakeFileSystem::OpenChild(const DirHandle& parent, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!parent.IsValid()) return {};
  for (int child : nodes_[parent.id].children)
    if (nodes_[child].name == name) return Opened(child);
  return {};
}

void FakeFileSystem::Close(const DirHandle& dir) {
  if (dir.IsValid()) --openHandles_;
}

namespace {
thread_local const std::atomic<bool>* currentStop = nullptr;
}

const std::atomic<bool>* FakeFileSystem::CurrentStop() { return currentStop; }

ReadStatus FakeFileSystem::ReadFolder(const DirHandle& dir, const std::atomic<bool>& stop, EntryList& out) {
  out.Clear();
  std::function<void(const std::string&)> hook;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (!dir.IsValid()) return ReadStatus::Failed;
    // The hook is copied and run without the lock, so it may call back into this object, for
    // example to add files, without blocking itself.
    hook = onRead_;
    path = nodes_[dir.id].path;
  }
  if (hook) {
    currentStop = &stop;
    hook(path);
    currentStop = nullptr;
  }
  std::lock_guard lock(mutex_);
  // Looked up only now, since the hook may have added nodes and moved the vector.
  const Node& node = nodes_[dir.id];
  if (node.unlistable) {
    out.SetProblem(EACCES);
    return ReadStatus::Failed;
  }
  for (int child : node.children) {
    // Checked before each child, so a stop set by the hook ends the read before the first entry;
    // an empty folder still gives Ok.
    if (stop.load()) return ReadStatus::Stopped;
    if (nodes_[child].unstatable) {
      out.CountUnread(EIO);
      continue;
    }
    out.Add(nodes_[child].name, nodes_[child].facts);
  }
  return ReadStatus::Ok;
}

bool FakeFileSystem::StatPath(const std::string& path, EntryFacts& facts) {
  std::lock_guard lock(mutex_);
  const int node = Find(path);
  // Both the root, 0, and an unknown path, -1, count as not found.
  if (node <= 0) return false;
  facts = nodes_[node].facts;
  return true;
}

int32_t FakeFileSystem::QueryClusterSize(const std::string&) {
  std::lock_guard lock(mutex_);
  ++clusterQueries_;
  return clusterSize_;
}

std::string FakeFileSystem::OwnerName(const std::string& path) {
  std::lock_guard lock(mutex_);
  return Find(path) > 0 ? "tester" : "unknown";
}

}  // namespace platform
