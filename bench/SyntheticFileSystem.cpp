/*
 * Turns numbers into directory listings by arithmetic and hashing, with no stored tree. A handle's
 * id is the folder's number; opening a child and listing a folder derive child numbers by the same
 * formula, so the two must change together. Files are numbered across the whole tree, and a hash
 * of that number picks each one's name, size and times. The members are set in the constructor and
 * only read afterwards, so folders can be opened and read in whatever order the walk likes.
 */
#include "bench/SyntheticFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

namespace {

// Spreads neighbouring numbers over all 64 bits; the unsigned multiplications are meant to wrap.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Maps the top 53 bits to a fraction; the added half keeps it above 0, so the logarithm taken of
// it stays finite.
double Unit(uint64_t h) { return (static_cast<double>(h >> 11) + 0.5) / 9007199254740992.0; }

// Picked by hash modulo the array's size: adding or reordering words renames entries in every
// tree.
constexpr const char* kWords[] = {"src",    "lib",      "include", "docs",     "build",  "cache",   "assets",
                                  "images", "tests",    "data",    "config",   "report", "photo",   "IMG",
                                  "notes",  "invoice",  "module",  "widget",   "backup", "export",  "thumbnail",
                                  "package", "settings", "changelog", "components", "third_party_library"};
constexpr const char* kExtensions[] = {"txt", "jpg", "png", "js", "h", "cpp", "json", "log", "pdf", "mp3", "o"};
constexpr int64_t kBaseSeconds = 1735689600;  // 2025-01-01 UTC
constexpr int64_t kSpanSeconds = 15LL * 365 * 86400;

}  // namespace

TSyntheticFileSystem::TSyntheticFileSystem(std::string root, int64_t entries, int fanOut, int filesPerFolder)
    : root_(std::move(root)), fanOut_(std::max(1, fanOut)) {
  // The division's remainder becomes files, so the total stays exact: 1000 entries at 20 per
  // folder give 47 folders and 953 files.
  folders_ = std::max<int64_t>(1, entries / (filesPerFolder + 1));
  files_ = std::max<int64_t>(0, entries - folders_);
}

int64_t TSyntheticFileSystem::FilesOf(int64_t folder) const {
  // The first folders take one leftover file each: 953 files in 47 folders make 21 in folders 0 to
  // 12 and 20 in the rest.
  return files_ / folders_ + (folder < files_ % folders_ ? 1 : 0);
}

platform::EntryFacts TSyntheticFileSystem::FolderFacts(int64_t folder) const {
  platform::EntryFacts facts;
  facts.attributes = platform::kAttrDirectory;
  // Folders hash odd numbers and files even ones, so their facts do not repeat each other.
  const uint64_t h = Mix(static_cast<uint64_t>(folder) * 2 + 1);
  facts.modified = platform::UnixToFileTime(kBaseSeconds - static_cast<int64_t>(h % kSpanSeconds), 0);
  facts.created = facts.accessed = facts.modified;
  facts.allocated = 4096;
  facts.device = 1;
  facts.inode = static_cast<uint64_t>(folder) + 1;
  return facts;
}

// Any folder of the tree by its full path, not the root's alone: the walk opens a folder
// by its path when it closed the parent's handle to keep few open at once.
platform::DirHandle TSyntheticFileSystem::OpenRoot(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // The slash test keeps a sibling such as "/a/bc" from passing as part of "/a/b".
  if (p.substr(0, root_.size()) != root_ || (p.size() > root_.size() && p[root_.size()] != '/'))
    return {-1, 0, ENOENT};
  platform::DirHandle dir{0, 1, 0};
  for (p.remove_prefix(root_.size()); !p.empty() && dir.IsValid();) {
    p.remove_prefix(1);
    const size_t end = std::min(p.find('/'), p.size());
    dir = OpenChild(dir, p.substr(0, end));
    p.remove_prefix(end);
  }
  return dir;
}

