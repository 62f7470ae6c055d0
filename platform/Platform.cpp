#include "platform/Platform.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif
#include <chrono>

// The one place that chooses the implementation.
#include "platform/posix/PosixFileSystem.h"

namespace platform {

FileSystem& DefaultFileSystem() { return PosixFileSystem::Instance(); }
Volumes& DefaultVolumes() { return PosixFileSystem::Instance(); }
Owners& DefaultOwners() { return PosixFileSystem::Instance(); }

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

bool SyncFileData(int fd, QString* why) {
  if (fdatasync(fd) == 0) return true;
  const int error = errno;
  if (error != EIO && error != ENOSPC && error != EDQUOT) return true;
  if (why) *why = QString::fromLocal8Bit(std::strerror(error));
  return false;
}

namespace {
// When this process started, near enough: before anything of it ran a save.
const auto kProcessStart = std::chrono::system_clock::now();
}  // namespace

void LockWhileOpen(int fd) {
#if defined(__linux__)
  if (fd >= 0) (void)flock(fd, LOCK_EX | LOCK_NB);
#else
  (void)fd;
#endif
}

bool RemoveLeftover(const QString& path) {
#if defined(__linux__)
  const QByteArray name = QFile::encodeName(path);
  const int fd = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const auto started = std::chrono::duration_cast<std::chrono::seconds>(kProcessStart.time_since_epoch()).count();
  bool leftover = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                  info.st_mtime < started && flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Still the same file under that name: nobody put another there meanwhile.
  struct stat now {};
  leftover = leftover && lstat(name.constData(), &now) == 0 && now.st_ino == info.st_ino && now.st_dev == info.st_dev &&
             unlink(name.constData()) == 0;
  close(fd);
  return leftover;
#else
  (void)path;
  return false;
#endif
}

bool TargetForWriting(const QString& path, QString* target, QString* why) {
  *target = path;
#if defined(__linux__)
  const QByteArray name = QFile::encodeName(path);
  struct stat link {};
  if (lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  const qsizetype slash = name.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
  struct stat dir {};
  if (stat(folder.constData(), &dir) != 0) return true;  // the write fails on its own
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (shared && link.st_uid != geteuid() && link.st_uid != dir.st_uid) {
    *why = QStringLiteral("\"%1\" is a symbolic link that another user put in a folder open to everyone: "
                          "it is not followed, and nothing was written.").arg(path);
    return false;
  }
  if (char* real = realpath(name.constData(), nullptr)) {
    *target = QFile::decodeName(real);
    free(real);
    return true;
  }
  // A link to a file yet to be made: the file it names.
  char buffer[4096];
  const ssize_t length = readlink(name.constData(), buffer, sizeof buffer - 1);
  if (length > 0) {
    const QByteArray to(buffer, length);
    *target = QFile::decodeName(to.startsWith('/') ? to : folder + '/' + to);
  }
#else
  (void)why;
#endif
  return true;
}

TWholeFile::TWholeFile(const QString& path) {
  if (!TargetForWriting(path, &path_, &error_)) return;
#if defined(__linux__)
  const QByteArray name = QFile::encodeName(path_);
  const qsizetype slash = name.lastIndexOf('/');
  QByteArray pattern = (slash < 0 ? QByteArray() : name.left(slash + 1)) + '.' + name.mid(slash + 1).left(200) +
                       ".dirtell-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, QString::fromLocal8Bit(strerror(errno)));
    return;
  }
  // The mode a new file gets, or the one the replaced file had.
  struct stat old {};
  if (stat(name.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
    fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  close(fd);
  temp_ = QFile::decodeName(pattern);
#endif
}

TWholeFile::~TWholeFile() {
  if (!committed_ && !temp_.isEmpty()) QFile::remove(temp_);
}

bool TWholeFile::Commit(QString* why) {
  if (temp_.isEmpty()) {
    *why = error_;
    return false;
  }
#if defined(__linux__)
  const QByteArray temp = QFile::encodeName(temp_), name = QFile::encodeName(path_);
  const int fd = open(temp.constData(), O_RDONLY | O_CLOEXEC);
  QString syncWhy;
  const bool synced = fd >= 0 && SyncFileData(fd, &syncWhy);
  if (fd >= 0) close(fd);
  if (!synced) {
    *why = QStringLiteral("Cannot write \"%1\": %2").arg(path_, syncWhy.isEmpty() ? QString::fromLocal8Bit(strerror(errno)) : syncWhy);
    return false;
  }
  const TReplacedFile previous(path_);
  if (rename(temp.constData(), name.constData()) != 0) {
    *why = QStringLiteral("Cannot write \"%1\": %2").arg(path_, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  committed_ = true;
#endif
  return true;
}

TReplacedFile::TReplacedFile(const QString& path) {
#if defined(__linux__)
  // A path handle keeps the file from being freed and needs no right to read it.
  fd_ = open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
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

bool RestartElevated(const QString& program, const QStringList& arguments, QString* why) {
  // pkexec drops the display; it is handed over explicitly. No shell ever sees a path.
  QStringList command{QStringLiteral("env")};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
    if (!qEnvironmentVariableIsEmpty(name))
      command << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
  command << program << arguments;
  QProcess process;
  process.setProgram(QStringLiteral("pkexec"));
  process.setArguments(command);
  if (process.startDetached()) return true;
  if (why) *why = QStringLiteral("pkexec could not be started: %1").arg(process.errorString());
  return false;
}

}  // namespace platform
