/*
 * Replaces a file with a clone of an identical one, so that both names keep their content but
 * share blocks on disk. The path version opens the kept file and the copy's folder, then hands
 * both to the descriptor version, which does the work. That one compares the bytes, builds the
 * clone under a temporary name beside the copy, gives it the copy's metadata and swaps the two
 * names. The stat data taken before the comparison is the reference for the later checks, so it
 * must be read first.
 */
#include "platform/FileClone.h"
#include "platform/posix/Fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The same file, unchanged in content, size, name count and metadata since `before`.
bool Unchanged(int fd, const struct stat& before) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
         now.st_size == before.st_size && now.st_nlink == before.st_nlink && SameTime(now.st_mtim, before.st_mtim) &&
         SameTime(now.st_ctim, before.st_ctim);
}

// Asked through the descriptor, so it still describes the old copy once the exchange has put that
// file under the temporary name.
bool SameContent(int fd, const struct stat& before) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_size == before.st_size && SameTime(now.st_mtim, before.st_mtim);
}

// The last component is not followed, so a symbolic link put in the file's place counts as a
// different file even if it points to the same one.
bool NameLeadsTo(int dir, const std::string& name, const struct stat& file) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == file.st_dev &&
         st.st_ino == file.st_ino;
}

// All `want` bytes at `offset`; false on an error or a file that ended sooner.
bool ReadFully(int fd, char* into, size_t want, int64_t offset) {
  // pread may return less than asked for, so the loop goes on from what it has; an interrupted
  // call is repeated.
  for (size_t have = 0; have < want;) {
    const ssize_t got = ::pread(fd, into + have, want - have, offset + static_cast<int64_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

// 1 equal, 0 different, -1 unreadable.
int SameBytes(int a, int b, int64_t size) {
  constexpr size_t kChunk = 1024 * 1024;
  std::vector<char> left(kChunk), right(kChunk);
  for (int64_t offset = 0; offset < size;) {
    // The last chunk is cut to what remains: 2.5 MiB is compared as 1, 1 and 0.5 MiB. A size of 0
    // skips the loop and counts as equal.
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), size - offset));
    if (!ReadFully(a, left.data(), want, offset) || !ReadFully(b, right.data(), want, offset)) return -1;
    if (std::memcmp(left.data(), right.data(), want) != 0) return 0;
    offset += static_cast<int64_t>(want);
  }
  return 1;
}

// The copy's extended attributes (ACLs among them) onto the clone; false with errno set.
bool CopyAttributes(int from, int to) {
  ssize_t length = ::flistxattr(from, nullptr, 0);
  // A file system without extended attributes has nothing to copy, which is success.
  if (length < 0) return errno == ENOTSUP;
  // The extra byte keeps the buffer from being empty: a size of 0 would only ask for the length
  // again. The same holds for the values below.
  std::vector<char> names(static_cast<size_t>(length) + 1);
  length = ::flistxattr(from, names.data(), names.size());
  if (length < 0) return false;
  // The list is a run of names, each ended by a zero byte, so the step is the name's length plus
  // one.
  for (ssize_t at = 0; at < length;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<size_t>(size) + 1);
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0) return false;
  }
  return true;
}

