// Several roots below shared ancestors, several threads per root, and a reader that walks
// totals and lists (and removes a finished folder, as the window would) while the walks
// run. Meant to run clean under ThreadSanitizer; it runs on the real file system, whose
// reader takes no locks, so no incidental lock hides a race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "core/ItemMemory.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace {

struct Totals {
  int64_t files = 0;
  int64_t size = 0;
};

// A random tree of `folders` folders and `files` files below `root`.
Totals MakeTree(const TempDir& dir, const std::string& root, int folders, int files, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> paths{root};
  for (int i = 0; i < folders; ++i) {
    paths.push_back(paths[random() % paths.size()] + "/d" + std::to_string(i));
    dir.MakeDir(paths.back());
  }
  Totals t;
  for (int i = 0; i < files; ++i) {
    const size_t size = random() % 3000;
    dir.WriteFile(paths[random() % paths.size()] + "/f" + std::to_string(i), size);
    ++t.files;
    t.size += static_cast<int64_t>(size);
  }
  return t;
}

// What a view does while a scan runs: totals, names and both lists, all the way down.
// Summed without sign: the sum only keeps the reads from being left out, and may wrap.
uint64_t ReadEverything(PFolderInfo folder) {
  uint64_t seen = uint64_t(folder->Size()) + uint64_t(folder->FileCount()) + uint64_t(folder->FolderCount()) +
                  folder->NameBytes().size();
  for (PFolderInfo file : folder->Files())
    seen += uint64_t(file->Size()) + file->NameBytes().size() + uint64_t(file->Modified());
  for (PFolderInfo sub : folder->Subfolders()) seen += ReadEverything(sub);
  return seen;
}

}  // namespace

TEST(Concurrency, ScansSharingAncestorsWithConcurrentReaders) {
  TempDir dir;
  const std::string base = dir.Path() + "/shared/ancestor";
  Totals expected;
  for (int r = 0; r < 3; ++r) {
    const Totals t = MakeTree(dir, "shared/ancestor/r" + std::to_string(r), 150, 1200, 11 + r);
    expected.files += t.files;
    expected.size += t.size;
  }
  MakeTree(dir, "shared/ancestor/extra", 20, 100, 99);

  auto& fs = platform::DefaultFileSystem();
  TResultTree tree;
  TScanOptions options;
  options.Threads = 3;
  {
    TSearchThread extra(tree, base + "/extra", nullptr, false, options, fs);
    extra.Start();
    extra.Join();
  }
  PFolderInfo ancestor = tree.FindItemByPath(base + "/");
  ASSERT_NE(ancestor, nullptr);
  PFolderInfo extra = tree.FindItemByPath(base + "/extra/");

  std::vector<std::unique_ptr<TSearchThread>> workers;
  for (int r = 0; r < 3; ++r) {
    workers.push_back(
        std::make_unique<TSearchThread>(tree, base + "/r" + std::to_string(r), nullptr, false, options, fs));
    workers.back()->Start();
  }

  std::atomic<bool> scansOver{false};
  std::thread reader([&] {
    int64_t lastFiles = 0;
    bool removed = false;
    int rounds = 0;
    while (!scansOver.load() || rounds < 2) {
      if (scansOver.load()) ++rounds;
      for (PFolderInfo top : tree.TopLevel()) ReadEverything(top);
      // While the walks only add, the ancestor's count never goes down.
      const int64_t files = ancestor->FileCount();
      EXPECT_GE(files, lastFiles);
      lastFiles = files;
      if (!removed) {
        // The reader plays the window's part: a finished folder goes while others grow.
        ancestor->RemoveItem(extra);
        tree.DeleteNode(extra);
        removed = true;
        lastFiles = ancestor->FileCount();  // down by what went, once (the walks may add meanwhile)
      }
      tree.FindItemByPath(base + "/r1/d3/");
    }
  });
  for (auto& worker : workers) worker->Join();
  scansOver.store(true);
  reader.join();

  EXPECT_EQ(ancestor->FileCount(), expected.files);
  EXPECT_EQ(ancestor->Size(), expected.size);
  EXPECT_EQ(ancestor->FolderCount(), 3 * 151);
  EXPECT_EQ(ancestor->SubfolderCount(), 3);
  for (auto& worker : workers) EXPECT_TRUE(worker->Root()->Completed());
}

// Items built in bulk come from regions the building threads share: two threads fill
// them at once, another frees everything in another order, and each region goes back
// once its last item is freed (the one being filled only when no thread builds any more).
// Large items come from the region itself, small ones from a chunk of it that each thread
// fills without a lock.
TEST(Concurrency, ItemRegionsGoBackWhenTheirLastItemIsFreed) {
  const size_t before = itemmemory::RegionsInUse();
  void* heap = itemmemory::Allocate(64);  // outside a scope: the heap
  EXPECT_EQ(itemmemory::RegionsInUse(), before);
  const struct {
    size_t item;
    int perThread;  // about 100 MB in all: several regions
  } cases[] = {{size_t{1} << 20, 50}, {40, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::vector<unsigned char*> items[2];
    std::vector<std::thread> builders;
    for (int t = 0; t < 2; ++t)
      builders.emplace_back([&items, &c, t] {
        const itemmemory::BulkScope bulk;
        for (int i = 0; i < c.perThread; ++i) {
          auto* item = static_cast<unsigned char*>(itemmemory::Allocate(c.item));
          const auto mark = static_cast<unsigned char>(t * c.perThread + i);
          // Both ends: items that overlapped would show.
          const size_t edge = std::min<size_t>(c.item, 64);
          std::memset(item, mark, edge);
          std::memset(item + c.item - edge, mark, edge);
          items[t].push_back(item);
        }
      });
    for (std::thread& builder : builders) builder.join();
    EXPECT_GE(itemmemory::RegionsInUse(), before + 3);
    std::thread freer([&items, &c] {
      for (int i = c.perThread - 1; i >= 0; --i)
        for (int t = 0; t < 2; ++t) {
          unsigned char* item = items[t][static_cast<size_t>(i)];
          const auto mark = static_cast<unsigned char>(t * c.perThread + i);
          EXPECT_EQ(item[0], mark);
          EXPECT_EQ(item[c.item - 1], mark);
          itemmemory::Free(item);
        }
    });
    freer.join();
    EXPECT_EQ(itemmemory::RegionsInUse(), before);
  }
  itemmemory::Free(heap);
}
