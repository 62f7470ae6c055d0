#include "core/SearchThread.h"
#include "core/HandOver.h"
#include "core/ItemMemory.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>

#include "core/PathHelpers.h"
#include "platform/Platform.h"

namespace {

// Folders kept open so that their subfolders open relative to them. Past this many, a
// folder is closed as soon as it is read and its subfolders open by path instead (one
// component at a time where a path is too long), so descriptors stay bounded whatever
// the tree's shape.
constexpr int kMaxOpenDirsPerScan = 128;
constexpr int kMaxThreadsPerScan = 8;
// Far deeper than real trees go, so that their totals rise at once all the way up.
constexpr int kEagerLevels = 64;

}  // namespace

struct TSearchThread::DirRef {
  platform::DirHandle handle;
  std::atomic<int> users;
};

TSearchThread::TSearchThread(TResultTree& tree, const std::string& rootPath, const TDTFilter* filter, bool quiet,
                             const TScanOptions& options, platform::FileSystem& fs, TClusterSizesCache* clusters)
    : fs_(fs), filter_(filter), hardLinks_(&tree.HardLinks()), quiet_(quiet), options_(options) {
  platform::GrowHeapInLargeSteps();
  rootPath_ = WithTrailingSeparator(rootPath, PathStyleOf(rootPath));
  if (clusters) clusterSize_ = clusters->GetClusterSize(rootPath);
  BuildRootChain(tree);
}

TSearchThread::~TSearchThread() { Join(); }

void TSearchThread::BuildRootChain(TResultTree& tree) {
  const PathStyle style = PathStyleOf(rootPath_);
  const char sep = SeparatorOf(style);
  std::string accumulated;
  PFolderInfo node = nullptr;
  for (const std::string& component : SplitRootPath(rootPath_)) {
    accumulated += component;
    if (accumulated.back() != sep) accumulated += sep;
    if (PFolderInfo found = tree.FindItemByPath(accumulated); found && found->IsFolderItem()) {
      node = found;
      continue;
    }
    platform::EntryFacts facts;
    if (!fs_.StatPath(accumulated, facts)) facts = {};
    node = tree.AddFolder(node, accumulated, facts);
  }
  root_ = static_cast<TFolderItem*>(node);
  root_->MarkScanRoot();
}

void TSearchThread::Start() {
  // More threads than processors: on a cold disk each waits for its reads most of the
  // time, and more reads in flight finish sooner; warm, the extra threads cost nothing
  // measurable (they only take turns).
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int count = options_.Threads > 0 ? options_.Threads : 4 * processors;
  count = std::clamp(count, 1, kMaxThreadsPerScan);
  stack_.push_back({root_, nullptr});
  liveThreads_.store(count);
  threads_.reserve(count);
  // The threads beyond one per processor run a step lower, so that the window keeps its
  // turn when the disk is warm and every thread has work.
  for (int i = 0; i < count; ++i)
    threads_.emplace_back([this, lower = i >= processors] { WorkLoop(lower); });
}

void TSearchThread::Join() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void TSearchThread::WorkLoop(bool lower) {
  platform::SetCurrentThreadPriority(lower ? std::max(0, options_.ThreadPriority - 2) : options_.ThreadPriority);
  platform::EntryList entries;
  const itemmemory::BulkScope bulk;
  // One hold of the stack's lock per folder, besides pushing its subfolders: the hold
  // that counts a folder done also takes the next one. Every thread takes it for every
  // folder, so at eight threads each hold less is time the others do not wait.
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !stack_.empty() || busy_ == 0; });
    if (stack_.empty()) break;
    const Task task = stack_.back();
    stack_.pop_back();
    ++busy_;
    lock.unlock();
    // Out of memory or the like: what was added so far stays, the folder stays
    // incomplete, the rest of the walk goes on, and the failure is kept for the log.
    try {
      ProcessFolder(task, entries);
    } catch (const std::exception& error) {
      RecordFailure(task.folder, QString::fromLocal8Bit(error.what()));
    } catch (...) {
      RecordFailure(task.folder, QStringLiteral("unknown error"));
    }
    entries.Trim(4096);
    lock.lock();
    if (--busy_ == 0 && stack_.empty()) wake_.notify_all();
  }
  lock.unlock();
  if (liveThreads_.fetch_sub(1) == 1) {
    // A stopped walk leaves folders that never completed to pass their carries on: what
    // waits there goes all the way up now, so that every total counts what was found.
    std::unordered_map<TFolderItem*, Carry> left;
    {
      std::lock_guard lock(carryMutex_);
      left.swap(carried_);
    }
    for (const auto& [folder, carry] : left)
      for (auto* up = static_cast<TFolderItem*>(folder->Parent()); up; up = static_cast<TFolderItem*>(up->Parent()))
        up->AddTotalsHere(carry.files, carry.folders, carry.size, carry.allocated);
    // The last thread of the walk posts the end handler to the creating thread.
    PostTo(this, [this] {
      Join();
      emit Ended(this);
    });
  }
}

