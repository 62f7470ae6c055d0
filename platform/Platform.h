#pragma once
// The services of the operating system this build runs on. Code above the platform
// layer asks here and never names an implementation: a second one (Windows) is chosen
// in Platform.cpp alone.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

// Names and paths are the system's own text: bytes on POSIX, UTF-8 on Windows (converted
// to and from UTF-16 where the system is called). This is the path the standard library
// opens for one.
std::filesystem::path NativePath(const std::string& path);

FileSystem& DefaultFileSystem();
Volumes& DefaultVolumes();
Owners& DefaultOwners();

// Before a tree of millions of items is built: the heap grows in large steps. Otherwise
// each worker's malloc arena grows a page range at a time, some 19,000 mprotect calls for
// a million files. Address space only: untouched pages cost no memory.
void GrowHeapInLargeSteps();

// Memory straight from the system, aligned to its size (a power of two) and in huge
// pages where the system allows them: a tree built in one go then costs some fifty page
// faults where 4 KB pages would cost 25,000. Null when there is no such address space.
void* MapAlignedRegion(size_t size);
void UnmapRegion(void* region, size_t size);
// Gives the whole pages inside [from, from + bytes) of such a region back to the system,
// never written to and not to be read: they read as zeros if touched again.
void ReleaseUnusedPages(void* from, size_t bytes);

// Waits until the file's data is on disk (fdatasync). False, with the system's reason,
// only when data did not get there (the disk failed or is full): a file system that
// cannot sync at all is no failure, as the toolkit's own commit of a file treats it.
bool SyncFileData(int fd, std::string* why = nullptr);

// One step of putting a large file on disk while it is written: starts writing out the
// bytes [from, to) without waiting for them, then waits for [done, from), the step
// before, whose pages then leave the cache. An export of gigabytes would otherwise fill
// the cache, and the system would spend its time winning memory back. False, with the
// reason, as SyncFileData; the file still needs a SyncFileData at its end.
bool WriteBehind(int fd, int64_t done, int64_t from, int64_t to, std::string* why = nullptr);

// The first `size` bytes of a file just created and open for writing, mapped for writing,
// their disk blocks reserved first: writing through a mapping to a full disk kills the
// process rather than failing a call. Null where the blocks or the mapping cannot be had;
// the file is then empty again. Undone by UnmapWritten, before the file is cut or closed.
void* MapForWriting(int fd, int64_t size);
bool UnmapWritten(void* data, int64_t size);

// The file that writing to `path` reaches. Where the name is a symbolic link, it is
// followed only where the kernel's protected-symlinks rule would follow it (the link is
// the user's own, or its folder's owner's, or the folder is not sticky and open to all):
// a link another user planted in a shared folder such as /tmp is refused, whether or not
// the system enforces the rule itself. False with the reason when refused.
bool TargetForWriting(const std::string& path, std::string* target, std::string* why);

// A file written under a name of its own beside the file that writing to `path` reaches
// (TargetForWriting), which takes that file's place only once complete: a failure (a full
// disk, a cancel) leaves an earlier file whole. Removed unless committed.
class TWholeFile {
 public:
  explicit TWholeFile(const std::string& path);
  ~TWholeFile();
  TWholeFile(const TWholeFile&) = delete;
  TWholeFile& operator=(const TWholeFile&) = delete;

  // Where to write; empty when no such file could be made (Error says why).
  const std::string& Temp() const { return temp_; }
  const std::string& Error() const { return error_; }
  // Syncs the file and renames it over the path. False with the reason.
  bool Commit(std::string* why);

 private:
  std::string path_, temp_, error_;
  bool committed_ = false;
};

// Holds the file at path, if there is one, while another takes its place, and lets go of
// it on a thread of its own when this ends. A rename over a large file otherwise waits
// for the old file's blocks to be freed (some 60 ms for 160 MB here); that thread does.
class TReplacedFile {
 public:
  explicit TReplacedFile(const std::string& path);
  ~TReplacedFile();
  TReplacedFile(const TReplacedFile&) = delete;
  TReplacedFile& operator=(const TReplacedFile&) = delete;

 private:
  int fd_ = -1;
};

// A temporary file of ours is held with an advisory lock for as long as it is open, so
// that another run (or this one) can tell a file in use from one a killed run left.
void LockWhileOpen(int fd);
// Whether the file is a leftover of an earlier run: a regular file (not a link) of this
// user, last written before this process started, that no process holds locked. Then it
// is removed and true returned.
bool RemoveLeftover(const std::string& path);

// Before the toolkit starts, where no session bus can be reached (no address set, no
// socket in the runtime folder, no dbus-launch in /usr/bin or on the path): the bus
// library is told so. Otherwise it forks to start one, only to fail, the first time a
// part of the toolkit asks for the bus (the menu bar and the accessibility bridge, while
// the window is built).
void SkipSessionBusLaunch();

// Before the toolkit starts: the system's font configuration (some 6 ms of parsing on a
// small system) is loaded on a thread of its own while the toolkit connects to the
// display, so that the window's first use of a font finds it loaded. Nothing where fonts
// are not configured that way. Loading it is safe from any thread, and a use that comes
// first loads it for itself. The thread is waited for when this ends.
class TFontConfigWarmUp {
 public:
  TFontConfigWarmUp();
  ~TFontConfigWarmUp();
  TFontConfigWarmUp(const TFontConfigWarmUp&) = delete;
  TFontConfigWarmUp& operator=(const TFontConfigWarmUp&) = delete;

 private:
  std::thread thread_;
};

// Starts this program again with administrator rights and the same display. False,
// with the reason, when it could not be started (the caller keeps running then). No
// shell ever sees the program or an argument.
bool RestartElevated(const std::string& program, const std::vector<std::string>& arguments, std::string* why);

// Whether no other run of this program holds the name: a named mutex on Windows, held
// until the process ends. Nothing is needed elsewhere, and it is always true there.
bool HoldInstanceName(const std::string& name);

}  // namespace platform
