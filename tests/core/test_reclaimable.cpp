#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Reclaimable.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"

namespace {

int64_t Allocated(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_blocks) * 512;
}

void Link(const std::string& from, const std::string& to) { ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to; }

// A scanned root: A and B share one file's two names; C holds both names of another;
// D holds one name of a file whose other lies outside the scan.
struct LinkedTree {
  // `volume`: its blocks are placed before the scan looks (XFS places them, with room to
  // grow, only when it writes the data out).
  explicit LinkedTree(const std::string& base, const ReflinkVolume* volume = nullptr) : root(base + "/root") {
    for (const char* folder : {"/root/A", "/root/B", "/root/C", "/root/D", "/outside"})
      std::filesystem::create_directories(base + folder);
    const auto write = [](const std::string& path, size_t size) {
      FILE* f = std::fopen(path.c_str(), "wb");
      std::string bytes(size, 'x');
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    };
    write(root + "/A/own", 40000);
    write(root + "/A/h", 100000);
    Link(root + "/A/h", root + "/B/h");
    write(root + "/C/x", 200000);
    Link(root + "/C/x", root + "/C/y");
    write(base + "/outside/z", 300000);
    Link(base + "/outside/z", root + "/D/z");
    if (volume) volume->FreeBytes();
    worker = std::make_unique<TSearchThread>(tree, root, nullptr, false, TScanOptions{}, platform::DefaultFileSystem());
    worker->Start();
    worker->Join();
  }
  PFolderInfo At(const std::string& relative) {
    PFolderInfo folder = tree.FindItemByPath(root + "/" + relative + "/");
    return folder ? folder : tree.FindItemByPath(root + "/" + relative);
  }
  std::string root;
  TResultTree tree;
  std::unique_ptr<TSearchThread> worker;
};

}  // namespace

// A file is freed once, and only where all its names lie; each name elsewhere keeps it.
TEST(Reclaimable, HardLinkedFilesFreeOnlyWhereAllTheirNamesAre) {
  TempDir dir;
  LinkedTree t(dir.Path());
  TSharedBytes shared;
  shared.Build(t.tree);
  const int64_t h = Allocated(t.root + "/A/h"), x = Allocated(t.root + "/C/x"), z = Allocated(t.root + "/D/z");
  struct Case {
    const char* item;
    int64_t shared;
  };
  for (const Case& c : {Case{"A", h}, Case{"B", h}, Case{"C", x}, Case{"D", z}, Case{"A/own", 0}, Case{"A/h", h},
                        Case{"C/y", x}, Case{"", h + x + z}}) {
    PFolderInfo item = std::string(c.item).empty() ? t.worker->Root() : t.At(c.item);
    ASSERT_NE(item, nullptr) << c.item;
    EXPECT_EQ(shared.Of(item), c.shared) << c.item;
    EXPECT_EQ(shared.ReclaimableOf(item), item->AllocatedSize() - c.shared) << c.item;
  }
  // Together, A and B hold both names of h: deleting both frees it once.
  EXPECT_EQ(SharedBytesOf(t.tree, {t.At("A"), t.At("B")}), h);
  EXPECT_EQ(t.At("A")->AllocatedSize() + t.At("B")->AllocatedSize() - SharedBytesOf(t.tree, {t.At("A"), t.At("B")}),
            t.At("A")->AllocatedSize() + t.At("B")->AllocatedSize() - h);
  EXPECT_EQ(SharedBytesOf(t.tree, {t.At("C")}), shared.Of(t.At("C")));
  EXPECT_EQ(SharedBytesOf(t.tree, {t.At("A/own")}), 0);
}

// On a real file system, deleting a folder frees what its figure says.
TEST(Reclaimable, DeletingFreesWhatTheFigureSays) {
  ReflinkVolume volume;
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  LinkedTree t(volume.Path(), &volume);
  TSharedBytes shared;
  shared.Build(t.tree);
  for (const char* folder : {"A", "C", "D"}) {
    SCOPED_TRACE(folder);
    const int64_t reclaimable = shared.ReclaimableOf(t.At(folder));
    const int64_t before = volume.FreeBytes();
    std::filesystem::remove_all(t.root + "/" + folder);
    const int64_t freed = volume.FreeBytes() - before;
    // Metadata the scan does not see (entry tables, inode chunks) may go too; the files'
    // blocks here are 40 to 300 KB each, so a name counted wrongly is well outside this.
    EXPECT_NEAR(static_cast<double>(freed), static_cast<double>(reclaimable), 65536.0);
  }
}
