// Change notification, read on a thread of its own. Changes wait in one queue until the
// owner takes them; a watch's removal drops its waiting changes under the same lock, so
// no change ever names a key that is gone.
//
// Two kernel interfaces: inotify (a watch per folder, bounded by the system's limit of
// watches) and, where the process may use it (administrator rights, kernel 5.17 or
// later), fanotify with one mark per file system, which reports each change with its
// folder's file handle and the entry's name: a folder is "watched" by remembering its
// handle. A file system that fanotify cannot mark falls back to inotify.
#include "platform/ShellNotify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <set>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

}  // namespace

constexpr uint64_t kFanMask = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ATTRIB |
                              FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_ONDIR;

// A folder's identity for fanotify: its file system's id, the handle's type and bytes,
// built in place, for looking up without allocating: the mark sees the whole file system,
// and most events name folders nobody scanned.
struct THandleKeyView {
  char bytes[8 + sizeof(int) + MAX_HANDLE_SZ];
  size_t size = 0;
  THandleKeyView(const void* fsid, int type, const unsigned char* handle, unsigned length) {
    length = std::min<unsigned>(length, MAX_HANDLE_SZ);
    std::memcpy(bytes, fsid, 8);
    std::memcpy(bytes + 8, &type, sizeof type);
    std::memcpy(bytes + 8 + sizeof type, handle, length);
    size = 8 + sizeof type + length;
  }
  std::string_view View() const { return {bytes, size}; }
};

// Lets the map of handles be searched by a view of the key.
struct TKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

struct TShellNotify::Impl {
  mutable std::mutex mutex;
  int failure = 0;  // errno of the error that ended the reading thread
  int fd = -1;     // inotify
  int fan = -1;    // fanotify, when used
  int wake = -1;   // eventfd that ends the reading thread
  TShellNotify::Backend backend = TShellNotify::Backend::Inotify;
  std::unordered_map<std::string, uint64_t, TKeyHash, std::equal_to<>> keyOfHandle;
  std::unordered_map<uint64_t, std::string> handleOfKey;
  std::set<std::pair<int, int>> markedFs, unmarkableFs;
  std::thread reader;
  std::unordered_map<int, uint64_t> keyOfWatch;
  std::unordered_map<uint64_t, int> watchOfKey;
  std::deque<TNotifyChange> queue;
  std::atomic<uint64_t> eventsRead{0};
  std::atomic<uint32_t> events{kDefaultNotifyEvents};
  std::function<void()>* onNotify = nullptr;

  // A moved-from waiting for its moved-to (same cookie), and what it was.
  struct Move {
    uint32_t cookie = 0;
    int wd = -1;
    std::string name;
    bool dir = false;
  };

  bool Add(const std::string& path, uint64_t key, bool follow, int* error) {
    std::lock_guard lock(mutex);
    if (fd < 0) return false;
    const int wd = inotify_add_watch(fd, path.c_str(), follow ? kWatchMask & ~IN_DONT_FOLLOW : kWatchMask);
    if (wd < 0) {
      if (error) *error = errno;
      return false;
    }
    // The same folder under another key (a folder seen again): the newer key wins.
    if (auto old = keyOfWatch.find(wd); old != keyOfWatch.end() && old->second != key) watchOfKey.erase(old->second);
    if (auto oldWatch = watchOfKey.find(key); oldWatch != watchOfKey.end() && oldWatch->second != wd)
      keyOfWatch.erase(oldWatch->second);
    keyOfWatch[wd] = key;
    watchOfKey[key] = wd;
    return true;
  }

