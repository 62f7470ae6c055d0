/*
 * Runs TSearchThread walks and checks the tree they leave: names, counts, sizes, completion flags
 * and read problems. A test fills a file system, starts and joins a worker, then looks at the
 * TResultTree through the root item or FindItemByPath. Tests on FakeFileSystem can make folders
 * unreadable, stop a walk at a chosen read and count open handles; the others build real trees in
 * a TempDir and compare them with what the system reports. Items are read after Join, when the
 * walk no longer changes them, and only while their tree lives.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Helpers.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "core/Names.h"
#include "core/SearchThread.h"
#include "support/FakeFileSystem.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace {

class ScanTest : public ::testing::Test {
 protected:

  // Walks root to its end and returns its item. The worker is gone by then but the item is still
  // used, so the tree belongs to the caller and must outlive the result. A second call on the same
  // tree adds to what the first one found.
  PFolderInfo Scan(TResultTree& tree, platform::FileSystem& fs, const std::string& root, TScanOptions options = {},
                   const TDTFilter* filter = nullptr) {
    TSearchThread worker(tree, root, filter, false, options, fs);
    worker.Start();
    worker.Join();
    return worker.Root();
  }
};

// Names come in the tree's own order, so a test that cannot predict that order sorts them before
// comparing.
std::vector<std::string> SubfolderNames(PFolderInfo folder) {
  std::vector<std::string> names;
  for (PFolderInfo sub : folder->Subfolders()) names.emplace_back(sub->NameBytes());
  return names;
}

std::vector<std::string> FileNames(PFolderInfo folder) {
  std::vector<std::string> names;
  for (PFolderInfo file : folder->Files()) names.emplace_back(file->NameBytes());
  return names;
}

}  // namespace

TEST_F(ScanTest, WindowsRootChainIsSharedBetweenScans) {
  platform::FakeFileSystem fs('\\');
  fs.AddFile("C:\\Users\\Bob\\a.txt", 5000, platform::kAttrNormal, 8192);
  fs.AddFile("C:\\Users\\Bob\\sub\\b.txt", 1023, platform::kAttrNormal, 0);
  fs.AddFile("C:\\Users\\Ann\\c.txt", 7);
  TResultTree tree;
  PFolderInfo bob = Scan(tree, fs, "C:\\Users\\Bob\\");
  PFolderInfo ann = Scan(tree, fs, "C:\\Users\\Ann");

  std::vector<PFolderInfo> top(tree.TopLevel().begin(), tree.TopLevel().end());
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]->NameBytes(), "C:\\");
  EXPECT_EQ(SubfolderNames(top[0]), std::vector<std::string>{"Users"});
  EXPECT_EQ(SubfolderNames(bob->Parent()), (std::vector<std::string>{"Bob", "Ann"}));
  EXPECT_EQ(bob->GetFullPath(), "C:\\Users\\Bob");
  EXPECT_EQ(ann->GetFullPath(), "C:\\Users\\Ann");

  // Counts and sizes cover the whole subtree (5000 + 1023 = 6023), while FileNames lists only the
  // files directly inside, so b.txt is counted here but not named.
  EXPECT_EQ(bob->FileCount(), 2);
  EXPECT_EQ(bob->FolderCount(), 1);
  EXPECT_EQ(bob->Size(), 6023);
  EXPECT_EQ(bob->AllocatedSize(), 8192);
  EXPECT_EQ(FileNames(bob), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(bob->Completed());
  EXPECT_TRUE(tree.FindItemByPath("C:\\Users\\Bob\\sub\\")->Completed());
  // The ancestors carry what was scanned below them, and were never scanned themselves.
  EXPECT_EQ(top[0]->Size(), 6030);
  EXPECT_EQ(top[0]->FileCount(), 3);
  // Users, Bob, Ann and sub; a folder does not count itself.
  EXPECT_EQ(top[0]->FolderCount(), 4);
  EXPECT_FALSE(top[0]->Completed());
}

TEST_F(ScanTest, NetworkRootChain) {
  platform::FakeFileSystem fs('\\');
  fs.AddFile("\\\\server\\share\\dir\\x.txt", 10);
  TResultTree tree;
  PFolderInfo dir = Scan(tree, fs, "\\\\server\\share\\dir\\");
  EXPECT_EQ(dir->GetFullPath(), "\\\\server\\share\\dir");
  EXPECT_EQ(dir->GetFullPath(true), "\\\\?\\UNC\\server\\share\\dir");
  EXPECT_EQ(dir->Parent()->NameBytes(), "share");
  // The item's name is the bare server; the leading backslashes come back only when the full path
  // is put together.
  EXPECT_EQ(dir->Parent()->Parent()->NameBytes(), "server");
  EXPECT_EQ(dir->FileCount(), 1);
}

TEST_F(ScanTest, FoldersThatCannotBeReadAreKeptCompleteAndEmpty) {
  platform::FakeFileSystem fs;
  fs.AddFile("/r/ok/f", 10);
  fs.AddFile("/r/locked/f", 20);
  fs.AddFile("/r/gone/f", 30);
  fs.AddFile("/r/g", 1);
  fs.AddFile("/shut/f", 1);
  fs.SetUnlistable("/r/locked");
  fs.SetVanishing("/r/gone");
  fs.SetUnlistable("/shut");
  TResultTree tree;
  PFolderInfo r = Scan(tree, fs, "/r/");
  EXPECT_EQ(r->FileCount(), 2);
  EXPECT_EQ(r->Size(), 11);
  // All three subfolders count, although two of them could not be read; only their contents are
  // absent from the totals.
  EXPECT_EQ(r->FolderCount(), 3);
  for (const char* path : {"/r/locked/", "/r/gone/"}) {
    PFolderInfo folder = tree.FindItemByPath(path);
    ASSERT_NE(folder, nullptr) << path;
    // Completed means that the walk has finished with a folder, not that the folder could be read.
    EXPECT_TRUE(folder->Completed()) << path;
    EXPECT_EQ(folder->FileCount(), 0) << path;
  }
  EXPECT_TRUE(r->Completed());

  // A root that cannot be listed, or does not exist at all, still gets its item and the whole
  // chain above it.
  for (const char* root : {"/shut/", "/missing/deeper/"}) {
    PFolderInfo item = Scan(tree, fs, root);
    EXPECT_TRUE(item->Completed()) << root;
    EXPECT_EQ(item->FileCount(), 0) << root;
    EXPECT_EQ(item->GetFullPath() + "/", root);
  }
  // Failed reads have to give back their handles as well.
  EXPECT_EQ(fs.OpenHandles(), 0);
}

TEST_F(ScanTest, StopLeavesTheWalkPathIncompleteWithoutFiles) {
  platform::FakeFileSystem fs;
  fs.AddFile("/r/a/inner/f", 1);
  fs.AddFile("/r/a/f", 2);
  fs.AddFile("/r/b/deep/f", 4);
  fs.AddFile("/r/b/f", 8);
  fs.AddFile("/r/f", 16);
  TResultTree tree;
  TScanOptions sequential;
  // One thread fixes the order of the walk, so a is finished before b/deep is read. With more
  // threads a could still be open when the stop comes.
  sequential.Threads = 1;
  TSearchThread worker(tree, "/r/", nullptr, false, sequential, fs);
  // The stop comes from inside the walk, at the read of /r/b/deep, while /r and /r/b still wait
  // for their subfolders. The hook must be set before Start, or that read could pass unnoticed.
  fs.SetOnRead([&worker](const std::string& path) {
    if (path == "/r/b/deep") worker.Stop();
  });
  worker.Start();
  worker.Join();
  PFolderInfo r = worker.Root();

  PFolderInfo a = tree.FindItemByPath("/r/a/");
  EXPECT_TRUE(a->Completed());
  EXPECT_EQ(FileNames(a), std::vector<std::string>{"f"});
  EXPECT_EQ(a->FileCount(), 2);
  // These folders lie on the path to the stopped read. They show no direct files at all, not even
  // /r/f and /r/b/f, so an incomplete folder never looks like a finished one with few files.
  for (const char* path : {"/r/", "/r/b/", "/r/b/deep/"}) {
    PFolderInfo folder = tree.FindItemByPath(path);
    ASSERT_NE(folder, nullptr) << path;
    EXPECT_FALSE(folder->Completed()) << path;
    EXPECT_EQ(folder->DirectFileCount(), 0) << path;
  }
  // Both files come from a: finished subfolders count in the totals of a parent that is itself
  // incomplete.
  EXPECT_EQ(r->FileCount(), 2);  // only what was finished
  EXPECT_EQ(fs.OpenHandles(), 0);
}

TEST_F(ScanTest, DoNotListFilesCountsWithoutItems) {
  platform::FakeFileSystem fs;
  fs.AddFile("/r/a/x", 100, platform::kAttrNormal, 4096);
  fs.AddFile("/r/y", 5, platform::kAttrNormal, 0);
  TResultTree tree;
  TScanOptions options;
  options.DoNotListFiles = true;
  PFolderInfo r = Scan(tree, fs, "/r/", options);
  EXPECT_EQ(r->FileCount(), 2);
  // The totals (100 + 5) must come from the walk itself, as there are no file items to add up
  // afterwards.
  EXPECT_EQ(r->Size(), 105);
  EXPECT_EQ(r->AllocatedSize(), 4096);
  EXPECT_TRUE(FileNames(r).empty());
  EXPECT_TRUE(FileNames(tree.FindItemByPath("/r/a/")).empty());
  EXPECT_EQ(tree.FindItemByPath("/r/a/")->Size(), 100);
}

TEST_F(ScanTest, FilterRejectsFoldersAndFiles) {
  struct SkipFilter : TDTFilter {
    bool IsFiltered(std::string_view name, const platform::EntryFacts&) const override {
      // True means rejected. For a name shorter than four bytes substr returns what there is, so
      // short names need no check of their own.
      return name.substr(0, 4) == "skip";
    }
  } filter;
  platform::FakeFileSystem fs;
  fs.AddFile("/r/skipdir/inside", 100);
  fs.AddFile("/r/keep/skipfile", 10);
  fs.AddFile("/r/keep/file", 1);
  TResultTree tree;
  PFolderInfo r = Scan(tree, fs, "/r/", {}, &filter);
  EXPECT_EQ(SubfolderNames(r), std::vector<std::string>{"keep"});
  // A rejected folder is not entered, so the 100 bytes inside it are absent too, and a rejected
  // file is left out of the count as well as the list.
  EXPECT_EQ(r->FileCount(), 1);
  EXPECT_EQ(r->Size(), 1);
  EXPECT_EQ(r->FolderCount(), 1);
}

// Several threads on one root give the tree one thread gives, and descriptors stay
// bounded even where every level keeps subfolders waiting.
TEST_F(ScanTest, ParallelWalkMatchesSequentialWalk) {
  platform::FakeFileSystem fs;
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> folders{"/r"};
  for (int i = 0; i < 1500; ++i) {
    // The parent is any folder made so far, which mixes deep and wide places. The running number
    // keeps each name unique.
    const std::string path = folders[random() % folders.size()] + "/d" + std::to_string(i);
    fs.AddFolder(path, platform::EntryFacts{0, 0, 0, int64_t(i), 0, platform::kAttrDirectory});
    folders.push_back(path);
  }
  for (int i = 0; i < 6000; ++i)
    fs.AddFile(folders[random() % folders.size()] + "/f" + std::to_string(i), random() % 100000,
               platform::kAttrNormal, random() % 100000, i);
  // A chain deeper than the scan keeps folders open for, each level with two subfolders.
  // The way down comes first in every folder, so each level waits for its side folder.
  std::string deep = "/r/deep";
  for (int level = 0; level < 300; ++level) deep += "/n";
  fs.AddFile(deep + "/bottom", 3);
  // Each step adds two characters, so the loop visits /r/deep and the 300 levels below it: 301
  // side folders with one file each.
  for (std::string level = "/r/deep"; level.size() <= deep.size(); level += "/n") fs.AddFile(level + "/side/f", 1);

  std::string dumps[2];
  int threadCounts[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    TResultTree tree;
    TScanOptions options;
    options.Threads = threadCounts[k];
    PFolderInfo r = Scan(tree, fs, "/r", options);
    // The chain adds 301 side files and bottom. Its folders are deep, 300 levels named n and 301
    // side folders, 602 in all.
    EXPECT_EQ(r->FileCount(), 6000 + 302);
    EXPECT_EQ(r->FolderCount(), 1500 + 602);
    // The tree dies at the end of each round, so the comparison needs a text copy of it.
    dumps[k] = Dump(r);
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_EQ(fs.OpenHandles(), 0);
  EXPECT_GT(fs.MaxOpenHandles(), 100);  // the cap was reached
  // The peak covers both runs. The chain has more than 300 levels, so a walk that kept a handle
  // open on each of them would go well past this bound of 133.
  EXPECT_LE(fs.MaxOpenHandles(), 128 + 4 + 1);
}

// ---- The real file system ------------------------------------------------------

namespace {

int64_t FileTimeOf(const struct timespec& t) { return platform::UnixToFileTime(t.tv_sec, t.tv_nsec); }

// Sizes of every non-folder entry below a path, links not followed, as `find` sees them.
void Expected(const std::string& path, int64_t& files, int64_t& size, int64_t& allocated) {
  // The iterator does not follow links to directories by default, and a default-constructed one
  // marks the end.
  for (auto it = std::filesystem::recursive_directory_iterator(path); it != decltype(it)(); ++it) {
    struct stat st;
    // ASSERT_EQ can only be used in a function that returns void, which is why the totals go out
    // through references. They are added to, so the caller starts them at zero.
    ASSERT_EQ(lstat(it->path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) continue;
    ++files;
    size += st.st_size;
    // st_blocks counts units of 512 bytes on Linux, whatever the block size of the file system.
    allocated += int64_t(st.st_blocks) * 512;
  }
}

}  // namespace

TEST_F(ScanTest, RealTreeFactsAndTotals) {
  TempDir dir;
  const std::string base = dir.Path();
  dir.WriteFile("a/one", 1000);
  dir.WriteFile("a/b/two", 5000);
  dir.WriteFile(".hidden", 3);
  const std::string readOnly = dir.WriteFile("ro", 10);
  chmod(readOnly.c_str(), 0444);
  // Bytes that are not UTF-8 and a line break are both legal in a Linux name and must come through
  // unchanged.
  const std::string invalidName = std::string("bad\xff\xfe") + "\n255";
  dir.WriteFile(invalidName, 7);
  dir.WriteFile(std::string(255, 'n'), 1);
  ASSERT_EQ(symlink("a/one", (base + "/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("..", (base + "/a/loop").c_str()), 0);  // a loop if followed
  ASSERT_EQ(symlink("missing", (base + "/broken").c_str()), 0);
  // Opening a FIFO for reading blocks until a writer appears, so a walk that opened its entries
  // could hang here.
  ASSERT_EQ(mkfifo((base + "/fifo").c_str(), 0600), 0);

  TResultTree tree;
  PFolderInfo root = Scan(tree, platform::DefaultFileSystem(), base);
  int64_t files = 0, size = 0, allocated = 0;
  Expected(base, files, size, allocated);
  EXPECT_EQ(root->FileCount(), files);
  EXPECT_EQ(root->Size(), size);
  EXPECT_EQ(root->AllocatedSize(), allocated);
  // Only a and a/b: the link a/loop points to a folder but does not count as one.
  EXPECT_EQ(root->FolderCount(), 2);
  EXPECT_TRUE(root->Completed());
  EXPECT_EQ(root->GetFullPath(), base);

  // Without a trailing separator the path finds a file. EXPECT is used because ASSERT does not
  // compile in a lambda that returns a value.
  auto file = [&](const std::string& name) {
    PFolderInfo item = tree.FindItemByPath(base + "/" + name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  };
  struct stat st;
  ASSERT_EQ(lstat((base + "/a/one").c_str(), &st), 0);
  PFolderInfo one = file("a/one");
  EXPECT_EQ(one->Size(), 1000);
  EXPECT_EQ(one->AllocatedSize(), int64_t(st.st_blocks) * 512);
  EXPECT_EQ(one->Modified(), FileTimeOf(st.st_mtim));
  EXPECT_EQ(one->Accessed(), FileTimeOf(st.st_atim));
  // An ordinary file carries this value and nothing else, so the whole field is compared. The
  // checks below mask out one bit because other bits may be set with it.
  EXPECT_EQ(one->Attributes(), platform::kAttrNormal);
  EXPECT_EQ(file(".hidden")->Attributes() & platform::kAttrHidden, platform::kAttrHidden);
  EXPECT_EQ(file("ro")->Attributes() & platform::kAttrReadOnly, platform::kAttrReadOnly);
  EXPECT_EQ(file("fifo")->Attributes() & platform::kAttrSystem, platform::kAttrSystem);
  EXPECT_EQ(file(invalidName)->NameBytes(), invalidName);
  EXPECT_EQ(file(std::string(255, 'n'))->Size(), 1);
  // Links are listed as files with the length of their target text, never followed.
  PFolderInfo link = file("link-to-file");
  EXPECT_EQ(link->Attributes(), platform::kAttrReparsePoint);
  // The length of the target text "a/one", not the 1000 bytes of the file it points to.
  EXPECT_EQ(link->Size(), 5);
  EXPECT_EQ(file("a/loop")->Attributes() & platform::kAttrReparsePoint, platform::kAttrReparsePoint);
  // With the trailing separator a folder is asked for, and the link must not have made one.
  EXPECT_EQ(tree.FindItemByPath(base + "/a/loop/"), nullptr);
  PFolderInfo folder = tree.FindItemByPath(base + "/a/");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->IsDirectory());
  EXPECT_EQ(SubfolderNames(folder), std::vector<std::string>{"b"});
  // The chain starts at "/".
  PFolderInfo top = root;
  while (top->Parent()) top = top->Parent();
  EXPECT_EQ(top->NameBytes(), "/");
}

// Backslashes and colons are ordinary characters in POSIX names. The list pairs names on purpose:
// code that kept only the part after a colon or backslash would fold old:data into data, and a\b
// into b.
TEST_F(ScanTest, NamesThatLookLikeWindowsPathsAreKeptAsTheyAre) {
  TempDir dir;
  // Each folder holds one file of its own size, so a mangled or doubled folder shows.
  const std::vector<std::string> names = {"old:data", "data", "a\\b", "b", "trail\\", "\\\\srv", "srv",
                                          "C:", "x\\..\\y", "y", "a:..", "a\\..", "q:."};
  int64_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    dir.WriteFile(names[i] + "/f", 100 + i);
    total += static_cast<int64_t>(100 + i);
  }
  TResultTree tree;
  PFolderInfo root = Scan(tree, platform::DefaultFileSystem(), dir.Path());
  EXPECT_EQ(root->Size(), total);
  EXPECT_EQ(root->FolderCount(), static_cast<int32_t>(names.size()));
  std::vector<std::string> found = SubfolderNames(root);
  // A directory is listed in no promised order, so both lists are sorted.
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  for (size_t i = 0; i < names.size(); ++i) {
    PFolderInfo folder = tree.FindItemByPath(dir.Path() + "/" + names[i] + "/");
    ASSERT_NE(folder, nullptr) << names[i];
    EXPECT_EQ(folder->Size(), static_cast<int64_t>(100 + i)) << names[i];
    EXPECT_TRUE(folder->Completed()) << names[i];
    EXPECT_EQ(folder->GetFullPath(), dir.Path() + "/" + names[i]);
  }
}

namespace {

// Removes a tree through descriptors, since its paths may be too long to name.
void RemoveAt(int dirfd, const char* name) {
  // This opens real directories only. A file or a link fails here and is unlinked in the else
  // branch, so a link is removed without touching its target.
  const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    std::vector<std::string> children;
    // The /proc path stays short however deep the folder lies. The children are collected first,
    // so that nothing is deleted while the listing is still being read.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd/" + std::to_string(fd)))
      children.push_back(entry.path().filename());
    for (const std::string& child : children) RemoveAt(fd, child.c_str());
    close(fd);
    // A directory can be removed only when it is empty, so this comes after its children.
    unlinkat(dirfd, name, AT_REMOVEDIR);
  } else {
    unlinkat(dirfd, name, 0);
  }
}

}  // namespace

TEST_F(ScanTest, RealTreeDeeperThanPathMaxAndWideFolder) {
  TempDir dir;
  const std::string component(120, 'd');
  int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(mkdirat(fd, "deep", 0700), 0);
  int level = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 40; ++i) {  // about 4,900 bytes of path
    // Each folder is made relative to the one above it, so the kernel is handed a single name of
    // 120 bytes and never the full path, which would exceed PATH_MAX.
    ASSERT_EQ(mkdirat(level, component.c_str(), 0700), 0);
    const int next = openat(level, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(level);
    level = next;
  }
  const int bottom = openat(level, "bottom.txt", O_CREAT | O_WRONLY, 0600);
  ASSERT_EQ(write(bottom, "12345", 5), 5);
  close(bottom);
  close(level);
  // The files are empty, so the 5 bytes in bottom.txt are the whole size expected below.
  for (int i = 0; i < 20000; ++i) dir.WriteFile("wide/f" + std::to_string(i), 0);

  // Listing /proc/self/fd opens a descriptor of its own. It appears in both counts, as does fd, so
  // equal numbers mean that the scan left nothing open.
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto descriptorsBefore = openDescriptors();
  TResultTree tree;
  PFolderInfo root = Scan(tree, platform::DefaultFileSystem(), dir.Path());
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  EXPECT_EQ(root->FileCount(), 20001);
  EXPECT_EQ(root->Size(), 5);
  // The folders deep and wide, plus the 40 levels.
  EXPECT_EQ(root->FolderCount(), 2 + 40);
  EXPECT_EQ(tree.FindItemByPath(dir.Path() + "/wide/")->DirectFileCount(), 20000);
  PFolderInfo deepest = tree.FindItemByPath(dir.Path() + "/deep/");
  // Each level has exactly one subfolder, so following the first one 40 times reaches the bottom.
  for (int i = 0; i < 40; ++i) deepest = *deepest->Subfolders().begin();
  EXPECT_EQ(FileNames(deepest), std::vector<std::string>{"bottom.txt"});
  EXPECT_GT(deepest->GetFullPath().size(), 4096u);
  EXPECT_TRUE(deepest->Completed());
  // Owners are looked up beyond PATH_MAX too.
  EXPECT_NE(platform::DefaultOwners().OwnerName(deepest->GetFullPath() + "/bottom.txt"), "unknown");
  // Must happen while fd is still open, since the removal starts from it.
  RemoveAt(fd, "deep");
  close(fd);
}

// What could not be read is kept for the window to show, not taken for "vanished": a
// folder that cannot be listed, entries whose facts cannot be read. A folder gone since
// its parent was listed is simply gone.
TEST_F(ScanTest, WhatCannotBeReadIsNamedAndWhatVanishedIsNot) {
  platform::FakeFileSystem fs;
  fs.AddFile("/r/ok/f", 10);
  fs.AddFile("/r/ok/bad", 5);
  fs.AddFile("/r/locked/f", 20);
  fs.AddFile("/r/gone/f", 30);
  fs.SetUnlistable("/r/locked");
  fs.SetVanishing("/r/gone");
  fs.SetUnstatable("/r/ok/bad");
  TResultTree tree;
  // The worker is built here instead of through Scan because the read problems are asked of it
  // after the walk.
  TSearchThread worker(tree, "/r/", nullptr, false, {}, fs);
  worker.Start();
  worker.Join();
  std::map<std::string, std::pair<int, uint32_t>> problems;
  for (const TReadProblem& problem : worker.ReadProblems())
    problems[problem.folder->GetFullPath()] = {problem.error, problem.entries};
  // A folder that could not be listed has its error and no entries; one that was listed has the
  // number of entries whose facts failed. /r/gone is absent from the map, as vanishing is no
  // problem to report.
  const std::map<std::string, std::pair<int, uint32_t>> expected{{"/r/locked", {EACCES, 0u}}, {"/r/ok", {EIO, 1u}}};
  EXPECT_EQ(problems, expected);
  EXPECT_EQ(tree.FindItemByPath("/r/ok/")->FileCount(), 1);
  // Speaks of the root alone: problems further down do not set it.
  EXPECT_FALSE(worker.RootUnreadable());
}

// A chain far deeper than the totals rise at once: the walk's cost stays linear in the
// depth, and every total is exact at its end, also where the walk was stopped part-way.
TEST_F(ScanTest, DeepChainsAddUpExactly) {
  platform::FakeFileSystem fs;
  constexpr int kDepth = 2000;  // some thirty times as deep as totals rise at once
  std::string path = "/r";
  for (int i = 0; i < kDepth; ++i) {
    path += "/d";
    // Each file has 2 bytes, so a right size is twice the file count at every level.
    fs.AddFile(path + "/f", 2);
  }
  for (const bool stopped : {false, true}) {
    TResultTree tree;
    TScanOptions options;
    // The stopped round uses one thread because its hook counts in a plain int. In the other round
    // stopped is false, so the condition ends before reads is touched and four threads may share
    // the hook.
    options.Threads = stopped ? 1 : 4;
    TSearchThread worker(tree, "/r/", nullptr, false, options, fs);
    int reads = 0;
    fs.SetOnRead([&](const std::string&) {
      // The equality holds once, at the 1000th read, so the walk ends about halfway down the
      // chain.
      if (stopped && ++reads == kDepth / 2) worker.Stop();
    });
    worker.Start();
    worker.Join();
    // Each folder's totals are its own file plus what its subfolders hold.
    int depth = 0;
    std::vector<PFolderInfo> chain;
    // Goes down by the first subfolder, as no folder here has more than one. After a stop the
    // chain may end early, so the depth is checked only for the full walk.
    for (PFolderInfo folder = worker.Root(); folder; folder = folder->SubfolderCount() ? *folder->Subfolders().begin() : nullptr)
      chain.push_back(folder);
    depth = static_cast<int>(chain.size()) - 1;
    if (!stopped) { ASSERT_EQ(depth, kDepth); }
    int64_t below = 0, folders = 0;
    int32_t files = 0;
    // Starts at the deepest folder and works up, so the running sums hold what each folder should
    // report. The test comes before the decrement because an unsigned index cannot go below zero.
    for (size_t i = chain.size(); i-- > 0;) {
      const int32_t direct = chain[i]->DirectFileCount();
      files += direct;
      below += 2 * direct;
      ASSERT_EQ(chain[i]->Size(), below) << i << (stopped ? " stopped" : "");
      ASSERT_EQ(chain[i]->FileCount(), files) << i;
      ASSERT_EQ(chain[i]->FolderCount(), folders) << i;
      // Raised only after the check, as a folder does not count itself: the deepest expects 0 and
      // its parent 1.
      ++folders;
    }
    if (!stopped) { EXPECT_EQ(worker.Root()->Size(), 2 * kDepth); }
    // The totals must also have reached the item above the scanned root, even when the walk was
    // stopped.
    EXPECT_EQ(tree.FindItemByPath("/")->Size(), worker.Root()->Size());
    // The hook refers to this round's worker and counter, while fs lives on into the next round,
    // so it is removed before they go.
    fs.SetOnRead(nullptr);
  }
}
