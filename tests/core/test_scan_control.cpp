#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <thread>
#include <condition_variable>
#include <mutex>

#include "core/ScanControl.h"
#include "support/FakeFileSystem.h"
#include "support/Gate.h"

namespace {


class ScanControlTest : public ::testing::Test {
 protected:
  ScanControlTest() : control(tree, fs) {
    fs.AddFile("/data/a/x", 10);
    fs.AddFile("/data/a/sub/y", 20);
    fs.AddFile("/data/b/z", 100);
    fs.AddFile("/other/w", 1);
    QObject::connect(&control, &TScanControl::ScanningEnded, [this] { ++ended; });
    QObject::connect(&control, &TScanControl::WorkerDone, [this](TSearchThread*, bool) { ++done; });
  }

  platform::FakeFileSystem fs;
  TResultTree tree;
  TScanControl control;
  int ended = 0;
  int done = 0;
};

}  // namespace

TEST_F(ScanControlTest, TwoRootsBelowOneParentShareIt) {
  ASSERT_NE(control.AddScanThread("/data/a", false), nullptr);
  ASSERT_NE(control.AddScanThread("/data/b/", false), nullptr);
  EXPECT_EQ(control.RunningCount(), 2);
  control.WaitForAll();
  EXPECT_EQ(control.RunningCount(), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(done, 2);
  std::vector<PFolderInfo> top(tree.TopLevel().begin(), tree.TopLevel().end());
  ASSERT_EQ(top.size(), 1u);
  PFolderInfo data = tree.FindItemByPath("/data/");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->SubfolderCount(), 2);
  EXPECT_EQ(data->Size(), 130);
  EXPECT_EQ(top[0]->FileCount(), 3);
}

TEST_F(ScanControlTest, ScanningARootAgainReplacesItsResult) {
  control.AddScanThread("/data/a/", false);
  control.WaitForAll();
  fs.AddFile("/data/a/new", 1000);
  control.AddScanThread("/data/a", false);  // same root, without the separator
  control.WaitForAll();
  PFolderInfo data = tree.FindItemByPath("/data/");
  EXPECT_EQ(data->SubfolderCount(), 1);
  EXPECT_EQ(data->Size(), 1030);
  EXPECT_EQ(data->FileCount(), 3);
  EXPECT_EQ(data->FolderCount(), 2);
  EXPECT_EQ(tree.FindItemByPath("/data/a/")->FileCount(), 3);
}

TEST_F(ScanControlTest, RootsInsideOrAboveARunningScanAreRefused) {
  Gate gate;
  fs.SetOnRead([&](const std::string& path) {
    if (path == "/data/a") gate.Arrive();
  });
  ASSERT_NE(control.AddScanThread("/data/a/", false), nullptr);
  gate.WaitForArrivals(1);

  EXPECT_TRUE(control.IsPathBeingScanned("/data/a/sub"));
  EXPECT_FALSE(control.IsPathBeingScanned("/DATA/A/sub"));  // another folder on POSIX
  EXPECT_FALSE(control.IsPathBeingScanned("/data/a"));      // the root text ends with its separator
  EXPECT_FALSE(control.IsPathBeingScanned("/data/ab.txt")); // whole components
  for (const char* root : {"/data/a/", "/data/a/sub", "/data", "/"}) {
    QString refusal;
    EXPECT_EQ(control.AddScanThread(root, false, &refusal), nullptr) << root;
    EXPECT_TRUE(refusal.contains("while a scan")) << root;
  }
  EXPECT_NE(control.AddScanThread("/data/b", false), nullptr);  // a neighbour is fine
  EXPECT_EQ(control.RunningCount(), 2);
  // A volume mounted inside a running root is not walked by it: its own scan is no overlap.
  control.SetMountPoints([] { return std::vector<std::string>{"/", "/data/a/mnt/"}; });
  EXPECT_FALSE(control.OverlapsRunningScan("/data/a/mnt/"));
  EXPECT_FALSE(control.OverlapsRunningScan("/data/a/mnt/deeper"));
  EXPECT_TRUE(control.OverlapsRunningScan("/data/a/other"));
  gate.Open();
  control.WaitForAll();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(tree.FindItemByPath("/data/")->FileCount(), 3);
}