  // fanotify: the folder open as `dirfd` is known by its handle; its file system gets a
  // mark the first time. 0 when done, an errno when it failed, -1 when this file system
  // cannot be followed this way (inotify then).
  int AddByHandle(int dirfd, uint64_t key) {
    struct statfs volume;
    if (fstatfs(dirfd, &volume) != 0) return errno;
    int ids[2];
    std::memcpy(ids, &volume.f_fsid, sizeof ids);
    const std::pair<int, int> fs{ids[0], ids[1]};
    if (unmarkableFs.count(fs)) return -1;
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (name_to_handle_at(dirfd, "", handle, &mount, AT_EMPTY_PATH) != 0) {
      if (errno != EOPNOTSUPP) return errno;
      unmarkableFs.insert(fs);
      return -1;
    }
    if (!markedFs.count(fs)) {
      if (fanotify_mark(fan, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kFanMask, dirfd, nullptr) != 0) {
        unmarkableFs.insert(fs);
        return -1;
      }
      markedFs.insert(fs);
    }
    std::string id(THandleKeyView(&volume.f_fsid, handle->handle_type, handle->f_handle, handle->handle_bytes).View());
    if (auto old = keyOfHandle.find(id); old != keyOfHandle.end() && old->second != key) handleOfKey.erase(old->second);
    if (auto oldId = handleOfKey.find(key); oldId != handleOfKey.end() && oldId->second != id) keyOfHandle.erase(oldId->second);
    keyOfHandle[id] = key;
    handleOfKey[key] = std::move(id);
    return 0;
  }

  bool AddFolder(int dirfd, const std::string& path, uint64_t key, bool follow, int* error) {
    {
      std::lock_guard lock(mutex);
      if (fd < 0) return false;
      if (fan >= 0) {
        const int opened =
            dirfd >= 0 ? dirfd : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (opened < 0) {
          if (error) *error = errno;
          return false;
        }
        const int result = AddByHandle(opened, key);
        if (opened != dirfd) close(opened);
        if (result >= 0) {
          if (result > 0 && error) *error = result;
          return result == 0;
        }
      }
    }
    return Add(path, key, follow, error);
  }

  void Push(TNotifyChange change) {
    // Bursts of writes to one file: one size re-read is enough.
    if (change.event == neUpdateItem && !queue.empty()) {
      const TNotifyChange& last = queue.back();
      if (last.event == neUpdateItem && last.folder == change.folder && last.name == change.name) return;
    }
    queue.push_back(std::move(change));
  }

  bool Wanted(TShellNotifyEvent event) const { return events.load() & NotifyBit(event); }

  // Turns one batch of kernel events into changes; true when any were queued.
  // A moved-from that found no moved-to: the entry left what is watched. The caller
  // holds the lock; true when a change was queued.
  bool FlushMove(Move& pending) {
    if (pending.wd < 0) return false;
    bool queued = false;
    auto it = keyOfWatch.find(pending.wd);
    if (it != keyOfWatch.end() && Wanted(pending.dir ? neRmDir : neDelete)) {
      Push({pending.dir ? neRmDir : neDelete, it->second, pending.name});
      queued = true;
    }
    pending = {};
    return queued;
  }

  // The lock is let go every few events: the owner's Take never waits for a whole buffer
  // (a reader put off the processor while holding it would stall the window).
  static void Breathe(std::unique_lock<std::mutex>& lock, unsigned& count) {
    if (++count % 32 != 0) return;
    lock.unlock();
    lock.lock();
  }

