#include "app/commands/DrivePanel.h"
#include "app/window/ThemeIcon.h"

#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/MainContext.h"
#include "app/commands/ScanCommands.h"
#include "app/dialogs/MessageDlg.h"
#include "core/Names.h"
#include "core/ScanControl.h"

namespace {
// The Drive column's width before the names are measured.
constexpr int kDriveColumnWidth = 61;
}  // namespace

TDrivePanel::TDrivePanel(TMainContext& context, TScanCommands& scans, QObject* parent)
    : QObject(parent), context_(context), scans_(scans), model_(new TDriveListModel(this)) {
  QTreeView* list = context_.layout.driveInfoList;
  QStyle* style = list->style();
  model_->SetIconLookup([style](const TDriveSpace& drive) { return DriveIcon(style, drive.kind); });
  list->setModel(model_);
  // The figures grow and shrink with the panel's width; the names keep theirs.
  list->setColumnWidth(0, kDriveColumnWidth);
  list->header()->setStretchLastSection(false);
  for (int column = 1; column < 4; ++column) list->header()->setSectionResizeMode(column, QHeaderView::Stretch);
  list->header()->setSortIndicator(0, Qt::AscendingOrder);
  connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { ScanRow(index.row()); });
}

void TDrivePanel::Fill() {
  if (std::exchange(filled_, true)) return;
  model_->ShowDrives(TDrivesInfo::Snapshot(context_.environment.drives).Drives());
  // Fitted to the names only while the user has not set a width of their own (restored
  // from the list layouts before this runs).
  if (context_.layout.driveInfoList->columnWidth(0) == kDriveColumnWidth) context_.layout.driveInfoList->resizeColumnToContents(0);
}

void TDrivePanel::ScanRow(int row) {
  const TDriveSpace* drive = model_->DriveAt(row);
  if (!drive) return;
  if (context_.control.RunningCount() > 0) {
    context_.ShowMessage(QStringLiteral("A scan is already running!"));
    return;
  }
  if (scans_.ConfirmScanWithoutAdmin() == mrCancel) return;
  if (!context_.environment.confirm(
          QStringLiteral("Do you want to scan the selected drive?\n\n%1").arg(NameForDisplay(drive->root))))
    return;
  // The table is a snapshot: a volume unmounted since would scan as an empty folder.
  const std::vector<platform::MountedVolume> now = context_.environment.drives.volumes();
  const bool mounted = std::any_of(now.begin(), now.end(),
                                   [&](const platform::MountedVolume& v) { return v.mountPoint == drive->root; });
  if (!mounted) {
    context_.ShowMessage(QStringLiteral("\"%1\" is no longer mounted.").arg(NameForDisplay(drive->root)));
    return;
  }
  scans_.StartScan(NameToText(drive->root));
}

void TDrivePanel::PreviewDeletion(const std::vector<PFolderInfo>& items,
                                  const std::function<std::optional<int64_t>(PFolderInfo)>& freed) {
  std::unordered_map<std::string, int64_t> byRoot;
  // The drive of each item's folder, found once per folder: a selection is mostly one
  // folder's contents, whatever its size.
  std::unordered_map<PFolderInfo, const TDriveSpace*> driveOf;
  const auto drive = [this, &driveOf](PFolderInfo item) -> const TDriveSpace* {
    PFolderInfo folder = item->IsFolderItem() ? item : item->Parent();
    const auto [at, added] = driveOf.emplace(folder, nullptr);
    if (!added) return at->second;
    std::string path = folder->GetFullPath();
    if (path.empty() || path.back() != '/') path += '/';
    size_t longest = 0;
    for (int row = 0; row < model_->rowCount(); ++row) {
      const TDriveSpace* candidate = model_->DriveAt(row);
      if (candidate->root.size() > longest && path.starts_with(candidate->root)) {
        longest = candidate->root.size();
        at->second = candidate;
      }
    }
    return at->second;
  };
  for (PFolderInfo item : items) {
    const std::optional<int64_t> bytes = freed(item);
    if (!bytes) continue;
    if (const TDriveSpace* holder = drive(item)) byRoot[holder->root] += *bytes;
  }
  model_->SetPreview(std::move(byRoot));
}
