/*
 * Finds files of equal content in stages that each leave fewer files to read. CollectCandidates
 * takes files of equal size from the tree; FindDuplicates looks each up on disk, drops further
 * names of one file, then hashes edges and whole files, with KeepShared discarding after each
 * stage what no longer has a partner. InParallel spreads the disk work over threads, each index
 * touching its own entry only, so entries need no lock. The survivors are finally grouped and
 * compared by where their blocks lie.
 */
#include "core/Duplicates.h"

#include <xxhash.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "platform/FileContents.h"

namespace {

constexpr int64_t kEdge = 64 * 1024;            // the first and last bytes hashed first
constexpr size_t kReadSize = 1024 * 1024;       // one sequential read of the whole-file stage

struct TEntry {
  int64_t size = 0;
  std::string path;
  // Together these tell one file from another; HashEntry compares them again after opening, in
  // case the path leads elsewhere by then.
  uint64_t device = 0, inode = 0;
  XXH128_hash_t hash{0, 0};
  bool whole = false;  // the hash covers the whole file
  bool bad = false;    // unreadable, or no longer the file it was
};

bool SameHash(const XXH128_hash_t& a, const XXH128_hash_t& b) { return a.low64 == b.low64 && a.high64 == b.high64; }

// Hashes the entry: its edges, or the whole of it. False when it cannot be read as the
// same file.
bool HashEntry(TEntry& entry, bool whole, std::vector<char>& buffer, XXH3_state_t* state, TDuplicateProgress& progress) {
  platform::FileContents file;
  // A replaced or resized file must not be hashed, since its group was formed from the old size.
  if (!file.Open(entry.path, whole, nullptr) || file.Device() != entry.device || file.Inode() != entry.inode ||
      file.Size() != entry.size)
    return false;
  XXH3_128bits_reset(state);
  const auto read = [&](int64_t offset, int64_t length) {
    // A read may return less than asked for, so the loop goes on from where it ended until the
    // range is done.
    while (length > 0) {
      if (progress.stop.load(std::memory_order_relaxed)) return false;
      const int64_t got = file.ReadAt(buffer.data(), static_cast<size_t>(std::min<int64_t>(length, buffer.size())), offset);
      if (got <= 0) return false;  // an error, or the file shrank
      XXH3_128bits_update(state, buffer.data(), static_cast<size_t>(got));
      progress.bytesRead.fetch_add(got, std::memory_order_relaxed);
      offset += got;
      length -= got;
    }
    return true;
  };
  // Up to 128 KB the edges would meet or overlap, so the file is read once from end to end and
  // marked whole; the second stage then skips it. A file of 200 KB has its first and last 64 KB
  // hashed and 72 KB between left out.
  if (whole || entry.size <= 2 * kEdge) {
    if (!read(0, entry.size)) return false;
    entry.whole = true;
  } else if (!read(0, kEdge) || !read(entry.size - kEdge, kEdge)) {
    return false;
  }
  entry.hash = XXH3_128bits_digest(state);
  return true;
}

// Runs `work` on every index below `count`, on `threads` threads.
template <typename Work>
void InParallel(size_t count, int threads, Work work) {
  // Threads draw the next index from this counter, so a slow file holds up one thread only.
  std::atomic<size_t> next{0};
  const auto run = [&] {
    std::vector<char> buffer(kReadSize);
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    for (size_t i = next++; i < count; i = next++) work(i, buffer, state.get());
  };
  std::vector<std::thread> pool;
  // The calling thread works too: 4 threads means 3 started here, and never more in all than there
  // are indexes.
  for (int t = 1; t < threads && static_cast<size_t>(t) < count; ++t) pool.emplace_back(run);
  run();
  for (std::thread& thread : pool) thread.join();
}

// Keeps the entries that share size and hash with another; sorted so that those of a
// group stand together.
void KeepShared(std::vector<TEntry>& entries, bool byHash) {
  // Bad entries go first, as their size or hash may be unset and could pair them with others.
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const TEntry& e) { return e.bad; }), entries.end());
  // The stable sort keeps equal entries in the order they came, which decides the order of the
  // names in a group.
  std::stable_sort(entries.begin(), entries.end(), [byHash](const TEntry& a, const TEntry& b) {
    if (a.size != b.size) return a.size < b.size;
    if (!byHash) return false;
    if (a.hash.high64 != b.hash.high64) return a.hash.high64 < b.hash.high64;
    return a.hash.low64 < b.hash.low64;
  });
  const auto same = [byHash](const TEntry& a, const TEntry& b) { return a.size == b.size && (!byHash || SameHash(a.hash, b.hash)); };
  std::vector<TEntry> kept;
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    while (j < entries.size() && same(entries[i], entries[j])) ++j;
    // A run of one has no partner left and is dropped.
    if (j - i >= 2)
      for (size_t k = i; k < j; ++k) kept.push_back(std::move(entries[k]));
    i = j;
  }
  entries.swap(kept);
}

}  // namespace

int TDuplicateGroup::Stores() const {
  if (storage.empty()) return static_cast<int>(paths.size());
  int own = 0;
  // A copy with blocks of its own holds its own index: storage 0, 0, 2 counts 2 stores, so one
  // size is wasted, not two.
  for (size_t i = 0; i < storage.size(); ++i) own += storage[i] == static_cast<int>(i);
  return own;
}

