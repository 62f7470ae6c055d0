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