void TSearchThread::RecordFailure(PFolderInfo folder, const QString& what) {
  failedFolders_.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard lock(failureMutex_);
  lastFailure_ = QString::fromUtf8(folder->GetFullPath()) + QStringLiteral(": ") + what;
}

void TSearchThread::RecordProblem(PFolderInfo folder, int error, uint32_t entries) {
  std::lock_guard lock(failureMutex_);
  problems_.push_back({folder, error, entries});
}

std::vector<TReadProblem> TSearchThread::ReadProblems() const {
  std::lock_guard lock(failureMutex_);
  return problems_;
}

QString TSearchThread::LastFailure() const {
  std::lock_guard lock(failureMutex_);
  return lastFailure_;
}

void TSearchThread::Push(std::vector<Task>& tasks) {
  if (tasks.empty()) return;
  std::lock_guard lock(mutex_);
  // Reversed, so that the first subfolder is taken first: depth-first in enumeration order.
  stack_.insert(stack_.end(), tasks.rbegin(), tasks.rend());
  wake_.notify_all();
}

void TSearchThread::ReleaseDir(DirRef* dir) {
  if (dir && dir->users.fetch_sub(1) == 1) {
    fs_.Close(dir->handle);
    openDirs_.fetch_sub(1);
    delete dir;
  }
}

void TSearchThread::ProcessFolder(const Task& task, platform::EntryList& entries) {
  TFolderItem* folder = task.folder;
  const std::atomic<bool>& stop = stop_;
  if (stop.load(std::memory_order_relaxed)) {
    ReleaseDir(task.parent);
    return;  // left incomplete, without files
  }
  if (folder->Completed()) {
    ReleaseDir(task.parent);
    if (folder != root_) FolderDone(static_cast<TFolderItem*>(folder->Parent()));
    return;
  }

  platform::DirHandle handle;
  if (!task.parent)
    handle = fs_.OpenRoot(folder == root_ ? rootPath_ : folder->GetFullPath());
  else if (task.parent->handle.IsValid())
    handle = fs_.OpenChild(task.parent->handle, folder->NameBytes());
  else
    handle = fs_.OpenRoot(folder->GetFullPath());
  ReleaseDir(task.parent);

  if (handle.IsValid() && options_.FolderOpened) options_.FolderOpened(folder, handle);
  const platform::ReadStatus status =
      handle.IsValid() ? fs_.ReadFolder(handle, stop, entries) : platform::ReadStatus::Failed;
  if (status != platform::ReadStatus::Ok) {
    fs_.Close(handle);
    if (status == platform::ReadStatus::Failed) {
      // A folder gone since its parent was listed is simply gone; any other failure
      // (no permission, an input/output error) is kept, to be shown.
      const int error = handle.IsValid() ? entries.Problem() : handle.error;
      if (error != ENOENT && folder != root_) RecordProblem(folder, error ? error : EIO, 0);  // the root: RootUnreadable
      if (folder == root_) rootUnreadable_.store(true, std::memory_order_release);
      // Cannot be listed (access denied, gone): kept with what it has, complete.
      folder->Pending().store(1, std::memory_order_relaxed);
      FolderDone(folder);
    }
    return;
  }

  if (entries.Unread() > 0 || entries.Problem() != 0) RecordProblem(folder, entries.Problem(), entries.Unread());

  // One pass over the entries: subfolders are linked now, so the tree grows while the
  // walk goes on; files wait in a block until every subfolder is done.
  size_t fileCount = 0, nameBytes = 0;
  std::vector<Task> subfolders;
  thread_local std::vector<bool> isFile;  // entries that are files and pass the filter
  isFile.assign(entries.Count(), false);
  for (size_t i = 0; i < entries.Count(); ++i) {
    const platform::EntryFacts& facts = entries.Facts(i);
    if (filter_ && filter_->IsFiltered(entries.Name(i), facts)) continue;
    if (facts.IsDirectory()) {
      // An entry's name is taken as it is: "a:..", "x\\y" or "C:" are ordinary names here.
      TFolderItem* sub = TFolderInfo::CreateFolderNamed(entries.Name(i));
      sub->ApplyFacts(facts);
      sub->SetParent(folder);
      folder->LinkSubfolder(sub);
      subfolders.push_back({sub, nullptr});
    } else {
      isFile[i] = true;
      ++fileCount;
      nameBytes += entries.Name(i).size();
    }
  }
  if (!subfolders.empty()) AddUp(folder, {0, static_cast<int32_t>(subfolders.size()), 0, 0});

  if (fileCount > 0) {
    const bool keepItems = !options_.DoNotListFiles;
    TFileBatch batch(folder, keepItems ? static_cast<uint32_t>(fileCount) : 0, keepItems ? nameBytes : 0);
    std::string folderPath;  // made for the first file with other names only
    for (size_t i = 0; i < entries.Count(); ++i) {
      if (!isFile[i]) continue;
      if (keepItems && entries.Facts(i).links > 1) {
        if (folderPath.empty()) folderPath = folder->GetFullPath();
        const std::string_view name = entries.Name(i);
        hardLinks_->Add(entries.Facts(i).device, entries.Facts(i).inode,
                        folderPath + (folderPath.back() == '/' ? "" : "/") + std::string(name), entries.Facts(i).links);
      }
      if (keepItems)
        batch.Add(entries.Name(i), entries.Facts(i));
      else
        batch.Count(entries.Facts(i).size, entries.Facts(i).allocated);
    }
    folder->pendingBlock_ = batch.Release();
  }

  folder->Pending().store(static_cast<uint32_t>(subfolders.size()) + 1, std::memory_order_relaxed);
  if (subfolders.empty()) {
    fs_.Close(handle);
  } else {
    DirRef* dir = new DirRef{handle, static_cast<int>(subfolders.size())};
    if (openDirs_.fetch_add(1) >= kMaxOpenDirsPerScan) {
      fs_.Close(dir->handle);
      dir->handle = {};
    }
    for (Task& sub : subfolders) sub.parent = dir;
    Push(subfolders);
  }
  FolderDone(folder);
}

