/*
 * Reads the mounted volumes with their space figures and presents them as a sortable table. A
 * TDriveSource supplies both the volumes and the figures, and ReadDrive joins them into one entry,
 * for the one-time snapshot as well as for the services that read again at each call. The table
 * model holds its own copy of the entries, sorts them with DriveLess and can show in the Free
 * column what a deletion would leave. A drive's root is its identity throughout: availability,
 * preview and selection are matched by it, not by label or row.
 */
#include "views/drives/DrivesInfo.h"

#include <QFont>

#include <QCollator>
#include <algorithm>

#include "core/Names.h"
#include "platform/MountInfo.h"
#include "text/SizeText.h"

namespace {

// The volume label when there is one, else the mount point.
QString DisplayNameOf(const platform::MountedVolume& volume) {
  return NameForDisplay(volume.label.empty() ? volume.mountPoint : volume.label);
}

}  // namespace

TDriveSource TDriveSource::System() {
  TDriveSource source;
  source.volumes = [] { return platform::ScannableVolumes(); };
  source.space = [](const platform::MountedVolume& volume) {
    return platform::QuerySpaceWithin(volume.mountPoint, platform::IsNetworkFileSystem(volume.fsType) ? 300 : 2000);
  };
  return source;
}

TDriveSpace ReadDrive(const platform::MountedVolume& volume, const TDriveSource& source) {
  TDriveSpace drive;
  drive.root = volume.mountPoint;
  drive.displayName = DisplayNameOf(volume);
  // The network test comes first, so a network volume is never asked whether it is removable.
  drive.kind = platform::IsNetworkFileSystem(volume.fsType) ? TDriveKind::Network
               : platform::IsRemovableMount(volume.mountPoint) ? TDriveKind::Removable
                                                                : TDriveKind::Fixed;
  // Without a space function, or when it returns nothing, the figures keep their zeros and the
  // drive is still listed.
  if (const std::optional<platform::VolumeSpace> space = source.space ? source.space(volume) : std::nullopt) {
    drive.total = space->total;
    drive.totalFree = space->totalFree;
    drive.freeAvailable = space->available;
    // Taken from totalFree, not from the available space. With 100 in total, 30 free and 25
    // available, used is 70; the 5 between free and available appear in neither the Used nor the
    // Free column.
    drive.used = drive.total - drive.totalFree;
  }
  return drive;
}

TDrivesInfo TDrivesInfo::Snapshot(const TDriveSource& source) {
  TDrivesInfo info;
  // Drives are read one after the other, so slow volumes add up their waiting times. The entries
  // keep the order of the source.
  for (const platform::MountedVolume& volume : source.volumes()) info.drives_.push_back(ReadDrive(volume, source));
  return info;
}

bool IDriveInfo::IsAvailable() const {
  // Compares the mount point alone: another volume mounted at the same place also counts as
  // available.
  for (const platform::MountedVolume& volume : source_.volumes())
    if (volume.mountPoint == volume_.mountPoint) return true;
  return false;
}

QString IDriveInfo::DisplayName() const { return DisplayNameOf(volume_).trimmed(); }

std::vector<IDriveInfo> TcxDriveInfo::All() const {
  std::vector<IDriveInfo> drives;
  for (const platform::MountedVolume& volume : source_.volumes()) drives.emplace_back(volume, source_);
  return drives;
}

std::function<bool(const TDriveSpace&, const TDriveSpace&)> DriveLess(TDriveSortKey key) {
  switch (key) {
    case TDriveSortKey::Root: {
      // The collator is captured by value, so the returned function stays usable after this call
      // ends.
      QCollator collator;
      collator.setCaseSensitivity(Qt::CaseInsensitive);
      return [collator](const TDriveSpace& a, const TDriveSpace& b) {
        return collator.compare(NameToText(a.root), NameToText(b.root)) < 0;
      };
    }
    case TDriveSortKey::Total: return [](const TDriveSpace& a, const TDriveSpace& b) { return a.total < b.total; };
    case TDriveSortKey::Used: return [](const TDriveSpace& a, const TDriveSpace& b) { return a.used < b.used; };
    case TDriveSortKey::FreeAvailable:
      return [](const TDriveSpace& a, const TDriveSpace& b) { return a.freeAvailable < b.freeAvailable; };
  }
  // Reached only with a value outside the enum; calling the empty function returned here would
  // throw.
  return {};
}

std::shared_ptr<IDriveInfo> TcxDriveInfo::GetDriveInfoByIndex(int index) const {
  // Reads the mounts anew, so an index taken from an earlier Count() may now name another drive,
  // or none, which gives null.
  const std::vector<platform::MountedVolume> volumes = source_.volumes();
  if (index < 0 || index >= static_cast<int>(volumes.size())) return nullptr;
  return std::make_shared<IDriveInfo>(volumes[static_cast<size_t>(index)], source_);
}

// ---- TDriveListModel -----------------------------------------------------------

