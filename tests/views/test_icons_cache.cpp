#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <gtest/gtest.h>

#include "support/Printers.h"

#include "support/TempDir.h"
#include "views/IconsCache.h"

#include <QPixmap>
#include <vector>

namespace {

// Counts what reaches the source; paths containing "missing" cannot be looked at,
// paths ending in "prog" are programs.
class CountingSource : public TIconSource {
 public:
  bool IconIndexForPath(const QString& path, uint32_t, int& index) override {
    ++pathLookups;
    if (path.contains("missing")) return false;
    index = 100 + pathLookups;
    return true;
  }
  int IconIndexForAttributes(uint32_t attributes) override {
    ++attributeLookups;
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
  EXPECT_NE(cache.GetIconIndex("C:\\b\\other.EXE", 0x20), first);
  cache.GetIconIndex("/bin/prog", 0x80);
  cache.GetIconIndex("/d/folder.txt", 0x10);
  cache.GetIconIndex("/d/folder.txt", 0x10);
  EXPECT_EQ(source.pathLookups, 7);
  EXPECT_EQ(cache.CachedKeys(), 2u);  // ".TXT" and ""

  // A path that cannot be looked at gets the generic icon, and nothing is cached.
  EXPECT_EQ(cache.GetIconIndex("/missing/x.pdf", 0x80), 0x80);
  EXPECT_EQ(source.attributeLookups, 1);
  cache.GetIconIndex("/d/y.pdf", 0x80);
  EXPECT_EQ(source.pathLookups, 9);
  EXPECT_EQ(cache.CachedKeys(), 3u);
}

TEST(IconsCache, ExtensionKeys) {
  EXPECT_EQ(TIconsCahce::ExtensionKey("/x/archive.tar.gz"), ".GZ");
  EXPECT_EQ(TIconsCahce::ExtensionKey("/a/b.c/d"), "");
  EXPECT_EQ(TIconsCahce::ExtensionKey("/a/.bashrc"), ".BASHRC");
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
  EXPECT_NE(source.IconIndexForAttributes(0x10), source.IconIndexForAttributes(0x80));
  EXPECT_FALSE(source.IsProgram(file, 0x80));
}

// Icons come from names and attributes: a link to a folder never lends its folder icon to
// files without an extension, executable files are cached like any other (every file may
// run on some mounts), and the files themselves are never read.
TEST(IconsCache, LinksAndProgramsFromNamesAlone) {
  TempDir dir;
  dir.MakeDir("folder");
  ASSERT_EQ(symlink("folder", (dir.Path() + "/to-folder").c_str()), 0);
  const std::string script = dir.WriteFile("run", 10);
  chmod(script.c_str(), 0755);
  const std::string plain = dir.WriteFile("notes", 10);
  const std::string png = dir.WriteFile("picture", 0);
  {
    std::FILE* f = std::fopen(png.c_str(), "wb");
    std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);  // contents that say "image"
    std::fclose(f);
  }
  TThemeIconSource source;
  TIconsCahce cache(source);
  const int folderIcon = source.IconIndexForAttributes(0x10);
  const int link = cache.GetIconIndex(QString::fromStdString(dir.Path() + "/to-folder"), 0x400);
  EXPECT_NE(link, folderIcon);
  const int noExtension = cache.GetIconIndex(QString::fromStdString(plain), 0x80);
  EXPECT_NE(noExtension, folderIcon);
  EXPECT_EQ(cache.GetIconIndex(QString::fromStdString(png), 0x80), noExtension);  // contents not read
  EXPECT_EQ(cache.GetIconIndex(QString::fromStdString(script), 0x80), noExtension);
  EXPECT_EQ(cache.CachedKeys(), 1u);
  // Nor does a missing file stop it.
  int index = -1;
  EXPECT_TRUE(source.IconIndexForPath(QString::fromStdString(dir.Path() + "/missing.txt"), 0x80, index));
}

// Where the icon theme has neither name, the style's icon is asked for: once per name, and
// only then (making the style's icons is what held the window's first paint back).
TEST(IconsCache, StyleIconsOnlyWhereTheThemeHasNone) {
  TThemeIconSource source;
  std::vector<QStyle::StandardPixmap> asked;
  QPixmap red(16, 16);
  red.fill(Qt::red);
  source.SetFallbacks([&](QStyle::StandardPixmap kind) {
    asked.push_back(kind);
    return QIcon(red);
  });
  const int file = source.IndexOfThemeIcon("dirtell-no-such-icon", "dirtell-nor-this-one");
  EXPECT_EQ(source.IndexOfThemeIcon("dirtell-no-such-icon", "dirtell-nor-this-one"), file);
  EXPECT_FALSE(source.Icon(file).isNull());
  const int link = source.IndexOfThemeIcon("inode-symlink", "dirtell-nor-this-one");
  EXPECT_NE(link, file);
  std::vector<QStyle::StandardPixmap> expected{QStyle::SP_FileIcon};
  if (!QIcon::hasThemeIcon("inode-symlink")) expected.push_back(QStyle::SP_FileLinkIcon);
  EXPECT_EQ(asked, expected);
}
