// The file-operation service on Linux: renameat2 for every placing step (it refuses to
// overwrite, or swaps two names atomically), GIO for the trash (the home trash and a
// volume's own ".Trash-UID", with the ".trashinfo" the file managers read) and for
// copying a file's data with progress and cancellation.
#include "platform/FileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Gio.h"

namespace platform {

namespace {

const QString kNoGio = QString::fromLatin1(kGioMissing);

QString Text(const std::string& path) { return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())); }
QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

// 0 or the error; EINVAL when the file system knows no such flag.
int RenameWithFlags(const std::string& from, const std::string& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// A rename that never replaces: atomic where the file system offers it, else a check
// right before the rename (the only window left for a race).
int RenameNoReplace(const std::string& from, const std::string& to) {
  const int error = RenameWithFlags(from, to, RENAME_NOREPLACE);
  if (error != EINVAL) return error;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::atomic<unsigned> partCounter{0};

}  // namespace

std::string NumberedName(const std::string& name, int number, bool folder) {
  const size_t dot = folder ? std::string::npos : name.rfind('.');
  const std::string suffix = " (" + std::to_string(number) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  const std::string prefix = folder == "/" ? folder : folder + '/';
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

struct TGXFileOperation::Gio {
  const TGio* gio = platform::Gio();
  GCancellable* cancellable = gio ? gio->cancellable_new() : nullptr;
  ~Gio() {
    if (cancellable) gio->object_unref(cancellable);
  }
};

TGXFileOperation::TGXFileOperation() : gio_(std::make_unique<Gio>()) {}
TGXFileOperation::~TGXFileOperation() = default;

void TGXFileOperation::Cancel() {
  cancelled_.store(true);
  if (gio_->cancellable) gio_->gio->cancellable_cancel(gio_->cancellable);
}

FileOpProgress TGXFileOperation::Progress() const {
  return {itemsDone_.load(), items_.load(), bytesDone_.load(), bytes_.load()};
}

void TGXFileOperation::Fail(FileOpOutcome& outcome, const QString& what, const QString& why) {
  outcome.state = FileOpOutcome::State::Failed;
  if (error_.isEmpty()) error_ = QStringLiteral("%1 \"%2\": %3").arg(what, Text(outcome.source), why);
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
      if (at < Destination.size())
        outcome.target = multiple ? Destination[at] : Join(Destination[at], BaseName(outcome.source));
      while (outcome.target.size() > 1 && outcome.target.back() == '/') outcome.target.pop_back();
    }
    outcomes_.push_back(std::move(outcome));
  }
  if (FileOperation == TGXOperation::foCopy || FileOperation == TGXOperation::foMove)
    for (const FileOpOutcome& outcome : outcomes_) Measure(outcome.source);
  else
    items_ = static_cast<int64_t>(outcomes_.size());

  if (FileOperation == TGXOperation::foDelete) {
    Delete();
  } else {
    for (FileOpOutcome& outcome : outcomes_) {
      if (cancelled_) break;
      if (!Admit(outcome)) continue;
      if (outcome.target.empty()) {
        Fail(outcome, QStringLiteral("No destination for"), QStringLiteral("none was given"));
        continue;
      }
      if (FileOperation == TGXOperation::foRename)
        Rename(outcome);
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

bool TGXFileOperation::Admit(FileOpOutcome& outcome) {
  struct stat st;
  if (::lstat(outcome.source.c_str(), &st) != 0) {
    Fail(outcome, QStringLiteral("Could not find"), Reason(errno));
    return false;
  }
  if ((OpFlags & ofFilesOnly) && S_ISDIR(st.st_mode)) {
    outcome.state = FileOpOutcome::State::Skipped;
    return false;
  }
  return true;
}

bool TGXFileOperation::Rename(FileOpOutcome& outcome) {
  const std::string& to = outcome.target;
  if (ParentOf(to) != ParentOf(outcome.source)) {
    Fail(outcome, QStringLiteral("Could not rename"), QStringLiteral("a new name may not name another folder"));
    return false;
  }
  int error = RenameNoReplace(outcome.source, to);
  if (error == EEXIST) {
    // Only the letter case changes on a file system that ignores it: the same entry.
    struct stat a, b;
    if (::lstat(outcome.source.c_str(), &a) == 0 && ::lstat(to.c_str(), &b) == 0 && SameEntry(a, b))
      error = ::rename(outcome.source.c_str(), to.c_str()) == 0 ? 0 : errno;
    else {
      Fail(outcome, QStringLiteral("Could not rename"),
           QStringLiteral("\"%1\" already exists").arg(Text(BaseName(to))));
      return false;
    }
  }
  if (error != 0) {
    Fail(outcome, QStringLiteral("Could not rename"), Reason(error));
    return false;
  }
  itemsDone_ += 1;
  outcome.state = FileOpOutcome::State::Done;
  return true;
}

bool TGXFileOperation::Transfer(FileOpOutcome& outcome, bool move) {
  const QString what = move ? QStringLiteral("Could not move") : QStringLiteral("Could not copy");
  if (IsSameOrBelow(outcome.target, outcome.source) && outcome.target != outcome.source) {
    Fail(outcome, what, QStringLiteral("a folder cannot be put into itself or one of its own subfolders"));
    return false;
  }
  if (move && outcome.target == outcome.source) {
    outcome.state = FileOpOutcome::State::Skipped;  // already there
    return true;
  }
  bool replace = false;
  struct stat st;
  if (::lstat(outcome.target.c_str(), &st) == 0) {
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
          Fail(outcome, what, QStringLiteral("\"%1\" holds it and cannot be replaced by it").arg(Text(outcome.target)));
          return false;
        }
        replace = true;
        break;
      case ClashAnswer::KeepBoth: {
        const bool folder = ::lstat(outcome.source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const std::string folderPath = ParentOf(outcome.target), name = BaseName(outcome.target);
        for (int n = 2;; ++n) {
          std::string candidate = Join(folderPath, NumberedName(name, n, folder));
          if (::lstat(candidate.c_str(), &st) != 0) {
            outcome.target = std::move(candidate);
            break;
          }
        }
        break;
      }
    }
  }
  if (!replace && (OpFlags & ofNoConfirmNewDir)) ::mkdir(ParentOf(outcome.target).c_str(), 0777);

  QString why;
  if (move) {
    // On one volume a move is a rename: atomic, nothing copied.
    const int error = replace ? RenameWithFlags(outcome.source, outcome.target, RENAME_EXCHANGE)
                              : RenameNoReplace(outcome.source, outcome.target);
    if (error == 0) {
      // After the swap the replaced item sits at the source's name.
      if (replace && !RemoveTree(outcome.source, &why)) {
        Fail(outcome, QStringLiteral("Could not remove the replaced item for"), why);
        return false;
      }
      outcome.state = FileOpOutcome::State::Done;
      outcome.replaced = replace;
      itemsDone_ += 1;
      return true;
    }
    if (error == EEXIST) {
      Fail(outcome, what, QStringLiteral("\"%1\" appeared in the meantime").arg(Text(BaseName(outcome.target))));
      return false;
    }
    if (error != EXDEV) {
      Fail(outcome, what, Reason(error));
      return false;
    }
  }
  const std::string part =
      Join(ParentOf(outcome.target), ".dirtell-part-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(partCounter.fetch_add(1)));
  if (!CopyTree(outcome.source, part, &why)) {
    QString ignored;
    RemoveTree(part, &ignored);
    if (cancelled_) return false;
    Fail(outcome, what, why);
    return false;
  }
  if (!Place(part, outcome, replace, &why)) {
    QString ignored;
    RemoveTree(part, &ignored);
    Fail(outcome, what, why);
    return false;
  }
  // The source goes only once its copy is in place.
  if (move && !RemoveTree(outcome.source, &why)) {
    Fail(outcome, QStringLiteral("Copied, but could not remove the original of"), why);
    return false;
  }
  outcome.state = FileOpOutcome::State::Done;
  outcome.replaced = replace;
  return true;
}

bool TGXFileOperation::Place(const std::string& made, FileOpOutcome& outcome, bool replace, QString* why) {
  if (!replace) {
    const int error = RenameNoReplace(made, outcome.target);
    if (error == 0) return true;
    *why = error == EEXIST ? QStringLiteral("\"%1\" appeared in the meantime").arg(Text(BaseName(outcome.target)))
                           : Reason(error);
    return false;
  }
  // Replacing: the two names swap at once, then the old item (now at the temporary
  // name) goes. A plain rename would refuse a non-empty folder.
  int error = RenameWithFlags(made, outcome.target, RENAME_EXCHANGE);
  if (error == EINVAL) error = ::rename(made.c_str(), outcome.target.c_str()) == 0 ? 0 : errno;
  if (error != 0) {
    *why = Reason(error);
    return false;
  }
  QString ignored;
  RemoveTree(made, &ignored);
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

bool TGXFileOperation::CopyTree(const std::string& from, const std::string& to, QString* why) {
  if (cancelled_) return false;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) {
    *why = QStringLiteral("%1: %2").arg(Text(from), Reason(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    // Made writable for the copy; the folder's own mode is set once it is filled.
    if (::mkdir(to.c_str(), 0700) != 0) {
      *why = QStringLiteral("%1: %2").arg(Text(to), Reason(errno));
      return false;
    }
    DIR* dir = ::opendir(from.c_str());
    if (!dir) {
      *why = QStringLiteral("%1: %2").arg(Text(from), Reason(errno));
      return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      if (!CopyTree(Join(from, entry->d_name), Join(to, entry->d_name), why)) {
        ok = false;
        break;
      }
    }
    ::closedir(dir);
    ::chmod(to.c_str(), st.st_mode & 07777);
    itemsDone_ += 1;
    return ok;
  }
  // Files through GIO; a symbolic link is copied as a link, never followed.
  const TGio* gio = gio_->gio;
  if (!gio) {
    *why = QStringLiteral("%1: %2").arg(Text(from), kNoGio);
    return false;
  }
  GFile* source = gio->file_new_for_path(from.c_str());
  GFile* target = gio->file_new_for_path(to.c_str());
  CopyProgress progress{&bytesDone_, bytesDone_.load()};
  GError* error = nullptr;
  const bool ok = gio->file_copy(source, target,
                                 static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA),
                                 gio_->cancellable, &OnCopyProgress, &progress, &error);
  if (!ok) {
    *why = QStringLiteral("%1: %2").arg(Text(from), QString::fromUtf8(error ? error->message : "unknown error"));
    gio->clear_error(&error);
  } else if (S_ISREG(st.st_mode)) {
    bytesDone_.store(progress.base + st.st_size);
  }
  gio->object_unref(source);
  gio->object_unref(target);
  itemsDone_ += 1;
  return ok;
}

bool TGXFileOperation::RemoveTree(const std::string& path, QString* why) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *why = QStringLiteral("%1: %2").arg(Text(path), Reason(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
      *why = QStringLiteral("%1: %2").arg(Text(path), Reason(errno));
      return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names)
      if (!RemoveTree(Join(path, name), why)) return false;
    if (::rmdir(path.c_str()) != 0) {
      *why = QStringLiteral("%1: %2").arg(Text(path), Reason(errno));
      return false;
    }
    return true;
  }
  if (::unlink(path.c_str()) != 0) {
    *why = QStringLiteral("%1: %2").arg(Text(path), Reason(errno));
    return false;
  }
  return true;
}

void TGXFileOperation::Delete() {
  std::vector<FileOpOutcome*> noTrash;
  for (FileOpOutcome& outcome : outcomes_) {
    if (cancelled_) return;
    if (!Admit(outcome)) continue;
    if (!(OpFlags & ofAllowUndo)) {
      noTrash.push_back(&outcome);
      continue;
    }
    const TGio* gio = gio_->gio;
    if (!gio) {
      Fail(outcome, QStringLiteral("Could not move to the trash"), kNoGio);
      continue;
    }
    GFile* file = gio->file_new_for_path(outcome.source.c_str());
    GError* error = nullptr;
    if (gio->file_trash(file, gio_->cancellable, &error)) {
      outcome.state = FileOpOutcome::State::Done;
      itemsDone_ += 1;
    } else if (error && error->domain == gio->io_error_quark() && error->code == G_IO_ERROR_NOT_SUPPORTED) {
      noTrash.push_back(&outcome);
    } else if (!cancelled_) {
      Fail(outcome, QStringLiteral("Could not move to the trash"),
           QString::fromUtf8(error ? error->message : "unknown error"));
    }
    gio->clear_error(&error);
    gio->object_unref(file);
  }
  if (noTrash.empty() || cancelled_) return;
  // Deleting for good is asked for separately, with the items named.
  std::vector<std::string> paths;
  for (const FileOpOutcome* outcome : noTrash) paths.push_back(outcome->source);
  const bool permanent = (OpFlags & ofAllowUndo) ? (onNoTrash && onNoTrash(paths)) : true;
  for (FileOpOutcome* outcome : noTrash) {
    if (cancelled_) return;
    if (!permanent) {
      outcome->state = FileOpOutcome::State::Skipped;
      continue;
    }
    QString why;
    if (RemoveTree(outcome->source, &why)) {
      outcome->state = FileOpOutcome::State::Done;
      outcome->permanent = true;
      itemsDone_ += 1;
    } else {
      Fail(*outcome, QStringLiteral("Could not delete"), why);
    }
  }
}

}  // namespace platform
