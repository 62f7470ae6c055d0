/*
 * Reads regular files and asks the kernel where their data lies on the device. An opened object
 * keeps its descriptor along with the device, inode and size found at opening. The extent
 * functions each open the path for the length of the call and pass the descriptor to one common
 * walk over the FIEMAP records, which hands every extent to a visitor. One visitor adds up bytes,
 * the other collects device ranges and gives up at the first extent that is not shared.
 */
#include "platform/FileContents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileContents::~FileContents() { Close(); }

void FileContents::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Closes any file opened earlier, even if the new one then fails. Device, inode and size are set
// only on success.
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
    // The reason is taken before Close, which could overwrite errno.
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

// Each extent of the file in turn; false when they cannot be read.
template <typename Visit>
static bool ForEachExtent(int fd, const Visit& visit) {
  constexpr unsigned kBatch = 64;
  std::vector<char> buffer(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  uint64_t start = 0;
  for (;;) {
    // The kernel writes its answer into the same header, so each request starts from zeros.
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
    if (map->fm_mapped_extents == 0) return true;  // no blocks at all
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      if (!visit(e)) return false;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) return true;
      // The next request begins where the last extent ended: 150 extents come as 64, 64 and 22.
      start = e.fe_logical + e.fe_length;
    }
  }
}

// Holes have no extent and add nothing. If the walk fails midway, the sums cover only the extents
// seen so far.
bool ExtentBytes(const std::string& path, int64_t* placed, int64_t* shared) {
  FileContents file;
  if (!file.Open(path, false, nullptr)) return false;
  *placed = *shared = 0;
  return ForEachExtent(file.Descriptor(), [&](const fiemap_extent& e) {
    // Data not yet written out has no place yet: it is the file's own.
    *placed += static_cast<int64_t>(e.fe_length);
    if ((e.fe_flags & FIEMAP_EXTENT_SHARED) && !(e.fe_flags & FIEMAP_EXTENT_DELALLOC)) *shared += static_cast<int64_t>(e.fe_length);
    return true;
  });
}

static bool SharedExtentsOf(FileContents& file, std::vector<std::pair<uint64_t, uint64_t>>& extents) {
  return ForEachExtent(file.Descriptor(), [&](const fiemap_extent& e) {
    constexpr uint32_t kUnplaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE |
                                   FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_ENCODED;
    // One unshared or unplaced extent rules out the whole file.
    if (!(e.fe_flags & FIEMAP_EXTENT_SHARED) || (e.fe_flags & kUnplaced)) return false;
    // Neighbours on the device are one run: file systems split extents differently.
    if (!extents.empty() && extents.back().first + extents.back().second == e.fe_physical)
      extents.back().second += e.fe_length;
    else
      extents.emplace_back(e.fe_physical, e.fe_length);
    // Extents (8192, 4096) and (12288, 4096) have become the single run (8192, 8192).
    return true;
  }) && !extents.empty();
}

// May return fewer bytes than asked for, 0 at the end of the file, and -1 with errno set on an
// error.
int64_t FileContents::ReadAt(char* buffer, size_t length, int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, length, offset);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

std::vector<std::pair<uint64_t, uint64_t>> SharedExtents(const std::string& path, uint64_t device, uint64_t inode) {
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  FileContents file;
  // Checked on the opened file, so a path that now leads to another file gives an empty result.
  if (!file.Open(path, false, nullptr) || file.Device() != device || file.Inode() != inode) return {};
  // A failed walk may leave some runs behind; they are dropped.
  return SharedExtentsOf(file, extents) ? extents : std::vector<std::pair<uint64_t, uint64_t>>{};
}

bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode, int64_t* size) {
  struct stat st {};
  // lstat does not follow a link, so a symbolic link gives false, and the outputs stay untouched.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  *size = st.st_size;
  return true;
}

}  // namespace platform
