/*
 * Turns the text of the mount table into entries and picks from them the volumes worth listing as
 * drives. ParseMountInfo splits and unescapes each line, and SelectDriveVolumes then filters by
 * source and type, drops mounts hidden by later ones and keeps one mount per device. Both keep
 * table order, which the selection relies on to tell which mount lies on top.
 */
#include "platform/MountInfo.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace platform {

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 so that the value fits a byte, 255 at most; anything else stays
    // as written. "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<MountInfoEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountInfoEntry> entries;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, field;
    MountInfoEntry e;
    if (!(fields >> id >> parent >> e.device >> e.root >> e.mountPoint)) continue;
    // A varying number of fields stands before the lone "-", so they are skipped until it appears;
    // a line without it is dropped.
    while (fields >> field && field != "-") {
    }
    if (field != "-" || !(fields >> e.fsType >> e.source)) continue;
    // Unescaping waits until the line is split, or a blank inside a path would break it into two
    // fields.
    e.root = UnescapeMountField(e.root);
    e.mountPoint = UnescapeMountField(e.mountPoint);
    if (e.mountPoint.empty() || e.mountPoint.back() != '/') e.mountPoint += '/';
    e.source = UnescapeMountField(e.source);
    entries.push_back(std::move(e));
  }
  return entries;
}

bool IsNetworkFileSystem(std::string_view fsType) {
  return fsType == "nfs" || fsType == "nfs4" || fsType == "cifs" || fsType == "smb3" || fsType == "smbfs" ||
         fsType == "9p" || fsType == "afs" || fsType == "ceph" || fsType == "glusterfs" || fsType == "fuse" ||
         fsType.rfind("fuse.", 0) == 0;
}

bool IsRemovableMount(std::string_view mountPoint) {
  // The closing slash in each prefix keeps out a sibling such as "/mediastore/".
  return mountPoint.rfind("/media/", 0) == 0 || mountPoint.rfind("/run/media/", 0) == 0;
}

namespace {

bool IsPseudo(std::string_view fsType) {
  static const std::set<std::string_view> kPseudo = {
      "proc",  "sysfs",    "cgroup",     "cgroup2",  "devpts",      "devtmpfs", "mqueue",    "debugfs",
      "tracefs", "securityfs", "pstore", "bpf",      "configfs",    "fusectl",  "hugetlbfs", "autofs",
      "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "ramfs", "tmpfs", "squashfs", "selinuxfs", "overlay"};
  return kPseudo.count(fsType) > 0;
}

}  // namespace

std::vector<MountedVolume> SelectDriveVolumes(const std::vector<MountInfoEntry>& entries) {
  std::vector<const MountInfoEntry*> candidates;
  for (const MountInfoEntry& e : entries) {
    const bool root = e.mountPoint == "/";
    // The type is checked as well as the source, which leaves out a squashfs image mounted from
    // /dev/loop0.
    const bool block = e.source.rfind("/dev/", 0) == 0 && !IsPseudo(e.fsType);
    // fuseblk has no dot after "fuse", so IsNetworkFileSystem does not match it and it is named
    // here.
    const bool network = IsNetworkFileSystem(e.fsType) || e.fsType == "fuseblk";
    if (root || ((block || network) && !IsPseudo(e.fsType))) candidates.push_back(&e);
  }
  // A later mount on the same point hides an earlier one: only the last counts.
  std::vector<const MountInfoEntry*> visible;
  for (size_t i = 0; i < candidates.size(); ++i) {
    bool hidden = false;
    for (size_t j = i + 1; j < candidates.size() && !hidden; ++j) hidden = candidates[j]->mountPoint == candidates[i]->mountPoint;
    bool coveredEntirely = false;
    // All entries count here, not just candidates: a tmpfs mounted later on the same point hides
    // the volume too. Candidates point into the same vector, so comparing addresses compares table
    // order.
    for (const MountInfoEntry& later : entries)
      if (&later > candidates[i] && later.mountPoint == candidates[i]->mountPoint) coveredEntirely = true;
    if (!hidden && !coveredEntirely) visible.push_back(candidates[i]);
  }
  std::set<std::string> wholeDevices;  // devices mounted from their own root somewhere
  for (const MountInfoEntry* e : visible)
    if (e->root == "/") wholeDevices.insert(e->device);
  std::vector<MountedVolume> volumes;
  std::set<std::string> seen;
  for (const MountInfoEntry* e : visible) {
    // A subfolder bound elsewhere, or the same volume mounted again, is no new volume.
    if (e->root != "/" && wholeDevices.count(e->device)) continue;
    // Where a device is mounted only by subfolders, say "/@" and "/@home", neither is skipped
    // above and the first in the table stands for it.
    if (!seen.insert(e->device).second) continue;
    MountedVolume v;
    v.mountPoint = e->mountPoint;
    v.source = e->source;
    v.fsType = e->fsType;
    volumes.push_back(std::move(v));
  }
  return volumes;
}

}  // namespace platform
