#pragma once
// A file system that is not there: a deterministic tree of a given number of entries,
// generated folder by folder as the walk reads it, so that the in-memory side (the walk,
// the tree, reports, exports, project files, the window) can be measured at sizes no
// disk here holds. Nothing is kept per folder: a folder is its number in a complete tree
// of `fanOut` subfolders each, and its entries follow from that number alone.
//
// Shape: about one folder for every `filesPerFolder` files, as in the shared benchmark
// trees; names of 6 to 40 bytes from a word list; sizes with a spike at 0 and a
// log-normal body (median about 2.5 KB, a tail into MBs), allocated in 4 KB blocks;
// times spread over 15 years. The same entry count always gives the same tree.
#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

class TSyntheticFileSystem final : public platform::FileSystem {
 public:
  // The tree lies below `root` (a path that need not exist), with `entries` entries in
  // all, the root counted.
  TSyntheticFileSystem(std::string root, int64_t entries, int fanOut = 8, int filesPerFolder = 20);

  int64_t Entries() const { return folders_ + files_; }
  int64_t Folders() const { return folders_; }
  const std::string& Root() const { return root_; }

  platform::DirHandle OpenRoot(const std::string& path) override;
  platform::DirHandle OpenChild(const platform::DirHandle& parent, std::string_view name) override;
  void Close(const platform::DirHandle&) override {}
  platform::ReadStatus ReadFolder(const platform::DirHandle& dir, const std::atomic<bool>& stop,
                                  platform::EntryList& out) override;
  bool StatPath(const std::string& path, platform::EntryFacts& facts) override;

 private:
  int64_t FilesOf(int64_t folder) const;
  platform::EntryFacts FolderFacts(int64_t folder) const;
  std::string root_;
  int64_t folders_;  // the root counted
  int64_t files_;
  int fanOut_;
};
