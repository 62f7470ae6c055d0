#pragma once
// The drive panel under the folder tree: the drives of the run's snapshot with their
// size, used and free space; a double-click scans the drive after asking. Its rows come
// once the window has painted.
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "core/FolderInfo.h"

#include "views/drives/DrivesInfo.h"

class TScanCommands;
struct TMainContext;

class TDrivePanel : public QObject {
  Q_OBJECT

 public:
  TDrivePanel(TMainContext& context, TScanCommands& scans, QObject* parent = nullptr);
  TDriveListModel& Model() { return *model_; }
  // Takes the snapshot and shows its drives; later calls leave them as they are.
  void Fill();
  // The double-click on a row: a running scan says so; otherwise the admin warning, the
  // question, a check that the volume is still mounted there, then the scan.
  void ScanRow(int row);
  // What deleting these items would free, shown on the drives that hold them; `freed`
  // gives an item's figure, none where it is not known (nothing is shown for it).
  void PreviewDeletion(const std::vector<PFolderInfo>& items, const std::function<std::optional<int64_t>(PFolderInfo)>& freed);

 private:
  TMainContext& context_;
  TScanCommands& scans_;
  TDriveListModel* model_;
  bool filled_ = false;
};