// Reading for the comparison leaves the access times as they were, where allowed.
int OpenToRead(int dir, const char* path) {
  const int fd = ::openat(dir, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
  // O_NOATIME is refused with EPERM on files of other users; only then is the file opened without
  // it.
  return fd >= 0 || errno != EPERM ? fd : ::openat(dir, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

CloneResult Outcome(CloneOutcome outcome, std::string why) { return {outcome, std::move(why)}; }

// Reads errno, so it has to come directly after the call that failed.
CloneResult FromErrno(const std::string& what) { return {CloneOutcome::Failed, what + ": " + std::strerror(errno)}; }

}  // namespace

CloneResult ReplaceWithClone(const std::string& kept, const std::string& copy,
                             const std::function<void()>& beforeExchange) {
  const size_t slash = copy.rfind('/');
  // Needs a slash with a name after it: "/a/b.txt" gives the folder "/a" and the name "b.txt". For
  // "/b.txt" the part before the slash is empty, so "/" is opened instead.
  if (slash == std::string::npos || slash + 1 == copy.size()) return Outcome(CloneOutcome::Failed, "not a file's path");
  const Fd keptFd(OpenToRead(AT_FDCWD, kept.c_str()));
  if (!keptFd.ok()) return FromErrno("the kept copy cannot be opened");
  const Fd dir(::open(slash == 0 ? "/" : copy.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return FromErrno("the copy's folder cannot be opened");
  return ReplaceWithCloneAt(keptFd.get(), dir.get(), copy.substr(slash + 1), beforeExchange);
}

CloneResult ReplaceWithCloneAt(int keptDescriptor, int folder, const std::string& name,
                               const std::function<void()>& beforeExchange) {
  const Fd copyFd(OpenToRead(folder, name.c_str()));
  if (!copyFd.ok()) return FromErrno("the copy cannot be opened");
  struct stat keptStat {}, copyStat {};
  if (::fstat(keptDescriptor, &keptStat) != 0 || ::fstat(copyFd.get(), &copyStat) != 0) return FromErrno("stat");
  if (!S_ISREG(keptStat.st_mode) || !S_ISREG(copyStat.st_mode)) return Outcome(CloneOutcome::Failed, "not a regular file");
  // Inode numbers only compare within one device, so this check comes before the next.
  if (keptStat.st_dev != copyStat.st_dev)
    return Outcome(CloneOutcome::Unsupported, "the two copies are on different file systems");
  if (keptStat.st_ino == copyStat.st_ino) return Outcome(CloneOutcome::Failed, "the two names are one file");
  // Its other names would keep its blocks: nothing would come back.
  if (copyStat.st_nlink > 1) return Outcome(CloneOutcome::Failed, "the copy has other names (hard links)");
  if (keptStat.st_size != copyStat.st_size) return Outcome(CloneOutcome::Different, "the sizes differ");

  const int same = SameBytes(keptDescriptor, copyFd.get(), copyStat.st_size);
  if (same < 0) return FromErrno("the copies cannot be read");
  if (same == 0) return Outcome(CloneOutcome::Different, "the contents differ");

  // The clone, under a name of its own beside the copy.
  std::string tempName;
  int made = -1;
  std::random_device random;
  // O_EXCL never takes over an existing file; a name already in use leads to another random one,
  // up to 100 times. With the name cut to 200 bytes, the whole is at most 1 + 200 + 9 + 8 = 218
  // bytes, below the usual limit of 255.
  for (int attempt = 0; attempt < 100 && made < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    tempName = "." + name.substr(0, 200) + ".dirtell-" + suffix;
    made = ::openat(folder, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0 && errno != EEXIST) return FromErrno("no file can be made beside the copy");
  }
  const Fd temp(made);
  if (!temp.ok()) return FromErrno("no file can be made beside the copy");
  // Removes whatever the temporary name stands for on return: the clone if something failed before
  // the exchange or the names were swapped back, the old copy after a success.
  struct Remove {
    int dir;
    const std::string& name;
    bool armed = true;
    ~Remove() {
      if (armed) ::unlinkat(dir, name.c_str(), 0);
    }
  } removeTemp{folder, tempName};

  if (::ioctl(temp.get(), FICLONE, keptDescriptor) != 0) {
    if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY)
      return Outcome(CloneOutcome::Unsupported, "the file system cannot share blocks between files");
    return FromErrno("the clone failed");
  }
  // The owner goes first, since changing it can clear the set-user-ID and set-group-ID bits, and
  // the mode follows the attributes because an ACL can alter it. Until then the file keeps its
  // private 0600.
  if (::fchown(temp.get(), copyStat.st_uid, copyStat.st_gid) != 0) return FromErrno("the copy's owner cannot be kept");
  if (!CopyAttributes(copyFd.get(), temp.get())) return FromErrno("the copy's extended attributes cannot be kept");
  if (::fchmod(temp.get(), copyStat.st_mode & 07777) != 0) return FromErrno("the copy's mode cannot be kept");
  // Set after the clone, which changes the modification time itself. The values date from before
  // the comparison.
  const timespec times[2] = {copyStat.st_atim, copyStat.st_mtim};
  if (::futimens(temp.get(), times) != 0) return FromErrno("the copy's times cannot be kept");

  // Called ahead of the checks, so a change made during the callback is still noticed.
  if (beforeExchange) beforeExchange();
  if (!Unchanged(copyFd.get(), copyStat) || !Unchanged(keptDescriptor, keptStat) || !NameLeadsTo(folder, name, copyStat))
    return Outcome(CloneOutcome::Changed, "a copy changed meanwhile");
  // The swap is atomic: the name leads to either the old copy or the clone at every moment.
  if (::renameat2(folder, tempName.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
    return FromErrno("the names cannot be exchanged");
  // A writer that had the copy open may have written between the check and the exchange:
  // its bytes are in the old file, which goes back under its name. (The exchange itself
  // moves the change time: the modification time and size tell.)
  if (!SameContent(copyFd.get(), copyStat)) {
    if (::renameat2(folder, tempName.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
      // Otherwise the destructor would delete the file that holds the newly written bytes.
      removeTemp.armed = false;  // both files stay; the changed one under the temporary name
      return FromErrno("the copy changed during the exchange and is kept as " + tempName);
    }
    return Outcome(CloneOutcome::Changed, "the copy changed meanwhile");
  }
  // The old copy's blocks go with its last name.
  return Outcome(CloneOutcome::Replaced, {});
}

}  // namespace platform