  bool Translate(const char* buffer, ssize_t length, Move& pending) {
    std::unique_lock lock(mutex);
    unsigned count = 0;
    bool queued = false;
    const auto keyOf = [this](int wd, uint64_t* key) {
      auto it = keyOfWatch.find(wd);
      if (it == keyOfWatch.end()) return false;
      *key = it->second;
      return true;
    };
    const auto flushMove = [&] { queued = FlushMove(pending) || queued; };
    for (const char* at = buffer; at < buffer + length;) {
      Breathe(lock, count);
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      eventsRead.fetch_add(1, std::memory_order_relaxed);
      if (event->mask & IN_Q_OVERFLOW) {
        flushMove();
        TNotifyChange change;
        change.overflow = true;
        Push(std::move(change));
        queued = true;
        continue;
      }
      if (event->mask & IN_IGNORED) {
        // The watch is gone (its folder was deleted, or it was removed).
        if (auto it = keyOfWatch.find(event->wd); it != keyOfWatch.end()) {
          watchOfKey.erase(it->second);
          keyOfWatch.erase(it);
        }
        continue;
      }
      const bool dir = event->mask & IN_ISDIR;
      const std::string name = event->len ? std::string(event->name) : std::string();
      if (event->mask & IN_MOVED_TO) {
        uint64_t to = 0;
        const bool known = keyOf(event->wd, &to);
        if (pending.wd >= 0 && pending.cookie == event->cookie) {
          uint64_t from;
          const bool fromKnown = keyOf(pending.wd, &from);
          const TShellNotifyEvent kind = dir ? neRenameFolder : neRenameItem;
          if (fromKnown && known && Wanted(kind)) {
            TNotifyChange change{kind, from, pending.name, to, name};
            Push(std::move(change));
            queued = true;
          } else if (known && Wanted(dir ? neMkDir : neCreate)) {
            Push({dir ? neMkDir : neCreate, to, name});
            queued = true;
          }
          pending = {};
          continue;
        }
        flushMove();
        if (known && Wanted(dir ? neMkDir : neCreate)) {
          Push({dir ? neMkDir : neCreate, to, name});
          queued = true;
        }
        continue;
      }
      flushMove();
      if (event->mask & IN_MOVED_FROM) {
        pending = {event->cookie, event->wd, name, dir};
        continue;
      }
      uint64_t key;
      if (!keyOf(event->wd, &key)) continue;
      TShellNotifyEvent kind = neOther;
      if (event->mask & IN_CREATE)
        kind = dir ? neMkDir : neCreate;
      else if (event->mask & IN_DELETE)
        kind = dir ? neRmDir : neDelete;
      else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
        kind = neRmDir;  // the watched folder itself, named by an empty name
      else if (!dir && (event->mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB)))
        kind = neUpdateItem;
      if (kind == neOther || !Wanted(kind)) continue;
      Push({kind, key, name});  // for the folder itself the name is empty
      queued = true;
    }
    return queued;
  }

  // Turns a batch of fanotify events into changes; true when any were queued.
  bool TranslateFan(const char* buffer, ssize_t length) {
    std::unique_lock lock(mutex);
    unsigned count = 0;
    bool queued = false;
    // Events follow each other at 4-byte steps while their header holds a 64-bit mask:
    // each header and record is copied out rather than read in place.
    size_t offset = 0;
    while (offset + FAN_EVENT_METADATA_LEN <= static_cast<size_t>(length)) {
      fanotify_event_metadata meta;
      std::memcpy(&meta, buffer + offset, sizeof meta);
      if (meta.event_len < FAN_EVENT_METADATA_LEN || offset + meta.event_len > static_cast<size_t>(length)) break;
      const char* base = buffer + offset;
      offset += meta.event_len;
      const fanotify_event_metadata* event = &meta;
      Breathe(lock, count);
      eventsRead.fetch_add(1, std::memory_order_relaxed);
      if (event->mask & FAN_Q_OVERFLOW) {
        TNotifyChange change;
        change.overflow = true;
        Push(std::move(change));
        queued = true;
        continue;
      }
      // The records: the folder and name (old and new for a rename), the object itself.
      struct Place {
        bool known = false;
        uint64_t key = 0;
        std::string name;
      } where, from, to, self;
      const char* at = base + event->metadata_len;
      const char* end = base + event->event_len;
      constexpr size_t kHandleAt = offsetof(fanotify_event_info_fid, handle);
      while (at + sizeof(fanotify_event_info_header) <= end) {
        fanotify_event_info_header header;
        std::memcpy(&header, at, sizeof header);
        if (header.len == 0 || at + header.len > end) break;
        const uint8_t type = header.info_type;
        if ((type == FAN_EVENT_INFO_TYPE_DFID_NAME || type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
             type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME || type == FAN_EVENT_INFO_TYPE_FID ||
             type == FAN_EVENT_INFO_TYPE_DFID) &&
            kHandleAt + sizeof(file_handle) <= header.len) {
          file_handle handle;
          std::memcpy(&handle, at + kHandleAt, sizeof handle);
          const auto* bytes = reinterpret_cast<const unsigned char*>(at + kHandleAt + sizeof(file_handle));
          if (reinterpret_cast<const char*>(bytes) + handle.handle_bytes > at + header.len) break;
          Place place;
          const THandleKeyView id(at + offsetof(fanotify_event_info_fid, fsid), handle.handle_type, bytes,
                                  handle.handle_bytes);
          auto it = keyOfHandle.find(id.View());
          if (it != keyOfHandle.end()) {
            place.known = true;
            place.key = it->second;
          }
          // A folder's own events (deleted, moved away) name it by its handle alone; the
          // name of a folder nobody scanned is not even copied.
          if (place.known && type != FAN_EVENT_INFO_TYPE_FID && type != FAN_EVENT_INFO_TYPE_DFID) {
            const char* name = reinterpret_cast<const char*>(bytes + handle.handle_bytes);
            place.name.assign(name, strnlen(name, static_cast<size_t>(at + header.len - name)));
          }
          (type == FAN_EVENT_INFO_TYPE_DFID_NAME       ? where
           : type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ? from
           : type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME ? to
                                                       : self) = std::move(place);
        }
        at += header.len;
      }
      const bool dir = event->mask & FAN_ONDIR;
      const auto push = [&](TShellNotifyEvent kind, const Place& place) {
        if (!place.known || !Wanted(kind)) return;
        Push({kind, place.key, place.name});
        queued = true;
      };
      if (event->mask & FAN_RENAME) {
        const TShellNotifyEvent kind = dir ? neRenameFolder : neRenameItem;
        if (from.known && to.known) {
          if (Wanted(kind)) {
            Push({kind, from.key, from.name, to.key, to.name});
            queued = true;
          }
        } else if (to.known) {
          push(dir ? neMkDir : neCreate, to);
        } else {
          push(dir ? neRmDir : neDelete, from);
        }
      } else if (event->mask & FAN_CREATE) {
        push(dir ? neMkDir : neCreate, where);
      } else if (event->mask & FAN_DELETE) {
        push(dir ? neRmDir : neDelete, where);
      } else if (event->mask & (FAN_DELETE_SELF | FAN_MOVE_SELF)) {
        // A folder's own record names it with ".".
        const Place& gone = where.known && where.name == "." ? where : self;
        if (gone.known && Wanted(neRmDir)) {
          Push({neRmDir, gone.key, std::string()});
          queued = true;
        }
      } else if (!dir && (event->mask & (FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ATTRIB))) {
        push(neUpdateItem, where);
      }
      if (event->fd >= 0) close(event->fd);
    }
    return queued;
  }

  // The reading thread ends on an error of the kernel's queue: what follows is no longer
  // seen, and the owner is told as after an overflow, with the reason.
  void Fail(int error) {
    {
      std::lock_guard lock(mutex);
      failure = error;
      TNotifyChange change;
      change.overflow = true;
      change.failed = true;
      Push(std::move(change));
    }
    if (onNotify && *onNotify) (*onNotify)();
  }

  void Read() {
    alignas(inotify_event) char buffer[64 * 1024];
    alignas(fanotify_event_metadata) char fanBuffer[64 * 1024];
    Move pending;
    pollfd fds[3] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}, {fan, POLLIN, 0}};
    for (;;) {
      // A moved-from without its moved-to waits a moment for it; then it was a move out.
      const int timeout = pending.wd >= 0 ? 10 : -1;
      const int ready = poll(fds, fan >= 0 ? 3 : 2, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Fail(errno);
      if (fds[1].revents & POLLIN) return;
      bool queued = false;
      bool foreignOnly = false;
      if (fan >= 0 && (fds[2].revents & POLLIN)) {
        const ssize_t length = read(fan, fanBuffer, sizeof fanBuffer);
        if (length < 0 && errno != EINTR && errno != EAGAIN) return Fail(errno);
        if (length > 0) queued = TranslateFan(fanBuffer, length);
        foreignOnly = length > 0 && !queued && length < static_cast<ssize_t>(sizeof fanBuffer) / 2;
      }
      if (ready == 0) {
        std::lock_guard lock(mutex);
        queued = FlushMove(pending);
      } else if (fds[0].revents & POLLIN) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length == 0) return Fail(EIO);
        if (length < 0 && errno != EINTR && errno != EAGAIN) return Fail(errno);
        if (length > 0) queued = Translate(buffer, length, pending) || queued;
      }
      if (queued && onNotify && *onNotify) (*onNotify)();
      if (foreignOnly) {
        // Only changes elsewhere on the volume (the mark sees all of it): they are let
        // gather for a moment instead of waking this thread once each. Ending still
        // answers at once.
        pollfd stop = {wake, POLLIN, 0};
        if (poll(&stop, 1, 5) > 0) return;
      }
    }
  }
};

