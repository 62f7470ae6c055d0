// dirtell-ref-walk PATH [THREADS]
// The least a scanner must do, as a yardstick: openat + getdents64 + statx per entry on
// THREADS threads (default 2), no tree kept. Skips other volumes, follows no links.
// Prints: entries=N files=N folders=N size=N allocated=N seconds=S
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Walks a directory tree with a pool of threads that share one stack of folders still to read, and
// totals what they find. A worker pops a task, lists that folder, adds its sums to the shared
// counters and pushes the subfolders. Those are opened relative to their parent's descriptor,
// which stays open until the last of them has had its turn. The mutex guards the stack and the
// busy count; the totals are atomic.
struct Dir {
  int fd;
  std::atomic<int> users;
};
struct Task {
  Dir* parent;
  std::string name;
};

std::mutex mutex;
std::condition_variable wake;
std::vector<Task> stack;
int busy = 0;
uint64_t rootDevice = 0;
std::atomic<long long> files{0}, folders{0}, bytes{0}, allocated{0};

// Each queued subfolder holds one use: with 3 subfolders, the third call closes the descriptor.
// The start path has no parent, hence the null test.
void Release(Dir* dir) {
  if (dir && dir->users.fetch_sub(1) == 1) {
    close(dir->fd);
    delete dir;
  }
}

void Walk(const Task& task, std::vector<char>& buffer) {
  const int fd = openat(task.parent ? task.parent->fd : AT_FDCWD, task.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (task.parent ? O_NOFOLLOW : 0));
  // The parent serves only the openat above, so its use is given back even when that failed.
  Release(task.parent);
  if (fd < 0) return;
  std::vector<Task> subdirs;
  long long f = 0, b = 0, a = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      // In a linux_dirent64 record the length is at byte 16 and the name at byte 19. The position
      // moves on before any continue, or the loop would never end.
      const char* name = buffer.data() + pos + 19;
      pos += *reinterpret_cast<unsigned short*>(buffer.data() + pos + 16);
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct statx st;
      if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_ATIME | STATX_MTIME | STATX_BTIME,
                &st) != 0)
        continue;
      if (S_ISDIR(st.stx_mode)) {
        // A folder on another device is neither queued nor counted.
        if (((uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor) == rootDevice) subdirs.push_back({nullptr, name});
      } else {
        ++f;
        b += static_cast<long long>(st.stx_size);
        a += static_cast<long long>(st.stx_blocks) * 512;
      }
    }
  }
  files += f;
  bytes += b;
  allocated += a;
  folders += static_cast<long long>(subdirs.size());
  if (subdirs.empty()) {
    close(fd);
    return;
  }
  Dir* dir = new Dir{fd, static_cast<int>(subdirs.size())};
  std::lock_guard lock(mutex);
  // Pushed in reverse, so that the first one listed is popped first.
  for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back({dir, std::move(it->name)});
  wake.notify_all();
}

void Worker() {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex);
      // An empty stack alone is not the end: a busy worker may still push subfolders.
      wake.wait(lock, [] { return !stack.empty() || busy == 0; });
      if (stack.empty()) break;
      task = std::move(stack.back());
      stack.pop_back();
      ++busy;
    }
    Walk(task, buffer);
    std::lock_guard lock(mutex);
    if (--busy == 0 && stack.empty()) wake.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-ref-walk PATH [THREADS]\n");
    return 2;
  }
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  struct statx st;
  if (statx(AT_FDCWD, argv[1], 0, STATX_TYPE, &st) != 0) return 1;
  rootDevice = (uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
  const auto start = std::chrono::steady_clock::now();
  // Queued before the threads start, which would otherwise find no work and nobody busy, and leave
  // at once.
  stack.push_back({nullptr, argv[1]});
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(Worker);
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("entries=%lld files=%lld folders=%lld size=%lld allocated=%lld seconds=%.3f\n",
              files.load() + folders.load() + 1, files.load(), folders.load(), bytes.load(), allocated.load(),
              seconds);
  return 0;
}
