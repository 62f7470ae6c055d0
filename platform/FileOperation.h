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
// Execute runs on the calling thread (callers put it on a worker); the callbacks run on
// that thread too, and Cancel may be called from any thread.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class TGXOperation { foCopy, foDelete, foMove, foRename };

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
  QString ProgressTitle;

  // A copy or move finds the target name taken (a rename refuses instead).
  std::function<ClashAnswer(const std::string& source, const std::string& target)> onClash;
  // These items cannot go to the trash (their volume has none): delete them for good?
  std::function<bool(const std::vector<std::string>& paths)> onNoTrash;

  // True when every source was done or skipped by choice, nothing failed, nothing was
  // cancelled.
  bool Execute();
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  const std::vector<FileOpOutcome>& Outcomes() const { return outcomes_; }
  // The first failure, for the user: what could not be done to which item, and why.
  const QString& Error() const { return error_; }
  // Read from any thread while Execute runs.
  FileOpProgress Progress() const;

 private:
  struct Gio;
  void Fail(FileOpOutcome& outcome, const QString& what, const QString& why);
  // The source exists and is one the options take; otherwise its outcome says why not.
  bool Admit(FileOpOutcome& outcome);
  bool Transfer(FileOpOutcome& outcome, bool move);
  bool Rename(FileOpOutcome& outcome);
  void Delete();
  bool CopyTree(const std::string& from, const std::string& to, QString* why);
  bool RemoveTree(const std::string& path, QString* why);
  bool Place(const std::string& made, FileOpOutcome& outcome, bool replace, QString* why);
  void Measure(const std::string& path);

  std::vector<FileOpOutcome> outcomes_;
  QString error_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int64_t> itemsDone_{0}, items_{0}, bytesDone_{0}, bytes_{0};
  std::unique_ptr<Gio> gio_;
};

// The name a kept-both copy gets: "name (2).ext", "name (3).ext", ... (folders and
// names that start with their only dot keep the whole name before the number).
std::string NumberedName(const std::string& name, int number, bool folder);
// Whether `path` is `folder` or lies below it (both without a trailing separator).
bool IsSameOrBelow(const std::string& path, const std::string& folder);

}  // namespace platform