platform::DirHandle TSyntheticFileSystem::OpenChild(const platform::DirHandle& parent, std::string_view name) {
  // A subfolder is named "d<ordinal>_<word>".
  int64_t ordinal = -1;
  // Only the digits count, the word is ignored; a name without them leaves -1 and is refused
  // below.
  if (name.size() > 1 && name[0] == 'd') std::from_chars(name.data() + 1, name.data() + name.size(), ordinal);
  const int64_t child = parent.id * fanOut_ + 1 + ordinal;
  // With a fan-out of 8, ordinal 8 of the root would otherwise reach folder 9, the first child of
  // folder 1.
  if (ordinal < 0 || ordinal >= fanOut_ || child >= folders_) return {-1, 0, ENOENT};
  return {child, 1, 0};
}

platform::ReadStatus TSyntheticFileSystem::ReadFolder(const platform::DirHandle& dir, const std::atomic<bool>& stop,
                                                      platform::EntryList& out) {
  out.Clear();
  const int64_t folder = dir.id;
  if (folder < 0 || folder >= folders_) {
    out.SetProblem(ENOENT);
    return platform::ReadStatus::Failed;
  }
  std::string name;
  for (int64_t j = 0; j < fanOut_; ++j) {
    const int64_t child = folder * fanOut_ + 1 + j;
    if (child >= folders_) break;
    if (stop.load(std::memory_order_relaxed)) return platform::ReadStatus::Stopped;
    name = "d" + std::to_string(j) + "_" + kWords[Mix(static_cast<uint64_t>(child)) % std::size(kWords)];
    out.Add(name, FolderFacts(child));
  }
  const int64_t files = FilesOf(folder);
  // The files of the folders before this one: each file has an inode of its own.
  const int64_t base = folder * (files_ / folders_) + std::min(folder, files_ % folders_);
  for (int64_t k = 0; k < files; ++k) {
    if (stop.load(std::memory_order_relaxed)) return platform::ReadStatus::Stopped;
    // Continuing that example, folder 20 starts at 20 * 20 + 13 = 413.
    const int64_t id = base + k;
    const uint64_t h = Mix(static_cast<uint64_t>(id) * 2 + 2), g = Mix(h);
    name.assign(kWords[h % std::size(kWords)]);
    if ((h >> 8) % 4 == 0) name += "_copy_of_an_older_version";
    name += '_';
    // Words repeat within a folder; the index keeps names distinct.
    name += std::to_string(k);
    name += '.';
    name += kExtensions[(h >> 16) % std::size(kExtensions)];
    platform::EntryFacts facts;
    facts.attributes = platform::kAttrArchive;
    if ((g % 100) >= 8) {
      // Log-normal: a median of 2.5 KB, sigma 2 (a tail into megabytes, now and then more).
      const double z = std::sqrt(-2.0 * std::log(Unit(g))) * std::cos(6.283185307179586 * Unit(Mix(g)));
      facts.size = static_cast<int64_t>(std::min(2500.0 * std::exp(2.0 * z), 4e9));
    }
    // Rounds up to whole blocks: 0 stays 0, 2500 gives 4096, 4097 gives 8192.
    facts.allocated = (facts.size + 4095) / 4096 * 4096;
    facts.modified = platform::UnixToFileTime(kBaseSeconds - static_cast<int64_t>(g % kSpanSeconds), 0);
    facts.accessed = facts.modified + 10000000LL * static_cast<int64_t>((g >> 20) % 86400);
    facts.created = facts.modified;
    facts.device = 1;
    facts.inode = static_cast<uint64_t>(folders_ + id) + 1;
    out.Add(name, facts);
  }
  return platform::ReadStatus::Ok;
}

// Answers for the root alone; for other paths the facts stay untouched.
bool TSyntheticFileSystem::StatPath(const std::string& path, platform::EntryFacts& facts) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p != root_) return false;
  facts = FolderFacts(0);
  return true;
}
