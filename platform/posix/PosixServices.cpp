// The process services of Platform.h on POSIX systems.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/file.h>
#endif

#include "platform/Platform.h"

namespace platform {

std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

void GrowHeapInLargeSteps() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_TOP_PAD, 64 << 20); });
#endif
}

void SkipSessionBusLaunch() {
#if defined(__linux__)
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
    if (access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return;
  // The bus library tries its own folder's dbus-launch first, then the path's.
  const std::string path = std::string("/usr/bin:") + (std::getenv("PATH") ? std::getenv("PATH") : "");
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    if (access((folder + "/dbus-launch").c_str(), X_OK) == 0) return;
    start = end + 1;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
#endif
}

TFontConfigWarmUp::TFontConfigWarmUp() {
  // Looked up rather than linked: it is the toolkit's font library, loaded already where
  // the toolkit uses one, and loading it is safe from any thread and any number of times.
  using TInit = int (*)();
  if (auto init = reinterpret_cast<TInit>(dlsym(RTLD_DEFAULT, "FcInit"))) thread_ = std::thread(init);
}

TFontConfigWarmUp::~TFontConfigWarmUp() {
  if (thread_.joinable()) thread_.join();
}

void* MapAlignedRegion(size_t size) {
  const size_t span = 2 * size;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + size - 1) & ~(uintptr_t{size} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t end = start + span;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void UnmapRegion(void* region, size_t size) {
  if (region) munmap(region, size);
}

void ReleaseUnusedPages(void* from, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + bytes) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

namespace {
// Whether a sync's failure means data did not reach the disk (else the file system just
// cannot do it), with the reason.
bool DataLost(int error, std::string* why) {
  if (error != EIO && error != ENOSPC && error != EDQUOT) return false;
  if (why) *why = std::strerror(error);
  return true;
}
}  // namespace

bool SyncFileData(int fd, std::string* why) { return fdatasync(fd) == 0 || !DataLost(errno, why); }

bool WriteBehind(int fd, int64_t done, int64_t from, int64_t to, std::string* why) {
#if defined(__linux__)
  constexpr unsigned kWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE) == 0 &&
      (done >= from || sync_file_range(fd, done, from - done, kWait) == 0)) {
    if (done < from) (void)posix_fadvise(fd, done, from - done, POSIX_FADV_DONTNEED);
    return true;
  }
  if (DataLost(errno, why)) return false;
#else
  (void)done;
  (void)from;
  (void)to;
#endif
  // Where a range cannot be written out on its own: the whole file, as at its end.
  return SyncFileData(fd, why);
}

namespace {
// When this process started, near enough: before anything of it ran a save.
const auto kProcessStart = std::chrono::system_clock::now();

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string CannotWrite(const std::string& path, const std::string& why) { return "Cannot write \"" + path + "\": " + why; }
}  // namespace

void* MapForWriting(int fd, int64_t size) {
#if defined(__linux__)
  // Not posix_fallocate: where the file system cannot reserve, it writes zeros over the
  // whole size instead.
  if (size <= 0 || fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) {
    if (size > 0) (void)!ftruncate(fd, 0);  // whatever part was reserved goes back
    return nullptr;
  }
  // The descriptor may be open for writing only, which a shared mapping for writing
  // refuses: a second one, for both, of the same file.
  const int both = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
  void* mapped = both >= 0 ? mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, both, 0)
                           : MAP_FAILED;
  if (both >= 0) close(both);
  if (mapped != MAP_FAILED) return mapped;
  (void)!ftruncate(fd, 0);
  return nullptr;
#else
  (void)fd;
  (void)size;
  return nullptr;
#endif
}

bool UnmapWritten(void* data, int64_t size) { return !data || munmap(data, static_cast<size_t>(size)) == 0; }

void LockWhileOpen(int fd) {
#if defined(__linux__)
  if (fd >= 0) (void)flock(fd, LOCK_EX | LOCK_NB);
#else
  (void)fd;
#endif
}

