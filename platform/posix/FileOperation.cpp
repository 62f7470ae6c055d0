// The file-operation service on Linux: every step acts on a name in an opened folder
// (openat with O_NOFOLLOW down from the root, renameat2 to place without overwriting or
// to swap two names atomically, unlinkat to remove); the trash is the freedesktop one
// (the home trash and a volume's ".Trash/UID" or ".Trash-UID", with the ".trashinfo" the
// file managers read), written the same way; GIO copies a file's data with progress and
// cancellation.
#include "platform/FileOperation.h"
#include "platform/FileClone.h"
#include "platform/posix/Fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Format.h"
#include "platform/Gio.h"

#include <utility>

namespace platform {

namespace {

const std::string_view kNoGio = kGioMissing;

std::string Reason(int error) { return std::strerror(error); }

// As the desktop's trash folders record a path: every byte but the unreserved ones and "/" as %XX.
std::string PercentEncoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

// A folder below `dir`, opened only when it is one and no link.
Fd OpenFolderAt(int dir, const std::string& name) {
  return Fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The path by which the kernel reaches an entry of an opened folder, whatever became of
// the folder's own path since: for the libraries that take paths only.
std::string FdPath(int dir, const std::string& name) { return "/proc/self/fd/" + std::to_string(dir) + "/" + name; }

// 0 or the error; EINVAL when the file system knows no such flag.
int RenameWithFlags(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) {
  return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags) == 0 ? 0 : errno;
}

// A rename that never replaces: atomic where the file system offers it, else a check
// right before the rename (the only window left for a race).
int RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  const int error = RenameWithFlags(fromDir, from, toDir, to, RENAME_NOREPLACE);
  if (error != EINVAL) return error;
  struct stat st;
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

bool StatAt(int dir, const std::string& name, struct stat& st) {
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A name that can be an entry of a folder.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::atomic<unsigned> partCounter{0};

}  // namespace

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  const std::string prefix = folder == "/" ? folder : folder + '/';
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool RemoveTreeAt(int dir, const std::string& name, const std::string& shown, std::string* why) {
  struct stat st;
  if (!StatAt(dir, name, st)) {
    if (errno == ENOENT) return true;
    *why = Format("%1: %2", {shown, Reason(errno)});
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Fd folder = OpenFolderAt(dir, name);
    if (!folder) {
      *why = Format("%1: %2", {shown, Reason(errno)});
      return false;
    }
    std::vector<std::string> names;
    {
      DIR* list = ::fdopendir(::dup(folder.get()));
      if (!list) {
        *why = Format("%1: %2", {shown, Reason(errno)});
        return false;
      }
      while (dirent* entry = ::readdir(list))
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.emplace_back(entry->d_name);
      ::closedir(list);
    }
    for (const std::string& child : names)
      if (!RemoveTreeAt(folder.get(), child, Join(shown, child), why)) return false;
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
      *why = Format("%1: %2", {shown, Reason(errno)});
      return false;
    }
    return true;
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0) {
    *why = Format("%1: %2", {shown, Reason(errno)});
    return false;
  }
  return true;
}

namespace {

// Makes each missing folder of an absolute path, private to the user.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder of the user's own: a folder (not a link) the user owns, made if missing.
bool OwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// File systems that live in memory or belong to the system keep no trash, as the
// desktop's file managers have it.
bool SystemFileSystem(const std::string& path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case TMPFS_MAGIC: case RAMFS_MAGIC: case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC: case DEBUGFS_MAGIC: case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC: case HUGETLBFS_MAGIC: case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

std::string DataHome() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return data;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

// The trash folder for an item of device `device` at `path`, and the path its
// ".trashinfo" records (absolute in the home trash, relative to the volume's top in a
// volume's own); empty when the volume has none.
std::pair<std::string, std::string> TrashFor(dev_t device, const std::string& path) {
  struct stat st;
  const std::string data = DataHome();
  if (!data.empty() && MakeFolders(data + "/Trash") && ::stat(data.c_str(), &st) == 0 && st.st_dev == device)
    return {data + "/Trash", path};
  // The top of the item's volume: the highest folder above it on the same device.
  std::string top = ParentOf(path);
  if (::stat(top.c_str(), &st) != 0 || st.st_dev != device) return {};
  while (top != "/") {
    const std::string up = ParentOf(top);
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  if (SystemFileSystem(top)) return {};
  const std::string relative = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
  const std::string uid = std::to_string(::getuid());
  const std::string base = top == "/" ? std::string() : top;
  // The administrator's shared ".Trash" counts only as a sticky folder, never a link.
  if (::lstat((base + "/.Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
      OwnFolder(base + "/.Trash/" + uid))
    return {base + "/.Trash/" + uid, relative};
  if (OwnFolder(base + "/.Trash-" + uid)) return {base + "/.Trash-" + uid, relative};
  return {};
}

// Where the item's name would be too long once ".trashinfo" is added, it is shortened in
// the trash; the ".trashinfo" keeps the whole path.
std::string TrashName(const std::string& name, int number) {
  constexpr size_t kLongest = 200;
  std::string base = name.size() > kLongest ? name.substr(0, kLongest) : name;
  return number == 1 ? base : NumberedName(base, number, false);
}

}  // namespace

TrashResult TrashAt(int dir, const std::string& name, const std::string& path, std::string* why) {
  struct stat st;
  if (!StatAt(dir, name, st)) {
    *why = Reason(errno);
    return TrashResult::Failed;
  }
  const auto [trash, recorded] = TrashFor(st.st_dev, path);
  if (trash.empty()) return TrashResult::NoTrash;
  Fd trashDir(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!trashDir) return TrashResult::NoTrash;
  for (const char* part : {"files", "info"}) ::mkdirat(trashDir.get(), part, 0700);
  Fd files = OpenFolderAt(trashDir.get(), "files"), info = OpenFolderAt(trashDir.get(), "info");
  if (!files || !info) return TrashResult::NoTrash;

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string text = "[Trash Info]\nPath=" + PercentEncoded(recorded) + "\nDeletionDate=" + date + "\n";
  for (int number = 1; number < 10000; ++number) {
    const std::string candidate = TrashName(name, number);
    const std::string infoName = candidate + ".trashinfo";
    // The info file claims the name: made exclusively, the way every trashing program does.
    Fd infoFile(::openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!infoFile) {
      if (errno == EEXIST) continue;
      // The trash cannot take it: it may still be deleted for good, if the user says so.
      *why = Format("the trash's information file could not be made: %1", {Reason(errno)});
      return TrashResult::NoTrash;
    }
    const bool written = ::write(infoFile.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = written ? RenameNoReplace(dir, name, files.get(), candidate) : errno;
    if (error == 0) return TrashResult::Trashed;
    ::unlinkat(info.get(), infoName.c_str(), 0);
    if (error == EEXIST) continue;  // a leftover in files/ without its info
    // Another volume mounted below the trash's: it cannot take the item.
    if (error == EXDEV) return TrashResult::NoTrash;
    *why = Reason(error);
    return TrashResult::Failed;
  }
  *why = std::string("the trash holds too many items of this name");
  return TrashResult::Failed;
}

struct TGXFileOperation::Gio {
  const TGio* gio = platform::Gio();
  GCancellable* cancellable = gio ? gio->cancellable_new() : nullptr;
  ~Gio() {
    if (cancellable) gio->object_unref(cancellable);
  }
};

// The folder an item is in, opened, and the item's name there.
struct TGXFileOperation::Opened {
  Fd folder;
  std::string name;
};

TGXFileOperation::TGXFileOperation() : gio_(std::make_unique<Gio>()) {}
TGXFileOperation::~TGXFileOperation() = default;

void TGXFileOperation::Cancel() {
  cancelled_.store(true);
  if (gio_->cancellable) gio_->gio->cancellable_cancel(gio_->cancellable);
}

bool TGXFileOperation::Open(const std::string& path, bool mustBeInside, Opened& into, std::string* why) const {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    *why = std::string("it has no valid path");
    return false;
  }
  // The deepest root that holds the item.
  std::string root;
  for (std::string r : Roots) {
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    if (IsSameOrBelow(path, r) && r.size() > root.size()) root = r;
  }
  if (root.empty() && mustBeInside && !Roots.empty()) {
    *why = std::string("it lies outside the scanned folders");
    return false;
  }
  if (root.empty() || root == path) {
    // A root itself, or an item the user picked elsewhere: its folder as its path names it.
    into.name = BaseName(path);
    into.folder = Fd(::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!IsEntryName(into.name)) {
      *why = std::string("it has no valid path");
      return false;
    }
    if (!into.folder) *why = Format("%1: %2", {ParentOf(path), Reason(errno)});
    return bool(into.folder);
  }
  // The root as the user chose it (it may be a link), then each folder below it without
  // following any link.
  Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    *why = Format("%1: %2", {root, Reason(errno)});
    return false;
  }
  std::string walked = root;
  size_t at = root == "/" ? 1 : root.size() + 1;
  for (;;) {
    const size_t slash = path.find('/', at);
    const std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!IsEntryName(name)) {
      *why = std::string("it has no valid path");
      return false;
    }
    if (slash == std::string::npos) {
      into.folder = std::move(folder);
      into.name = name;
      return true;
    }
    walked = Join(walked, name);
    Fd next = OpenFolderAt(folder.get(), name);
    if (!next) {
      struct stat st;
      if (StatAt(folder.get(), name, st) && S_ISLNK(st.st_mode))
        *why = Format("\"%1\" is a symbolic link, and nothing is changed through a link", {walked});
      else
        *why = Format("%1: %2", {walked, Reason(errno)});
      return false;
    }
    folder = std::move(next);
    at = slash + 1;
  }
}

void TGXFileOperation::Measure(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  items_ += 1;
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISREG(st.st_mode)) bytes_ += st.st_size;
    return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    Measure(Join(path, entry->d_name));
  }
  ::closedir(dir);
}

bool TGXFileOperation::Execute() {
  outcomes_.clear();
  error_.clear();
  itemsDone_ = items_ = bytesDone_ = bytes_ = 0;
  const bool multiple = OpFlags & ofMultipleDests;
  for (size_t i = 0; i < SourceFiles.size(); ++i) {
    FileOpOutcome outcome;
    outcome.source = SourceFiles[i];
    while (outcome.source.size() > 1 && outcome.source.back() == '/') outcome.source.pop_back();
    if (FileOperation != TGXOperation::foDelete) {
      const size_t at = multiple ? i : 0;
      if (FileOperation == TGXOperation::foShareBlocks && !Destination.empty())
        outcome.target = Destination.front();  // the file whose blocks every source takes
      else if (at < Destination.size())
        outcome.target = multiple ? Destination[at] : Join(Destination[at], BaseName(outcome.source));
      while (outcome.target.size() > 1 && outcome.target.back() == '/') outcome.target.pop_back();
    }
    outcomes_.push_back(std::move(outcome));
  }
  if (FileOperation == TGXOperation::foCopy || FileOperation == TGXOperation::foMove ||
      FileOperation == TGXOperation::foShareBlocks)
    for (const FileOpOutcome& outcome : outcomes_) Measure(outcome.source);
  else
    items_ = static_cast<int64_t>(outcomes_.size());

  if (FileOperation == TGXOperation::foDelete) {
    Delete();
  } else {
    for (FileOpOutcome& outcome : outcomes_) {
      if (cancelled_) break;
      if (outcome.target.empty()) {
        Fail(outcome, std::string("No destination for"), std::string("none was given"));
        continue;
      }
      if (FileOperation == TGXOperation::foRename)
        Rename(outcome);
      else if (FileOperation == TGXOperation::foShareBlocks)
        ShareBlocks(outcome);
      else
        Transfer(outcome, FileOperation == TGXOperation::foMove);
    }
  }
  if (cancelled_) return false;
  itemsDone_.store(items_.load());
  for (const FileOpOutcome& outcome : outcomes_)
    if (outcome.state == FileOpOutcome::State::Failed || outcome.state == FileOpOutcome::State::NotDone) return false;
  return true;
}

bool TGXFileOperation::Admit(FileOpOutcome& outcome, const std::string& what, bool mustBeInside, Opened& source) {
  std::string why;
  if (!Open(outcome.source, mustBeInside, source, &why)) {
    Fail(outcome, what, why);
    return false;
  }
  struct stat st;
  if (!StatAt(source.folder.get(), source.name, st)) {
    Fail(outcome, std::string("Could not find"), Reason(errno));
    return false;
  }
  if ((OpFlags & ofFilesOnly) && S_ISDIR(st.st_mode)) {
    outcome.state = FileOpOutcome::State::Skipped;
    return false;
  }
  return true;
}

bool TGXFileOperation::ShareBlocks(FileOpOutcome& outcome) {
  const std::string what = std::string("Could not share the blocks of");
  Opened source, kept;
  if (!Admit(outcome, what, true, source)) return false;
  std::string why;
  if (!Open(outcome.target, true, kept, &why)) {
    Fail(outcome, what, Format("the kept copy: %1", {why}));
    return false;
  }
  const Fd keptFile(::openat(kept.folder.get(), kept.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!keptFile) {
    Fail(outcome, what, Format("the kept copy: %1", {Reason(errno)}));
    return false;
  }
  struct stat st;
  const int64_t size = StatAt(source.folder.get(), source.name, st) ? st.st_size : 0;
  const CloneResult result = ReplaceWithCloneAt(keptFile.get(), source.folder.get(), source.name, [&] {
    if (beforeActing) beforeActing(outcome.source);
  });
  bytesDone_ += size;
  itemsDone_ += 1;
  if (result.outcome != CloneOutcome::Replaced) {
    Fail(outcome, what, std::string(result.error));
    return false;
  }
  outcome.state = FileOpOutcome::State::Done;
  return true;
}

bool TGXFileOperation::Rename(FileOpOutcome& outcome) {
  const std::string what = std::string("Could not rename");
  const std::string& to = outcome.target;
  if (ParentOf(to) != ParentOf(outcome.source)) {
    Fail(outcome, what, std::string("a new name may not name another folder"));
    return false;
  }
  const std::string newName = BaseName(to);
  if (!IsEntryName(newName)) {
    Fail(outcome, what, Format("\"%1\" is no valid name", {newName}));
    return false;
  }
  Opened source;
  if (!Admit(outcome, what, true, source)) return false;
  if (beforeActing) beforeActing(outcome.source);
  const int dir = source.folder.get();
  int error = RenameNoReplace(dir, source.name, dir, newName);
  if (error == EEXIST) {
    // Only the letter case changes on a file system that ignores it: the same entry.
    struct stat a, b;
    if (StatAt(dir, source.name, a) && StatAt(dir, newName, b) && SameEntry(a, b)) {
      error = ::renameat(dir, source.name.c_str(), dir, newName.c_str()) == 0 ? 0 : errno;
    } else {
      Fail(outcome, what, Format("\"%1\" already exists", {newName}));
      return false;
    }
  }
  if (error != 0) {
    Fail(outcome, what, Reason(error));
    return false;
  }
  itemsDone_ += 1;
  outcome.state = FileOpOutcome::State::Done;
  return true;
}

bool TGXFileOperation::Transfer(FileOpOutcome& outcome, bool move) {
  const std::string what = move ? std::string("Could not move") : std::string("Could not copy");
  if (IsSameOrBelow(outcome.target, outcome.source) && outcome.target != outcome.source) {
    Fail(outcome, what, std::string("a folder cannot be put into itself or one of its own subfolders"));
    return false;
  }
  if (move && outcome.target == outcome.source) {
    outcome.state = FileOpOutcome::State::Skipped;  // already there
    return true;
  }
  // A source inside the roots is reached from them; one the user picked in another
  // program, by its path.
  Opened source, target;
  if (!Admit(outcome, what, false, source)) return false;
  std::string why;
  if (!(OpFlags & ofNoConfirmNewDir) || !Open(outcome.target, true, target, &why)) {
    if (OpFlags & ofNoConfirmNewDir) ::mkdir(ParentOf(outcome.target).c_str(), 0777);
    if (!Open(outcome.target, true, target, &why)) {
      Fail(outcome, what, why);
      return false;
    }
  }
  const int from = source.folder.get(), to = target.folder.get();
  bool replace = false;
  struct stat st, sourceStat;
  if (!StatAt(from, source.name, sourceStat)) {
    Fail(outcome, std::string("Could not find"), Reason(errno));
    return false;
  }
  if (StatAt(to, target.name, st)) {
    // The same file under two paths (a linked root, a bind mount): replacing it by itself
    // would remove it.
    if (SameEntry(st, sourceStat) && outcome.target != outcome.source) {
      Fail(outcome, what, Format("it is the same item as \"%1\"", {outcome.target}));
      return false;
    }
    ClashAnswer answer = ClashAnswer::Skip;
    if (outcome.target == outcome.source || (OpFlags & ofRenameOnCollision))
      answer = ClashAnswer::KeepBoth;  // a copy into its own folder keeps both
    else if (OpFlags & ofNoConfirmation)
      answer = ClashAnswer::Replace;
    else if (onClash)
      answer = onClash(outcome.source, outcome.target);
    switch (answer) {
      case ClashAnswer::Cancel:
        Cancel();
        return false;
      case ClashAnswer::Skip:
        outcome.state = FileOpOutcome::State::Skipped;
        return true;
      case ClashAnswer::Replace:
        // The item to be replaced holds the source: replacing it would destroy both.
        if (IsSameOrBelow(outcome.source, outcome.target)) {
          Fail(outcome, what, Format("\"%1\" holds it and cannot be replaced by it", {outcome.target}));
          return false;
        }
        replace = true;
        break;
      case ClashAnswer::KeepBoth: {
        const bool folder = S_ISDIR(sourceStat.st_mode);
        const std::string name = target.name;
        for (int n = 2;; ++n) {
          std::string candidate = NumberedName(name, n, folder);
          if (!StatAt(to, candidate, st)) {
            target.name = candidate;
            outcome.target = Join(ParentOf(outcome.target), candidate);
            break;
          }
        }
        break;
      }
    }
  }
  if (beforeActing) beforeActing(outcome.source);

  if (move) {
    // On one volume a move is a rename: atomic, nothing copied.
    const int error = replace ? RenameWithFlags(from, source.name, to, target.name, RENAME_EXCHANGE)
                              : RenameNoReplace(from, source.name, to, target.name);
    if (error == 0) {
      // After the swap the replaced item sits at the source's name.
      if (replace && !RemoveTreeAt(from, source.name, outcome.source, &why)) {
        Fail(outcome, std::string("Could not remove the replaced item for"), why);
        return false;
      }
      outcome.state = FileOpOutcome::State::Done;
      outcome.replaced = replace;
      itemsDone_ += 1;
      return true;
    }
    if (error == EEXIST) {
      Fail(outcome, what, Format("\"%1\" appeared in the meantime", {target.name}));
      return false;
    }
    if (error != EXDEV) {
      Fail(outcome, what, Reason(error));
      return false;
    }
  }
  const std::string part = ".dirtell-part-" + std::to_string(::getpid()) + "-" + std::to_string(partCounter.fetch_add(1));
  if (!CopyTree(from, source.name, to, part, outcome.source, &why)) {
    std::string ignored;
    RemoveTreeAt(to, part, part, &ignored);
    if (cancelled_) return false;
    Fail(outcome, what, why);
    return false;
  }
  if (!Place(target, part, outcome, replace, &why)) {
    std::string ignored;
    RemoveTreeAt(to, part, part, &ignored);
    Fail(outcome, what, why);
    return false;
  }
  // The source goes only once its copy is in place.
  if (move && !RemoveTreeAt(from, source.name, outcome.source, &why)) {
    Fail(outcome, std::string("Copied, but could not remove the original of"), why);
    return false;
  }
  outcome.state = FileOpOutcome::State::Done;
  outcome.replaced = replace;
  return true;
}

bool TGXFileOperation::Place(const Opened& target, const std::string& made, FileOpOutcome& outcome, bool replace,
                             std::string* why) {
  const int dir = target.folder.get();
  if (!replace) {
    const int error = RenameNoReplace(dir, made, dir, target.name);
    if (error == 0) return true;
    *why = error == EEXIST ? Format("\"%1\" appeared in the meantime", {target.name}) : Reason(error);
    return false;
  }
  // Replacing: the two names swap at once, then the old item (now at the temporary
  // name) goes. A plain rename would refuse a non-empty folder.
  int error = RenameWithFlags(dir, made, dir, target.name, RENAME_EXCHANGE);
  if (error == EINVAL) error = ::renameat(dir, made.c_str(), dir, target.name.c_str()) == 0 ? 0 : errno;
  if (error != 0) {
    *why = Reason(error);
    return false;
  }
  std::string ignored;
  RemoveTreeAt(dir, made, outcome.target, &ignored);
  return true;
}

namespace {

struct CopyProgress {
  std::atomic<int64_t>* bytesDone;
  int64_t base;
};

void OnCopyProgress(goffset current, goffset, gpointer data) {
  auto* progress = static_cast<CopyProgress*>(data);
  progress->bytesDone->store(progress->base + current);
}

}  // namespace

bool TGXFileOperation::CopyTree(int fromDir, const std::string& from, int toDir, const std::string& to,
                                const std::string& shown, std::string* why) {
  if (cancelled_) return false;
  struct stat st;
  if (!StatAt(fromDir, from, st)) {
    *why = Format("%1: %2", {shown, Reason(errno)});
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    // Made writable for the copy; the folder's own mode is set once it is filled.
    if (::mkdirat(toDir, to.c_str(), 0700) != 0) {
      *why = Format("%1: %2", {to, Reason(errno)});
      return false;
    }
    Fd source = OpenFolderAt(fromDir, from), made = OpenFolderAt(toDir, to);
    DIR* dir = source ? ::fdopendir(::dup(source.get())) : nullptr;
    if (!dir || !made) {
      *why = Format("%1: %2", {shown, Reason(errno)});
      if (dir) ::closedir(dir);
      return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      if (!CopyTree(source.get(), entry->d_name, made.get(), entry->d_name, Join(shown, entry->d_name), why)) {
        ok = false;
        break;
      }
    }
    ::closedir(dir);
    ::fchmod(made.get(), st.st_mode & 07777);
    itemsDone_ += 1;
    return ok;
  }
  // Files through GIO, by the paths of the opened folders; a symbolic link is copied as a
  // link, never followed.
  const TGio* gio = gio_->gio;
  if (!gio) {
    *why = Format("%1: %2", {shown, kNoGio});
    return false;
  }
  GFile* source = gio->file_new_for_path(FdPath(fromDir, from).c_str());
  GFile* target = gio->file_new_for_path(FdPath(toDir, to).c_str());
  CopyProgress progress{&bytesDone_, bytesDone_.load()};
  GError* error = nullptr;
  const bool ok = gio->file_copy(source, target,
                                 static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA),
                                 gio_->cancellable, &OnCopyProgress, &progress, &error);
  if (!ok) {
    *why = Format("%1: %2", {shown, std::string(error ? error->message : "unknown error")});
    gio->clear_error(&error);
  } else if (S_ISREG(st.st_mode)) {
    bytesDone_.store(progress.base + st.st_size);
  }
  gio->object_unref(source);
  gio->object_unref(target);
  itemsDone_ += 1;
  return ok;
}

void TGXFileOperation::Delete() {
  // Each item's folder stays open until the end: what is deleted for good after the
  // question is what was chosen, whatever happened to the paths meanwhile.
  std::vector<std::pair<FileOpOutcome*, Opened>> noTrash;
  for (FileOpOutcome& outcome : outcomes_) {
    if (cancelled_) return;
    Opened item;
    if (!Admit(outcome, std::string("Could not delete"), true, item)) continue;
    if (beforeActing) beforeActing(outcome.source);
    if (!(OpFlags & ofAllowUndo)) {
      noTrash.emplace_back(&outcome, std::move(item));
      continue;
    }
    std::string why;
    switch (TrashAt(item.folder.get(), item.name, outcome.source, &why)) {
      case TrashResult::Trashed:
        outcome.state = FileOpOutcome::State::Done;
        itemsDone_ += 1;
        break;
      case TrashResult::NoTrash:
        noTrash.emplace_back(&outcome, std::move(item));
        break;
      case TrashResult::Failed:
        Fail(outcome, std::string("Could not move to the trash"), why);
        break;
    }
  }
  if (noTrash.empty() || cancelled_) return;
  // Deleting for good is asked for separately, with the items named.
  std::vector<std::string> paths;
  for (const auto& [outcome, item] : noTrash) paths.push_back(outcome->source);
  const bool permanent = (OpFlags & ofAllowUndo) ? (onNoTrash && onNoTrash(paths)) : true;
  for (auto& [outcome, item] : noTrash) {
    if (cancelled_) return;
    if (!permanent) {
      outcome->state = FileOpOutcome::State::Skipped;
      continue;
    }
    std::string why;
    if (RemoveTreeAt(item.folder.get(), item.name, outcome->source, &why)) {
      outcome->state = FileOpOutcome::State::Done;
      outcome->permanent = true;
      itemsDone_ += 1;
    } else {
      Fail(*outcome, std::string("Could not delete"), why);
    }
  }
}

}  // namespace platform
