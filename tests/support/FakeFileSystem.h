#pragma once
// An in-memory file system for tests: folders that cannot be listed, folders that
// vanish between being listed and being opened, and a hook on every folder read.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/FileSystem.h"

namespace platform {

class FakeFileSystem final : public FileSystem, public Volumes, public Owners {
 public:
  // Paths use `separator`: '/' for POSIX-style trees, '\\' for Windows-style ones
  // ("C:\\Users\\Bob", "\\\\server\\share\\x").
  explicit FakeFileSystem(char separator = '/');

  // Folders along the way are created as needed.
  void AddFolder(const std::string& path, EntryFacts facts = {});
  void AddFile(const std::string& path, int64_t size, uint32_t attributes = kAttrNormal,
               int64_t allocated = -1, int64_t modified = 0);
  // The folder opens but its listing fails.
  void SetUnlistable(const std::string& path);
  // The folder is listed in its parent but cannot be opened (gone by then).
  void SetVanishing(const std::string& path);
  // The entry is listed but its facts cannot be read (an input/output error).
  void SetUnstatable(const std::string& path);
  // Called with the folder's path each time a folder is read, before its entries.
  void SetOnRead(std::function<void(const std::string&)> hook);
  // Inside that hook: the stop token of the walk reading the folder (none elsewhere).
  static const std::atomic<bool>* CurrentStop();

  void SetMountPoints(std::vector<std::string> points) { mountPoints_ = std::move(points); }
  void SetClusterSize(int32_t bytes) { clusterSize_ = bytes; }
  int ClusterQueries() const { return clusterQueries_; }
  int OpenHandles() const { return openHandles_.load(); }
  int MaxOpenHandles() const { return maxOpenHandles_.load(); }

  DirHandle OpenRoot(const std::string& path) override;
  DirHandle OpenChild(const DirHandle& parent, std::string_view name) override;
  void Close(const DirHandle& dir) override;
  ReadStatus ReadFolder(const DirHandle& dir, const std::atomic<bool>& stop, EntryList& out) override;
  bool StatPath(const std::string& path, EntryFacts& facts) override;

  std::vector<std::string> MountPoints() override { return mountPoints_; }
  int32_t QueryClusterSize(const std::string& path) override;
  std::optional<VolumeSpace> QuerySpace(const std::string&) override { return VolumeSpace{1000, 400, 300}; }
  std::string OwnerName(const std::string& path) override;

 private:
  struct Node {
    std::string name;
    std::string path;
    EntryFacts facts;
    bool unlistable = false;
    bool vanishing = false;
    bool unstatable = false;
    std::vector<int> children;  // in enumeration order
  };
  int Find(const std::string& path) const;
  int FindOrAdd(const std::string& path, bool folder);
  std::vector<std::string> Split(const std::string& path) const;
  DirHandle Opened(int node);

  char separator_;
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
  std::function<void(const std::string&)> onRead_;
  std::vector<std::string> mountPoints_;
  int32_t clusterSize_ = 4096;
  int clusterQueries_ = 0;
  std::atomic<int> openHandles_{0};
  std::atomic<int> maxOpenHandles_{0};
};

}  // namespace platform
