// Change notification through inotify, read on a thread of its own. Changes wait in one
// queue until the owner takes them; a watch's removal drops its waiting changes under the
// same lock, so no change ever names a key that is gone.
#include "platform/ShellNotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

}  // namespace

struct TShellNotify::Impl {
  mutable std::mutex mutex;
  int fd = -1;
  int wake = -1;  // eventfd that ends the reading thread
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
  bool Translate(const char* buffer, ssize_t length, Move& pending) {
    std::lock_guard lock(mutex);
    bool queued = false;
    const auto keyOf = [this](int wd, uint64_t* key) {
      auto it = keyOfWatch.find(wd);
      if (it == keyOfWatch.end()) return false;
      *key = it->second;
      return true;
    };
    const auto flushMove = [&] {
      if (pending.wd < 0) return;
      uint64_t key;
      if (keyOf(pending.wd, &key) && Wanted(pending.dir ? neRmDir : neDelete)) {
        Push({pending.dir ? neRmDir : neDelete, key, pending.name});
        queued = true;
      }
      pending = {};
    };
    for (const char* at = buffer; at < buffer + length;) {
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
        uint64_t to;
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
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && event->len == 0) {
        Push({kind, key, std::string()});
      } else {
        Push({kind, key, name});
      }
      queued = true;
    }
    return queued;
  }

  void Read() {
    alignas(inotify_event) char buffer[64 * 1024];
    Move pending;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      // A moved-from without its moved-to waits a moment for it; then it was a move out.
      const int timeout = pending.wd >= 0 ? 10 : -1;
      const int ready = poll(fds, 2, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return;
      bool queued = false;
      if (ready == 0) {
        std::lock_guard lock(mutex);
        if (pending.wd >= 0) {
          auto it = keyOfWatch.find(pending.wd);
          if (it != keyOfWatch.end() && Wanted(pending.dir ? neRmDir : neDelete)) {
            Push({pending.dir ? neRmDir : neDelete, it->second, pending.name});
            queued = true;
          }
          pending = {};
        }
      } else if (fds[0].revents & POLLIN) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (length <= 0) return;
        queued = Translate(buffer, length, pending);
      }
      if (queued && onNotify && *onNotify) (*onNotify)();
    }
  }
};

TShellNotify::TShellNotify() : d_(std::make_unique<Impl>()) { d_->onNotify = &OnNotify; }

TShellNotify::~TShellNotify() { SetActive(false); }

bool TShellNotify::Active() const {
  std::lock_guard lock(d_->mutex);
  return d_->fd >= 0;
}

bool TShellNotify::SetActive(bool on, QString* error) {
  if (on == Active()) return true;
  if (on) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wake = fd >= 0 ? eventfd(0, EFD_CLOEXEC) : -1;
    if (fd < 0 || wake < 0) {
      if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
      if (fd >= 0) close(fd);
      return false;
    }
    {
      std::lock_guard lock(d_->mutex);
      d_->fd = fd;
      d_->wake = wake;
      d_->events.store(NotifyEvents);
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
  d_->fd = d_->wake = -1;
  d_->keyOfWatch.clear();
  d_->watchOfKey.clear();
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
  return d_->Add("/proc/self/fd/" + std::to_string(handle.id), key, true, error);
}

bool TShellNotify::Watch(const std::string& path, uint64_t key, int* error) { return d_->Add(path, key, false, error); }

void TShellNotify::Unwatch(uint64_t key) {
  std::lock_guard lock(d_->mutex);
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
  return d_->watchOfKey.size();
}

uint64_t TShellNotify::EventsRead() const { return d_->eventsRead.load(); }

}  // namespace platform
