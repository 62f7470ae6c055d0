/*
 * Keeps the names of each hard-linked file in one map keyed by device and inode. Every method
 * takes the same mutex, and readers get copies, so nothing they hold points into the map. Add and
 * Clear raise the change counter under that lock.
 */
#include "core/HardLinks.h"

#include <algorithm>

void THardLinks::Add(uint64_t device, uint64_t inode, std::string path, uint32_t links) {
  std::lock_guard lock(mutex_);
  ++changes_;
  TLinkedFile& file = files_[{device, inode}];
  // Zero leaves the count from an earlier Add standing.
  if (links > 0) file.links = links;
  // A folder walked again finds the same names.
  if (std::find(file.names.begin(), file.names.end(), path) == file.names.end()) file.names.push_back(std::move(path));
}

std::vector<std::string> THardLinks::NamesOf(uint64_t device, uint64_t inode) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find({device, inode});
  return found == files_.end() ? std::vector<std::string>() : found->second.names;
}

std::vector<TLinkedFile> THardLinks::Files() const {
  std::lock_guard lock(mutex_);
  std::vector<TLinkedFile> files;
  files.reserve(files_.size());
  for (const auto& [key, file] : files_) {
    files.push_back(file);
    // The stored entry never has these set; the key holds them.
    files.back().device = key.device;
    files.back().inode = key.inode;
  }
  return files;
}

bool THardLinks::Empty() const {
  std::lock_guard lock(mutex_);
  return files_.empty();
}

uint64_t THardLinks::Changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void THardLinks::Clear() {
  std::lock_guard lock(mutex_);
  ++changes_;
  files_.clear();
}
