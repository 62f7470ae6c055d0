#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ShellNotify.h"
#include "support/NotifyCollector.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// Both kernel interfaces; fanotify only where the process may use it.
class ShellNotifyTest : public ::testing::TestWithParam<TShellNotify::Backend> {
 protected:
  void Start(TShellNotify& notify) {
    notify.Preferred = GetParam();
    std::string error;
    if (!notify.SetActive(true, &error)) GTEST_SKIP() << "not available here: " << error;
    ASSERT_EQ(notify.Used(), GetParam());
  }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ShellNotifyTest,
                         ::testing::Values(TShellNotify::Backend::Inotify, TShellNotify::Backend::Fanotify),
                         [](const auto& info) { return info.param == TShellNotify::Backend::Inotify ? "inotify" : "fanotify"; });

TEST_P(ShellNotifyTest, ChangesNameTheirFoldersByKey) {
  TempDir dir;
  const std::string a = dir.MakeDir("a"), b = dir.MakeDir("b"), outside = dir.MakeDir("outside");
  TShellNotify notify;
  notify.NotifyEvents = kDefaultNotifyEvents | NotifyBit(neUpdateItem);
  Start(notify);
  if (IsSkipped()) return;
  NotifyCollector collector(notify);
  ASSERT_TRUE(notify.Watch(a, 1));
  ASSERT_TRUE(notify.Watch(b, 2));
  EXPECT_EQ(notify.WatchCount(), 2u);

  // Created empty, then written: a creation, then a change of the file.
  FILE* file = fopen((a + "/new.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(collector.WaitFor(IsChange(neCreate, 1, "new.txt")));
  fputs("content", file);
  fclose(file);
  EXPECT_TRUE(collector.WaitFor(IsChange(neUpdateItem, 1, "new.txt")));

  // Renamed in place, moved to the other watched folder, moved out of sight.
  ASSERT_EQ(rename((a + "/new.txt").c_str(), (a + "/renamed.txt").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor([](const TNotifyChange& c) {
    return c.event == neRenameItem && c.folder == 1 && c.name == "new.txt" && c.toFolder == 1 && c.toName == "renamed.txt";
  }));
  ASSERT_EQ(rename((a + "/renamed.txt").c_str(), (b + "/moved.txt").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor([](const TNotifyChange& c) {
    return c.event == neRenameItem && c.folder == 1 && c.toFolder == 2 && c.toName == "moved.txt";
  }));
  ASSERT_EQ(rename((b + "/moved.txt").c_str(), (outside + "/gone.txt").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor(IsChange(neDelete, 2, "moved.txt")));
  ASSERT_EQ(rename((outside + "/gone.txt").c_str(), (b + "/back.txt").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor(IsChange(neCreate, 2, "back.txt")));

  // Folders, and a name whose bytes are no UTF-8.
  const std::string odd = "d\xff";
  ASSERT_EQ(mkdir((a + "/" + odd).c_str(), 0755), 0);
  EXPECT_TRUE(collector.WaitFor(IsChange(neMkDir, 1, odd)));
  ASSERT_EQ(rename((a + "/" + odd).c_str(), (a + "/e").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor([&](const TNotifyChange& c) { return c.event == neRenameFolder && c.name == odd && c.toName == "e"; }));
  ASSERT_EQ(rmdir((a + "/e").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor(IsChange(neRmDir, 1, "e")));
  ASSERT_EQ(unlink((b + "/back.txt").c_str()), 0);
  EXPECT_TRUE(collector.WaitFor(IsChange(neDelete, 2, "back.txt")));

  // The watched folder itself goes: a removal with an empty name; its watch is dropped.
  ASSERT_EQ(rmdir(b.c_str()), 0);
  EXPECT_TRUE(collector.WaitFor(IsChange(neRmDir, 2, "")));
}

TEST_P(ShellNotifyTest, UnwatchDropsWaitingChangesAndOffDropsEverything) {
  TempDir dir;
  const std::string a = dir.MakeDir("a");
  TShellNotify notify;
  Start(notify);
  if (IsSkipped()) return;
  NotifyCollector collector(notify);
  ASSERT_TRUE(notify.Watch(a, 7));
  for (int i = 0; i < 5; ++i) close(open((a + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
  ASSERT_TRUE(collector.WaitFor(IsChange(neCreate, 7, "f4")));
  close(open((a + "/late").c_str(), O_CREAT | O_WRONLY, 0644));
  // The late change waits in the queue before the watch goes, so the purge has it to drop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!notify.Pending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(notify.Pending());
  notify.Unwatch(7);
  EXPECT_EQ(notify.WatchCount(), 0u);
  for (const TNotifyChange& change : notify.Take()) EXPECT_NE(change.folder, 7u);
  // Off: nothing is watched; a folder cannot be watched until it is on again.
  notify.SetActive(false);
  EXPECT_FALSE(notify.Watch(a, 8));
  ASSERT_TRUE(notify.SetActive(true));
  EXPECT_TRUE(notify.Watch(a, 8));
  // Only the chosen kinds are delivered: no creations here.
  notify.SetActive(false);
  notify.NotifyEvents = NotifyBit(neDelete);
  ASSERT_TRUE(notify.SetActive(true));
  ASSERT_TRUE(notify.Watch(a, 9));
  close(open((a + "/ignored").c_str(), O_CREAT | O_WRONLY, 0644));
  unlink((a + "/f0").c_str());
  ASSERT_TRUE(collector.WaitFor(IsChange(neDelete, 9, "f0")));
  for (const TNotifyChange& change : collector.seen) EXPECT_NE(change.name, "ignored");
}
