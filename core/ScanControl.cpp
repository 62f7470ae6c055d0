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
  StopScans();
  // Without an event loop the end handlers never come; join the walks directly.
  for (auto& [worker, root] : workers_) {
    worker->Join();
    delete worker;
  }
  workers_.clear();
}

namespace {

QString FoldedRoot(const std::string& path) {
  return NameToText(WithTrailingSeparator(path, PathStyleOf(path))).toCaseFolded();
}

}  // namespace

TSearchThread* TScanControl::AddScanThread(const std::string& rootPath, bool quiet, QString* refusal) {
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
  connect(worker, &TSearchThread::Ended, this, &TScanControl::ThreadDone);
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

void TScanControl::RemoveFolderNode(PFolderInfo folder) {
  if (!folder || !folder->IsFolderItem()) return;
  emit FolderAboutToBeRemoved(folder);
  if (PFolderInfo parent = folder->Parent()) parent->RemoveItem(folder);
  tree_.DeleteNode(folder);
  emit FolderRemoved();
}

void TScanControl::StopScans() { TSearchThread::StopFlag().store(true); }

void TScanControl::WaitForAll() {
  while (!workers_.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TScanControl::ThreadDone(TSearchThread* worker) {
  auto it = workers_.find(worker);
  if (it == workers_.end()) return;
  const bool quiet = worker->Quiet();
  workers_.erase(it);
  if (!quiet) SetRunningCount(runningCount_ - 1);
  emit WorkerDone(worker, quiet);
  worker->deleteLater();
}
