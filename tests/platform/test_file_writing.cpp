#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "support/TempDir.h"

namespace {

struct stat StatOf(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return st;
}

}  // namespace

// A new file open for writing only is mapped with its blocks reserved, so that what is
// written through the mapping stays once the file is cut to its end; where the blocks or
// the mapping cannot be had there is none, and the file is left empty.
TEST(MapForWritingTest, ReservesMapsAndLeavesAnEmptyFileWhenItCannot) {
  TempDir dir;
  const std::string path = dir.Path() + "/mapped";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  constexpr int64_t kSize = 1 << 20;
  auto* data = static_cast<char*>(platform::MapForWriting(fd, kSize));
  ASSERT_NE(data, nullptr);
  EXPECT_GE(static_cast<int64_t>(StatOf(fd).st_blocks) * 512, kSize);
  std::memcpy(data, "front", 5);
  std::memcpy(data + kSize - 4, "back", 4);
  std::memmove(data + 5, data + kSize - 4, 4);
  EXPECT_TRUE(platform::UnmapWritten(data, kSize));
  ASSERT_EQ(::ftruncate(fd, 9), 0);
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "frontback");

  const struct {
    const char* name;
    int flags;
    int64_t size;
  } refused[] = {
      {"more than any disk holds", O_WRONLY, int64_t{1} << 62},
      {"open for reading only", O_RDONLY, kSize},
  };
  for (const auto& c : refused) {
    const std::string other = dir.Path() + "/" + c.name;
    ::close(::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    const int refusedFd = ::open(other.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(refusedFd, 0) << c.name;
    EXPECT_EQ(platform::MapForWriting(refusedFd, c.size), nullptr) << c.name;
    EXPECT_EQ(StatOf(refusedFd).st_size, 0) << c.name;
    ::close(refusedFd);
  }
  EXPECT_TRUE(platform::UnmapWritten(nullptr, 0));
}

// A file put on disk in steps while it is written, each step before the last dropped from
// the cache, reads back whole; a descriptor that cannot be written out in ranges (a pipe)
// is no failure.
TEST(WriteBehindTest, StepsKeepTheFileWholeAndAPipeIsNoFailure) {
  TempDir dir;
  const std::string path = dir.Path() + "/steps";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string all;
  int64_t done = 0, from = 0;
  for (char step : {'a', 'b', 'c'}) {
    const std::string chunk(1 << 20, step);
    ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    all += chunk;
    const auto to = static_cast<int64_t>(all.size());
    std::string why;
    EXPECT_TRUE(platform::WriteBehind(fd, done, from, to, &why)) << why;
    done = from;
    from = to;
  }
  EXPECT_TRUE(platform::SyncFileData(fd));
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(text.str() == all);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  std::string why;
  EXPECT_TRUE(platform::WriteBehind(ends[1], 0, 0, 1, &why)) << why;
  ::close(ends[0]);
  ::close(ends[1]);
}

// Only whole pages inside the range go back: the bytes on either side, on the pages the
// range starts and ends in, are live items and must stay.
TEST(ReleaseUnusedPagesTest, GivesBackWholePagesInsideTheRangeOnly) {
  constexpr size_t kSize = size_t{2} << 20;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const struct {
    size_t from, bytes;
  } cases[] = {{page / 2, 3 * page}, {page, 2 * page}, {100, page - 200}, {page - 1, page + 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "+" << c.bytes);
    auto* region = static_cast<unsigned char*>(platform::MapAlignedRegion(kSize));
    ASSERT_NE(region, nullptr);
    std::memset(region, 0xA5, 8 * page);
    platform::ReleaseUnusedPages(region + c.from, c.bytes);
    const size_t firstWhole = (c.from + page - 1) / page * page, end = (c.from + c.bytes) / page * page;
    for (size_t i = 0; i < 8 * page; ++i) {
      const bool released = i >= firstWhole && i < end;
      if (region[i] != (released ? 0 : 0xA5)) {
        ADD_FAILURE() << "byte " << i << " is " << int{region[i]};
        break;
      }
    }
    platform::UnmapRegion(region, kSize);
  }
}
