#pragma once
// Following the disk (actSyncFiles): every folder of the result below a scan root is
// watched, and each change the kernel reports is applied to the result at once —
// files added, re-read, renamed, moved and deleted, new folders walked by a quiet worker,
// removed folders taken out — while the views catch up on the next tick, so a burst of
// tens of thousands of changes costs one refresh, not one per change.
//
// Changes inside a root that a worker is still walking wait until its walk has ended:
// the walk places each folder's watch before it reads the folder, so nothing is missed,
// and nothing races the worker. When the kernel drops changes (its queue overflowed) or
// no more folders can be watched, the status bar says so: the result is then no longer
// exact until the next scan.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/FolderInfo.h"
#include "platform/ShellNotify.h"

class TDetailsView;
class TNavigation;
class TScanCommands;
class TSearchThread;
struct TMainContext;

class TFileSync : public QObject {
  Q_OBJECT

 public:
  // `watchScans`: the walks place watches through their open folders (the platform's
  // own file system; an in-memory one has no folders to watch).
  TFileSync(TMainContext& context, TNavigation& navigation, TDetailsView& details, TScanCommands& scans,
            bool watchScans, QObject* parent = nullptr);
  ~TFileSync() override;

  // actSyncFiles: on watches every folder of the result below a scan root; off stops
  // following (changes made meanwhile are not caught up).
  void SetActive(bool on);
  bool Active() const { return notify_.Active(); }
  platform::TShellNotify& ShellNotify() { return notify_; }

  // Before the whole result is freed (a new project, a load).
  void ResultsClearing();
  // The program itself changed the result (a rename, a paste, a removal): what this
  // keeps about folders' names is rebuilt.
  void ResultEdited();
  // One change, on the window's thread (deferred while its folder is being walked).
  void ShellNotifyNotify(const platform::TNotifyChange& change);
  // A file of `folder` into the result with the facts of its entry; false when the folder
  // already holds it or it cannot be read.
  bool AddFileEntry(const std::string& path, PFolderInfo folder);
  // Takes and applies every change the kernel has reported so far.
  void ProcessPending();
  // Nothing waits: no change reported or deferred, no walk running.
  bool Idle() const;
  size_t Deferred() const { return deferred_.size(); }
  // How long one slice of a burst may take before events are let through (30 ms); tests
  // take 0 to get a slice every 64 changes.
  void SetSliceMs(int ms) { sliceMs_ = ms; }
  uint64_t Applied() const { return applied_; }
  // Folders that could not be watched, and whether changes were dropped.
  int WatchFailures() const { return watchFailures_.load(); }
  bool Overflowed() const { return overflowed_; }

 signals:
  // Changes from the disk were applied: views that show more than the lists follow.
  void ResultChanged();

 private:
  void ForgetPending();
  // Whether the change lies below a folder still being walked (it waits for the walk).
  bool WaitsForWalk(const platform::TNotifyChange& change);
  void Watch(PFolderInfo top);
  // The folder above a folder the user chose is watched too: it tells when the chosen
  // folder is renamed. Nothing else of it is followed.
  void WatchAbove(PFolderInfo folder);
  // Whether the folder the user chose no longer names a folder on disk.
  bool ChosenFolderGone(PFolderInfo folder) const;
  void Unwatch(PFolderInfo folder);
  // Files counted without items: the folder is walked again at the end of the slice.
  void ReadAgain(PFolderInfo folder);
  void ReadFoldersAgain();
  void Apply(const platform::TNotifyChange& change);
  void RemoveChild(PFolderInfo item);
  void DropLeavingRows();
  void WorkerDone(TSearchThread* worker);
  void ScheduleRefresh();
  void Refresh();
  void ReportLimits();
  PFolderInfo FindChild(PFolderInfo folder, std::string_view name);
  // Keeps a folder's name index (when it has one) in step with a child added or gone.
  void Indexing(PFolderInfo folder, PFolderInfo item, bool listed);

  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& details_;
  TScanCommands& scans_;
  platform::TShellNotify notify_;
  std::atomic<bool> drainPosted_{false};
  std::vector<platform::TNotifyChange> deferred_;
  std::vector<platform::TNotifyChange> batch_;  // being applied; a removal blanks what names its folders
  size_t next_ = 0;
  std::vector<platform::TNotifyChange> redo_;  // deferred changes whose walk has ended
  std::vector<std::string> readAgain_;          // folders to walk again at the slice's end
  std::unordered_set<PFolderInfo> dropped_;
  uint64_t fillsAtDrop_ = 0;
  int sliceMs_ = 30;  // the lists' fills when dropped_ was made
  // Names of big folders, kept while a batch of changes is applied.
  std::unordered_map<PFolderInfo, TChildIndex> index_;  // files whose rows went before their batch
  QTimer refresh_;
  uint64_t applied_ = 0;
  std::atomic<int> watchFailures_{0};
  int reportedFailures_ = 0;
  bool overflowed_ = false;
};
