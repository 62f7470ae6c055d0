/*
 * Reads folders, file facts, mounts, disk space and owners through Linux system calls. A scan
 * builds on OpenRoot, then ReadFolder and OpenChild, which work relative to an open folder's
 * descriptor rather than a full path, and an opened handle holds that descriptor until Close. The
 * handle also carries the volume's device number, which ReadFolder compares with each subfolder to
 * stay on one volume. Folder listings and path queries both pass their statx result through
 * FactsOf, so they report the same attributes. The mount list and the choice of scannable volumes
 * both start from the kernel's mount table.
 */
#include "platform/posix/PosixFileSystem.h"

#include "platform/MountInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/stat.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace platform {
namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_ATIME |
                                STATX_MTIME | STATX_BTIME | STATX_NLINK | STATX_INO;

uint64_t DeviceOf(const struct statx& st) {
  // Major goes in the upper 32 bits and minor in the lower, so device 8:1 becomes 0x800000001 and
  // two volumes compare as one number.
  return (uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
}

int64_t FileTimeOf(const struct statx_timestamp& t) { return UnixToFileTime(t.tv_sec, t.tv_nsec); }

// One function turns what statx says into the entry's facts, whichever way the entry
// was reached (a folder listing or a path).
EntryFacts FactsOf(const struct statx& st, std::string_view name) {
  EntryFacts f;
  const mode_t mode = st.stx_mode;
  f.size = static_cast<int64_t>(st.stx_size);
  // statx counts blocks in units of 512 bytes whatever the file system's own block size, so 8
  // blocks are 4096 bytes.
  f.allocated = static_cast<int64_t>(st.stx_blocks) * 512;
  // A file system without creation times may report the epoch itself: unknown as well.
  const bool born = (st.stx_mask & STATX_BTIME) && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0);
  f.created = born ? FileTimeOf(st.stx_btime) : 0;
  f.modified = FileTimeOf(st.stx_mtime);
  f.accessed = FileTimeOf(st.stx_atime);
  uint32_t a = 0;
  if (S_ISDIR(mode)) a |= kAttrDirectory;
  // Goes by the owner's write bit, not by what the calling user may do: mode 0444 is read-only
  // even for root.
  if (!(mode & S_IWUSR) || (st.stx_attributes & STATX_ATTR_IMMUTABLE)) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) a |= kAttrSystem;
  // Fewer bytes allocated than the length: a 1 MiB file with 8 blocks has 4096 < 1048576 and is
  // marked sparse.
  if (S_ISREG(mode) && f.allocated < f.size) a |= kAttrSparse;
  if (S_ISLNK(mode)) a |= kAttrReparsePoint;
  if (st.stx_attributes_mask & STATX_ATTR_COMPRESSED & st.stx_attributes) a |= kAttrCompressed;
  if (st.stx_attributes_mask & STATX_ATTR_ENCRYPTED & st.stx_attributes) a |= kAttrEncrypted;
  // Set only when nothing else applies, so it never appears together with another attribute.
  if (S_ISREG(mode) && a == 0) a = kAttrNormal;
  f.attributes = a;
  f.links = st.stx_nlink;
  f.device = DeviceOf(st);
  f.inode = st.stx_ino;
  return f;
}

// "/a/b//" gives "b", a bare name gives itself, and "/" gives empty text, which FactsOf accepts.
// The result points into the caller's path and must not outlive it.
std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int OpenDirAt(int dirfd, const char* name, bool follow) {
  // Without follow, a symbolic link makes the open fail instead of leading the scan to another
  // place.
  return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// Opens a folder whose path is too long for one call, one component at a time.
int OpenByComponents(const std::string& path) {
  // Only one descriptor is held at a time: each step opens the next folder relative to the current
  // one, then closes the current one. "/a//b" opens "/", "a" and "b", the empty part between
  // slashes being skipped. A failed step ends the loop with -1.
  int fd = open(path.empty() || path[0] != '/' ? "." : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (fd >= 0 && pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) {
      const std::string component = path.substr(pos, end - pos);
      const int next = OpenDirAt(fd, component.c_str(), true);
      close(fd);
      fd = next;
    }
    pos = end + 1;
  }
  return fd;
}

DirHandle Unopened(int error) {
  DirHandle handle;
  handle.error = error;
  return handle;
}

DirHandle HandleFor(int fd) {
  if (fd < 0) return Unopened(errno);
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    close(fd);
    return Unopened(error);
  }
  return {fd, DeviceOf(st)};
}