TShellNotify::TShellNotify() : d_(std::make_unique<Impl>()) { d_->onNotify = &OnNotify; }

TShellNotify::~TShellNotify() { SetActive(false); }

std::string TShellNotify::Failure() const {
  std::lock_guard lock(d_->mutex);
  return d_->failure ? std::string(std::strerror(d_->failure)) : std::string();
}

bool TShellNotify::Active() const {
  std::lock_guard lock(d_->mutex);
  return d_->fd >= 0;
}

bool TShellNotify::SetActive(bool on, std::string* error) {
  if (on == Active()) return true;
  if (on) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wake = fd >= 0 ? eventfd(0, EFD_CLOEXEC) : -1;
    if (fd < 0 || wake < 0) {
      if (error) *error = std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    // fanotify where the process may use it and the kernel knows renames (5.17).
    int fan = -1;
    if (Preferred != Backend::Inotify) {
      fan = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME_TARGET | FAN_UNLIMITED_QUEUE | FAN_CLOEXEC | FAN_NONBLOCK,
                          O_RDONLY | O_LARGEFILE);
      if (fan < 0 && Preferred == Backend::Fanotify) {
        if (error) *error = std::strerror(errno);
        close(fd);
        close(wake);
        return false;
      }
    }
    {
      std::lock_guard lock(d_->mutex);
      d_->fd = fd;
      d_->fan = fan;
      d_->backend = fan >= 0 ? Backend::Fanotify : Backend::Inotify;
      d_->wake = wake;
      d_->events.store(NotifyEvents);
      d_->failure = 0;
    }
    d_->reader = std::thread([this] { d_->Read(); });
    return true;
  }
  const uint64_t one = 1;
  if (write(d_->wake, &one, sizeof one) < 0) {
    // The thread still ends when the queue's descriptor closes below.
  }
  if (d_->reader.joinable()) d_->reader.join();
  std::lock_guard lock(d_->mutex);
  close(d_->fd);
  close(d_->wake);
  if (d_->fan >= 0) close(d_->fan);
  d_->fd = d_->wake = d_->fan = -1;
  d_->keyOfWatch.clear();
  d_->watchOfKey.clear();
  d_->keyOfHandle.clear();
  d_->handleOfKey.clear();
  d_->markedFs.clear();
  d_->unmarkableFs.clear();
  d_->queue.clear();
  return true;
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
  if (!handle.IsValid()) return false;
  // The scan's open descriptor: no path is built, and the folder watched is the one read.
  // (A link to the folder, which has to be followed.)
  return d_->AddFolder(static_cast<int>(handle.id), "/proc/self/fd/" + std::to_string(handle.id), key, true, error);
}