bool TDuplicateGroup::SharesBlocks(size_t copy) const {
  return copy < storage.size() && std::count(storage.begin(), storage.end(), storage[copy]) > 1;
}

std::vector<TDuplicateCandidate> CollectCandidates(PFolderInfo root, int64_t minSize) {
  std::vector<std::pair<int64_t, PFolderInfo>> files;
  if (!root || !root->IsFolderItem()) return {};
  const int64_t least = std::max<int64_t>(minSize, 1);  // empty files are all alike and waste nothing
  // An explicit stack instead of recursion, so deep trees cannot exhaust the call stack.
  std::vector<PFolderInfo> folders{root};
  while (!folders.empty()) {
    PFolderInfo folder = folders.back();
    folders.pop_back();
    for (PFolderInfo file : folder->Files())
      if (file->Size() >= least && !(file->Attributes() & platform::kAttrReparsePoint)) files.emplace_back(file->Size(), file);
    for (PFolderInfo sub : folder->Subfolders()) folders.push_back(sub);
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TDuplicateCandidate> candidates;
  for (size_t i = 0; i < files.size();) {
    size_t j = i + 1;
    while (j < files.size() && files[j].first == files[i].first) ++j;
    if (j - i >= 2)
      for (size_t k = i; k < j; ++k) candidates.push_back({files[k].first, files[k].second->GetFullPath()});
    i = j;
  }
  return candidates;
}

TDuplicateResult FindDuplicates(std::vector<TDuplicateCandidate> candidates, TDuplicateProgress& progress, int threads) {
  TDuplicateResult result;
  threads = std::max(threads, 1);
  // Which file each name leads to, as it is now; names of one file count once.
  std::vector<TEntry> entries(candidates.size());
  InParallel(candidates.size(), threads, [&](size_t i, std::vector<char>&, XXH3_state_t*) {
    TEntry& e = entries[i];
    e.path = std::move(candidates[i].path);
    // The size is taken from disk again, since the file may have changed after the scan.
    e.bad = !platform::FileIdentity(e.path, &e.device, &e.inode, &e.size) || e.size <= 0;
  });
  // Counted before further names of a file are marked bad below, so that those do not pass for
  // unreadable.
  result.unreadable = static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const TEntry& e) { return e.bad; }));
  {
    std::map<std::pair<uint64_t, uint64_t>, bool> seen;
    for (TEntry& e : entries)
      if (!e.bad && !seen.emplace(std::make_pair(e.device, e.inode), true).second) e.bad = true;  // another name of a file
  }
  // By size alone, as nothing is hashed yet; sizes read anew may have broken up a candidate group.
  KeepShared(entries, false);

  // The edges of each, then the whole of those still alike.
  for (const bool whole : {false, true}) {
    std::vector<size_t> work;
    int64_t bytes = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].whole) {
        work.push_back(i);
        // The second stage reads the edges again, so a large file still alike counts 128 KB first
        // and its full size later.
        bytes += whole ? entries[i].size : std::min(entries[i].size, 2 * kEdge);
      }
    progress.bytesToRead.fetch_add(bytes);
    InParallel(work.size(), threads, [&](size_t w, std::vector<char>& buffer, XXH3_state_t* state) {
      TEntry& e = entries[work[w]];
      if (!HashEntry(e, whole, buffer, state, progress)) e.bad = true;
    });
    // Tested before the bad entries are counted, because a stop makes reads fail and marks
    // readable files bad as well.
    if (progress.stop.load()) {
      result.stopped = true;
      return result;
    }
    const auto unread = std::count_if(entries.begin(), entries.end(), [](const TEntry& e) { return e.bad; });
    result.unreadable += static_cast<int>(unread);
    // Entries of equal size were hashed over the same ranges, so their hashes can be compared.
    KeepShared(entries, true);
  }

  // Where the blocks of each copy lie, when all are shared: one question per copy, no read.
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> extents(entries.size());
  InParallel(entries.size(), threads, [&](size_t i, std::vector<char>&, XXH3_state_t*) {
    extents[i] = platform::SharedExtents(entries[i].path, entries[i].device, entries[i].inode);
  });

  for (size_t i = 0; i < entries.size();) {
    TDuplicateGroup group;
    group.size = entries[i].size;
    size_t j = i;
    bool shared = false;
    for (; j < entries.size() && entries[j].size == entries[i].size && SameHash(entries[j].hash, entries[i].hash); ++j) {
      int store = static_cast<int>(j - i);
      // A copy without extents is never matched, or two copies with no answer would seem to share
      // blocks.
      for (size_t k = i; k < j && !extents[j].empty(); ++k)
        if (extents[k] == extents[j]) {
          // Taking the earlier copy's own store leads straight to the first of them: three copies
          // sharing blocks get 0, 0, 0.
          store = group.storage[k - i];
          shared = true;
          break;
        }
      group.storage.push_back(store);
      group.paths.push_back(std::move(entries[j].path));
    }
    if (!shared) group.storage.clear();
    result.wasted += group.Wasted();
    result.groups.push_back(std::move(group));
    i = j;
  }
  std::stable_sort(result.groups.begin(), result.groups.end(),
                   [](const TDuplicateGroup& a, const TDuplicateGroup& b) { return a.Wasted() > b.Wasted(); });
  return result;
}
