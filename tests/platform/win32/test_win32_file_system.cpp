// The Windows reader: entries and their facts, long paths, links never entered, volumes
// and owners.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <map>

#include "platform/Platform.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/WideText.h"
#include "support/TempDir.h"

using platform::EntryFacts;
using platform::EntryList;
using platform::ReadStatus;
using platform::Win32FileSystem;

namespace {

// Names and their facts as one read of the folder gives them.
std::map<std::string, EntryFacts> Read(const platform::DirHandle& dir) {
  std::atomic<bool> stop{false};
  EntryList list;
  EXPECT_EQ(Win32FileSystem::Instance().ReadFolder(dir, stop, list), ReadStatus::Ok);
  std::map<std::string, EntryFacts> entries;
  // The key is built as a string of its own because the list is gone when this function returns.
  for (size_t i = 0; i < list.Count(); ++i) entries.emplace(std::string(list.Name(i)), list.Facts(i));
  return entries;
}

void MakeFile(const std::string& path, size_t size) {
  // CREATE_NEW fails if the file is there already, so a test cannot reuse an old one unnoticed. An
  // ASSERT that fails here leaves only this function, not the test that called it.
  const HANDLE file = CreateFileW(platform::LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  const std::string bytes(size, 'x');
  DWORD written = 0;
  // A size of 0 skips the write and leaves an empty file.
  ASSERT_TRUE(size == 0 || WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr));
  CloseHandle(file);
}

}  // namespace

TEST(Win32Fs, ReadsNamesSizesAndFolders) {
  TempDir dir;
  auto& fs = Win32FileSystem::Instance();
  // Names of several scripts, a leading dash, blanks inside. (Names that end with a dot
  // or a blank, which the long form keeps on Windows, Wine strips: not tested here.)
  const std::string names[] = {"plain.txt", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87.doc", "\xF0\x9F\x98\x80",
                               "-dash", " leading blank", "with space"};
  // The files get sizes 1 to 7 in the order of the names, so facts attached to the wrong name show
  // up as a wrong size below.
  size_t size = 1;
  for (const std::string& name : names) MakeFile(dir.Path() + "/" + name, size++);
  ASSERT_TRUE(CreateDirectoryW(platform::LongPath(dir.Path() + "/sub").c_str(), nullptr));
  MakeFile(dir.Path() + "/sub/inner", 5000);

  const platform::DirHandle root = fs.OpenRoot(dir.Path());
  ASSERT_TRUE(root.IsValid());
  const auto entries = Read(root);
  // Seven files and "sub" make 8. The entries "." and ".." must not be listed, nor "inner", which
  // lies one level deeper.
  ASSERT_EQ(entries.size(), std::size(names) + 1);
  size = 1;
  for (const std::string& name : names) {
    ASSERT_TRUE(entries.count(name)) << name;
    const EntryFacts& facts = entries.at(name);
    EXPECT_EQ(facts.size, static_cast<int64_t>(size++)) << name;
    EXPECT_FALSE(facts.IsDirectory());
    EXPECT_GE(facts.allocated, facts.size);
    // Times are in FILETIME ticks, counted from 1601. A value left in Unix seconds would be far
    // smaller than this constant and fail here.
    EXPECT_GT(facts.modified, platform::kUnixEpochAsFileTime);
  }
  EXPECT_TRUE(entries.at("sub").IsDirectory());
  // A folder's own entry has size 0; the 5000 bytes inside it are not added by the reader.
  EXPECT_EQ(entries.at("sub").size, 0);

  // The child is opened by its name from the parent's handle, so root must stay open until here.
  // The same device on both shows that no volume was crossed.
  const platform::DirHandle sub = fs.OpenChild(root, "sub");
  ASSERT_TRUE(sub.IsValid());
  EXPECT_EQ(sub.device, root.device);
  EXPECT_EQ(Read(sub).at("inner").size, 5000);
  fs.Close(sub);

  // A stop asked for ends the read before the next entry.
  std::atomic<bool> stop{true};
  EntryList list;
  // The flag is set before the call, so the result does not depend on timing.
  EXPECT_EQ(fs.ReadFolder(root, stop, list), ReadStatus::Stopped);
  // A failed open gives an invalid handle that carries the errno. A file in place of a folder and
  // a missing name must stay distinguishable.
  EXPECT_EQ(fs.OpenChild(root, "plain.txt").error, ENOTDIR);
  EXPECT_EQ(fs.OpenChild(root, "missing").error, ENOENT);
  EXPECT_FALSE(fs.OpenChild(root, "sub/inner").IsValid());  // one name, never a path
  fs.Close(root);
  EXPECT_EQ(fs.OpenRoot(dir.Path() + "/missing").error, ENOENT);
}

