// The process services on Windows: whole files, leftovers, memory regions, thread
// priorities, the instance name, libraries loaded late.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <io.h>
#include <iterator>

#include "platform/FileSystem.h"
#include "platform/LazyLibrary.h"
#include "platform/Platform.h"
#include "platform/win32/WideText.h"
#include "support/TempDir.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
  // The stream closes when this function returns, so the bytes are in the file, and the file is no
  // longer held, before the caller's next step.
  std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

TEST(Win32Services, WholeFileReplacesOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir.Path() + "/caf\xC3\xA9.ini";
  Write(path, "old");
  {
    // The block is there for its end: the destructor of an uncommitted file is what is being
    // tested.
    platform::TWholeFile file(path);
    ASSERT_FALSE(file.Temp().empty()) << file.Error();
    Write(file.Temp(), "half");
  }  // not committed: the old file stays, the temporary one goes
  EXPECT_EQ(Contents(path), "old");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(platform::NativePath(dir.Path()))) ++files;
  // The folder is counted because the temporary file's name is not known here; one entry means
  // that only the old file is left.
  EXPECT_EQ(files, 1);

  platform::TWholeFile file(path);
  Write(file.Temp(), "new");
  std::string why;
  // Write has closed the temporary file by now, so Commit can put it in the place of the old one.
  ASSERT_TRUE(file.Commit(&why)) << why;
  EXPECT_EQ(Contents(path), "new");

  // A folder that is missing does not throw. The object has an empty Temp() and an Error(), so
  // callers must check Temp() before they write.
  platform::TWholeFile nowhere(dir.Path() + "/missing/folder/x");
  EXPECT_TRUE(nowhere.Temp().empty());
  EXPECT_NE(nowhere.Error().find("Cannot write"), std::string::npos);
}

TEST(Win32Services, LeftoversAreOldUnheldFiles) {
  TempDir dir;
  const std::string fresh = dir.Path() + "/fresh", old = dir.Path() + "/old", held = dir.Path() + "/held";
  Write(fresh, "x");
  Write(old, "x");
  Write(held, "x");
  // Last written a day before this process started.
  for (const std::string& path : {old, held}) {
    // The right to write attributes is enough to change the times; the contents are not touched.
    const HANDLE file = CreateFileW(platform::LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // FILETIME comes in two 32-bit halves. They are joined into one 64-bit number so that the
    // subtraction can borrow across them.
    ULARGE_INTEGER past{{now.dwLowDateTime, now.dwHighDateTime}};
    // Ticks are 100 ns long, so 864000000000 of them are 86400 seconds, one day.
    past.QuadPart -= 864000000000ULL;
    const FILETIME then{past.LowPart, past.HighPart};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
    CloseHandle(file);
  }
  // The handle shares reading but not deleting, so the system refuses to remove the file while it
  // is open. In age "held" equals "old", which leaves the handle as the only difference.
  const HANDLE holder = CreateFileW(platform::LongPath(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // This file was written after the process started, so it may be in use and is not a leftover,
  // although nobody holds it open.
  EXPECT_FALSE(platform::RemoveLeftover(fresh));
  EXPECT_TRUE(std::filesystem::exists(platform::NativePath(fresh)));
  EXPECT_FALSE(platform::RemoveLeftover(held));
  CloseHandle(holder);
  EXPECT_TRUE(std::filesystem::exists(platform::NativePath(held)));
  EXPECT_TRUE(platform::RemoveLeftover(old));
  EXPECT_FALSE(std::filesystem::exists(platform::NativePath(old)));
}

TEST(Win32Services, SyncedDataAndAlignedRegions) {
  TempDir dir;
  // Binary mode keeps the runtime from translating line ends, so four bytes in are four bytes on
  // disk.
  const int fd = _wopen(platform::LongPath(dir.Path() + "/synced").c_str(), _O_CREAT | _O_WRONLY | _O_BINARY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_write(fd, "data", 4), 4);
  std::string why;
  EXPECT_TRUE(platform::SyncFileData(fd, &why)) << why;
  _close(fd);

  // 2^24 bytes are 16 MiB. Windows places reservations at multiples of 64 KiB only, so the larger
  // alignment checked below does not come by itself.
  constexpr size_t kSize = size_t{1} << 24;
  void* region = platform::MapAlignedRegion(kSize);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % kSize, 0u);
  static_cast<char*>(region)[kSize - 1] = 1;  // writable to its end
  platform::UnmapRegion(region, kSize);
}

TEST(Win32Services, ThreadPrioritiesFromTheSevenLevels) {
  // The index is the level: 0 is idle, 3 normal and 6 time critical.
  const int expected[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                          THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                          THREAD_PRIORITY_TIME_CRITICAL};
  for (int level = 0; level < 7; ++level) {
    platform::SetCurrentThreadPriority(level);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), expected[level]) << level;
  }
  // Levels above 6 count as 6, so 99 gives the highest priority.
  platform::SetCurrentThreadPriority(99);  // clamped
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
  // Back to normal, since the tests that follow may run on this same thread.
  platform::SetCurrentThreadPriority(3);
}

TEST(Win32Services, InstanceNameAndLibraries) {
  // The process id keeps two test runs at the same time from taking each other's name.
  const std::string name = "DirtellTestMutex" + std::to_string(GetCurrentProcessId());
  // The name stays held after the call returns, so the second call is refused even though it comes
  // from the same process.
  EXPECT_TRUE(platform::HoldInstanceName(name));
  EXPECT_FALSE(platform::HoldInstanceName(name));  // held already

  void* kernel = platform::LoadLibraryForGood("kernel32", {});
  ASSERT_NE(kernel, nullptr);
  using TGetTick = ULONGLONG(WINAPI*)();
  TGetTick tick = nullptr;
  // Resolve puts the function's address into the typed pointer and returns false when the library
  // has no such name. The pointer must not be called before it has returned true.
  EXPECT_TRUE(platform::Resolve(kernel, tick, "GetTickCount64"));
  EXPECT_GT(tick(), 0u);
  EXPECT_FALSE(platform::Resolve(kernel, tick, "NoSuchFunction"));
  // A library that is not there gives null, which callers must check before they resolve anything
  // from it.
  EXPECT_EQ(platform::LoadLibraryForGood("no-such-library", {}), nullptr);
}
