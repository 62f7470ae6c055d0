/*
 * Starts walks that fill the result tree, tracks them in workers_ and ends them before the items
 * they may touch change. A walk ends in one of two ways: its Ended signal reaches ThreadDone, or a
 * command stops it, joins it and calls ThreadDone itself. Whichever comes first removes the worker
 * from workers_, and the later call finds nothing to do. Removing a folder stops the walks around
 * it first, and quiet walks cut short that way are queued to run again.
 */
#include "core/ScanControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

#include "core/Names.h"
#include "core/PathHelpers.h"

TScanControl::TScanControl(TResultTree& tree, platform::FileSystem& fs, TClusterSizesCache* clusters,
                           QObject* parent)
    : QObject(parent), tree_(tree), fs_(fs), clusters_(clusters) {}

TScanControl::~TScanControl() {
  // Without an event loop the end handlers never come; join the walks directly.
  for (auto& [worker, root] : workers_) worker->Stop();
  // All walks were told to stop above, so they wind down side by side while each is joined in
  // turn. The workers are deleted at once, with no WorkerDone or count signal.
  for (auto& [worker, root] : workers_) {
    worker->Join();
    delete worker;
  }
  workers_.clear();
}

namespace {

// The trailing separator makes a plain prefix test respect whole components: "/data/new/" is no
// prefix of "/data/newer/".
QString FoldedRoot(const std::string& path) {
  return NameToText(WithTrailingSeparator(path, PathStyleOf(path))).toCaseFolded();
}

}  // namespace

TSearchThread* TScanControl::AddScanThread(const std::string& rootPath, bool quiet, QString* refusal) {
  // Checked before anything is removed, so a refused request leaves the earlier result in place.
  if (const QString why = RefusalFor(rootPath); !why.isEmpty()) {
    if (refusal) *refusal = why;
    return nullptr;
  }
  const std::string withSeparator = WithTrailingSeparator(rootPath, PathStyleOf(rootPath));
  if (PFolderInfo earlier = tree_.FindItemByPath(withSeparator); earlier && earlier->IsFolderItem())
    RemoveFolderNode(earlier);

  TScanOptions options = options_;
  if (folderOpened_) options.FolderOpened = folderOpened_;
  auto* worker = new TSearchThread(tree_, rootPath, filter_, quiet, options, fs_, clusters_);
  // Connected, counted and entered in workers_ before Start: ThreadDone ignores a worker it cannot
  // find there, and the count would then never go down.
  connect(worker, &TSearchThread::Ended, this, [this](TSearchThread* ended) { ThreadDone(ended); });
  if (!quiet) SetRunningCount(runningCount_ + 1);
  workers_.emplace(worker, rootPath);
  worker->Start();
  return worker;
}

QString TScanControl::RefusalFor(const std::string& rootPath) const {
  if (!OverlapsRunningScan(rootPath)) return {};
  return QStringLiteral("\"%1\" cannot be scanned while a scan of a folder inside or above it runs.")
      .arg(NameForDisplay(rootPath));
}

void TScanControl::SetRunningCount(int count) {
  runningCount_ = count;
  emit RunningCountChanged(count);
  if (count == 0) emit ScanningEnded();
}

bool TScanControl::IsPathBeingScanned(const std::string& path) const {
  for (const auto& [worker, root] : workers_) {
    // Whole components only ("/data/newer.txt" is not inside "/data/new"); letter case
    // counts on POSIX, where "/DATA" is another folder.
    const PathStyle style = PathStyleOf(root);
    const std::string prefix = WithTrailingSeparator(root, style);
    if (style == PathStyle::Posix) {
      // Strictly longer than the prefix, so the root itself does not count, only what lies below
      // it.
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return true;
    } else if (NameToText(path).toCaseFolded().startsWith(NameToText(prefix).toCaseFolded()) && path.size() > prefix.size()) {
      return true;
    }
  }
  return false;
}

bool TScanControl::OverlapsRunningScan(const std::string& rootPath) const {
  const QString candidate = FoldedRoot(rootPath);
  std::vector<QString> mounts;
  if (mountPoints_)
    for (const std::string& point : mountPoints_()) mounts.push_back(FoldedRoot(point));
  // Whether `inner` lies on another volume than `outer` (a mount point between them).
  const auto otherVolume = [&](const QString& outer, const QString& inner) {
    // With "/" running and "/mnt/usb/" as candidate, the mount point "/mnt/usb/" is longer than
    // "/" and holds the candidate, so the two do not overlap. The outer root's own mount point is
    // not longer than it and never separates them; equal roots therefore always overlap.
    return std::any_of(mounts.begin(), mounts.end(), [&](const QString& mount) {
      return mount.size() > outer.size() && mount.startsWith(outer) && inner.startsWith(mount);
    });
  };
  for (const auto& [worker, root] : workers_) {
    const QString running = FoldedRoot(root);
    if (candidate.startsWith(running) && !otherVolume(running, candidate)) return true;
    if (running.startsWith(candidate) && !otherVolume(candidate, running)) return true;
  }
  return false;
}

