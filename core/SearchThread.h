#pragma once
// A scan of one root: a small team of threads walks the folders below the root
// depth-first and fills the result tree. The tree comes out the same as a walk by one
// thread: subfolders in enumeration order, a folder's files linked once every folder
// below it has been scanned, totals exact.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/DTFilter.h"
#include "core/FolderInfo.h"
#include "platform/FileSystem.h"

class TClusterSizesCache;

struct TScanOptions {
  int ThreadPriority = 3;       // 0 idle ... 3 normal ... 6 time-critical
  bool DoNotListFiles = false;  // count and size files without keeping items
  int Threads = 0;              // threads per root; 0: four per processor (8 at most)
  // Called on a walking thread for each folder, opened, before its entries are read:
  // a watch placed here misses no change made after the listing.
  std::function<void(PFolderInfo folder, const platform::DirHandle& handle)> FolderOpened;
};

// A folder the walk could not read in full: its listing failed (`entries` 0), or some of
// its entries' facts could not be read and were left out (`entries` of them). `error` is
// the system's errno value.
struct TReadProblem {
  PFolderInfo folder = nullptr;
  int error = 0;
  uint32_t entries = 0;
};

class TSearchThread : public QObject {
  Q_OBJECT

 public:
  // Builds the root chain at once (on the calling thread, which must own the tree's
  // top level): ancestors that exist are shared, missing ones are created with the
  // facts of their paths. The walk starts with Start().
  TSearchThread(TResultTree& tree, const std::string& rootPath, const TDTFilter* filter, bool quiet,
                const TScanOptions& options, platform::FileSystem& fs, TClusterSizesCache* clusters = nullptr);
  ~TSearchThread() override;

  void Start();
  // Blocks until the walk has ended; does not need an event loop.
  void Join();

  bool Quiet() const { return quiet_; }
  const std::string& RootPath() const { return rootPath_; }  // with a trailing separator
  PFolderInfo Root() const { return root_; }
  // The root itself could not be listed (no permission, gone): the result is empty for
  // that reason, not because the folder is.
  bool RootUnreadable() const { return rootUnreadable_.load(std::memory_order_acquire); }
  // Folders left incomplete by a failure of the walk itself (out of memory or the like),
  // and what the last one said: the caller logs them, the user sees the marked folders.
  int FailedFolders() const { return failedFolders_.load(std::memory_order_acquire); }
  QString LastFailure() const;
  // Folders that could not be read in full (not those that vanished meanwhile); their
  // figures are lower bounds.
  std::vector<TReadProblem> ReadProblems() const;
  int32_t ClusterSize() const { return clusterSize_; }

  // This walk's own stop token: it ends at its next directory entry, leaving what it had
  // not finished incomplete. Other walks go on.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

 signals:
  // The end handler: delivered on the thread that created the worker, after the walk.
  void Ended(TSearchThread* worker);

 private:
  struct DirRef;
  struct Task {
    TFolderItem* folder;
    DirRef* parent;  // none for the root
  };

  void BuildRootChain(TResultTree& tree);
  void WorkLoop(bool lower);
  void ProcessFolder(const Task& task, platform::EntryList& entries);
  void FolderDone(TFolderItem* folder);
  void ReleaseDir(DirRef* dir);
  void Push(std::vector<Task>& tasks);
  void RecordFailure(PFolderInfo folder, const QString& what);
  void RecordProblem(PFolderInfo folder, int error, uint32_t entries);
  // Totals go up the chain from a folder at once for kEagerLevels levels; in a deeper
  // chain the rest waits at the folder where it stopped, which passes it on when it is
  // complete. Adding to every ancestor at once made a walk's cost grow with the square of
  // the depth; this keeps it linear, and exact once the walk has ended.
  struct Carry {
    int32_t files = 0, folders = 0;
    int64_t size = 0, allocated = 0;
  };
  void AddUp(TFolderItem* from, const Carry& carry);
  void PassOnCarry(TFolderItem* folder);

  platform::FileSystem& fs_;
  const TDTFilter* filter_;
  THardLinks* hardLinks_;  // the tree's
  const bool quiet_;
  const TScanOptions options_;
  std::string rootPath_;
  TFolderItem* root_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> rootUnreadable_{false};
  std::atomic<int> failedFolders_{0};
  mutable std::mutex failureMutex_;
  QString lastFailure_;
  std::vector<TReadProblem> problems_;
  std::mutex carryMutex_;
  std::unordered_map<TFolderItem*, Carry> carried_;  // only in chains deeper than kEagerLevels
  // Whether carried_ holds anything, read without its lock: every folder's completion asks,
  // and real trees almost never carry.
  std::atomic<bool> anyCarried_{false};
  int32_t clusterSize_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> stack_;
  int busy_ = 0;
  std::atomic<int> openDirs_{0};
  std::atomic<int> liveThreads_{0};
  std::vector<std::thread> threads_;
};
