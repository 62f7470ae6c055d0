/*
 * These tests replace a file with a clone of an identical one and judge the result from the disk:
 * content, metadata, folder entries and shared extents. ReplaceWithClone is called directly in the
 * first two tests and through TGXFileOperation in the third, which adds the limit to root folders.
 * Each test works on its own ReflinkVolume and is skipped, with the volume's reason, when that has
 * no path. An empty list from Extents stands for a file that shares nothing, so the tests look at
 * it to tell a real clone from a plain copy.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <random>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/FileClone.h"
#include "platform/FileContents.h"
#include "platform/FileOperation.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"

using platform::CloneOutcome;
using platform::ReplaceWithClone;

namespace {

// The same size and seed give the same bytes on every run, so a failure can be repeated. Each
// character keeps the low eight bits of one generator value.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Names in the folder without the two dot entries. A folder that can't be opened gives an empty
// list.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(dir);
  }
  // readdir promises no order, so the names are sorted to let two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// The device and inode that SharedExtents needs come from stat. The struct starts zeroed, so a
// missing path passes 0 and 0 rather than stray values.
std::vector<std::pair<uint64_t, uint64_t>> Extents(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return platform::SharedExtents(path, st.st_dev, st.st_ino);
}

}  // namespace

// The copy keeps its name, content, owner, mode, extended attributes and times, shares
// the kept file's blocks after, and its own space comes back.
TEST(FileClone, ReplacesACopyKeepingWhatItWas) {
  ReflinkVolume volume;
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  const std::string kept = volume.Path() + "/kept", copy = volume.Path() + "/copy";
  const std::string bytes = Noise(8 << 20, 1);
  Write(kept, bytes);
  Write(copy, bytes);
  // Giving a file to another owner needs privileges; without them the test stops here.
  ASSERT_EQ(::chown(copy.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(copy.c_str(), 0640), 0);
  ASSERT_EQ(::setxattr(copy.c_str(), "user.note", "kept", 4, 0), 0);
  // Access time first, then modification time. They are set after the content is written, since
  // writing would move the modification time again.
  const timespec times[2] = {{1000000000, 123}, {1200000000, 456}};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  // Equal bytes written separately share nothing yet, which gives the check for shared extents
  // after the call its meaning.
  EXPECT_TRUE(Extents(copy).empty());
  const int64_t before = volume.FreeBytes();

  const platform::CloneResult result = ReplaceWithClone(kept, copy);
  ASSERT_EQ(result.outcome, CloneOutcome::Replaced) << result.error;

  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);  // before reading it moves the access time
  EXPECT_EQ(Read(copy), bytes);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 456);
  // The attribute is stored as four bytes without a terminator; the zeroed buffer supplies it for
  // the string comparison.
  char note[8] = {};
  EXPECT_EQ(::getxattr(copy.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
  EXPECT_FALSE(Extents(copy).empty());
  EXPECT_EQ(Extents(copy), Extents(kept));
  EXPECT_EQ(Entries(volume.Path()), (std::vector<std::string>{"copy", "kept"}));  // no temporary left
  // Of the 8388608 bytes of the copy at least 8323072 must come back, leaving 64 KiB for the file
  // system's own records.
  EXPECT_GE(volume.FreeBytes() - before, (8 << 20) - (64 << 10));
}

// What is left alone, each time with nothing else left behind: other content, a copy
// changed between the check and the exchange, a copy with other names, a file system
// without shared blocks, two file systems.
TEST(FileClone, LeavesAloneWhatItMustNot) {
  ReflinkVolume volume;
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  TempDir plain;  // the system's temporary folder: no shared blocks there
  const std::string bytes = Noise(1 << 20, 2);
  std::string other = bytes;
  // One flipped bit in the last byte: the size and everything before it match, so only a
  // comparison that reads to the end sees the difference.
  other.back() ^= 1;
  const std::string xfs = volume.Path();
  Write(xfs + "/kept", bytes);
  Write(plain.Path() + "/kept", bytes);

  struct Case {
    const char* what;
    std::string copy;
    std::string content;
    CloneOutcome outcome;
    bool changeMeanwhile = false;
    bool linked = false;
  };
  const std::vector<Case> cases = {
      {"other content", xfs + "/other", other, CloneOutcome::Different},
      {"changed meanwhile", xfs + "/changed", bytes, CloneOutcome::Changed, true},
      {"hard-linked copy", xfs + "/linked", bytes, CloneOutcome::Failed, false, true},
      {"no shared blocks", plain.Path() + "/copy", bytes, CloneOutcome::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.copy, c.content);
    if (c.linked) {
      ASSERT_EQ(::link(c.copy.c_str(), (c.copy + "-name2").c_str()), 0);
    }
    const std::string folder = c.copy.substr(0, c.copy.rfind('/'));
    const std::string kept = folder + "/kept";
    // Taken after the second name is linked, so that name and the files of earlier cases count as
    // expected, and only something left by the call can differ.
    const std::vector<std::string> entries = Entries(folder);
    std::string expected = c.content;
    // Passed to ReplaceWithClone to run in the middle of its work. Opening for both reading and
    // writing avoids truncation, so just byte 10 changes and the size stays. The same edit goes
    // into expected, so the later read proves that the change survived.
    const auto change = [&] {
      if (!c.changeMeanwhile) return;
      std::fstream out(c.copy, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(10);
      out.put('!');
      expected[10] = '!';
    };
    const platform::CloneResult result = ReplaceWithClone(kept, c.copy, change);
    EXPECT_EQ(result.outcome, c.outcome) << result.error;
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(Read(c.copy), expected);
    EXPECT_TRUE(Extents(c.copy).empty());
    EXPECT_EQ(Entries(folder), entries);
  }
  // Across file systems.
  const platform::CloneResult across = ReplaceWithClone(xfs + "/kept", plain.Path() + "/copy");
  // The copy is left from the case without shared blocks and equals the kept file, so differing
  // content can't be the reason for the refusal.
  EXPECT_EQ(across.outcome, CloneOutcome::Unsupported) << across.error;
  EXPECT_EQ(Read(plain.Path() + "/copy"), bytes);
}

// As a file operation: both the kept file and each copy must lie inside the roots, and
// every outcome says what became of its copy.
TEST(FileClone, AsAFileOperationInsideTheRoots) {
  ReflinkVolume volume;
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  const std::string root = volume.Path() + "/root", outside = volume.Path() + "/outside";
  ::mkdir(root.c_str(), 0755);
  ::mkdir(outside.c_str(), 0755);
  const std::string bytes = Noise(300000, 3);
  // All four files are equal, so a failure below comes from where a file lies, not from what it
  // holds.
  for (const std::string& path : {root + "/kept", root + "/copy", outside + "/copy", outside + "/kept"}) Write(path, bytes);

  // The copies go in as sources and the kept file as the destination. The states come back in the
  // order of the outcomes, which the checks expect to match that of the copies.
  const auto run = [&](const std::string& kept, const std::vector<std::string>& copies) {
    platform::TGXFileOperation op;
    op.FileOperation = platform::TGXOperation::foShareBlocks;
    op.SourceFiles = copies;
    op.Destination = {kept};
    op.Roots = {root};
    op.Execute();
    std::vector<platform::FileOpOutcome::State> states;
    for (const platform::FileOpOutcome& outcome : op.Outcomes()) states.push_back(outcome.state);
    return states;
  };
  using State = platform::FileOpOutcome::State;
  // The refused copy outside must not keep the one inside from being done.
  EXPECT_EQ(run(root + "/kept", {root + "/copy", outside + "/copy"}), (std::vector<State>{State::Done, State::Failed}));
  EXPECT_EQ(Extents(root + "/copy"), Extents(root + "/kept"));
  EXPECT_TRUE(Extents(outside + "/copy").empty());
  // A kept file outside: nothing is taken from it.
  Write(root + "/copy2", bytes);
  EXPECT_EQ(run(outside + "/kept", {root + "/copy2"}), (std::vector<State>{State::Failed}));
  EXPECT_TRUE(Extents(root + "/copy2").empty());
  for (const std::string& path : {root + "/copy", root + "/copy2", outside + "/copy"}) EXPECT_EQ(Read(path), bytes);
}
