#pragma once
// The drives of the computer: the snapshot table that the drive panel shows (taken once
// at start, never refreshed), the model of the drive panel, the live service
// (TcxDriveInfo) that reads the drives afresh at each call, which the scan-setup dialog
// lists, and the one order both lists sort drives in.
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"
#include "text/SizeText.h"

enum class TDriveKind { Fixed, Removable, Network };

struct TDriveSpace {
  std::string root;     // the mount point, with a trailing "/"
  QString displayName;  // the volume label, else the mount point
  int64_t freeAvailable = 0;
  int64_t total = 0;
  int64_t totalFree = 0;
  int64_t used = 0;
  TDriveKind kind = TDriveKind::Fixed;
};

// Where drives and their figures come from; tests give their own.
struct TDriveSource {
  std::function<std::vector<platform::MountedVolume>()> volumes;
  std::function<std::optional<platform::VolumeSpace>(const platform::MountedVolume& volume)> space;
  // The mounted volumes; each one's figures within 2 s, a network volume's within 0.3 s
  // (a hung server must not hold the start up).
  static TDriveSource System();
};

// A drive entry with its figures as read now; a volume whose figures cannot be read has 0s.
TDriveSpace ReadDrive(const platform::MountedVolume& volume, const TDriveSource& source);

class TDrivesInfo {
 public:
  // The snapshot of the run.
  static TDrivesInfo Snapshot(const TDriveSource& source = TDriveSource::System());
  const std::vector<TDriveSpace>& Drives() const { return drives_; }

 private:
  std::vector<TDriveSpace> drives_;
};

// The live service: every call reads the system afresh.
class IDiskHugeNumber {
 public:
  explicit IDiskHugeNumber(int64_t value) : value_(value) {}
  int64_t Value() const { return value_; }
  QString AsText() const { return FormatDriveSize(value_); }

 private:
  int64_t value_;
};

class IDriveSpace {
 public:
  explicit IDriveSpace(const TDriveSpace& drive) : drive_(drive) {}
  IDiskHugeNumber FreeAvailable() const { return IDiskHugeNumber(drive_.freeAvailable); }
  IDiskHugeNumber TotalSize() const { return IDiskHugeNumber(drive_.total); }
  IDiskHugeNumber TotalFree() const { return IDiskHugeNumber(drive_.totalFree); }
  IDiskHugeNumber UsedSize() const { return IDiskHugeNumber(drive_.used); }

 private:
  TDriveSpace drive_;
};

class IDriveInfo {
 public:
  IDriveInfo(platform::MountedVolume volume, const TDriveSource& source) : volume_(std::move(volume)), source_(source) {}
  bool IsAvailable() const;  // still mounted where it was
  const std::string& Root() const { return volume_.mountPoint; }
  IDriveSpace Space() const { return IDriveSpace(Read()); }
  // The drive's entry with its figures, as read now.
  TDriveSpace Read() const { return ReadDrive(volume_, source_); }
  QString DisplayName() const;

 private:
  platform::MountedVolume volume_;
  TDriveSource source_;
};

class TcxDriveInfo {
 public:
  explicit TcxDriveInfo(TDriveSource source = TDriveSource::System()) : source_(std::move(source)) {}
  // The volumes mounted now, by position.
  int Count() const { return static_cast<int>(source_.volumes().size()); }
  std::shared_ptr<IDriveInfo> GetDriveInfoByIndex(int index) const;
  // Every volume mounted now, from one reading of the mounts.
  std::vector<IDriveInfo> All() const;

 private:
  TDriveSource source_;
};

// What drives are sorted by: the root (by the locale's collation, letter case aside; never
// by the label), or a figure.
enum class TDriveSortKey { Root, Total, Used, FreeAvailable };
// Whether drive `a` comes before drive `b` in ascending order of `key`; every list of
// drives sorts with it (stably, the descending order by swapping the two).
std::function<bool(const TDriveSpace& a, const TDriveSpace& b)> DriveLess(TDriveSortKey key);

// The drive panel: Drive, Size, Used, Free; column 0 sorts by the root, the others by
// their numbers.
class TDriveListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDriveListModel(QObject* parent = nullptr);
  void ShowDrives(std::vector<TDriveSpace> drives);
  const TDriveSpace* DriveAt(int row) const;
  void SetIconLookup(std::function<QIcon(const TDriveSpace&)> lookup) { icon_ = std::move(lookup); }
  // What deleting the selection would free on each drive, by root: the Free column shows
  // the space now and after. Empty: no preview.
  void SetPreview(std::unordered_map<std::string, int64_t> freed);
  // The free space a drive would have after the deletion; none without a preview for it.
  std::optional<int64_t> FreeAfter(const TDriveSpace& drive) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

 private:
  std::vector<TDriveSpace> drives_;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::function<QIcon(const TDriveSpace&)> icon_;
  std::unordered_map<std::string, int64_t> freed_;
};
