#pragma once
// Files with the same content below a folder of the result. Candidates come from the
// result alone (files of equal size, at least a minimum); then each is opened once to
// learn which file it is (names of one file, hard links, are one copy, never waste); then
// a hash of the first and last 64 KB, then a hash of the whole file (xxHash's 128-bit
// XXH3), each stage only for files still in a group of two or more. Reads are large and
// in order, on worker threads; progress and Stop are atomics. Last, the copies found are
// asked where their blocks lie: reflink copies that share all of them are told apart.
//
// Threads: `CollectCandidates` reads the tree and runs where the tree may be read (the
// window's thread); `FindDuplicates` reads files by path only, on any thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FolderInfo.h"

struct TDuplicateCandidate {
  int64_t size = 0;
  std::string path;
};

struct TDuplicateGroup {
  int64_t size = 0;
  // One name per copy, oldest name first as the result listed them; the names of one
  // file (hard links) count once.
  std::vector<std::string> paths;
  // Per copy, the first copy whose blocks it shares (a reflink copy), else its own index;
  // empty when none shares.
  std::vector<int> storage;
  // How many copies keep blocks of their own: copies sharing all their blocks waste none.
  int Stores() const;
  int64_t Wasted() const { return size * std::max(Stores() - 1, 0); }
  // Whether the copy shares its blocks with another copy of the group.
  bool SharesBlocks(size_t copy) const;
};

struct TDuplicateProgress {
  std::atomic<int64_t> bytesToRead{0};
  std::atomic<int64_t> bytesRead{0};
  std::atomic<bool> stop{false};
};

struct TDuplicateResult {
  std::vector<TDuplicateGroup> groups;  // largest waste first
  int64_t wasted = 0;
  int unreadable = 0;  // files that could not be opened or read: left out
  bool stopped = false;
};

// Files of `minSize` bytes or more below `root` whose size another such file shares.
std::vector<TDuplicateCandidate> CollectCandidates(PFolderInfo root, int64_t minSize);

// `threads` readers (at least one).
TDuplicateResult FindDuplicates(std::vector<TDuplicateCandidate> candidates, TDuplicateProgress& progress,
                                int threads = 2);
