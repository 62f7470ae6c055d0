// Change notification on Windows: the changes below a watched root, named by the keys of
// their folders, mapped as the Linux side maps its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/ShellNotify.h"
#include "platform/win32/ChangeMap.h"
#include "platform/win32/WideText.h"
#include "support/NotifyCollector.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

std::wstring W(const std::string& path) { return LongPath(path); }

void Touch(const std::string& path, const char* bytes = "") {
  const HANDLE file = CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written;
  if (*bytes) WriteFile(file, bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

// The system's own changes. Each watched folder here is a root of its own: Wine reports
// no changes below a root's own entries, which the map's test below covers.
TEST(Win32Notify, ChangesOfTheSystemNameTheirFolders) {
  TempDir dir;
  const std::string a = dir.MakeDir("a"), b = dir.MakeDir("b"), outside = dir.MakeDir("outside");
  TShellNotify notify;
  notify.NotifyEvents = kDefaultNotifyEvents | NotifyBit(neUpdateItem);
  std::string error;
  ASSERT_TRUE(notify.SetActive(true, &error)) << error;
  NotifyCollector collector(notify);
  ASSERT_TRUE(notify.Watch(a, 1));
  ASSERT_TRUE(notify.Watch(b, 2));
  EXPECT_EQ(notify.WatchCount(), 2u);

  Touch(a + "/new.txt");
  EXPECT_TRUE(collector.WaitFor(IsChange(neCreate, 1, "new.txt")));
  Touch(a + "/new.txt", "content");
  EXPECT_TRUE(collector.WaitFor(IsChange(neUpdateItem, 1, "new.txt")));
  ASSERT_TRUE(MoveFileExW(W(a + "/new.txt").c_str(), W(a + "/renamed.txt").c_str(), 0));
  EXPECT_TRUE(collector.WaitFor([](const TNotifyChange& c) {
    return c.event == neRenameItem && c.folder == 1 && c.name == "new.txt" && c.toFolder == 1 && c.toName == "renamed.txt";
  }));
  // Out of one root and into another: gone from one, new in the other.
  ASSERT_TRUE(MoveFileExW(W(a + "/renamed.txt").c_str(), W(b + "/moved.txt").c_str(), 0));
  EXPECT_TRUE(collector.WaitFor(IsChange(neDelete, 1, "renamed.txt")));
  EXPECT_TRUE(collector.WaitFor(IsChange(neCreate, 2, "moved.txt")));
  ASSERT_TRUE(MoveFileExW(W(b + "/moved.txt").c_str(), W(outside + "/gone.txt").c_str(), 0));
  EXPECT_TRUE(collector.WaitFor(IsChange(neDelete, 2, "moved.txt")));

  ASSERT_TRUE(CreateDirectoryW(W(a + "/d\xC3\xA9").c_str(), nullptr));
  EXPECT_TRUE(collector.WaitFor(IsChange(neMkDir, 1, "d\xC3\xA9")));
  ASSERT_TRUE(MoveFileExW(W(a + "/d\xC3\xA9").c_str(), W(a + "/e").c_str(), 0));
  EXPECT_TRUE(collector.WaitFor([](const TNotifyChange& c) {
    return c.event == neRenameFolder && c.folder == 1 && c.name == "d\xC3\xA9" && c.toName == "e";
  }));
  // Gone, the entry no longer says it was a folder: a folder nobody watches is removed
  // as an entry (watched ones are known, below).
  ASSERT_TRUE(RemoveDirectoryW(W(a + "/e").c_str()));
  EXPECT_TRUE(collector.WaitFor(IsChange(neDelete, 1, "e")));
}

// The meaning of a root's changes for the folders below it, fed as the system reports
// them (paths relative to the root).
TEST(Win32Notify, ChangesBelowARootGoToTheirFolders) {
  TChangeMap map;
  const std::wstring root = L"\\\\?\\C:\\Root";
  map.Add(root, 10);
  map.Add(root + L"\\a", 1);
  map.Add(root + L"\\B", 2);
  map.Add(root + L"\\B\\deep", 3);
  std::vector<TNotifyChange> out;
  const auto last = [&] { return out.back(); };

  map.Handle(root, TChangeMap::kAdded, L"a\\new.txt", false, out);
  EXPECT_EQ(last().event, neCreate);
  EXPECT_EQ(last().folder, 1u);
  EXPECT_EQ(last().name, "new.txt");
  map.Handle(root, TChangeMap::kAdded, L"unwatched\\x", false, out);  // no watched folder: nothing
  EXPECT_EQ(out.size(), 1u);
  map.Handle(root, TChangeMap::kModified, L"A\\NEW.TXT", false, out);  // letter case does not matter
  EXPECT_EQ(last().event, neUpdateItem);
  EXPECT_EQ(last().folder, 1u);

  // A file moved from one watched folder to another: one rename.
  map.Handle(root, TChangeMap::kRenamedOld, L"a\\new.txt", false, out);
  map.Handle(root, TChangeMap::kRenamedNew, L"b\\moved.txt", false, out);
  EXPECT_EQ(last().event, neRenameItem);
  EXPECT_EQ(last().folder, 1u);
  EXPECT_EQ(last().toFolder, 2u);
  EXPECT_EQ(last().toName, "moved.txt");

  // A watched folder renamed takes its key and those below it along.
  map.Handle(root, TChangeMap::kRenamedOld, L"B", true, out);
  map.Handle(root, TChangeMap::kRenamedNew, L"C", true, out);
  EXPECT_EQ(last().event, neRenameFolder);
  EXPECT_EQ(last().folder, 10u);
  map.Handle(root, TChangeMap::kAdded, L"C\\deep\\f", false, out);
  EXPECT_EQ(last().folder, 3u);
  map.Handle(root, TChangeMap::kAdded, L"B\\deep\\f", false, out);  // the old path names nothing now
  EXPECT_EQ(last().folder, 3u);
  EXPECT_EQ(out.size(), 5u);

  // Moved in from an unwatched place: a creation; out to one: a removal.
  map.Handle(root, TChangeMap::kRenamedOld, L"unwatched\\f", false, out);
  map.Handle(root, TChangeMap::kRenamedNew, L"a\\f", false, out);
  EXPECT_EQ(last().event, neCreate);
  map.Handle(root, TChangeMap::kRenamedOld, L"a\\f", false, out);
  map.Handle(root, TChangeMap::kRenamedNew, L"unwatched\\f", false, out);
  EXPECT_EQ(last().event, neDelete);

  // A watched folder removed: in its parent, then itself with an empty name; the ones
  // below it are no longer watched.
  out.clear();
  map.Handle(root, TChangeMap::kRemoved, L"C", false, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].event, neRmDir);
  EXPECT_EQ(out[0].folder, 10u);
  EXPECT_EQ(out[1].folder, 2u);
  EXPECT_EQ(out[1].name, "");
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_FALSE(map.Covers(TChangeMap::Folded(root + L"\\C")));
  EXPECT_TRUE(map.Covers(TChangeMap::Folded(root)));

  out.clear();
  map.RootGone(root, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].folder, 10u);
  EXPECT_EQ(map.Count(), 0u);
}

