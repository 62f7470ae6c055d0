/*
 * Mount tables written as literals in the mountinfo format of Linux go through ParseMountInfo and
 * then SelectDriveVolumes, and the mount points that remain are compared with a fixed list. The
 * mounts of the machine running the test therefore play no part in the result.
 */
#include <gtest/gtest.h>

#include "platform/MountInfo.h"

namespace {

// Keeps the order of the volumes, so the comparison below checks order as well as content.
std::vector<std::string> Points(const std::vector<platform::MountedVolume>& volumes) {
  std::vector<std::string> points;
  for (const auto& v : volumes) points.push_back(v.mountPoint);
  return points;
}

}  // namespace

// Which mounts are drives: block devices, network and FUSE volumes, and always the root;
// pseudo file systems never; a volume or a subfolder of it mounted again, once.
TEST(MountInfo, DriveVolumesFromTheMountTable) {
  struct Case {
    const char* name;
    // The third field is the device number and the fourth the folder of that volume which is
    // mounted: "8:2 /projects" is part of the volume already at /data, so it adds no drive.
    const char* table;
    // Mount points come back with a closing slash, "/data" as "/data/", while the root stays "/".
    std::vector<std::string> expected;
  } cases[] = {
      {"ordinary disk with pseudo file systems",
       "21 27 0:20 / /proc rw - proc proc rw\n"
       "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
       "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
       "26 23 0:24 / /dev/pts rw - devpts devpts rw\n"
       "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
       "31 22 0:28 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
       "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
       "40 27 0:40 / /run rw - tmpfs tmpfs rw\n",
       {"/"}},
      {"overlay root of a container",
       "100 90 0:50 / / rw - overlay overlay rw,lowerdir=/a\n"
       "101 100 0:51 / /proc rw - proc proc rw\n",
       {"/"}},
      {"a volume mounted twice, and a subfolder of it bound elsewhere",
       "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "50 27 8:2 / /data rw - ext4 /dev/sda2 rw\n"
       "51 27 8:2 / /srv/data rw - ext4 /dev/sda2 rw\n"
       "52 27 8:2 /projects /home/bob/projects rw - ext4 /dev/sda2 rw\n",
       {"/", "/data/"}},
      {"escaped blanks, FUSE, NFS and snap images",
       "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "60 27 8:17 / /media/bob/My\\040Disk rw - vfat /dev/sdb1 rw\n"
       "61 27 0:60 / /mnt/remote rw - fuse.sshfs bob@host:/ rw\n"
       "62 27 0:61 / /mnt/nfs rw - nfs4 server:/export rw\n"
       "63 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n",
       {"/", "/media/bob/My Disk/", "/mnt/remote/", "/mnt/nfs/"}},
      {"a mount hidden by a later one on the same point",
       "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "70 27 8:3 / /mnt/x rw - ext4 /dev/sda3 rw\n"
       "71 27 0:70 / /mnt/x rw - tmpfs tmpfs rw\n",
       {"/"}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(Points(platform::SelectDriveVolumes(platform::ParseMountInfo(k.table))), k.expected) << k.name;
  // The second line has good leading fields, yet it must not yield a half-filled volume.
  EXPECT_EQ(platform::ParseMountInfo("garbage\n27 1 8:1 / / rw\n").size(), 0u);  // no "-" field: no entry
}
