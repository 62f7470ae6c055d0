#include "platform/Platform.h"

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

}  // namespace platform
