// The file-operation service on Windows. The folders on the way from a root to an item
// are opened one by one, none may be a link or junction, and they stay open without
// delete sharing while the item is acted on: none of them can be renamed, removed or
// swapped for a link meanwhile, so the operation stays inside what the user chose.
// Renames and moves never replace (MoveFileExW without MOVEFILE_REPLACE_EXISTING); a
// copy is made under a hidden name and renamed into place; the recycle bin is the
// shell's (SHFileOperationW with FOF_ALLOWUNDO).
#include "platform/FileOperation.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <utility>

#include "platform/Format.h"
#include "platform/win32/WideText.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the first name below the volume starts: after "C:\" or "\\server\share\".
size_t RootLength(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t at = path.find_first_of("\\/", 2);
    if (at == std::string::npos) return 0;
    at = path.find_first_of("\\/", at + 1);
    return at == std::string::npos ? path.size() : at + 1;
  }
  return 0;
}

std::string Trimmed(std::string path) {
  while (path.size() > RootLength(path) && !path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash + 1 <= RootLength(path) ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || IsSeparator(folder.back()) ? folder + name : folder + '\\' + name;
}

bool SameText(std::string_view a, std::string_view b) {
  const std::wstring wa = Widen(a), wb = Widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

// A name that can be an entry of a folder: no separator, no stream (":"), no wildcard.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:*?\"<>|") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// What an entry is, its link not followed; false when there is none.
bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data);
}

bool Exists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(path, data);
}

bool IsFolder(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The file's identity (volume, index), its link not followed.
bool Identity(const std::string& path, uint64_t& volume, uint64_t& index) {
  const HANDLE file = CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return false;
  volume = info.dwVolumeSerialNumber;
  index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Removes an entry for good, a folder with everything in it; links and junctions are
// removed as links, never followed.
bool RemoveTree(const std::string& path, std::string* why) {
  const std::wstring wide = LongPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(wide.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
  const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  if (folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileExW((wide + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!RemoveTree(Join(path, Narrow(name)), why)) {
          FindClose(find);
          return false;
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  if (folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) return true;
  *why = Format("%1: %2", {path, SystemMessage(GetLastError())});
  return false;
}

std::atomic<unsigned> partCounter{0};

struct CopyState {
  const std::atomic<bool>* cancelled;
  std::atomic<int64_t>* bytesDone;
  int64_t base;
};

DWORD CALLBACK OnCopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                              HANDLE, HANDLE, LPVOID data) {
  auto* state = static_cast<CopyState*>(data);
  state->bytesDone->store(state->base + transferred.QuadPart);
  return state->cancelled->load() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (SameText(path, folder)) return true;
  const size_t length = IsSeparator(folder.empty() ? '\0' : folder.back()) ? folder.size() : folder.size() + 1;
  return path.size() > length && IsSeparator(path[length - 1]) &&
         SameText(std::string_view(path).substr(0, length - 1), std::string_view(folder).substr(0, length - 1));
}

struct TGXFileOperation::Gio {};

// The folders from the root to the item, each held open without delete sharing, and
// the item's name in the last.
struct TGXFileOperation::Opened {
  std::vector<HANDLE> held;
  std::string folder;
  std::string name;

  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  Opened(Opened&& other) noexcept : held(std::move(other.held)), folder(std::move(other.folder)), name(std::move(other.name)) {
    other.held.clear();
  }
  ~Opened() {
    for (HANDLE handle : held) CloseHandle(handle);
  }
  std::string Path() const { return Join(folder, name); }
  // Holds one more folder on the way; false with the system's error otherwise.
  bool Hold(const std::string& path, bool followLink, DWORD* error, bool* link) {
    const HANDLE handle = CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *error = GetLastError();
      return false;
    }
    held.push_back(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
      *error = GetLastError();
      return false;
    }
    *link = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *error = ERROR_DIRECTORY;
      return false;
    }
    return followLink || !*link;
  }
};

TGXFileOperation::TGXFileOperation() = default;
TGXFileOperation::~TGXFileOperation() = default;

void TGXFileOperation::Cancel() { cancelled_.store(true); }

bool TGXFileOperation::Open(const std::string& path, bool mustBeInside, Opened& into, std::string* why) const {
  const size_t rootLength = RootLength(path);
  if (rootLength == 0 || path.size() <= rootLength || path.find('\0') != std::string::npos) {
    *why = "it has no valid path";
    return false;
  }
  // The deepest root that holds the item.
  std::string root;
  for (const std::string& r : Roots) {
    const std::string trimmed = Trimmed(r);
    if (IsSameOrBelow(path, trimmed) && trimmed.size() > root.size()) root = trimmed;
  }
  if (root.empty() && mustBeInside && !Roots.empty()) {
    *why = "it lies outside the scanned folders";
    return false;
  }
  DWORD error = 0;
  bool link = false;
  if (root.empty() || SameText(root, path)) {
    // A root itself, or an item the user picked elsewhere: its folder as its path names it.
    into.folder = ParentOf(path);
    into.name = BaseName(path);
    if (!IsEntryName(into.name)) {
      *why = "it has no valid path";
      return false;
    }
    if (!into.Hold(into.folder, true, &error, &link)) {
      *why = Format("%1: %2", {into.folder, SystemMessage(error)});
      return false;
    }
    return true;
  }
  // The root as the user chose it (it may be a link), then each folder below it, none a
  // link or junction.
  if (!into.Hold(root, true, &error, &link)) {
    *why = Format("%1: %2", {root, SystemMessage(error)});
    return false;
  }
  std::string walked = root;
  size_t at = root.size() + (IsSeparator(root.back()) ? 0 : 1);
  for (;;) {
    const size_t slash = path.find_first_of("\\/", at);
    const std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!IsEntryName(name)) {
      *why = "it has no valid path";
      return false;
    }
    if (slash == std::string::npos) {
      into.folder = walked;
      into.name = name;
      return true;
    }
    walked = Join(walked, name);
    if (!into.Hold(walked, false, &error, &link)) {
      *why = link ? Format("\"%1\" is a symbolic link, and nothing is changed through a link", {walked})
                  : Format("%1: %2", {walked, SystemMessage(error)});
      return false;
    }
    at = slash + 1;
  }
}

bool TGXFileOperation::Admit(FileOpOutcome& outcome, const std::string& what, bool mustBeInside, Opened& source) {
  std::string why;
  if (!Open(outcome.source, mustBeInside, source, &why)) {
    Fail(outcome, what, why);
    return false;
  }
  if (!Exists(source.Path())) {
    Fail(outcome, "Could not find", SystemMessage(GetLastError()));
    return false;
  }
  if ((OpFlags & ofFilesOnly) && FileOperation != TGXOperation::foRename) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Attributes(source.Path(), data) && IsFolder(data)) {
      outcome.state = FileOpOutcome::State::Skipped;
      return false;
    }
  }
  return true;
}

