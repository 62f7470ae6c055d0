#pragma once
// The file-system services the scan needs, behind small interfaces so that the walk,
// the tests and the benchmarks run the same code over the real file system or a fake.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Attribute bits, with the values the result tree and the project files use.
enum : uint32_t {
  kAttrReadOnly = 0x1,
  kAttrHidden = 0x2,
  kAttrSystem = 0x4,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kAttrTemporary = 0x100,
  kAttrSparse = 0x200,
  kAttrReparsePoint = 0x400,
  kAttrCompressed = 0x800,
  kAttrOffline = 0x1000,
  kAttrNotContentIndexed = 0x2000,
  kAttrEncrypted = 0x4000,
  kAttrRecallOnOpen = 0x40000,
  kAttrUnpinned = 0x100000,
  kAttrRecallOnDataAccess = 0x400000,
};

// File times are 100-ns units since 1601-01-01 UTC, kept as integers.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr int64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  return seconds * 10000000LL + nanoseconds / 100 + kUnixEpochAsFileTime;
}

// What a directory entry tells about itself.
struct EntryFacts {
  int64_t size = 0;
  int64_t allocated = 0;  // bytes on disk as the file system reports them
  int64_t created = 0;    // 0 when the file system keeps no creation time
  int64_t modified = 0;
  int64_t accessed = 0;
  uint32_t attributes = 0;
  // Which file it is, and how many names it has.
  uint32_t links = 1;
  uint64_t device = 0, inode = 0;

  bool IsDirectory() const { return attributes & kAttrDirectory; }
};

// The entries of one folder, read once. Names keep every byte; they are stored
// back to back so that a folder of 20,000 entries costs two allocations.
class EntryList {
 public:
  void Clear() {
    names_.clear();
    entries_.clear();
    problem_ = 0;
    unread_ = 0;
  }
  // What went wrong while reading: the folder's listing (Failed, or cut short), or an
  // entry whose facts could not be read (left out and counted). An entry that vanished
  // between the listing and its facts is no problem: it is simply gone.
  void SetProblem(int error) {
    if (problem_ == 0) problem_ = error;
  }
  void CountUnread(int error) {
    ++unread_;
    SetProblem(error);
  }
  int Problem() const { return problem_; }  // an errno value; 0 for none
  uint32_t Unread() const { return unread_; }
  void Add(std::string_view name, const EntryFacts& facts) {
    entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), facts});
    names_.append(name);
  }
  size_t Count() const { return entries_.size(); }
  // Gives back the room of a folder far larger than most, which a walk's thread would
  // otherwise hold until the walk ends.
  void Trim(size_t keep) {
    if (entries_.capacity() <= keep) return;
    std::vector<Entry>().swap(entries_);
    std::string().swap(names_);
  }
  std::string_view Name(size_t i) const { return {names_.data() + entries_[i].offset, entries_[i].length}; }
  const EntryFacts& Facts(size_t i) const { return entries_[i].facts; }

 private:
  struct Entry {
    uint32_t offset;
    uint32_t length;
    EntryFacts facts;
  };
  std::string names_;
  std::vector<Entry> entries_;
  int problem_ = 0;
  uint32_t unread_ = 0;
};

// An open folder. `device` lets the reader leave out folders of other volumes.
struct DirHandle {
  int64_t id = -1;
  uint64_t device = 0;
  int error = 0;  // why it could not be opened (an errno value), when it is not valid
  bool IsValid() const { return id >= 0; }
};

enum class ReadStatus { Ok, Failed, Stopped };

// Directory enumeration. Every call may come from any thread at once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a walk's root folder by its path (symbolic links in the path are followed:
  // the user named it).
  virtual DirHandle OpenRoot(const std::string& path) = 0;
  // Opens a subfolder relative to its open parent, never by full path, so that depth
  // is not limited by the length of a path. Does not follow a symbolic link.
  virtual DirHandle OpenChild(const DirHandle& parent, std::string_view name) = 0;
  virtual void Close(const DirHandle& dir) = 0;

  // Reads every entry once, in enumeration order, with its facts. "." and "..", and
  // folders of another volume (mount points), are left out. Checks `stop` before each
  // entry and returns Stopped when it is set. Failed when nothing could be read;
  // an error part-way keeps the entries read so far and returns Ok.
  virtual ReadStatus ReadFolder(const DirHandle& dir, const std::atomic<bool>& stop,
                                EntryList& out) = 0;

  // The facts of a path itself (links followed); false when it cannot be read.
  virtual bool StatPath(const std::string& path, EntryFacts& facts) = 0;
  // The facts of one entry as a folder's listing gives them: a link is the link itself,
  // nothing is opened. The same as StatPath where there are no links.
  virtual bool StatEntry(const std::string& path, EntryFacts& facts) { return StatPath(path, facts); }
};

struct VolumeSpace {
  int64_t total = 0;
  int64_t totalFree = 0;
  int64_t available = 0;  // free to the calling user
};

// Volumes: where each is mounted, its allocation unit and its space.
class Volumes {
 public:
  virtual ~Volumes() = default;
  // Mount points in the native path style, each ending with a separator.
  virtual std::vector<std::string> MountPoints() = 0;
  // Bytes per cluster of the volume that holds the path; 0 when unknown.
  virtual int32_t QueryClusterSize(const std::string& path) = 0;
  virtual std::optional<VolumeSpace> QuerySpace(const std::string& path) = 0;
};

// Owners of files, by account name.
class Owners {
 public:
  virtual ~Owners() = default;
  // The owner's account name; its number as text when no account has it; "unknown"
  // when the path cannot be read.
  virtual std::string OwnerName(const std::string& path) = 0;
};

// A mounted volume the user may scan: a block device, or a network or FUSE file system.
struct MountedVolume {
  std::string mountPoint;  // with a trailing "/"
  std::string source;
  std::string fsType;
  std::string label;  // the volume label, when the device has one
};
std::vector<MountedVolume> ScannableVolumes();
// The space of the volume that holds the path, or nothing when it cannot be read within
// the time (a hung network mount).
std::optional<VolumeSpace> QuerySpaceWithin(const std::string& path, int milliseconds);

// Whether the process runs with administrator rights (effective user 0).
bool IsRunningAsAdmin();

// Sets the calling thread's priority from the levels 0 (idle) to 6 (time-critical),
// 3 being normal. A raise that the system refuses is ignored.
void SetCurrentThreadPriority(int level);

}  // namespace platform