// Below the classic 260-character limit and past it, folder by folder.
TEST(Win32Fs, WalksPastTheClassicPathLimit) {
  TempDir dir;
  auto& fs = Win32FileSystem::Instance();
  std::string path = dir.Path();
  // One name of 100 characters is within the 255 a single name may have; only the joined path
  // becomes too long.
  const std::string segment(100, 'd');
  for (int depth = 0; depth < 5; ++depth) {
    path += "/" + segment;
    ASSERT_TRUE(CreateDirectoryW(platform::LongPath(path).c_str(), nullptr)) << depth;
  }
  MakeFile(path + "/deep.bin", 1234);
  // Five levels add 5 * 101 = 505 characters with their slashes, so this holds however short the
  // temporary folder's path is.
  ASSERT_GT(path.size(), 500u);

  platform::DirHandle dir0 = fs.OpenRoot(dir.Path());
  ASSERT_TRUE(dir0.IsValid());
  std::vector<platform::DirHandle> open{dir0};
  for (int depth = 0; depth < 5; ++depth) {
    // Each step passes only the 100-character name and relies on the handle before it, so the
    // length of the whole path does not matter. All handles stay open until the end of the walk.
    open.push_back(fs.OpenChild(open.back(), segment));
    ASSERT_TRUE(open.back().IsValid()) << depth;
  }
  EXPECT_EQ(Read(open.back()).at("deep.bin").size, 1234);
  // Closed from the deepest folder up, so no parent goes before its child.
  for (auto it = open.rbegin(); it != open.rend(); ++it) fs.Close(*it);

  EntryFacts facts;
  // Here the whole path goes to the system at once, so it is the long form that has to carry it
  // past the limit.
  ASSERT_TRUE(fs.StatPath(path + "/deep.bin", facts));
  EXPECT_EQ(facts.size, 1234);
  EXPECT_EQ(facts.links, 1u);
  EXPECT_FALSE(fs.StatPath(path + "/none", facts));
}

TEST(Win32Fs, HardLinksAreOneFile) {
  TempDir dir;
  auto& fs = Win32FileSystem::Instance();
  MakeFile(dir.Path() + "/first", 4096);
  // Not every file system has hard links, so a failure here skips the test.
  if (!CreateHardLinkW(platform::LongPath(dir.Path() + "/second").c_str(),
                       platform::LongPath(dir.Path() + "/first").c_str(), nullptr))
    GTEST_SKIP() << "no hard links here";
  EntryFacts first, second;
  ASSERT_TRUE(fs.StatEntry(dir.Path() + "/first", first));
  ASSERT_TRUE(fs.StatEntry(dir.Path() + "/second", second));
  EXPECT_EQ(first.links, 2u);
  // A file number is unique only within its volume. Two names are one file when both inode and
  // device agree, which is why the two are compared together.
  EXPECT_EQ(first.inode, second.inode);
  EXPECT_EQ(first.device, second.device);
}

TEST(Win32Fs, VolumesAndSpace) {
  auto& fs = Win32FileSystem::Instance();
  const auto roots = fs.MountPoints();
  ASSERT_FALSE(roots.empty());
  EXPECT_NE(std::find(roots.begin(), roots.end(), "C:\\"), roots.end());
  const auto space = fs.QuerySpace("C:\\");
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total, 0);
  EXPECT_LE(space->available, space->total);
  EXPECT_GT(fs.QueryClusterSize("C:\\"), 0);
  // Looks for the first drive letter that is not among the roots and asks only about that one: a
  // missing volume must give no value instead of zeros.
  for (char letter = 'D'; letter <= 'Y'; ++letter) {
    const std::string unused = std::string(1, letter) + ":\\";
    if (std::find(roots.begin(), roots.end(), unused) != roots.end()) continue;
    EXPECT_FALSE(fs.QuerySpace(unused).has_value()) << unused;
    break;
  }
  const auto volumes = platform::ScannableVolumes();
  EXPECT_TRUE(std::any_of(volumes.begin(), volumes.end(), [](const auto& v) { return v.mountPoint == "C:\\"; }));
  EXPECT_TRUE(platform::QuerySpaceWithin("C:\\", 5000).has_value());
}

TEST(Win32Fs, OwnersByAccount) {
  TempDir dir;
  MakeFile(dir.Path() + "/mine", 1);
  auto& fs = Win32FileSystem::Instance();
  const std::string owner = fs.OwnerName(dir.Path() + "/mine");
  EXPECT_NE(owner, "unknown");
  EXPECT_FALSE(owner.empty());
  EXPECT_EQ(fs.OwnerName(dir.Path() + "/mine"), owner);  // the cached answer
  // "unknown" is the answer when the owner cannot be read, so the checks above show that a real
  // account was found.
  EXPECT_EQ(fs.OwnerName(dir.Path() + "/missing"), "unknown");
}

TEST(Win32Fs, FinalPathOfAFolder) {
  TempDir dir;
  // The path goes in with a trailing backslash and must come back with one. A folder that does not
  // exist gives an empty string, not the path as it was given.
  const std::string final = platform::ResolveFinalPath(dir.Path() + "\\");
  ASSERT_FALSE(final.empty());
  EXPECT_EQ(final.back(), '\\');
  EXPECT_EQ(platform::ResolveFinalPath(dir.Path() + "\\missing\\"), "");
}
