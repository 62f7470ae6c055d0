#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/MountInfo.h"
#include "platform/Platform.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/TempDir.h"

using platform::PosixFileSystem;

TEST(PosixFs, ResolveFinalPathSeparatesLinksFromFolders) {
  TempDir dir;
  const std::string real = dir.MakeDir("real");
  ASSERT_EQ(symlink(real.c_str(), (dir.Path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir.Path() + "/broken").c_str()), 0);
  EXPECT_EQ(platform::ResolveFinalPath(real + "/"), real + "/");
  EXPECT_EQ(platform::ResolveFinalPath(dir.Path() + "/link/"), real + "/");
  EXPECT_EQ(platform::ResolveFinalPath(dir.Path() + "/broken/"), "");
  EXPECT_EQ(platform::ResolveFinalPath(dir.Path() + "/missing/"), "");
  EXPECT_EQ(platform::ResolveFinalPath("/proc/"), "");  // a mount point
}

TEST(PosixFs, OwnerNames) {
  TempDir dir;
  const std::string mine = dir.WriteFile("mine", 1);
  struct passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  auto& fs = PosixFileSystem::Instance();
  EXPECT_EQ(fs.OwnerName(mine), me->pw_name);
  EXPECT_EQ(fs.OwnerName(dir.Path() + "/missing"), "unknown");
  if (geteuid() == 0) {  // only root can give a file away
    const std::string orphan = dir.WriteFile("orphan", 1);
    ASSERT_EQ(lchown(orphan.c_str(), 54321, 54321), 0);
    EXPECT_EQ(fs.OwnerName(orphan), "54321");
  }
}

TEST(PosixFs, VolumesAndRoots) {
  auto& fs = PosixFileSystem::Instance();
  const std::vector<std::string> points = fs.MountPoints();
  EXPECT_NE(std::find(points.begin(), points.end(), "/"), points.end());
  EXPECT_EQ(platform::UnescapeMountField("/mnt/my\\040disk\\011x"), "/mnt/my disk\tx");
  EXPECT_EQ(platform::UnescapeMountField("/trailing\\04"), "/trailing\\04");
  TempDir dir;
  EXPECT_GT(fs.QueryClusterSize(dir.Path()), 0);
  EXPECT_EQ(fs.QueryClusterSize(dir.Path() + "/missing"), 0);
  EXPECT_FALSE(fs.OpenRoot(dir.Path() + "/missing").IsValid());
  dir.WriteFile("file", 1);
  EXPECT_FALSE(fs.OpenRoot(dir.Path() + "/file").IsValid());

  const platform::DirHandle root = fs.OpenRoot(dir.Path());
  ASSERT_TRUE(root.IsValid());
  platform::EntryList entries;
  std::atomic<bool> stop{false};
  EXPECT_EQ(fs.ReadFolder(root, stop, entries), platform::ReadStatus::Ok);
  ASSERT_EQ(entries.Count(), 1u);  // "." and ".." are left out
  EXPECT_EQ(entries.Name(0), "file");
  stop = true;
  const platform::DirHandle again = fs.OpenRoot(dir.Path());
  EXPECT_EQ(fs.ReadFolder(again, stop, entries), platform::ReadStatus::Stopped);
  fs.Close(again);
  fs.Close(root);
}

// Each level sets the calling thread's nice value; out-of-range levels are clamped, the
// lowest also asks for the idle scheduler, and a raise the user may not make leaves the
// thread where it was.
TEST(PosixFs, ThreadPriorityLevels) {
  const auto after = [](int level) {
    std::pair<int, int> niceAndPolicy;
    std::thread([&] {
      platform::SetCurrentThreadPriority(level);
      const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
      niceAndPolicy = {getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), sched_getscheduler(tid)};
    }).join();
    return niceAndPolicy;
  };
  const int start = getpriority(PRIO_PROCESS, 0);
  if (start != 0) GTEST_SKIP() << "runs at nice " << start << ", the levels are checked from 0";
  for (const auto& [level, nice] : {std::pair{1, 10}, {2, 5}, {3, 0}, {-4, 19}}) EXPECT_EQ(after(level).first, nice) << level;
  EXPECT_EQ(after(-4).second, SCHED_IDLE);
  EXPECT_NE(after(1).second, SCHED_IDLE);
  for (const int level : {6, 9}) {
    const int nice = after(level).first;
    EXPECT_TRUE(nice == -20 || nice == start) << level << ": " << nice;
  }
}

// The bus library is told there is no session bus only where none can be reached: no
// address set, no socket in the runtime folder, no dbus-launch on the path.
TEST(PosixFs, SessionBusLaunchSkippedOnlyWhereNoBusCanBeReached) {
  const struct Case {
    const char* name;
    const char* address;  // set beforehand, or null
    bool socket;          // a "bus" in the runtime folder
    bool launcher;        // a dbus-launch in the second folder of the path
    const char* expected;  // the address afterwards, or null
  } cases[] = {
      // The bus library's own dbus-launch, where it is installed, counts as a way to a bus.
      {"no bus anywhere", nullptr, false, false, access("/usr/bin/dbus-launch", X_OK) == 0 ? nullptr : "disabled:"},
      {"address set", "unix:path=/run/user/1/bus", false, false, "unix:path=/run/user/1/bus"},
      {"socket in the runtime folder", nullptr, true, false, nullptr},
      {"dbus-launch on the path", nullptr, false, true, nullptr},
  };
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const Case& c : cases) {
    TempDir dir;
    const std::string runtime = dir.MakeDir("runtime");
    if (c.socket) dir.WriteFile("runtime/bus", 0);
    const std::string bin = dir.MakeDir("bin");
    if (c.launcher) {
      const std::string launcher = dir.WriteFile("bin/dbus-launch", 1);
      ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PATH", (dir.MakeDir("empty") + ":" + bin).c_str(), 1);
    c.address ? setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    platform::SkipSessionBusLaunch();
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.expected)
      EXPECT_STREQ(now, c.expected) << c.name;
    else
      EXPECT_EQ(now, nullptr) << c.name;
  }
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
