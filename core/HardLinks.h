#pragma once
// The names of the files that have more than one, by (device, inode): when one name is
// written, the others change too; and deleting one name frees nothing while another
// stays. Only such files are kept, so a tree without hard links costs nothing here.
// Paths, not items: a name kept here that has since moved or gone is simply not found
// again, and never points at freed memory. Walks add to it from their threads.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// One file with several names: how many it has on disk, and the names found.
struct TLinkedFile {
  uint32_t links = 0;
  std::vector<std::string> names;
  uint64_t device = 0, inode = 0;
};

class THardLinks {
 public:
  // `links` as the latest look at the file found it.
  void Add(uint64_t device, uint64_t inode, std::string path, uint32_t links = 0);
  std::vector<std::string> NamesOf(uint64_t device, uint64_t inode) const;
  // Every file, copied out under the lock.
  std::vector<TLinkedFile> Files() const;
  bool Empty() const;
  // Counts every Add and Clear: figures built from the names are current while it stays.
  uint64_t Changes() const;
  void Clear();

 private:
  struct Key {
    uint64_t device, inode;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& key) const { return std::hash<uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device); }
  };
  mutable std::mutex mutex_;
  std::unordered_map<Key, TLinkedFile, Hash> files_;
  uint64_t changes_ = 0;
};
