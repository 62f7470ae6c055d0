/*
 * Checks when an icon lookup is answered from the cache and when it goes on to the icon source. A
 * counting source shows this from outside: its counters tell how many lookups got through, and its
 * indexes tell one lookup from another. The key rules are then tested alone, and the theme-backed
 * source is run on a real temporary file.
 */
#include <gtest/gtest.h>

#include "support/printers.h"

#include "support/tempdir.h"
#include "views/IconsCacheUnit.h"

namespace {

// Counts what reaches the source; paths containing "missing" cannot be looked at,
// paths ending in "prog" are programs.
class CountingSource : public TIconSource {
 public:
  bool IconIndexForPath(const QString& path, uint32_t, int& index) override {
    // Counted before the failure check, so failed lookups count too. Each success gives a new
    // index, so two equal indexes mean the second came from the cache.
    ++pathLookups;
    if (path.contains("missing")) return false;
    index = 100 + pathLookups;
    return true;
  }
  int IconIndexForAttributes(uint32_t attributes) override {
    ++attributeLookups;
    // Handing the attributes back lets a test recognise the generic icon: 0x80 in, 0x80 out.
    return static_cast<int>(attributes);
  }
  bool IsProgram(const QString& path, uint32_t) override { return path.endsWith("prog"); }
  int pathLookups = 0;
  int attributeLookups = 0;
};

}  // namespace

TEST(IconsCache, FilesAreCachedPerExtension) {
  CountingSource source;
  TIconsCahce cache(source);
  const int txt = cache.GetIconIndex("/d/a.txt", 0x80);
  EXPECT_EQ(cache.GetIconIndex("/other/B.TXT", 0x20), txt);
  EXPECT_EQ(source.pathLookups, 1);

  const int none = cache.GetIconIndex("/d/README", 0x80);
  EXPECT_EQ(cache.GetIconIndex("/d/Makefile", 0x80), none);
  EXPECT_EQ(source.pathLookups, 2);

  // Programs and folders always reach the source and are never stored.
  const int first = cache.GetIconIndex("C:\\a\\setup.exe", 0x20);
  // The source's IsProgram is false for both paths, so the cache itself must exempt .exe, in
  // either letter case.
  EXPECT_NE(cache.GetIconIndex("C:\\b\\other.EXE", 0x20), first);
  cache.GetIconIndex("/bin/prog", 0x80);
  cache.GetIconIndex("/d/folder.txt", 0x10);
  cache.GetIconIndex("/d/folder.txt", 0x10);
  // Two lookups so far, then two for the .exe files, one for prog and two for the folder: 7.
  EXPECT_EQ(source.pathLookups, 7);
  EXPECT_EQ(cache.CachedKeys(), 2u);  // ".TXT" and ""

  // A path that cannot be looked at gets the generic icon, and nothing is cached.
  EXPECT_EQ(cache.GetIconIndex("/missing/x.pdf", 0x80), 0x80);
  EXPECT_EQ(source.attributeLookups, 1);
  // The failed .pdf was the 8th lookup; this one is the 9th because the failure left no key
  // behind.
  cache.GetIconIndex("/d/y.pdf", 0x80);
  EXPECT_EQ(source.pathLookups, 9);
  EXPECT_EQ(cache.CachedKeys(), 3u);
}

TEST(IconsCache, ExtensionKeys) {
  EXPECT_EQ(TIconsCahce::ExtensionKey("/x/archive.tar.gz"), ".GZ");
  EXPECT_EQ(TIconsCahce::ExtensionKey("/a/b.c/d"), "");
  // A leading dot counts, so the whole name becomes the key.
  EXPECT_EQ(TIconsCahce::ExtensionKey("/a/.bashrc"), ".BASHRC");
  // A backslash ends a folder name just as a slash does, so the dot in dir.x is ignored.
  EXPECT_EQ(TIconsCahce::ExtensionKey("C:\\dir.x\\file"), "");
  EXPECT_EQ(TIconsCahce::ExtensionKey("/a/é.txé"), ".TXé");  // ASCII letters only
}

TEST(IconsCache, ThemeSourceGivesStableIndexes) {
  TempDir dir;
  const QString file = QString::fromStdString(dir.WriteFile("a.txt", 1));
  TThemeIconSource source;
  int first = -1, second = -1;
  ASSERT_TRUE(source.IconIndexForPath(file, 0x80, first));
  ASSERT_TRUE(source.IconIndexForPath(file, 0x80, second));
  EXPECT_EQ(first, second);
  int ignored;
  // This source needs the file to exist, which is why the test writes a real one.
  EXPECT_FALSE(source.IconIndexForPath(QString::fromStdString(dir.Path() + "/missing"), 0x80, ignored));
  EXPECT_NE(source.IconIndexForAttributes(0x10), source.IconIndexForAttributes(0x80));
  EXPECT_FALSE(source.IsProgram(file, 0x80));
}
