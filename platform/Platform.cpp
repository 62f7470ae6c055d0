#include "platform/Platform.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The one place that chooses the implementation.
#if defined(_WIN32)
#include "platform/win32/Win32FileSystem.h"
#else
#include "platform/posix/PosixFileSystem.h"
#endif

namespace platform {

#if defined(_WIN32)
FileSystem& DefaultFileSystem() { return Win32FileSystem::Instance(); }
Volumes& DefaultVolumes() { return Win32FileSystem::Instance(); }
Owners& DefaultOwners() { return Win32FileSystem::Instance(); }
#else
FileSystem& DefaultFileSystem() { return PosixFileSystem::Instance(); }
Volumes& DefaultVolumes() { return PosixFileSystem::Instance(); }
Owners& DefaultOwners() { return PosixFileSystem::Instance(); }
#endif

std::optional<VolumeSpace> QuerySpaceWithin(const std::string& path, int milliseconds) {
  // A hung network mount blocks statvfs for good: the call runs on a thread of its own,
  // which is left behind when it does not answer in time.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<VolumeSpace> space;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, path] {
    std::optional<VolumeSpace> space = DefaultVolumes().QuerySpace(path);
    std::lock_guard lock(shared->mutex);
    shared->space = space;
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  shared->done.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return shared->finished; });
  return shared->finished ? shared->space : std::nullopt;
}

}  // namespace platform
