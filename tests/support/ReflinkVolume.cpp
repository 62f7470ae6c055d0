/*
 * Checks each need in turn and stops at the first that fails, leaving its reason behind. The image
 * and the mount point both lie in the temporary folder, a member destroyed only after the
 * destructor's body has unmounted the volume.
 */
#include "support/ReflinkVolume.h"

#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

ReflinkVolume::ReflinkVolume() {
  if (::geteuid() != 0) {
    why_ = "mounting a test file system needs root";
    return;
  }
  if (!Run("command -v mkfs.xfs")) {
    why_ = "mkfs.xfs is missing (Debian's xfsprogs)";
    return;
  }
  const std::string image = dir_.Path() + "/xfs.img";
  mount_ = dir_.MakeDir("mnt");
  // Paths of our own temporary folder: no outside text reaches the shell.
  if (!Run("truncate -s 320M '" + image + "'") || !Run("mkfs.xfs -q -m reflink=1 '" + image + "'")) {
    why_ = "mkfs.xfs failed";
    return;
  }
  if (!Run("mount -o loop '" + image + "' '" + mount_ + "'")) {
    why_ = "no loop device could be mounted here";
    return;
  }
  // Set last, so the destructor unmounts only what was really mounted.
  mounted_ = true;
}

int64_t ReflinkVolume::FreeBytes() const {
  const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY);
  ::syncfs(fd);
  // Thawed at once, and only if the freeze worked: writers to the volume block while it is frozen.
  if (::ioctl(fd, FIFREEZE, 0) == 0) ::ioctl(fd, FITHAW, 0);
  ::close(fd);
  struct statvfs vfs {};
  ::statvfs(mount_.c_str(), &vfs);
  // f_bfree counts units of f_frsize: 1000 free units of 4096 bytes make 4096000.
  return static_cast<int64_t>(vfs.f_bfree) * static_cast<int64_t>(vfs.f_frsize);
}

ReflinkVolume::~ReflinkVolume() {
  if (!mounted_) return;
  // The tree below must never be removed through a mount left in place.
  if (::umount2(mount_.c_str(), 0) != 0) ::umount2(mount_.c_str(), MNT_DETACH);
}