bool TShellNotify::Watch(const std::string& path, uint64_t key, int* error) {
  return d_->AddFolder(-1, path, key, false, error);
}

TShellNotify::Backend TShellNotify::Used() const {
  std::lock_guard lock(d_->mutex);
  return d_->backend;
}

void TShellNotify::Unwatch(uint64_t key) {
  std::lock_guard lock(d_->mutex);
  if (auto handle = d_->handleOfKey.find(key); handle != d_->handleOfKey.end()) {
    d_->keyOfHandle.erase(handle->second);
    d_->handleOfKey.erase(handle);
  }
  auto it = d_->watchOfKey.find(key);
  if (it != d_->watchOfKey.end()) {
    if (d_->fd >= 0) inotify_rm_watch(d_->fd, it->second);
    d_->keyOfWatch.erase(it->second);
    d_->watchOfKey.erase(it);
  }
  if (d_->queue.empty()) return;
  for (auto change = d_->queue.begin(); change != d_->queue.end();)
    change = change->folder == key || (change->toFolder == key && change->toFolder != 0) ? d_->queue.erase(change)
                                                                                          : std::next(change);
}

size_t TShellNotify::WatchCount() const {
  std::lock_guard lock(d_->mutex);
  return d_->watchOfKey.size() + d_->handleOfKey.size();
}

uint64_t TShellNotify::EventsRead() const { return d_->eventsRead.load(); }

}  // namespace platform
