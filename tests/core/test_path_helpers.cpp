/*
 * Checks path text handling, the on-disk size policy, the cluster size cache and the conversion
 * between name bytes and text. Most checks pair a literal input with the exact result expected, so
 * a new case is usually one more row or line. No real disk is involved: the cache runs on a
 * FakeFileSystem that counts its cluster queries, and the size policy gets a callback that counts
 * its own calls. Both counters run on through a test, so the order of calls and checks matters.
 */
#include <gtest/gtest.h>

#include "core/Names.h"
#include "core/PathHelpers.h"
#include "support/FakeFileSystem.h"

TEST(PathHelpers, NormalizePath) {
  struct Case {
    const char* in;
    PathStyle style;
    const char* out;
  } cases[] = {
      {"C:\\\\Data//Music/", PathStyle::Windows, "C:\\Data\\Music\\"},
      {"//server/share//x", PathStyle::Windows, "\\\\server\\share\\x"},
      {"\\\\\\\\server\\\\share", PathStyle::Windows, "\\\\server\\share"},
      {"C:/a//b", PathStyle::Windows, "C:\\a\\b"},
      {"\\single", PathStyle::Windows, "\\single"},
      {"//home///bob//", PathStyle::Posix, "/home/bob/"},
      {"/a\\\\b", PathStyle::Posix, "/a\\\\b"},  // a backslash is an ordinary character
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(NormalizePath(k.in, k.style), k.out);
  }
}

