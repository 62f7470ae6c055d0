#pragma once
// The mount table as /proc/self/mountinfo gives it, and the choice of the volumes a user
// would call drives: pure text logic, so that any table can be tested.
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

struct MountInfoEntry {
  std::string device;      // "major:minor"
  std::string root;        // the folder of the file system mounted here ("/" unless a bind mount)
  std::string mountPoint;  // unescaped, with a trailing "/"
  std::string fsType;
  std::string source;      // unescaped
};

// One entry per well-formed line; mount points and sources unescaped ("\040" a blank).
std::vector<MountInfoEntry> ParseMountInfo(std::string_view text);

// The volumes of the drive list and the drive box, in table order: every mount whose
// source is a block device, a network or a FUSE file system, and always the one that
// holds "/" (containers and overlay roots included). Pseudo file systems are never
// listed; a volume mounted twice, or a subfolder of it bound elsewhere, is listed once.
std::vector<MountedVolume> SelectDriveVolumes(const std::vector<MountInfoEntry>& entries);

// Whether a mounted volume is a network or FUSE one (changes made elsewhere may not be
// seen, and reading its figures can hang).
bool IsNetworkFileSystem(std::string_view fsType);

// Whether a mount point is where the desktop mounts removable media.
bool IsRemovableMount(std::string_view mountPoint);

std::string UnescapeMountField(std::string_view field);

}  // namespace platform
