#pragma once
// Change notification for folders: the kernel reports what happens inside each watched
// folder, a thread of our own reads it, and the owner takes the changes on its own
// thread. Folders are named by the key their watch was given, so a change stays bound
// to the caller's item after the folder has been renamed or moved.
//
// On Linux this is inotify (one watch per folder, added as folders enter the result and
// removed as they leave it) or, with administrator rights, fanotify (one mark per file
// system; a folder is known by its file handle). A move within what is watched is one
// rename; a move in from an unwatched folder is a creation, a move out a deletion.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

enum TShellNotifyEvent {
  neAssocChanged, neAttributes, neCreate, neDelete, neDriveAdd, neDriveAddGUI, neDriveRemoved, neMediaInserted,
  neMediaRemoved, neMkDir, neNetShare, neNetUnshare, neRenameFolder, neRenameItem, neRmDir, neServerDisconnect,
  neUpdateDir, neUpdateImage, neUpdateItem, neOther
};
constexpr uint32_t NotifyBit(TShellNotifyEvent event) { return 1u << event; }
constexpr uint32_t kDefaultNotifyEvents = NotifyBit(neCreate) | NotifyBit(neDelete) | NotifyBit(neMkDir) |
                                          NotifyBit(neRenameFolder) | NotifyBit(neRenameItem) | NotifyBit(neRmDir);
static_assert(kDefaultNotifyEvents == 0x720C, "the default the settings file stores");

struct TNotifyChange {
  TNotifyChange() = default;
  TNotifyChange(TShellNotifyEvent kind, uint64_t in, std::string entry, uint64_t toIn = 0, std::string toEntry = {})
      : event(kind), folder(in), name(std::move(entry)), toFolder(toIn), toName(std::move(toEntry)) {}

  TShellNotifyEvent event = neOther;
  uint64_t folder = 0;  // the watched folder the entry is, or was, in
  std::string name;     // empty: the watched folder itself (it was deleted or moved away)
  uint64_t toFolder = 0;  // a rename: where the entry is now
  std::string toName;
  bool overflow = false;  // the kernel dropped changes: what was watched is no longer exact
  bool failed = false;    // with overflow: reading the kernel's queue failed, nothing more follows
};

class TShellNotify {
 public:
  TShellNotify();
  ~TShellNotify();  // switches it off
  TShellNotify(const TShellNotify&) = delete;
  TShellNotify& operator=(const TShellNotify&) = delete;

  // fanotify (administrator rights, one mark per file system, no limit of watches) or
  // inotify (a watch per folder); Automatic takes fanotify where the process may.
  enum class Backend { Automatic, Inotify, Fanotify };
  Backend Preferred = Backend::Automatic;
  // What switching on chose.
  Backend Used() const;

  // Which changes are delivered (neUpdateItem: a file's size or dates may have changed).
  // An overflow is always delivered.
  uint32_t NotifyEvents = kDefaultNotifyEvents;

  bool Active() const;
  // Why reading the kernel's queue stopped while on (empty while it reads): changes are
  // then no longer followed until it is switched off and on again.
  std::string Failure() const;
  // On: the kernel's queue is opened and read on a thread of its own. Off: every watch
  // goes and waiting changes are dropped. False, with the reason, when it cannot start.
  bool SetActive(bool on, std::string* error = nullptr);

  // Called on the reading thread whenever changes wait; Take them on any thread.
  std::function<void()> OnNotify;
  std::vector<TNotifyChange> Take();
  bool Pending() const;

  // Watches a folder, by an open handle of the platform's file system or by path; `key`
  // names it in changes. Any thread. False with errno (ENOSPC: the system's limit of
  // watches is reached) when it cannot; nothing happens while off.
  bool Watch(const DirHandle& handle, uint64_t key, int* error = nullptr);
  bool Watch(const std::string& path, uint64_t key, int* error = nullptr);
  // The folder's watch goes, and so does every waiting change that names it.
  void Unwatch(uint64_t key);
  size_t WatchCount() const;
  // Changes read from the kernel since it was switched on (for measuring).
  uint64_t EventsRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace platform
