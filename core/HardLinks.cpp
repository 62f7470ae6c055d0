#include "core/HardLinks.h"

#include <algorithm>

void THardLinks::Add(uint64_t device, uint64_t inode, std::string path) {
  std::lock_guard lock(mutex_);
  std::vector<std::string>& names = names_[{device, inode}];
  // A folder walked again finds the same names.
  if (std::find(names.begin(), names.end(), path) == names.end()) names.push_back(std::move(path));
}

std::vector<std::string> THardLinks::NamesOf(uint64_t device, uint64_t inode) const {
  std::lock_guard lock(mutex_);
  const auto found = names_.find({device, inode});
  return found == names_.end() ? std::vector<std::string>() : found->second;
}

void THardLinks::Clear() {
  std::lock_guard lock(mutex_);
  names_.clear();
}
