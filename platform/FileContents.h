#pragma once
// A file's bytes, read in order: what comparing contents needs (duplicates). The file is
// opened without following a symbolic link in its last step, and its identity comes
// from the open file, so a name swapped meanwhile is never read as another.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class FileContents {
 public:
  FileContents() = default;
  ~FileContents();
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;

  // False with the reason; `sequential`: the whole file will be read, read ahead.
  bool Open(const std::string& path, bool sequential, std::string* error);
  void Close();
  uint64_t Device() const { return device_; }
  uint64_t Inode() const { return inode_; }
  int64_t Size() const { return size_; }
  int Descriptor() const { return fd_; }
  // Up to `length` bytes at `offset`: the count, 0 at the end, -1 on an error.
  int64_t ReadAt(char* buffer, size_t length, int64_t offset);

 private:
  int fd_ = -1;
  uint64_t device_ = 0, inode_ = 0;
  int64_t size_ = 0;
};

// Where a file's bytes lie on its device, when the file system says every one of them is
// shared with another file (a reflink copy, a snapshot): the physical extents, in file
// order, so two files with the same list share all their blocks. Empty when any extent is
// the file's alone, when the file system cannot tell (no FIEMAP), or when the name no
// longer leads to the file (`device`, `inode`).
std::vector<std::pair<uint64_t, uint64_t>> SharedExtents(const std::string& path, uint64_t device, uint64_t inode);

// A file's bytes on its device as its extents tell: all of them, and those the file
// system marks as shared with another file (reflinks, snapshots). False when the file
// cannot be opened or the file system cannot tell (no FIEMAP).
bool ExtentBytes(const std::string& path, int64_t* placed, int64_t* shared);

// Which file a name leads to, without reading it; false when it cannot be told.
bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode, int64_t* size);

}  // namespace platform