bool RemoveLeftover(const std::string& path) {
#if defined(__linux__)
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const auto started = std::chrono::duration_cast<std::chrono::seconds>(kProcessStart.time_since_epoch()).count();
  bool leftover = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                  info.st_mtime < started && flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Still the same file under that name: nobody put another there meanwhile.
  struct stat now {};
  leftover = leftover && lstat(path.c_str(), &now) == 0 && now.st_ino == info.st_ino && now.st_dev == info.st_dev &&
             unlink(path.c_str()) == 0;
  close(fd);
  return leftover;
#else
  (void)path;
  return false;
#endif
}

bool TargetForWriting(const std::string& path, std::string* target, std::string* why) {
  *target = path;
#if defined(__linux__)
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  const std::string folder = FolderOf(path);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return true;  // the write fails on its own
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (shared && link.st_uid != geteuid() && link.st_uid != dir.st_uid) {
    *why = "\"" + path +
           "\" is a symbolic link that another user put in a folder open to everyone: it is not followed, and "
           "nothing was written.";
    return false;
  }
  if (char* real = realpath(path.c_str(), nullptr)) {
    *target = real;
    free(real);
    return true;
  }
  // A link to a file yet to be made: the file it names.
  char buffer[4096];
  const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (length > 0) {
    const std::string to(buffer, static_cast<size_t>(length));
    *target = to.front() == '/' ? to : folder + '/' + to;
  }
#else
  (void)why;
#endif
  return true;
}

TWholeFile::TWholeFile(const std::string& path) {
  if (!TargetForWriting(path, &path_, &error_)) return;
  const size_t slash = path_.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string pattern = path_.substr(0, nameStart) + '.' + path_.substr(nameStart, 200) + ".dirtell-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error_ = CannotWrite(path_, std::strerror(errno));
    return;
  }
  // The mode a new file gets, or the one the replaced file had.
  struct stat old {};
  if (stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  close(fd);
  temp_ = std::move(pattern);
}

TWholeFile::~TWholeFile() {
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool TWholeFile::Commit(std::string* why) {
  if (temp_.empty()) {
    *why = error_;
    return false;
  }
  const int fd = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  std::string syncWhy;
  const bool synced = fd >= 0 && SyncFileData(fd, &syncWhy);
  if (fd >= 0) close(fd);
  if (!synced) {
    *why = CannotWrite(path_, syncWhy.empty() ? std::string(std::strerror(errno)) : syncWhy);
    return false;
  }
  const TReplacedFile previous(path_);
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    *why = CannotWrite(path_, std::strerror(errno));
    return false;
  }
  committed_ = true;
  return true;
}

TReplacedFile::TReplacedFile(const std::string& path) {
#if defined(__linux__)
  // A path handle keeps the file from being freed and needs no right to read it.
  fd_ = open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat info {};
  if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
    close(fd_);
    fd_ = -1;
  }
#else
  (void)path;
#endif
}

TReplacedFile::~TReplacedFile() {
  if (fd_ < 0) return;
  // Detached: a program that ends first leaves the closing to the system, which loses
  // nothing.
  std::thread([fd = fd_] { close(fd); }).detach();
}

bool RestartElevated(const std::string& program, const std::vector<std::string>& arguments, std::string* why) {
  // pkexec drops the display; it is handed over explicitly.
  std::vector<std::string> command{"pkexec", "env"};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
    if (const char* value = std::getenv(name); value && *value) command.push_back(std::string(name) + '=' + value);
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);

  // Started detached: a child of a child that ends at once, so that nothing waits for it
  // and no zombie stays. A failed exec reports its reason through the pipe, which a
  // successful one closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (why) *why = std::string("pkexec could not be started: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      execvp(argv[0], argv.data());
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(0);
  }
  close(report[1]);
  int error = child < 0 ? errno : 0;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (read(report[0], &error, sizeof error) != static_cast<ssize_t>(sizeof error)) error = 0;
  }
  close(report[0]);
  if (error == 0) return true;
  if (why) *why = std::string("pkexec could not be started: ") + std::strerror(error);
  return false;
}

bool HoldInstanceName(const std::string&) { return true; }

}  // namespace platform
