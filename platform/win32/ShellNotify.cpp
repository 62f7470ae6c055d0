// Change notification on Windows: ReadDirectoryChangesW on each scanned root, with its
// whole subtree, read through one completion port on a thread of our own. Watched
// folders are known by their paths below a root; a change is delivered for the folder
// it happens in when that folder is watched, named by the folder's key. A renamed or
// moved folder takes its key (and the keys below it) to its new path. Changes wait in
// one queue until the owner takes them; a watch's removal drops its waiting changes
// under the same lock.
#include "platform/ShellNotify.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/win32/ChangeMap.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FileSystem.h"

namespace platform {
namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kBufferBytes = 64 * 1024;  // the most a network share returns at once
constexpr ULONG_PTR kWakeKey = 0;

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == L'\\';
}

bool IsFolderNow(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

struct Root {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;    // long form, as the system gives it
  std::wstring folded;  // for matching
  OVERLAPPED overlapped{};
  bool armed = false;  // a read is under way: the system may still write to the buffer
  alignas(DWORD) unsigned char buffer[kBufferBytes];
};

}  // namespace

struct TShellNotify::Impl {
  TShellNotify& owner;
  mutable std::mutex mutex;
  HANDLE port = nullptr;
  std::thread reader;
  TChangeMap map;
  std::map<ULONG_PTR, std::unique_ptr<Root>> roots;  // by completion key
  ULONG_PTR nextRoot = 1;
  std::deque<TNotifyChange> queue;
  std::string failure;
  std::atomic<uint64_t> eventsRead{0};

  explicit Impl(TShellNotify& o) : owner(o) {}

  bool Start(std::string* error) {
    port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!port) {
      if (error) *error = "no completion port: error " + std::to_string(GetLastError());
      return false;
    }
    failure.clear();
    reader = std::thread([this] { Read(); });
    return true;
  }

  void Stop() {
    if (!port) return;
    PostQueuedCompletionStatus(port, 0, kWakeKey, nullptr);
    reader.join();
    std::lock_guard lock(mutex);
    for (auto& [id, root] : roots) CloseRoot(*root);
    roots.clear();
    map.Clear();
    queue.clear();
    CloseHandle(port);
    port = nullptr;
  }

  // Under the lock. Its read is cancelled and waited for, so that the system writes to
  // the buffer no more; the root itself is kept until the end, for the cancel's
  // completion still to come.
  void CloseRoot(Root& root) {
    if (root.handle == INVALID_HANDLE_VALUE) return;
    if (root.armed) {
      CancelIoEx(root.handle, &root.overlapped);
      DWORD ignored;
      GetOverlappedResult(root.handle, &root.overlapped, &ignored, TRUE);
      root.armed = false;
    }
    CloseHandle(root.handle);
    root.handle = INVALID_HANDLE_VALUE;
  }

  // Under the lock.
  bool Arm(Root& root) {
    root.armed = ReadDirectoryChangesW(root.handle, root.buffer, kBufferBytes, TRUE, kFilter, nullptr,
                                       &root.overlapped, nullptr);
    return root.armed;
  }

  // Under the lock: a root that holds the folder, made when none does yet.
  bool Cover(const std::wstring& longPath, const std::wstring& folded, int* error) {
    for (const auto& [id, root] : roots)
      if (root->handle != INVALID_HANDLE_VALUE && (root->folded == folded || IsBelow(folded, root->folded))) return true;
    auto root = std::make_unique<Root>();
    root->handle = CreateFileW(longPath.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (root->handle == INVALID_HANDLE_VALUE) {
      if (error) *error = ErrnoFromWin32(GetLastError());
      return false;
    }
    root->path = longPath;
    root->folded = folded;
    const ULONG_PTR id = nextRoot++;
    if (!CreateIoCompletionPort(root->handle, port, id, 0) || !Arm(*root)) {
      if (error) *error = ErrnoFromWin32(GetLastError());
      CloseHandle(root->handle);
      return false;
    }
    // Roots below the new one are now covered by it.
    for (auto& [otherId, other] : roots)
      if (IsBelow(other->folded, folded)) CloseRoot(*other);
    roots.emplace(id, std::move(root));
    return true;
  }

  bool Watch(const std::wstring& longPath, uint64_t key, int* error) {
    std::lock_guard lock(mutex);
    if (!port) {
      if (error) *error = EINVAL;
      return false;
    }
    if (!Cover(longPath, TChangeMap::Folded(longPath), error)) return false;
    map.Add(longPath, key);
    return true;
  }

  void Unwatch(uint64_t key) {
    std::lock_guard lock(mutex);
    map.Remove(key);
    std::erase_if(queue, [key](const TNotifyChange& c) { return c.folder == key || c.toFolder == key; });
    // A root that covers no watched folder any longer goes.
    for (auto& [id, root] : roots)
      if (root->handle != INVALID_HANDLE_VALUE && !map.Covers(root->folded)) CloseRoot(*root);
  }

  // Under the lock.
  void Push(std::vector<TNotifyChange>& changes) {
    for (TNotifyChange& change : changes)
      if (change.overflow || (owner.NotifyEvents & NotifyBit(change.event))) queue.push_back(std::move(change));
    changes.clear();
  }

  void Read() {
    for (;;) {
      DWORD bytes = 0;
      ULONG_PTR id = 0;
      OVERLAPPED* overlapped = nullptr;
      const BOOL ok = GetQueuedCompletionStatus(port, &bytes, &id, &overlapped, INFINITE);
      const DWORD error = ok ? 0 : GetLastError();
      if (id == kWakeKey && overlapped == nullptr) return;
      bool notify = false;
      {
        std::lock_guard lock(mutex);
        const auto found = roots.find(id);
        if (found == roots.end()) continue;
        Root& root = *found->second;
        if (root.handle == INVALID_HANDLE_VALUE) continue;  // cancelled: nothing more from it
        root.armed = false;
        std::vector<TNotifyChange> changes;
        if (!ok) {
          // The root itself went away (removed, or its volume): its folders with it.
          (void)error;
          map.RootGone(root.path, changes);
          CloseRoot(root);
        } else if (bytes == 0) {
          // More changed than the buffer held: what is watched is no longer exact.
          changes.emplace_back().overflow = true;
        } else {
          for (DWORD offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(root.buffer + offset);
            eventsRead.fetch_add(1);
            const std::wstring relative(info->FileName, info->FileNameLength / sizeof(wchar_t));
            map.Handle(root.path, info->Action, relative, IsFolderNow(root.path + L"\\" + relative), changes);
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
          }
        }
        if (root.handle != INVALID_HANDLE_VALUE && !Arm(root)) {
          failure = "the folder's changes can no longer be read: error " + std::to_string(GetLastError());
          TNotifyChange& change = changes.emplace_back();
          change.overflow = change.failed = true;
          CloseRoot(root);
        }
        const size_t before = queue.size();
        Push(changes);
        notify = queue.size() > before;
      }
      if (notify && owner.OnNotify) owner.OnNotify();
    }
  }
};