namespace {

struct DriveColumn {
  const char* caption;
  const char* hint;
};

// The order is shared with the columns in data() and the keys in sort(); change all three
// together.
const DriveColumn kColumns[] = {{"Drive", "Drive"},
                                {"Size", "Size as reported by the system"},
                                {"Used", "Used space as reported by the system"},
                                {"Free", "Free space as reported by the system"}};

}  // namespace

TDriveListModel::TDriveListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TDriveListModel::ShowDrives(std::vector<TDriveSpace> drives) {
  beginResetModel();
  drives_ = std::move(drives);
  endResetModel();
  // New entries arrive in the source's order, so the last chosen sort is applied again. The
  // preview in freed_ is kept as well.
  sort(sortColumn_, sortOrder_);
}

void TDriveListModel::SetPreview(std::unordered_map<std::string, int64_t> freed) {
  // An unchanged preview causes no repaint.
  if (freed == freed_) return;
  freed_ = std::move(freed);
  // Only the Free column depends on the preview. An empty table has no last row to name, hence the
  // test.
  if (!drives_.empty()) emit dataChanged(index(0, 3), index(rowCount() - 1, 3));
}

std::optional<int64_t> TDriveListModel::FreeAfter(const TDriveSpace& drive) const {
  // The keys must be spelled exactly like the roots. A drive with 40 GB available and 10 GB to be
  // freed gives 50 GB.
  const auto found = freed_.find(drive.root);
  if (found == freed_.end()) return std::nullopt;
  return drive.freeAvailable + found->second;
}

const TDriveSpace* TDriveListModel::DriveAt(int row) const {
  // The pointer refers into drives_: after ShowDrives it is no longer valid, and after a sort it
  // may show another drive.
  return row >= 0 && row < static_cast<int>(drives_.size()) ? &drives_[static_cast<size_t>(row)] : nullptr;
}

int TDriveListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible top level has rows, a cell has none.
  return parent.isValid() ? 0 : static_cast<int>(drives_.size());
}

int TDriveListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TDriveListModel::data(const QModelIndex& index, int role) const {
  const TDriveSpace* drive = DriveAt(index.row());
  if (!drive) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    // Cell text and tooltip share this switch; they differ for the root in column 0 and for a
    // previewed free space in column 3.
    case Qt::ToolTipRole:
      switch (column) {
        case 0: return role == Qt::ToolTipRole ? NameForDisplay(drive->root) : drive->displayName;
        case 1: return FormatDriveSize(drive->total);
        case 2: return FormatDriveSize(drive->used);
        case 3:
          if (const std::optional<int64_t> after = FreeAfter(*drive))
            return role == Qt::ToolTipRole
                       ? QStringLiteral("%1 free after deleting the selection (%2 now)")
                             .arg(FormatDriveSize(*after), FormatDriveSize(drive->freeAvailable))
                       : QStringLiteral("\u2192 ") + FormatDriveSize(*after);
          return FormatDriveSize(drive->freeAvailable);
        default: return {};
      }
    case Qt::TextAlignmentRole:
      return int((column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    case Qt::FontRole:
      if (column == 3 && FreeAfter(*drive)) {  // a preview, not the space there is
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::DecorationRole:
      // The icon lookup is optional; without one the cell has no decoration.
      return column == 0 && icon_ ? QVariant(icon_(*drive)) : QVariant();
    default:
      return {};
  }
}

QVariant TDriveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 4) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kColumns[section].caption);
  if (role == Qt::ToolTipRole) return QString::fromLatin1(kColumns[section].hint);
  if (role == Qt::TextAlignmentRole) return int((section == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  return {};
}

void TDriveListModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  constexpr TDriveSortKey kKeys[] = {TDriveSortKey::Root, TDriveSortKey::Total, TDriveSortKey::Used,
                                     TDriveSortKey::FreeAvailable};
  // A column outside 0 to 3 sorts by available space, though sortColumn_ keeps the number given.
  const auto less = DriveLess(column >= 0 && column < 4 ? kKeys[column] : TDriveSortKey::FreeAvailable);
  // Must be emitted before the persistent indexes are read, since views may create theirs in
  // answer to this signal.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The selected and current drive stay so where the sort puts them.
  const QModelIndexList kept = persistentIndexList();
  // The roots are noted before sorting, because afterwards the old row numbers point at other
  // drives.
  std::vector<std::string> roots;
  for (const QModelIndex& index : kept) roots.push_back(drives_[static_cast<size_t>(index.row())].root);
  std::stable_sort(drives_.begin(), drives_.end(), [&](const TDriveSpace& a, const TDriveSpace& b) {
    // Descending swaps the two arguments instead of reversing the result, so drives that compare
    // equal keep their order in both directions.
    return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
  });
  for (qsizetype i = 0; i < kept.size(); ++i)
    for (size_t row = 0; row < drives_.size(); ++row)
      if (drives_[row].root == roots[static_cast<size_t>(i)]) {
        // Moves each kept index to the row where its root is now, in the same column. This has to
        // be done before layoutChanged, when views look their indexes up again.
        changePersistentIndex(kept[i], index(static_cast<int>(row), kept[i].column()));
        break;
      }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
