#include "platform/Platform.h"

#include <QProcess>
#include <mutex>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#endif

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

void StartWriteBack(int fd, int64_t offset, int64_t length) {
#if defined(__linux__)
  if (fd >= 0 && length > 0) sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

bool SyncFileData(int fd) { return fd >= 0 && fdatasync(fd) == 0; }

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