void TGXFileOperation::Measure(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data)) return;
  items_ += 1;
  if (!IsFolder(data)) {
    bytes_ += static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return;
  }
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileExW((LongPath(path) + L"\\*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") Measure(Join(path, Narrow(name)));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

bool TGXFileOperation::Execute() {
  outcomes_.clear();
  error_.clear();
  itemsDone_ = items_ = bytesDone_ = bytes_ = 0;
  const bool multiple = OpFlags & ofMultipleDests;
  for (size_t i = 0; i < SourceFiles.size(); ++i) {
    FileOpOutcome outcome;
    outcome.source = Trimmed(SourceFiles[i]);
    if (FileOperation != TGXOperation::foDelete) {
      const size_t at = multiple ? i : 0;
      if (at < Destination.size())
        outcome.target = Trimmed(multiple ? Destination[at] : Join(Destination[at], BaseName(outcome.source)));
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
      if (outcome.target.empty()) {
        Fail(outcome, "No destination for", "none was given");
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

bool TGXFileOperation::ShareBlocks(FileOpOutcome& outcome) {
  // Block cloning needs ReFS and a volume-level call this build does not make yet.
  Fail(outcome, "Could not share the blocks of", "this system offers no block sharing here");
  return false;
}

bool TGXFileOperation::Rename(FileOpOutcome& outcome) {
  const std::string what = "Could not rename";
  const std::string& to = outcome.target;
  if (!SameText(ParentOf(to), ParentOf(outcome.source))) {
    Fail(outcome, what, "a new name may not name another folder");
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
  // Without MOVEFILE_REPLACE_EXISTING a taken name refuses; a change of letter case only
  // is the same entry, which the system renames.
  if (!MoveFileExW(LongPath(source.Path()).c_str(), LongPath(Join(source.folder, newName)).c_str(), 0)) {
    const DWORD error = GetLastError();
    Fail(outcome, what,
         error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Format("\"%1\" already exists", {newName})
                                                                      : SystemMessage(error));
    return false;
  }
  itemsDone_ += 1;
  outcome.state = FileOpOutcome::State::Done;
  return true;
}

bool TGXFileOperation::Transfer(FileOpOutcome& outcome, bool move) {
  const std::string what = move ? "Could not move" : "Could not copy";
  const bool onItself = SameText(outcome.target, outcome.source);
  if (IsSameOrBelow(outcome.target, outcome.source) && !onItself) {
    Fail(outcome, what, "a folder cannot be put into itself or one of its own subfolders");
    return false;
  }
  if (move && onItself) {
    outcome.state = FileOpOutcome::State::Skipped;  // already there
    return true;
  }
  Opened source, target;
  if (!Admit(outcome, what, false, source)) return false;
  std::string why;
  if (!Open(outcome.target, true, target, &why)) {
    if (!(OpFlags & ofNoConfirmNewDir)) {
      Fail(outcome, what, why);
      return false;
    }
    CreateDirectoryW(LongPath(ParentOf(outcome.target)).c_str(), nullptr);
    if (!Open(outcome.target, true, target, &why)) {
      Fail(outcome, what, why);
      return false;
    }
  }
  WIN32_FILE_ATTRIBUTE_DATA sourceData, existing;
  if (!Attributes(source.Path(), sourceData)) {
    Fail(outcome, "Could not find", SystemMessage(GetLastError()));
    return false;
  }
  bool replace = false;
  if (Attributes(target.Path(), existing)) {
    // The same file under two paths (a linked root): replacing it by itself would remove it.
    uint64_t volumeA, indexA, volumeB, indexB;
    if (!onItself && Identity(source.Path(), volumeA, indexA) && Identity(target.Path(), volumeB, indexB) &&
        volumeA == volumeB && indexA == indexB) {
      Fail(outcome, what, Format("it is the same item as \"%1\"", {outcome.target}));
      return false;
    }
    ClashAnswer answer = ClashAnswer::Skip;
    if (onItself || (OpFlags & ofRenameOnCollision))
      answer = ClashAnswer::KeepBoth;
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
        if (IsSameOrBelow(outcome.source, outcome.target)) {
          Fail(outcome, what, Format("\"%1\" holds it and cannot be replaced by it", {outcome.target}));
          return false;
        }
        replace = true;
        break;
      case ClashAnswer::KeepBoth:
        for (int n = 2;; ++n) {
          const std::string candidate = NumberedName(target.name, n, IsFolder(sourceData));
          if (!Exists(Join(target.folder, candidate))) {
            target.name = candidate;
            outcome.target = Join(target.folder, candidate);
            break;
          }
        }
        break;
    }
  }
  if (beforeActing) beforeActing(outcome.source);

  // Moves an item into place without replacing; with `replace`, the old item is put
  // aside first and removed once the new one is in place (put back when that fails).
  // 0, or the system's error with the reason.
  const auto place = [&](const std::string& from, std::string* reason) -> DWORD {
    const std::wstring to = LongPath(target.Path());
    std::string aside;
    if (replace) {
      aside = Join(target.folder, ".dirtell-old-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(partCounter.fetch_add(1)));
      if (!MoveFileExW(to.c_str(), LongPath(aside).c_str(), 0)) {
        const DWORD error = GetLastError();
        *reason = SystemMessage(error);
        return error;
      }
    }
    if (!MoveFileExW(LongPath(from).c_str(), to.c_str(), 0)) {
      const DWORD error = GetLastError();
      if (!aside.empty()) MoveFileExW(LongPath(aside).c_str(), to.c_str(), 0);
      *reason = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                    ? Format("\"%1\" appeared in the meantime", {target.name})
                    : SystemMessage(error);
      return error;
    }
    std::string ignored;
    if (!aside.empty()) RemoveTree(aside, &ignored);
    return 0;
  };

  if (move) {
    // On one volume a move is a rename: atomic, nothing copied.
    std::string reason;
    const DWORD error = place(source.Path(), &reason);
    if (error == 0) {
      outcome.state = FileOpOutcome::State::Done;
      outcome.replaced = replace;
      itemsDone_ += 1;
      return true;
    }
    if (error != ERROR_NOT_SAME_DEVICE) {
      Fail(outcome, what, reason);
      return false;
    }
  }
  const std::string part = Join(target.folder, ".dirtell-part-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                   std::to_string(partCounter.fetch_add(1)));
  std::string ignored;
  if (!CopyTree(source.Path(), part, outcome.source, &why)) {
    RemoveTree(part, &ignored);
    if (cancelled_) return false;
    Fail(outcome, what, why);
    return false;
  }
  if (place(part, &why) != 0) {
    RemoveTree(part, &ignored);
    Fail(outcome, what, why);
    return false;
  }
  // The source goes only once its copy is in place.
  if (move && !RemoveTree(source.Path(), &why)) {
    Fail(outcome, "Copied, but could not remove the original of", why);
    return false;
  }
  outcome.state = FileOpOutcome::State::Done;
  outcome.replaced = replace;
  return true;
}

// Copies a file or a folder with everything in it to `to`, which must not exist; links
// and junctions are copied as links, never followed.
bool TGXFileOperation::CopyTree(const std::string& from, const std::string& to, const std::string& shown,
                                std::string* why) {
  if (cancelled_) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(from, data)) {
    *why = Format("%1: %2", {shown, SystemMessage(GetLastError())});
    return false;
  }
  if (!IsFolder(data)) {
    CopyState state{&cancelled_, &bytesDone_, bytesDone_.load()};
    BOOL cancel = FALSE;
    if (!CopyFileExW(LongPath(from).c_str(), LongPath(to).c_str(), OnCopyProgress, &state, &cancel,
                     COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK)) {
      *why = Format("%1: %2", {shown, SystemMessage(GetLastError())});
      return false;
    }
    // Counted here too: not every system calls the progress routine for a small file.
    bytesDone_.store(state.base + static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                       data.nFileSizeLow));
    itemsDone_ += 1;
    return true;
  }
  if (!CreateDirectoryExW(LongPath(from).c_str(), LongPath(to).c_str(), nullptr)) {
    *why = Format("%1: %2", {to, SystemMessage(GetLastError())});
    return false;
  }
  itemsDone_ += 1;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileExW((LongPath(from) + L"\\*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool copied = true;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string child = Narrow(name);
    copied = CopyTree(Join(from, child), Join(to, child), Join(shown, child), why);
  } while (copied && FindNextFileW(find, &entry));
  FindClose(find);
  return copied;
}

void TGXFileOperation::Delete() {
  // Each item's folders stay held until the end: what is deleted after the question is
  // what was chosen, whatever happened to the paths meanwhile.
  std::vector<std::pair<FileOpOutcome*, Opened>> forGood;
  for (FileOpOutcome& outcome : outcomes_) {
    if (cancelled_) return;
    Opened item;
    if (!Admit(outcome, "Could not delete", true, item)) continue;
    if (beforeActing) beforeActing(outcome.source);
    if (!(OpFlags & ofAllowUndo)) {
      forGood.emplace_back(&outcome, std::move(item));
      continue;
    }
    // The shell's recycle bin; where a volume has none, the shell itself asks before it
    // deletes for good (FOF_WANTNUKEWARNING). Its paths are double-NUL terminated.
    std::wstring from = Widen(item.Path());
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
    const int result = SHFileOperationW(&operation);
    if (result == 0 && !operation.fAnyOperationsAborted) {
      outcome.state = FileOpOutcome::State::Done;
      itemsDone_ += 1;
    } else if (operation.fAnyOperationsAborted) {
      outcome.state = FileOpOutcome::State::Skipped;
    } else {
      Fail(outcome, "Could not move to the recycle bin", SystemMessage(static_cast<DWORD>(result)));
    }
  }
  for (auto& [outcome, item] : forGood) {
    if (cancelled_) return;
    std::string why;
    if (RemoveTree(item.Path(), &why)) {
      outcome->state = FileOpOutcome::State::Done;
      outcome->permanent = true;
      itemsDone_ += 1;
    } else {
      Fail(*outcome, "Could not delete", why);
    }
  }
}

}  // namespace platform