void TSearchThread::AddUp(TFolderItem* from, const Carry& carry) {
  // Above the walk's root nothing of this walk completes to pass a carry on: the chain
  // there (the root's path) is added to whole.
  bool inside = true;
  TFolderItem* folder = from;
  for (int level = 0; folder; ++level) {
    folder->AddTotalsHere(carry.files, carry.folders, carry.size, carry.allocated);
    if (folder == root_) inside = false;
    auto* up = static_cast<TFolderItem*>(folder->Parent());
    if (!up) return;
    if (inside && level + 1 >= kEagerLevels) {
      std::lock_guard lock(carryMutex_);
      anyCarried_.store(true, std::memory_order_relaxed);
      Carry& waiting = carried_[folder];
      waiting.files += carry.files;
      waiting.folders += carry.folders;
      waiting.size += carry.size;
      waiting.allocated += carry.allocated;
      return;
    }
    folder = up;
  }
}

void TSearchThread::PassOnCarry(TFolderItem* folder) {
  // A carry for this folder was stored before any of its parts ended, and its completion
  // comes after all of them (the pending count's acquire and release order it), so the
  // flag is seen set whenever there is one for it.
  if (!anyCarried_.load(std::memory_order_relaxed)) return;
  Carry carry;
  {
    std::lock_guard lock(carryMutex_);
    if (carried_.empty()) return;
    auto it = carried_.find(folder);
    if (it == carried_.end()) return;
    carry = it->second;
    carried_.erase(it);
  }
  if (auto* up = static_cast<TFolderItem*>(folder->Parent())) AddUp(up, carry);
}

// One of the folder's parts has ended (its own listing or a subfolder). When all have,
// its files are linked and counted up the chain, it is complete, and so on upwards.
void TSearchThread::FolderDone(TFolderItem* folder) {
  while (folder && folder->Pending().fetch_sub(1, std::memory_order_acq_rel) == 1) {
    TFileBlock* files = folder->pendingBlock_;
    folder->pendingBlock_ = nullptr;
    TFileBatch::Totals totals;
    TFileBatch::CommitBlock(folder, files, true, &totals);
    if (totals.files) AddUp(folder, {totals.files, 0, totals.size, totals.allocated});
    PassOnCarry(folder);
    folder->flags_.fetch_or(TFolderInfo::kCompleted, std::memory_order_release);
    if (folder == root_) return;
    folder = static_cast<TFolderItem*>(folder->Parent());
  }
}