// getdents64 gives more entries per call than readdir's buffer and no copy through it.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];  // runs on to its NUL
};

}  // namespace

PosixFileSystem& PosixFileSystem::Instance() {
  static PosixFileSystem instance;
  return instance;
}

DirHandle PosixFileSystem::OpenRoot(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENAMETOOLONG) fd = OpenByComponents(path);
  return HandleFor(fd);
}

DirHandle PosixFileSystem::OpenChild(const DirHandle& parent, std::string_view name) {
  // The length check also protects the buffer below, which has room for NAME_MAX bytes and the
  // NUL. These refusals return a default handle, with no errno recorded.
  if (!parent.IsValid() || name.empty() || name.size() > NAME_MAX) return {};
  char buffer[NAME_MAX + 1];
  // A string_view need not end in a NUL, but openat needs one.
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  const int fd = OpenDirAt(static_cast<int>(parent.id), buffer, false);
  if (fd < 0) return Unopened(errno);
  // Subfolders of other volumes are never returned by ReadFolder, so the child
  // shares its parent's volume.
  return {fd, parent.device};
}

void PosixFileSystem::Close(const DirHandle& dir) {
  // The handle is const and keeps its old number, so the caller must not use or close it again:
  // the system may already have given that number to another file.
  if (dir.IsValid()) close(static_cast<int>(dir.id));
}

ReadStatus PosixFileSystem::ReadFolder(const DirHandle& dir, const std::atomic<bool>& stop,
                                       EntryList& out) {
  out.Clear();
  if (!dir.IsValid()) return ReadStatus::Failed;
  const int fd = static_cast<int>(dir.id);
  // One buffer per thread, reused across folders, so threads can read different folders at once
  // without sharing it.
  thread_local std::vector<char> buffer(64 * 1024);
  bool readAny = false;
  for (;;) {
    // The kernel keeps the read position in the descriptor, so each call continues where the last
    // ended, and 0 means the end of the folder.
    const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n <= 0) {
      if (n < 0) out.SetProblem(errno);
      // An error before any entries fails the folder. After a successful batch the entries
      // gathered are kept and Ok is returned, with the errno left in out.
      if (n < 0 && !readAny) return ReadStatus::Failed;
      return ReadStatus::Ok;
    }
    readAny = true;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + pos);
      // Advanced before any continue below, or a skipped entry would be read again forever.
      pos += d->d_reclen;
      const char* name = d->d_name;
      // Skips only "." and "..": names such as ".git" or "..a" go on to be listed.
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      // Checked per entry, so a large folder stops quickly; out then holds a partial listing.
      if (stop.load(std::memory_order_relaxed)) return ReadStatus::Stopped;
      struct statx st;
      if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &st) != 0) {
        if (errno != ENOENT) out.CountUnread(errno);  // ENOENT: it vanished meanwhile
        continue;
      }
      // Both tests are needed: a bind mount from the same volume has the same device number, and
      // only the mount-root attribute gives it away.
      if (S_ISDIR(st.stx_mode) &&
          (DeviceOf(st) != dir.device || (st.stx_attributes & STATX_ATTR_MOUNT_ROOT))) {
        continue;  // a mount point: its volume is scanned on its own
      }
      const std::string_view view(name);
      out.Add(view, FactsOf(st, view));
    }
  }
}

bool PosixFileSystem::StatPath(const std::string& path, EntryFacts& facts) {
  struct statx st;
  // Follows a final symbolic link, so size and type are the target's while the hidden test uses
  // the name in the path. A broken link returns false.
  if (statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, kStatxMask, &st) != 0) return false;
  facts = FactsOf(st, LastComponent(path));
  if (path == "/") facts.attributes &= ~kAttrHidden;
  return true;
}

bool PosixFileSystem::StatEntry(const std::string& path, EntryFacts& facts) {
  struct statx st;
  // Describes a final link itself, so a broken one still succeeds and is marked as a reparse
  // point.
  if (statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, kStatxMask, &st) != 0) return false;
  facts = FactsOf(st, LastComponent(path));
  return true;
}