TEST(Win32Notify, UnwatchAndOffDropWhatWaits) {
  TempDir dir;
  const std::string a = dir.MakeDir("a");
  TShellNotify notify;
  ASSERT_TRUE(notify.SetActive(true));
  NotifyCollector collector(notify);
  ASSERT_TRUE(notify.Watch(a, 7));
  for (int i = 0; i < 5; ++i) Touch(a + "/f" + std::to_string(i));
  ASSERT_TRUE(collector.WaitFor(IsChange(neCreate, 7, "f4")));
  Touch(a + "/late");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!notify.Pending() && std::chrono::steady_clock::now() < deadline) SwitchToThread();
  ASSERT_TRUE(notify.Pending());
  notify.Unwatch(7);
  EXPECT_EQ(notify.WatchCount(), 0u);
  for (const TNotifyChange& change : notify.Take()) EXPECT_NE(change.folder, 7u);

  notify.SetActive(false);
  EXPECT_FALSE(notify.Watch(a, 8));
  notify.NotifyEvents = NotifyBit(neDelete);
  ASSERT_TRUE(notify.SetActive(true));
  ASSERT_TRUE(notify.Watch(a, 9));
  Touch(a + "/ignored");
  ASSERT_TRUE(DeleteFileW(W(a + "/f0").c_str()));
  ASSERT_TRUE(collector.WaitFor(IsChange(neDelete, 9, "f0")));
  for (const TNotifyChange& change : collector.seen) EXPECT_NE(change.name, "ignored");
}
