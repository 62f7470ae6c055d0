#pragma once
// The file-operation service: rename, delete (to the trash), copy and move of files and
// folders. Paths are bytes, so a name that is not valid UTF-8 keeps every byte.
//
// Nothing is replaced silently: a taken target name is the caller's question (replace,
// keep both, skip), and every placing step is a rename that refuses to overwrite, so a
// file that appears in the meantime is not lost either. A copy is made under a hidden
// temporary name and renamed into place when complete, and a move across volumes
// deletes its source only after the copy is in place: a stop in the middle leaves the
// source whole and at most a hidden partial copy.
//
// Every item is reached from an opened folder, never by its path at the moment of acting:
// below a root (a folder the user chose), each folder on the way is opened in turn and
// none may be a symbolic link, and the item is then renamed, moved or removed by its name
// in the last one. A folder swapped for a link after the question, or while it is asked,
// cannot redirect the operation outside what the user chose. Items go to the trash the
// same way, with the ".trashinfo" of the path they had. On Windows, which has no such
// opened-folder calls, the folders on the way are held open without delete sharing
// while the item is acted on, so that none of them can be renamed or replaced meanwhile;
// the trash is the shell's recycle bin.
//
// Execute runs on the calling thread (callers put it on a worker); the callbacks run on
// that thread too, and Cancel may be called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// foShareBlocks: each source, a copy of the one destination file, is replaced by a clone
// of it that shares its blocks (FileClone.h); both must lie inside the roots.
enum class TGXOperation { foCopy, foDelete, foMove, foRename, foShareBlocks };

enum TGXOpFlag : unsigned {
  ofAllowUndo = 1u << 0,          // delete moves to the trash
  ofFilesOnly = 1u << 1,          // folders among the sources are left alone
  ofMultipleDests = 1u << 2,      // one destination path per source, not one folder for all
  ofNoConfirmation = 1u << 3,     // a taken name is replaced without asking
  ofNoConfirmNewDir = 1u << 4,    // a missing destination folder is made
  ofRenameOnCollision = 1u << 5,  // a taken name keeps both ("name (2)") without asking
  ofSilent = 1u << 6,
  ofSimpleProgress = 1u << 7,
};

enum class ClashAnswer { Replace, KeepBoth, Skip, Cancel };

struct FileOpOutcome {
  enum class State { NotDone, Done, Skipped, Failed };
  std::string source;
  std::string target;      // where the item is now (copy, move, rename)
  State state = State::NotDone;
  bool replaced = false;   // an item of the target's name was replaced
  bool permanent = false;  // deleted for good rather than moved to the trash
};

struct FileOpProgress {
  int64_t itemsDone = 0;
  int64_t items = 0;
  int64_t bytesDone = 0;
  int64_t bytes = 0;
};

class TGXFileOperation {
 public:
  TGXFileOperation();
  ~TGXFileOperation();
  TGXFileOperation(const TGXFileOperation&) = delete;
  TGXFileOperation& operator=(const TGXFileOperation&) = delete;

  std::vector<std::string> SourceFiles;
  // One path per source with ofMultipleDests, else the folder that takes every source.
  std::vector<std::string> Destination;
  TGXOperation FileOperation = TGXOperation::foCopy;
  unsigned OpFlags = ofAllowUndo;
  std::string ProgressTitle;
  // The folders the user chose. With roots given, the source of a delete, rename or move
  // and every destination must lie at or below one; a copy's or move's source outside
  // them (picked in another program) is taken by its path.
  std::vector<std::string> Roots;

  // A copy or move finds the target name taken (a rename refuses instead).
  std::function<ClashAnswer(const std::string& source, const std::string& target)> onClash;
  // These items cannot go to the trash (their volume has none): delete them for good?
  std::function<bool(const std::vector<std::string>& paths)> onNoTrash;
  // Called with each source once its folders are open, right before it is acted on;
  // tests swap folders for links here.
  std::function<void(const std::string& source)> beforeActing;

  // True when every source was done or skipped by choice, nothing failed, nothing was
  // cancelled.
  bool Execute();
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  const std::vector<FileOpOutcome>& Outcomes() const { return outcomes_; }
  // The first failure, for the user: what could not be done to which item, and why.
  const std::string& Error() const { return error_; }
  // Read from any thread while Execute runs.
  FileOpProgress Progress() const;

 private:
  struct Gio;
  struct Opened;
  void Fail(FileOpOutcome& outcome, const std::string& what, const std::string& why);
  // The folder that holds `path`, opened from its root; false with the reason otherwise.
  bool Open(const std::string& path, bool mustBeInside, Opened& into, std::string* why) const;
  // The source exists, its folder is open and it is one the options take; otherwise its
  // outcome says why not.
  bool Admit(FileOpOutcome& outcome, const std::string& what, bool mustBeInside, Opened& source);
  bool Transfer(FileOpOutcome& outcome, bool move);
  bool Rename(FileOpOutcome& outcome);
  bool ShareBlocks(FileOpOutcome& outcome);
  void Delete();
#if defined(_WIN32)
  bool CopyTree(const std::string& from, const std::string& to, const std::string& shown, std::string* why);
#else
  bool CopyTree(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& shown,
                std::string* why);
  bool Place(const Opened& target, const std::string& made, FileOpOutcome& outcome, bool replace, std::string* why);
#endif
  void Measure(const std::string& path);

  std::vector<FileOpOutcome> outcomes_;
  std::string error_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int64_t> itemsDone_{0}, items_{0}, bytesDone_{0}, bytes_{0};
  std::unique_ptr<Gio> gio_;
};

// The name a kept-both copy gets: "name (2).ext", "name (3).ext", ... (folders and
// names that start with their only dot keep the whole name before the number).
std::string NumberedName(const std::string& name, int number, bool folder);
// Whether `path` is `folder` or lies below it (both without a trailing separator).
bool IsSameOrBelow(const std::string& path, const std::string& folder);
#if !defined(_WIN32)
// Removes the entry `name` of the opened folder `dir`, a folder with everything in it,
// through descriptors only: no link is followed. `shown` names it in the reason.
bool RemoveTreeAt(int dir, const std::string& name, const std::string& shown, std::string* why);

enum class TrashResult { Trashed, NoTrash, Failed };
// Moves the entry `name` of the opened folder `dir` into the trash of its volume (the
// home trash, or the volume's ".Trash/UID" or ".Trash-UID"), with a ".trashinfo" that
// records `path`, where it was. NoTrash when its volume has none that may be used.
TrashResult TrashAt(int dir, const std::string& name, const std::string& path, std::string* why);
#endif

}  // namespace platform
