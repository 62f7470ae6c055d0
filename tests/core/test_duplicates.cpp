#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/Duplicates.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Pattern(size_t size, char last) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  if (size > 0) bytes.back() = last;
  return bytes;
}

std::vector<std::string> Names(const TDuplicateGroup& group, const std::string& root) {
  std::vector<std::string> names;
  for (const std::string& path : group.paths) names.push_back(path.substr(root.size() + 1));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// What counts as a copy: equal content at any size; not equal sizes with other bytes
// (at the end, or in the middle of a large file, where only the whole hash tells), not
// the names of one file, not empty files, not files below the minimum, not links.
TEST(Duplicates, WhatIsACopy) {
  TempDir dir;
  const std::string root = dir.Path();
  ::mkdir((root + "/a").c_str(), 0755);
  ::mkdir((root + "/b").c_str(), 0755);
  const std::string big = Pattern(300000, 'x');
  std::string bigMiddle = big;
  bigMiddle[150000] = '#';  // same edges, other middle
  Write(root + "/a/big1", big);
  Write(root + "/b/big2", big);
  Write(root + "/b/big3", big);
  Write(root + "/a/middle", bigMiddle);
  Write(root + "/a/small1", Pattern(1000, 'q'));
  Write(root + "/b/small2", Pattern(1000, 'q'));
  Write(root + "/a/near", Pattern(1000, 'r'));  // same size, last byte differs
  Write(root + "/a/empty1", "");
  Write(root + "/b/empty2", "");
  Write(root + "/a/tiny1", "zz");
  Write(root + "/b/tiny2", "zz");
  Write(root + "/a/solo", Pattern(5000, 's'));
  ASSERT_EQ(::link((root + "/a/solo").c_str(), (root + "/b/solo-link").c_str()), 0);  // one file, two names
  ASSERT_EQ(::symlink((root + "/a/big1").c_str(), (root + "/b/big-symlink").c_str()), 0);

  TResultTree tree;
  TSearchThread worker(tree, root, nullptr, false, {}, platform::DefaultFileSystem());
  worker.Start();
  worker.Join();

  TDuplicateProgress progress;
  const TDuplicateResult result = FindDuplicates(CollectCandidates(worker.Root(), 3), progress);
  ASSERT_EQ(result.groups.size(), 2u);
  EXPECT_EQ(Names(result.groups[0], root), (std::vector<std::string>{"a/big1", "b/big2", "b/big3"}));
  EXPECT_EQ(result.groups[0].Wasted(), 600000);
  EXPECT_EQ(Names(result.groups[1], root), (std::vector<std::string>{"a/small1", "b/small2"}));
  EXPECT_EQ(result.wasted, 601000);
  EXPECT_FALSE(result.stopped);
  // Edges of every candidate, then the whole of the large ones still alike.
  EXPECT_EQ(progress.bytesRead.load(), progress.bytesToRead.load());
  EXPECT_LT(progress.bytesRead.load(), 4 * 300000 + 4 * 1000 + 4 * 128 * 1024);

  // The minimum takes the two-byte pair in, and Stop ends the search.
  EXPECT_EQ(FindDuplicates(CollectCandidates(worker.Root(), 1), progress).groups.size(), 3u);
  TDuplicateProgress stopped;
  stopped.stop = true;
  EXPECT_TRUE(FindDuplicates(CollectCandidates(worker.Root(), 1), stopped).stopped);

  // A file changed since the scan is compared as it is now.
  Write(root + "/b/big3", Pattern(300000, 'y'));
  TDuplicateProgress again;
  const TDuplicateResult now = FindDuplicates(CollectCandidates(worker.Root(), 3), again);
  ASSERT_FALSE(now.groups.empty());
  EXPECT_EQ(Names(now.groups[0], root), (std::vector<std::string>{"a/big1", "b/big2"}));
}

// On a file system that shares blocks, a reflink copy is told apart: it is listed with
// its group but wastes nothing; a plain copy beside it still does.
TEST(Duplicates, ReflinkCopiesWasteNothing) {
  ReflinkVolume volume;
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  const std::string root = volume.Path();
  const std::string bytes = Pattern(1 << 20, 'e');
  Write(root + "/original", bytes);
  Write(root + "/plain", bytes);
  {
    const int from = ::open((root + "/original").c_str(), O_RDONLY);
    const int to = ::open((root + "/reflink").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ioctl(to, FICLONE, from), 0);
    ::close(from);
    ::close(to);
  }
  Write(root + "/pair1", Pattern(200000, 'p'));
  Write(root + "/pair2", Pattern(200000, 'p'));

  TResultTree tree;
  TSearchThread worker(tree, root, nullptr, false, {}, platform::DefaultFileSystem());
  worker.Start();
  worker.Join();
  TDuplicateProgress progress;
  const TDuplicateResult result = FindDuplicates(CollectCandidates(worker.Root(), 1), progress);
  ASSERT_EQ(result.groups.size(), 2u);
  const TDuplicateGroup& three = result.groups[0];
  ASSERT_EQ(Names(three, root), (std::vector<std::string>{"original", "plain", "reflink"}));
  EXPECT_EQ(three.Stores(), 2);
  EXPECT_EQ(three.Wasted(), 1 << 20);
  for (size_t i = 0; i < three.paths.size(); ++i)
    EXPECT_EQ(three.SharesBlocks(i), three.paths[i] != root + "/plain") << three.paths[i];
  EXPECT_EQ(result.groups[1].Stores(), 2);
  EXPECT_FALSE(result.groups[1].SharesBlocks(0));
  EXPECT_EQ(result.wasted, (1 << 20) + 200000);
}