TShellNotify::TShellNotify() : d_(std::make_unique<Impl>(*this)) {}
TShellNotify::~TShellNotify() { d_->Stop(); }

// One system interface here: whichever is asked for, the system's own is used.
TShellNotify::Backend TShellNotify::Used() const { return Backend::Automatic; }

bool TShellNotify::Active() const {
  std::lock_guard lock(d_->mutex);
  return d_->port != nullptr;
}

std::string TShellNotify::Failure() const {
  std::lock_guard lock(d_->mutex);
  return d_->failure;
}

bool TShellNotify::SetActive(bool on, std::string* error) {
  if (!on) {
    d_->Stop();
    return true;
  }
  if (Active()) return true;
  return d_->Start(error);
}

std::vector<TNotifyChange> TShellNotify::Take() {
  std::lock_guard lock(d_->mutex);
  std::vector<TNotifyChange> changes(std::make_move_iterator(d_->queue.begin()), std::make_move_iterator(d_->queue.end()));
  d_->queue.clear();
  return changes;
}

bool TShellNotify::Pending() const {
  std::lock_guard lock(d_->mutex);
  return !d_->queue.empty();
}

bool TShellNotify::Watch(const DirHandle& handle, uint64_t key, int* error) {
  const std::wstring path = OpenFolderPath(handle);
  if (path.empty()) {
    if (error) *error = EBADF;
    return false;
  }
  return d_->Watch(path, key, error);
}

bool TShellNotify::Watch(const std::string& path, uint64_t key, int* error) { return d_->Watch(LongPath(path), key, error); }

void TShellNotify::Unwatch(uint64_t key) { d_->Unwatch(key); }

size_t TShellNotify::WatchCount() const {
  std::lock_guard lock(d_->mutex);
  return d_->map.Count();
}

uint64_t TShellNotify::EventsRead() const { return d_->eventsRead.load(); }

}  // namespace platform
