/*
 * Checks how drive sizes are worded and how a list of volumes passes from a source to its readers.
 * Made-up volumes and figures replace the machine's own, so the results don't depend on its
 * mounts. One source feeds both a snapshot, whose drives go on to a sortable table model, and a
 * second object that hands out drives by index.
 */
#include <gtest/gtest.h>

#include "support/Printers.h"
#include "text/SizeText.h"
#include "views/drives/DrivesInfo.h"

TEST(DrivesInfo, DriveSizeTexts) {
  TLocaleConventions dot;
  TLocaleConventions comma;
  comma.decimalSeparator = u',';
  comma.thousandsSeparator = u'.';
  struct Case {
    int64_t value;
    const char* dot;
    const char* comma;
  } cases[] = {
      {0, "0 Bytes", "0 Bytes"},
      {512, "512 Bytes", "512 Bytes"},
      {1023, "1023 Bytes", "1023 Bytes"},
      {1024, "1 KB", "1 KB"},
      {1048575, "1,024 KB", "1.024 KB"},
      {1048576, "1 MB", "1 MB"},
      {1073741823, "1,024 MB", "1.024 MB"},
      {1073741824, "1.00 GB", "1,00 GB"},
      {4000000000000, "3,725.29 GB", "3.725,29 GB"},
      {INT64_MAX, "8,589,934,592.00 GB", "8.589.934.592,00 GB"},
  };
  // The unit is picked before rounding: 1048575 is below 1 MB, so it stays in KB and its 1023.999
  // rounds up to 1,024. INT64_MAX, one byte short of 2^33 GB, rounds up the same way.
  for (const Case& k : cases) {
    EXPECT_EQ(FormatDriveSize(k.value, dot), k.dot) << k.value;
    EXPECT_EQ(FormatDriveSize(k.value, comma), k.comma) << k.value;
  }
}

// The table reads each volume's figures; one that cannot be read stays listed with 0s.
// The list sorts by root whatever the labels say.
TEST(DrivesInfo, SnapshotAndSorting) {
  TDriveSource source;
  source.volumes = [] {
    std::vector<platform::MountedVolume> volumes(3);
    volumes[0].mountPoint = "/";
    volumes[0].label = "zeta";
    volumes[1].mountPoint = "/mnt/gone/";
    volumes[2].mountPoint = "/data/";
    volumes[2].label = "alpha";
    volumes[2].fsType = "nfs4";
    return volumes;
  };
  // Used space is total less free, 1000 - 400 = 600, whatever part of the free space is available.
  // An empty result marks the volume that cannot be read.
  source.space = [](const platform::MountedVolume& volume) -> std::optional<platform::VolumeSpace> {
    if (volume.mountPoint == "/mnt/gone/") return std::nullopt;
    return platform::VolumeSpace{1000, 400, volume.mountPoint == "/" ? 300 : 400};
  };
  const TDrivesInfo info = TDrivesInfo::Snapshot(source);
  ASSERT_EQ(info.Drives().size(), 3u);
  EXPECT_EQ(info.Drives()[0].used, 600);
  EXPECT_EQ(info.Drives()[0].freeAvailable, 300);  // a quota: used + free < size
  EXPECT_EQ(info.Drives()[1].total, 0);
  EXPECT_EQ(info.Drives()[2].kind, TDriveKind::Network);
  TDriveListModel model;
  model.ShowDrives(info.Drives());
  // Ordered by root, /data/ moves from index 2 to row 1 and the unreadable volume comes last.
  EXPECT_EQ(model.DriveAt(0)->root, "/");
  EXPECT_EQ(model.DriveAt(1)->root, "/data/");
  EXPECT_EQ(model.index(1, 0).data().toString(), "alpha");
  EXPECT_EQ(model.index(2, 1).data().toString(), "0 Bytes");
  // These two volumes tie on total and used; available space differs, 400 against 300.
  model.sort(3, Qt::DescendingOrder);
  EXPECT_EQ(model.DriveAt(0)->root, "/data/");

  TcxDriveInfo live(source);
  EXPECT_EQ(live.Count(), 3);
  // Index 2 follows the source's order, not the model's; 3 is one past the end.
  auto drive = live.GetDriveInfoByIndex(2);
  ASSERT_NE(drive, nullptr);
  EXPECT_TRUE(drive->IsAvailable());
  EXPECT_EQ(drive->DisplayName(), "alpha");
  EXPECT_EQ(drive->Space().UsedSize().Value(), 600);
  EXPECT_EQ(drive->Space().TotalSize().AsText(), "1000 Bytes");
  EXPECT_EQ(live.GetDriveInfoByIndex(3), nullptr);
}