TEST_F(ScanControlTest, StopEndsEveryRunningScan) {
  Gate gate;
  fs.SetOnRead([&](const std::string& path) {
    if (path == "/data/a/sub" || path == "/data/b") gate.Arrive();
  });
  control.AddScanThread("/data/a/", false);
  control.AddScanThread("/data/b/", false);
  gate.WaitForArrivals(2);
  control.StopScans();
  gate.Open();
  control.WaitForAll();
  EXPECT_EQ(control.RunningCount(), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(done, 2);
  EXPECT_FALSE(tree.FindItemByPath("/data/a/")->Completed());
  EXPECT_FALSE(tree.FindItemByPath("/data/b/")->Completed());
  EXPECT_EQ(fs.OpenHandles(), 0);
}

TEST_F(ScanControlTest, DestroyingTheControlWaitsForQuietWorkers) {
  Gate gate;
  fs.SetOnRead([&](const std::string& path) {
    if (path == "/other") gate.Arrive();
  });
  {
    TResultTree localTree;
    TScanControl local(localTree, fs);
    local.AddScanThread("/other/", true);
    EXPECT_EQ(local.RunningCount(), 0);  // quiet workers are not running scans
    EXPECT_TRUE(local.HasWorkers());
    gate.WaitForArrivals(1);
    gate.Open();
  }  // the control stops and joins its workers before the tree goes
  EXPECT_EQ(fs.OpenHandles(), 0);
}

TEST_F(ScanControlTest, RemoveFolderNodeTakesTheSubtreeOut) {
  control.AddScanThread("/data/a/", false);
  control.WaitForAll();
  std::vector<PFolderInfo> freed;
  tree.SetFreeHandler([&](PFolderInfo item) { freed.push_back(item); });
  control.RemoveFolderNode(tree.FindItemByPath("/data/a/"));
  EXPECT_EQ(freed.size(), 2u);  // a and sub
  PFolderInfo data = tree.FindItemByPath("/data/");
  EXPECT_EQ(data->FileCount(), 0);
  EXPECT_EQ(data->FolderCount(), 0);
  EXPECT_EQ(tree.FindItemByPath("/data/a/"), nullptr);
  tree.SetFreeHandler(nullptr);
}

namespace {

// The walks a test holds at the gate: `held` folders wait until the gate opens or their
// own walk is stopped.
void HoldAt(platform::FakeFileSystem& fs, Gate& gate, std::vector<std::string> held) {
  fs.SetOnRead([&gate, held = std::move(held)](const std::string& path) {
    if (std::find(held.begin(), held.end(), path) != held.end()) gate.Arrive();
  });
}

}  // namespace

TEST_F(ScanControlTest, NothingChangesUnderAWalkAtAboveOrBelowIt) {
  control.AddScanThread("/data/b/", false);
  control.WaitForAll();
  Gate gate;
  HoldAt(fs, gate, {"/data/a/sub"});
  control.AddScanThread("/data/a/", true);  // a quiet walk, as sync or a paste starts
  gate.WaitForArrivals(1);
  const struct {
    const char* path;
    bool mayChange;
  } cases[] = {
      {"/data/a/sub/", false},  // inside the walk
      {"/data/a/", false},      // its root
      {"/data/", false},        // above it: removing or moving it would free the walk's folders
      {"/", false},
      {"/data/b/", true},       // a neighbour
      {"/data/b/z", true},
  };
  for (const auto& c : cases) {
    PFolderInfo item = tree.FindItemByPath(c.path);
    ASSERT_NE(item, nullptr) << c.path;
    EXPECT_EQ(control.MayChange(item), c.mayChange) << c.path;
  }
  gate.Open();
  control.WaitForAll();
  EXPECT_TRUE(control.MayChange(tree.FindItemByPath("/data/a/sub/")));
}

TEST_F(ScanControlTest, StopScanLeavesQuietWalksGoing) {
  Gate gate;
  HoldAt(fs, gate, {"/data/a/sub", "/data/b"});
  control.AddScanThread("/data/a/", true);
  control.AddScanThread("/data/b/", false);
  gate.WaitForArrivals(2);
  control.StopScans();
  gate.Open();
  control.WaitForAll();
  EXPECT_TRUE(tree.FindItemByPath("/data/a/")->Completed());  // the quiet walk went on
  EXPECT_EQ(tree.FindItemByPath("/data/a/")->Size(), 30);
  EXPECT_FALSE(tree.FindItemByPath("/data/b/")->Completed());
  // A later scan is not stopped by the earlier Stop.
  control.AddScanThread("/data/b/", false);
  control.WaitForAll();
  EXPECT_TRUE(tree.FindItemByPath("/data/b/")->Completed());
}

TEST_F(ScanControlTest, RemovingAFolderStopsAndJoinsTheWalksItHolds) {
  // The quiet walk of a folder that sync found, its folder deleted on disk at once: the
  // walk is stopped and joined before a single item goes.
  Gate gate;
  HoldAt(fs, gate, {"/data/a/sub"});
  control.AddScanThread("/data/a/", true);
  gate.WaitForArrivals(1);
  control.RemoveFolderNode(tree.FindItemByPath("/data/a/"));  // the gate stays shut
  EXPECT_FALSE(control.HasWorkers());
  EXPECT_EQ(tree.FindItemByPath("/data/a/"), nullptr);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(fs.OpenHandles(), 0);
  QCoreApplication::processEvents();  // nothing is walked again: its root is gone
  EXPECT_FALSE(control.HasWorkers());

  // A user's scan whose root is removed (deleted on disk): the scanning state ends too,
  // as an event of its own.
  control.AddScanThread("/data/a/", false);
  gate.WaitForArrivals(2);
  control.RemoveFolderNode(tree.FindItemByPath("/data/a/"));
  EXPECT_EQ(control.RunningCount(), 0);
  EXPECT_EQ(ended, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(ended, 1);
}

TEST_F(ScanControlTest, AQuietWalkStoppedForAChangeBelowItIsWalkedAgain) {
  fs.AddFile("/data/a/sub/deeper/q", 5);
  Gate gate;
  HoldAt(fs, gate, {"/data/a/sub/deeper"});
  control.AddScanThread("/data/a/", true);
  gate.WaitForArrivals(1);
  // A command removes a folder inside the walk: the walk stops, the folder goes, and the
  // walk's root is read again afterwards instead of staying short.
  control.RemoveFolderNode(tree.FindItemByPath("/data/a/sub/deeper/"));
  EXPECT_FALSE(control.HasWorkers());
  gate.Open();
  QCoreApplication::processEvents();  // the walk again
  EXPECT_TRUE(control.HasWorkers());
  control.WaitForAll();
  PFolderInfo a = tree.FindItemByPath("/data/a/");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Completed());
  EXPECT_EQ(a->Size(), 35);  // read again from the disk, which still holds the folder
  EXPECT_EQ(tree.FindItemByPath("/data/")->FileCount(), 3);
}

TEST_F(ScanControlTest, StopAllJoinsEveryWalkWithoutEvents) {
  Gate gate;
  HoldAt(fs, gate, {"/data/a/sub", "/data/b"});
  control.AddScanThread("/data/a/", true);
  control.AddScanThread("/data/b/", false);
  gate.WaitForArrivals(2);
  control.StopAll();  // the gate stays shut: each walk is let go by its own stop token
  EXPECT_FALSE(control.HasWorkers());
  EXPECT_EQ(control.RunningCount(), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(fs.OpenHandles(), 0);
}

// A reader of the tree on a thread of its own (the treemap's) has left before anything
// that frees, moves or renames an item goes on; one asked for before the change never
// enters after it.
TEST_F(ScanControlTest, ReadersHaveLeftBeforeAChange) {
  control.AddScanThread("/data/", false);
  control.WaitForAll();
  TTreeReaders& readers = control.Readers();
  const uint64_t ticket = readers.Ticket();
  std::mutex mutex;
  std::condition_variable entered;
  bool inside = false;
  std::atomic<bool> sawStop{false};
  std::thread reader([&] {
    TTreeReaders::Reader guard(readers, ticket);
    {
      std::lock_guard lock(mutex);
      inside = !guard.Stopped();
    }
    entered.notify_all();
    while (!guard.Stopped()) std::this_thread::yield();
    sawStop = true;
  });
  {
    std::unique_lock lock(mutex);
    entered.wait(lock, [&] { return inside; });
  }
  control.RemoveFolderNode(tree.FindItemByPath("/data/b/"));
  EXPECT_TRUE(sawStop);  // it had left the tree when the removal began
  reader.join();
  EXPECT_TRUE(TTreeReaders::Reader(readers, ticket).Stopped());  // asked for before: never admitted
  EXPECT_FALSE(TTreeReaders::Reader(readers, readers.Ticket()).Stopped());
}