namespace {

std::string MountTable() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> PosixFileSystem::MountPoints() {
  std::vector<std::string> result;
  for (MountInfoEntry& entry : ParseMountInfo(MountTable())) result.push_back(std::move(entry.mountPoint));
  return result;
}

int32_t PosixFileSystem::QueryClusterSize(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return 0;
  // The fragment size is the unit in which statvfs counts blocks, the same one QuerySpace
  // multiplies by.
  return static_cast<int32_t>(st.f_frsize);
}

std::optional<VolumeSpace> PosixFileSystem::QuerySpace(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Saturated rather than wrapped: a huge network volume must not read as negative.
  const auto bytes = [&](unsigned long long blocks) {
    int64_t product;
    return __builtin_mul_overflow(blocks, st.f_frsize, &product) ? INT64_MAX : product;
  };
  // The last two differ by the blocks reserved for privileged users: bfree includes them, bavail
  // does not.
  return VolumeSpace{bytes(st.f_blocks), bytes(st.f_bfree), bytes(st.f_bavail)};
}

std::string PosixFileSystem::OwnerName(const std::string& path) {
  struct statx st;
  int looked;
  // PATH_MAX counts the closing NUL, so a path of exactly that length already needs the longer
  // way.
  if (path.size() < PATH_MAX) {
    looked = statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_UID, &st);
  } else {
    // Too long for one call: the parent is opened a component at a time, as the scan does.
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const size_t slash = trimmed.rfind('/');
    const int dir = OpenByComponents(std::string(trimmed.substr(0, slash == std::string_view::npos ? 0 : slash)));
    if (dir < 0) return "unknown";
    const std::string name(LastComponent(trimmed));
    looked = statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_UID, &st);
    close(dir);
  }
  if (looked != 0) return "unknown";
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  // ERANGE means the record did not fit; the buffer doubles from 4096 bytes up to 1 MiB, eight
  // times at most.
  while (getpwuid_r(st.stx_uid, &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1 << 20)
    buffer.resize(buffer.size() * 2);
  if (found) return found->pw_name;
  // A user id without a readable account record is shown as its number.
  return std::to_string(st.stx_uid);
}

std::string ResolveFinalPath(const std::string& path) {
  // Trailing slashes must go before the statx: with "link/" the system would follow the link, and
  // the S_ISLNK test could never see it.
  std::string q = path;
  while (q.size() > 1 && q.back() == '/') q.pop_back();
  struct statx st;
  if (statx(AT_FDCWD, q.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) != 0) return {};
  if (S_ISLNK(st.stx_mode)) {
    char* target = realpath(q.c_str(), nullptr);
    if (!target) return {};
    std::string result(target);
    free(target);
    // A link to "/" already ends in a slash and must not get a second.
    if (result.back() != '/') result += '/';
    return result;
  }
  if (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) return {};
  const size_t slash = q.rfind('/');
  if (slash != std::string::npos && q != "/") {
    // "/data" has its slash at 0 and so the parent "/", while "/srv/data" gives "/srv". A
    // different device there marks a mount point even if the attribute was not reported.
    const std::string parent = slash == 0 ? "/" : q.substr(0, slash);
    struct statx up;
    if (statx(AT_FDCWD, parent.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE, &up) != 0) return {};
    if (DeviceOf(up) != DeviceOf(st)) return {};
  }
  return path;
}

std::vector<MountedVolume> ScannableVolumes() {
  std::vector<MountedVolume> volumes = SelectDriveVolumes(ParseMountInfo(MountTable()));
  // Labels from the by-label links, keyed by the device they point at.
  if (DIR* dir = opendir("/dev/disk/by-label")) {
    while (struct dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string link = std::string("/dev/disk/by-label/") + entry->d_name;
      if (char* target = realpath(link.c_str(), nullptr)) {
        // No early exit: several volumes can share one source, and each gets the label.
        for (MountedVolume& v : volumes)
          if (v.source == target) v.label = UnescapeMountField(entry->d_name);
        free(target);
      }
    }
    closedir(dir);
  }
  return volumes;
}

bool IsRunningAsAdmin() { return geteuid() == 0; }

void SetCurrentThreadPriority(int level) {
  // Indexed by level after clamping to 0..6; level 3 is the normal nice value 0.
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  if (level < 0) level = 0;
  if (level > 6) level = 6;
  // Linux keeps nice values per thread, so passing the thread's own id leaves the rest of the
  // process unchanged.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (level == 0) {
    struct sched_param param {};
    // SCHED_IDLE accepts no other value. The nice value 19 is still set afterwards, so the thread
    // is lowered even if this policy is refused.
    param.sched_priority = 0;
    sched_setscheduler(tid, SCHED_IDLE, &param);  // refused: ignored
  }
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[level]);  // refused raise: ignored
}

}  // namespace platform
