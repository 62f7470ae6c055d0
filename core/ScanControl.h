#pragma once
// Owner of every walk, the user's scans and the quiet ones (a folder that sync found, a
// pasted folder) alike: the running-scan count, the worker-to-root dictionary, replacing
// an earlier result for the same root, and the one rule that keeps the tree safe: no
// item is freed, moved or renamed while a walk may touch it. Whatever changes an item
// asks `MayChange` first; sync waits for the walk, commands stop and join it
// (`StopWalksTouching`), and removing a folder does the latter itself. Lives on the
// user-interface thread; the window drives it.
#include <QObject>
#include <functional>
#include <vector>
#include <QString>
#include <map>
#include <string>

#include "core/SearchThread.h"
#include "core/TreeReaders.h"

class TScanControl : public QObject {
  Q_OBJECT

 public:
  TScanControl(TResultTree& tree, platform::FileSystem& fs, TClusterSizesCache* clusters = nullptr,
               QObject* parent = nullptr);
  ~TScanControl() override;  // stops and waits for every worker

  // Drops an earlier result for the root, then starts a worker for it. A root inside
  // or above a running scan's root is refused: none is returned and `refusal` says why.
  TSearchThread* AddScanThread(const std::string& rootPath, bool quiet, QString* refusal = nullptr);

  int RunningCount() const { return runningCount_; }
  // Stores the count; at 0 the scanning state ends (ScanningEnded).
  void SetRunningCount(int count);
  // Whether the root of any live worker is a prefix of the path (letter case ignored).
  bool IsPathBeingScanned(const std::string& path) const;
  // Whether a new root would lie inside, on or above the root of a live worker.
  bool OverlapsRunningScan(const std::string& rootPath) const;
  // Why a root cannot be scanned now; empty when it can.
  QString RefusalFor(const std::string& rootPath) const;
  bool HasWorkers() const { return !workers_.empty(); }

  // Removes a folder and its subtree from the result, after stopping and joining every
  // walk at, above or below it.
  void RemoveFolderNode(PFolderInfo folder);

  // Whether no walk runs at, above or below the item: it may be freed, moved or renamed.
  bool MayChange(PFolderInfo item) const;
  // Stops and joins every walk at, above or below the item, so that it may change. A
  // quiet walk above it is walked again afterwards, once its root is still in the result:
  // a folder that sync or a paste added is never left short.
  void StopWalksTouching(PFolderInfo item);

  // Stop Scan: the user's scans end at their next directory entry; quiet walks go on.
  void StopScans();
  // Stops and joins every walk, quiet ones included, without taking events (exit, or
  // before the whole result is freed). Nothing is walked again.
  void StopAll();
  // Processes events until every worker, quiet ones included, has ended.
  void WaitForAll();

  void SetFilter(const TDTFilter* filter) { filter_ = filter; }
  // The mount points of the volumes (each with a trailing separator). A walk never enters
  // another volume, so a root on another volume than a running root does not overlap it.
  void SetMountPoints(std::function<std::vector<std::string>()> mountPoints) { mountPoints_ = std::move(mountPoints); }
  void SetOptions(const TScanOptions& options) { options_ = options; }
  // Given to every walk, whatever options a caller sets (the change watches).
  void SetFolderOpened(std::function<void(PFolderInfo, const platform::DirHandle&)> hook) { folderOpened_ = std::move(hook); }
  // Whether the item is the root of a live walk (quiet ones included) or lies below one.
  bool IsInsideRunningWalk(PFolderInfo item) const;
  const TScanOptions& Options() const { return options_; }
  TResultTree& Tree() { return tree_; }
  // Readers of the tree that are no walk; every stop and removal here stops them first.
  TTreeReaders& Readers() { return readers_; }

 signals:
  void RunningCountChanged(int count);
  void ScanningEnded();
  // A worker has ended (its results are complete or stopped); sent before it is freed.
  void WorkerDone(TSearchThread* worker, bool quiet);
  // Around taking a folder out of the result: views drop what refers to it first.
  void FolderAboutToBeRemoved(PFolderInfo folder);
  void FolderRemoved();

 private:
  // `joined`: ended here, in the middle of a command; the end of the scanning state then
  // comes as an event of its own rather than inside that command.
  void ThreadDone(TSearchThread* worker, bool joined = false);
  void Rewalk();
  // Stops the walks, then joins each and ends it here.
  void StopAndJoin(const std::vector<TSearchThread*>& walks);

  TResultTree& tree_;
  TTreeReaders readers_;
  platform::FileSystem& fs_;
  TClusterSizesCache* clusters_;
  const TDTFilter* filter_ = nullptr;
  TScanOptions options_;
  int runningCount_ = 0;
  std::map<TSearchThread*, std::string> workers_;
  std::function<std::vector<std::string>()> mountPoints_;
  std::function<void(PFolderInfo, const platform::DirHandle&)> folderOpened_;
  // Roots of quiet walks stopped for a change below them, walked again once it is done.
  std::vector<PFolderInfo> rewalk_;
  bool rewalkPosted_ = false;
};
