#pragma once
// What deleting really frees. A file with several names (hard links) keeps its blocks
// while one name stays: deleting a folder frees such a file's blocks only when every one
// of its names lies below the folder, and once, however many there are. The bytes of an
// item's allocation that names elsewhere keep are its shared bytes; the rest, what
// deleting it frees, is reclaimable.
//
// Figures come from the tree's hard links (THardLinks): a tree without them has no
// shared bytes and costs nothing here. Names outside the result (or not listed) are
// names elsewhere. Blocks shared between files (reflinks, snapshots) are not seen here:
// that takes reading each file's extents (platform SharedExtents), on demand.
//
// Threads: run where the tree may be read (the window's thread, or after the walks).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/FolderInfo.h"

class TSharedBytes {
 public:
  // For every folder and file of the tree.
  void Build(TResultTree& tree);
  // The bytes of the item's allocation that names outside it keep.
  int64_t Of(const TFolderInfo* item) const;
  int64_t ReclaimableOf(const TFolderInfo* item) const;

 private:
  std::unordered_map<PFolderInfo, int64_t> shared_;  // only items that have some
};

// The figures the tree and the details list show beside every row, built again only when
// the tree has changed since (one build matches every hard link's names: about a second
// for a hundred thousand linked files). A tree without hard links needs no build: every
// item frees its whole allocation.
class TReclaimableFigures {
 public:
  explicit TReclaimableFigures(TResultTree& tree) : tree_(tree) {}
  // The bytes of the item's allocation that names elsewhere keep; none while the figures
  // are out of date.
  std::optional<int64_t> SharedOf(PFolderInfo item) const;
  // What deleting the item frees; none while the figures are out of date.
  std::optional<int64_t> ReclaimableOf(PFolderInfo item) const;
  bool Current() const;
  // Builds them again when out of date; whether it did.
  bool Update();
  // As last built: current after Update().
  const TSharedBytes& Bytes() const { return shared_; }

 private:
  struct Stamp {
    uint64_t links = 0;  // THardLinks::Changes
    int64_t allocated = 0;
    int64_t files = 0, folders = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp Now() const;
  TResultTree& tree_;
  TSharedBytes shared_;
  std::optional<Stamp> built_;
};

// The `limit` folders below `folder` whose deletion frees most, most first (equal ones
// in the tree's order).
std::vector<PFolderInfo> LargestReclaimable(PFolderInfo folder, const TSharedBytes& shared, size_t limit = 100);

// The file items of the names the tree's hard links know, with the file each is a name of
// (for a project file to keep them).
struct TLinkedName {
  uint64_t device = 0, inode = 0;
  uint32_t links = 0;
};
std::unordered_map<PFolderInfo, TLinkedName> LinkedFileItems(const TResultTree& tree);

// The outermost folders the user chose to scan (a rescanned folder below one is not one).
std::vector<PFolderInfo> ScanRoots(const TResultTree& tree);

// The shared bytes of these items taken together (a selection to delete): a file whose
// names all lie in them is freed, once. `elsewhere`: the part that names outside keep
// (the rest is names of one file counted more than once).
int64_t SharedBytesOf(TResultTree& tree, const std::vector<PFolderInfo>& items, int64_t* elsewhere = nullptr);

// Measured from the files' extents, on demand (one question per file to the file system,
// never during a scan): blocks the file system marks as shared with another file
// (reflink copies, snapshots) stay too when a folder goes.
struct TExtentFile {
  std::string path;
  bool ownNames = true;  // every name of the file lies in the folder measured
};
struct TExtentMeasure {
  int64_t reclaimable = 0;  // blocks of the folder's files that no other file holds
  int64_t shared = 0;       // blocks other files or names hold too
  int files = 0;
  int unknown = 0;  // files whose extents could not be read (left out)
  bool stopped = false;
};
// The files below the folder, each once whatever its names; on the tree's thread.
std::vector<TExtentFile> ExtentFilesOf(TResultTree& tree, PFolderInfo folder);
// On any thread: `done` counts the files asked, `stop` ends it early.
TExtentMeasure MeasureExtents(const std::vector<TExtentFile>& files, const std::atomic<bool>& stop,
                              std::atomic<int64_t>& done);
