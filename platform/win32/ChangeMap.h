#pragma once
// What a root's changes (as ReadDirectoryChangesW reports them, with paths relative to
// the root) mean for the watched folders below it: each change named by the key of the
// folder it happens in, the way the Linux side names its own. A folder renamed or moved
// takes its key, and the keys below it, to its new path. Paths compare without regard to
// letter case, as the file system compares names.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ShellNotify.h"

namespace platform {

class TChangeMap {
 public:
  // Actions as the system numbers them (FILE_ACTION_*).
  enum Action : unsigned long { kAdded = 1, kRemoved = 2, kModified = 3, kRenamedOld = 4, kRenamedNew = 5 };

  static std::wstring Folded(std::wstring path);

  void Add(const std::wstring& path, uint64_t key);
  void Remove(uint64_t key);
  size_t Count() const { return pathOf_.size(); }
  void Clear();
  // Whether any watched folder lies at or below the (folded) folder.
  bool Covers(const std::wstring& folded) const;

  // One change below the root at `root` (long form). `isFolder`: the entry is a folder
  // now (nothing when it is gone).
  void Handle(const std::wstring& root, unsigned long action, const std::wstring& relative, bool isFolder,
              std::vector<TNotifyChange>& out);
  // The root itself is gone: its watched folders with it.
  void RootGone(const std::wstring& root, std::vector<TNotifyChange>& out);

 private:
  uint64_t KeyOf(const std::wstring& folded) const;
  void Move(const std::wstring& from, const std::wstring& to);
  void Drop(const std::wstring& folded);

  std::unordered_map<uint64_t, std::wstring> pathOf_;  // key -> folded path
  std::map<std::wstring, uint64_t> keyOf_;             // folded path -> key
  std::wstring renamedFrom_;  // a rename's old name, waiting for its new one
};

}  // namespace platform
