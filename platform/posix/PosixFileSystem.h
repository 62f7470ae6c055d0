#pragma once
// The POSIX file system: openat + getdents64 + statx per entry.
#include "platform/FileSystem.h"

namespace platform {

class PosixFileSystem final : public FileSystem, public Volumes, public Owners {
 public:
  DirHandle OpenRoot(const std::string& path) override;
  DirHandle OpenChild(const DirHandle& parent, std::string_view name) override;
  void Close(const DirHandle& dir) override;
  ReadStatus ReadFolder(const DirHandle& dir, const std::atomic<bool>& stop, EntryList& out) override;
  bool StatPath(const std::string& path, EntryFacts& facts) override;
  bool StatEntry(const std::string& path, EntryFacts& facts) override;

  std::vector<std::string> MountPoints() override;
  int32_t QueryClusterSize(const std::string& path) override;
  std::optional<VolumeSpace> QuerySpace(const std::string& path) override;

  std::string OwnerName(const std::string& path) override;

  // The process-wide instance.
  static PosixFileSystem& Instance();
};

// Stands in for the final-path test of a folder path ending with "/": the path itself
// for a real folder on its parent's volume; the target (with "/") for a symbolic link;
// empty text for a mount point, a broken link or a path that cannot be read.
std::string ResolveFinalPath(const std::string& path);


}  // namespace platform
