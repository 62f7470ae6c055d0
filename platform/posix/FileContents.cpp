#include "platform/FileContents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileContents::~FileContents() { Close(); }

void FileContents::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileContents::Open(const std::string& path, bool sequential, std::string* error) {
  Close();
  // O_NOATIME keeps reading from changing what the user sees as accessed, where allowed.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOATIME);
  if (fd_ < 0 && errno == EPERM) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool read = ::fstat(fd_, &st) == 0;
  if (!read || !S_ISREG(st.st_mode)) {
    if (error) *error = read ? "not a regular file" : std::strerror(errno);
    Close();
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size_ = st.st_size;
  if (sequential) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

int64_t FileContents::ReadAt(char* buffer, size_t length, int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, length, offset);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode, int64_t* size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  *size = st.st_size;
  return true;
}

}  // namespace platform
