// Lists a tree as the platform's reader sees it, one sorted line per entry:
//   <relative path, "/" between names>\t<d|f>\t<size>
// then "entries=N folders=N files=N bytes=N". The same tree listed by the POSIX reader
// and by the Windows reader under Wine must give the same lines (bench/win-walk-compare.sh).
//   dirtell-walk-list ROOT
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

struct Walk {
  platform::FileSystem& fs = platform::DefaultFileSystem();
  std::atomic<bool> stop{false};
  std::vector<std::string> lines;
  int64_t folders = 0, files = 0, bytes = 0, problems = 0;

  void Folder(const platform::DirHandle& dir, const std::string& prefix) {
    platform::EntryList entries;
    if (fs.ReadFolder(dir, stop, entries) != platform::ReadStatus::Ok || entries.Problem() != 0) ++problems;
    for (size_t i = 0; i < entries.Count(); ++i) {
      const std::string name(entries.Name(i));
      const platform::EntryFacts& facts = entries.Facts(i);
      const std::string path = prefix + name;
      if (facts.IsDirectory()) {
        ++folders;
        lines.push_back(path + "\td\t0");
        const platform::DirHandle child = fs.OpenChild(dir, name);
        if (!child.IsValid()) {
          ++problems;
          continue;
        }
        Folder(child, path + "/");
        fs.Close(child);
      } else {
        ++files;
        bytes += facts.size;
        lines.push_back(path + "\tf\t" + std::to_string(facts.size));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dirtell-walk-list ROOT\n");
    return 2;
  }
  Walk walk;
  const platform::DirHandle root = walk.fs.OpenRoot(argv[1]);
  if (!root.IsValid()) {
    std::fprintf(stderr, "cannot open %s (errno %d)\n", argv[1], root.error);
    return 1;
  }
  walk.Folder(root, "");
  walk.fs.Close(root);
  std::sort(walk.lines.begin(), walk.lines.end());
  for (const std::string& line : walk.lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::printf("entries=%zu folders=%lld files=%lld bytes=%lld unreadable=%lld\n", walk.lines.size(),
              static_cast<long long>(walk.folders), static_cast<long long>(walk.files),
              static_cast<long long>(walk.bytes), static_cast<long long>(walk.problems));
  return 0;
}