bool TScanControl::IsInsideRunningWalk(PFolderInfo item) const {
  for (const auto& [worker, root] : workers_)
    for (PFolderInfo up = item; up; up = up->Parent())
      if (up == worker->Root()) return true;
  return false;
}

namespace {

// Whether the walk runs at, above or below the item.
bool Touches(const TSearchThread& worker, PFolderInfo item) {
  return IsAtOrBelow(item, worker.Root()) || IsAtOrBelow(worker.Root(), item);
}

}  // namespace

bool TScanControl::MayChange(PFolderInfo item) const {
  if (!item) return true;
  for (const auto& [worker, root] : workers_)
    if (Touches(*worker, item)) return false;
  return true;
}

// Takes a list of its own because ThreadDone erases from workers_, which must not happen while
// that map is being iterated.
void TScanControl::StopAndJoin(const std::vector<TSearchThread*>& walks) {
  for (TSearchThread* worker : walks) worker->Stop();
  for (TSearchThread* worker : walks) {
    worker->Join();
    ThreadDone(worker, true);
  }
}

void TScanControl::StopWalksTouching(PFolderInfo item) {
  if (!item) return;
  readers_.StopAll();
  std::vector<TSearchThread*> touching;
  for (const auto& [worker, root] : workers_) {
    if (!Touches(*worker, item)) continue;
    touching.push_back(worker);
    // A quiet walk above the item: what it had not read yet is read again afterwards.
    if (worker->Quiet() && worker->Root() != item && IsAtOrBelow(item, worker->Root())) rewalk_.push_back(worker->Root());
  }
  StopAndJoin(touching);
  // Queued so that the caller finishes its change first; the flag folds several stops into one
  // Rewalk.
  if (!rewalk_.empty() && !rewalkPosted_) {
    rewalkPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { Rewalk(); }, Qt::QueuedConnection);
  }
}

void TScanControl::Rewalk() {
  rewalkPosted_ = false;
  std::vector<PFolderInfo> roots;
  // Emptied before the loop, since AddScanThread removes the old folder and may stop further
  // walks, which adds to rewalk_ again.
  roots.swap(rewalk_);
  std::vector<std::string> paths;
  // Paths are taken for all roots up front: AddScanThread deletes the item of the root it
  // replaces, so the pointers must not be used after the first call.
  for (PFolderInfo root : roots) paths.push_back(root->GetFullPath());
  for (const std::string& path : paths) {
    // Gone meanwhile, or now inside a walk of the user's: nothing to do.
    const std::string withSeparator = WithTrailingSeparator(path, PathStyleOf(path));
    if (PFolderInfo folder = tree_.FindItemByPath(withSeparator); folder && folder->IsFolderItem())
      AddScanThread(path, true);
  }
}

void TScanControl::RemoveFolderNode(PFolderInfo folder) {
  if (!folder || !folder->IsFolderItem()) return;
  // The order matters: walks end first, then pending rewalk_ pointers into the subtree are
  // dropped, then listeners are told while the folder is still valid, and only then is it unlinked
  // and deleted.
  StopWalksTouching(folder);
  // A walk waiting to be run again below the folder goes with it.
  rewalk_.erase(std::remove_if(rewalk_.begin(), rewalk_.end(), [folder](PFolderInfo root) { return IsAtOrBelow(root, folder); }),
                rewalk_.end());
  emit FolderAboutToBeRemoved(folder);
  if (PFolderInfo parent = folder->Parent()) parent->RemoveItem(folder);
  tree_.DeleteNode(folder);
  emit FolderRemoved();
}

void TScanControl::StopScans() {
  // Only asks them to stop; each leaves workers_ later, when its Ended signal arrives.
  for (const auto& [worker, root] : workers_)
    if (!worker->Quiet()) worker->Stop();
}

void TScanControl::StopAll() {
  readers_.StopAll();
  // A Rewalk already queued then finds an empty list and starts nothing.
  rewalk_.clear();
  std::vector<TSearchThread*> all;
  for (const auto& [worker, root] : workers_) all.push_back(worker);
  StopAndJoin(all);
}

void TScanControl::WaitForAll() {
  while (!workers_.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TScanControl::ThreadDone(TSearchThread* worker, bool joined) {
  auto it = workers_.find(worker);
  if (it == workers_.end()) return;
  const bool quiet = worker->Quiet();
  // Erased before any signal goes out, so that a handler calling MayChange or HasWorkers no longer
  // sees this walk.
  workers_.erase(it);
  if (!quiet) {
    // After a join, ScanningEnded is queued and follows WorkerDone; the count is tested again on
    // delivery because a new scan may have started by then. Otherwise SetRunningCount sends it at
    // once, before WorkerDone.
    if (joined) {
      runningCount_ -= 1;
      emit RunningCountChanged(runningCount_);
      if (runningCount_ == 0)
        QMetaObject::invokeMethod(
            this, [this] { if (runningCount_ == 0) emit ScanningEnded(); }, Qt::QueuedConnection);
    } else {
      SetRunningCount(runningCount_ - 1);
    }
  }
  emit WorkerDone(worker, quiet);
  // Its end handler may still be queued: it finds the worker gone from the dictionary.
  worker->deleteLater();
}