// The parent keeps its trailing separator, and one at the end of the input adds no level. A root
// yields false and hands back itself, not an empty string.
TEST(PathHelpers, ParentPathOf) {
  struct Case {
    const char* in;
    PathStyle style;
    bool hasParent;
    const char* parent;
  } cases[] = {
      {"C:\\a\\b", PathStyle::Windows, true, "C:\\a\\"},
      {"C:\\a\\b\\", PathStyle::Windows, true, "C:\\a\\"},
      {"C:\\a", PathStyle::Windows, true, "C:\\"},
      {"C:\\", PathStyle::Windows, false, "C:\\"},
      {"\\\\server\\share\\x", PathStyle::Windows, true, "\\\\server\\share\\"},
      {"/a/b", PathStyle::Posix, true, "/a/"},
      {"/a/b/", PathStyle::Posix, true, "/a/"},
      {"/a", PathStyle::Posix, true, "/"},
      {"/", PathStyle::Posix, false, "/"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    std::string parent;
    EXPECT_EQ(ParentPathOf(k.in, parent, k.style), k.hasParent);
    EXPECT_EQ(parent, k.parent);
  }
}

TEST(PathHelpers, NamesAndRootComponents) {
  EXPECT_EQ(NameFromPath("C:\\"), "C:\\");
  EXPECT_EQ(NameFromPath("C:\\Users\\"), "Users");
  EXPECT_EQ(NameFromPath("\\\\server\\"), "server");
  EXPECT_EQ(NameFromPath("/"), "/");
  EXPECT_EQ(NameFromPath("/home/bob/"), "bob");
  // No style is passed, so the path's own shape decides: after a leading slash the backslash
  // belongs to the name.
  EXPECT_EQ(NameFromPath("/a\\b"), "a\\b");
  EXPECT_EQ(SplitRootPath("C:\\Users\\Bob\\"), (std::vector<std::string>{"C:", "Users", "Bob"}));
  EXPECT_EQ(SplitRootPath("\\\\server\\share\\dir\\"), (std::vector<std::string>{"\\\\server", "share", "dir"}));
  EXPECT_EQ(SplitRootPath("/home/bob/"), (std::vector<std::string>{"/", "home", "bob"}));
  EXPECT_EQ(SplitRootPath("/"), (std::vector<std::string>{"/"}));
  // A relative path starts at the second argument: b, then c and back out of it, then d. An
  // absolute one ignores it, and ".." at the root stays there.
  EXPECT_EQ(CleanAbsolutePath("b/./c/../d//", "/a"), "/a/b/d");
  EXPECT_EQ(CleanAbsolutePath("/../..", "/x"), "/");
}

// The NTFS policy, kept for a Windows reader; on Linux the file system's own figure is used.
TEST(PathHelpers, OnDiskSizeWindowsPolicy) {
  int queries = 0;
  auto reported = [&](int64_t bytes) {
    return [&queries, bytes] {
      ++queries;
      return bytes;
    };
  };
  // Below 1024 bytes a plain file counts as 0; from there it is rounded up to whole clusters, so
  // 5000 takes two, 8192.
  EXPECT_EQ(OnDiskSizeWindows(1000, 0x80, 4096, reported(0)), 0);
  EXPECT_EQ(OnDiskSizeWindows(1023, 0x80, 4096, reported(0)), 0);
  EXPECT_EQ(OnDiskSizeWindows(1024, 0x80, 4096, reported(0)), 4096);
  EXPECT_EQ(OnDiskSizeWindows(5000, 0x80, 4096, reported(0)), 8192);
  EXPECT_EQ(OnDiskSizeWindows(10000, 0x80, 4096, reported(0)), 12288);
  EXPECT_EQ(OnDiskSizeWindows(4096, 0x80, 4096, reported(0)), 4096);
  EXPECT_EQ(queries, 0);  // plain files never open the file
  EXPECT_EQ(OnDiskSizeWindows(100000, 0x800, 4096, reported(8192)), 8192);
  // Here the callback is asked, and its answer is rounded too: 5000 becomes 8192.
  EXPECT_EQ(OnDiskSizeWindows(100000, 0x200, 4096, reported(5000)), 8192);
  EXPECT_EQ(queries, 2);
  EXPECT_EQ(OnDiskSizeWindows(1 << 30, 0x400000, 4096, reported(1 << 30)), 0);  // cloud placeholder
  EXPECT_EQ(OnDiskSizeWindows(100000, 0x800 | 0x100000, 4096, reported(8192)), 0);
  EXPECT_EQ(OnDiskSizeWindows(5000, 0x80, 0, reported(0)), 5000);  // unknown cluster size: unrounded
}

TEST(PathHelpers, ClusterSizesAreAskedOncePerDrive) {
  platform::FakeFileSystem fs('\\');
  TClusterSizesCache cache(fs);
  EXPECT_EQ(cache.GetClusterSize("C:\\Users"), 4096);
  EXPECT_EQ(cache.GetClusterSize("C:\\Windows"), 4096);
  EXPECT_EQ(fs.ClusterQueries(), 1);
  cache.GetClusterSize("c:\\x");
  EXPECT_EQ(fs.ClusterQueries(), 2);  // the key keeps its letter case
  EXPECT_EQ(DriveTextOf("\\\\server\\share\\dir", {}), "\\\\server\\share");

  platform::FakeFileSystem posix('/');
  // A mount point matches whole components only: /mnt/database begins with the text /mnt/data but
  // falls back to "/".
  posix.SetMountPoints({"/", "/mnt/data/", "/mnt/dat/"});
  EXPECT_EQ(DriveTextOf("/mnt/data/x", posix.MountPoints()), "/mnt/data/");
  EXPECT_EQ(DriveTextOf("/mnt/data", posix.MountPoints()), "/mnt/data/");
  EXPECT_EQ(DriveTextOf("/mnt/database", posix.MountPoints()), "/");
  TClusterSizesCache posixCache(posix);
  posixCache.GetClusterSize("/home/a");
  posixCache.GetClusterSize("/usr");
  posixCache.GetClusterSize("/mnt/data/y");
  EXPECT_EQ(posix.ClusterQueries(), 2);
}

TEST(Names, InvalidBytesRoundTripThroughText) {
  // Explicit lengths keep the embedded NUL, and the split literal stops the hex escape from
  // swallowing the b.
  const std::string cases[] = {"plain", "Grüße 😀", std::string("\xff\xfe", 2), "a\x80" "b", "\xe2\x82",
                               std::string("nul\0in", 6), "\xed\xa0\x80"};
  for (const std::string& bytes : cases) {
    const QString text = NameToText(bytes);
    EXPECT_EQ(TextToName(text), bytes);
    EXPECT_EQ(IsValidUtf8(bytes), !NameForDisplay(bytes).contains(QChar(0xFFFD)) || bytes == "\xef\xbf\xbd");
  }
  // An invalid byte becomes 0xDC00 plus its value, which is how TextToName can restore it.
  EXPECT_EQ(NameToText("\xff").at(0).unicode(), 0xDCFF);
  EXPECT_EQ(TextToName(QString(QChar(0xD800))), "\xef\xbf\xbd");  // a lone surrogate that no byte made
}
