#pragma once
// The Windows file system: FindFirstFileExW with large fetches and no short names,
// folders opened with backup semantics (the backup privilege enabled where the user
// holds it, so that a folder the user may not list is still read), long "\\?\" paths.
#include <string>

#include "platform/FileSystem.h"

namespace platform {

class Win32FileSystem final : public FileSystem, public Volumes, public Owners {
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

  // "DOMAIN\user"; the SID's text for an account that no longer exists; "unknown" when
  // the owner cannot be read. Looked up once per SID.
  std::string OwnerName(const std::string& path) override;

  // The process-wide instance; the first use enables the backup privilege where the
  // user holds it.
  static Win32FileSystem& Instance();
};

// The final path of a folder path ending with "\" (links and junctions resolved, through
// GetFinalPathNameByHandleW), with a trailing "\"; empty text when it cannot be opened.
std::string ResolveFinalPath(const std::string& path);

// The long path of a folder opened by the reader ("\\?\C:\a"), without a trailing "\".
std::wstring OpenFolderPath(const DirHandle& dir);

// Whether the calling process may read any folder (the backup privilege is enabled).
bool BackupPrivilegeEnabled();

}  // namespace platform
