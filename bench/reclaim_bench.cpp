// dirtell-reclaim-bench PATH [--check N]
// Scans PATH with the real worker, then works out what deleting each folder frees (hard
// links). Prints the scan and the figures' cost:
//   entries= linked_files= scan_seconds= shared_ms= peak_rss_kib=
// With --check N, N folders spread over the tree are checked against du: listed after
// the rest of PATH, a folder counts only the blocks no name outside it holds, which is
// what deleting it frees. The program's figures count files' blocks, not the folders'
// own entry tables, so those are taken from du's. One line per folder that differs, then
//   checked= matched=
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "core/Reclaimable.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"

static long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

static std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What du counts for `folder` listed after the rest of `root` (run from root's parent).
static long long DuAfterTheRest(const std::string& root, const std::string& folder) {
  const size_t slash = root.rfind('/');
  const std::string parent = slash == 0 ? "/" : root.substr(0, slash), name = root.substr(slash + 1);
  const std::string inside = "./" + name + folder.substr(root.size());
  const std::string command = "cd " + Quoted(parent) + " && du -s -B1 --exclude=" + Quoted(inside) + " " +
                              Quoted("./" + name) + " " + Quoted(folder) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  long long bytes = -1, value = 0;
  char path[8192];
  while (std::fscanf(pipe, "%lld %8191[^\n]", &value, path) == 2) bytes = value;  // the last line: the folder
  ::pclose(pipe);
  return bytes;
}

// The blocks of the folder's own entry tables and of those below it.
static long long FolderBlocks(PFolderInfo folder) {
  long long bytes = 0;
  ForEachFolder(folder, [&](PFolderInfo f) {
    struct stat st {};
    if (::lstat(f->GetFullPath().c_str(), &st) == 0) bytes += static_cast<long long>(st.st_blocks) * 512;
  });
  return bytes;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-reclaim-bench PATH [--check N]\n");
    return 2;
  }
  int check = 0;
  for (int i = 2; i < argc; ++i)
    if (!std::strcmp(argv[i], "--check") && i + 1 < argc) check = std::atoi(argv[++i]);
  char cwd[4096];
  std::string root = CleanAbsolutePath(argv[1], getcwd(cwd, sizeof cwd) ? cwd : "/");
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  TResultTree tree;
  const auto start = std::chrono::steady_clock::now();
  TSearchThread worker(tree, root, nullptr, false, TScanOptions{}, platform::DefaultFileSystem(),
                       &TClusterSizesCache::Instance());
  worker.Start();
  worker.Join();
  const auto scanned = std::chrono::steady_clock::now();
  TSharedBytes shared;
  shared.Build(tree);
  const auto built = std::chrono::steady_clock::now();
  PFolderInfo item = worker.Root();
  std::printf("entries=%lld linked_files=%zu scan_seconds=%.3f shared_ms=%.1f peak_rss_kib=%ld\n",
              static_cast<long long>(item->FileCount()) + item->FolderCount() + 1, tree.HardLinks().Files().size(),
              std::chrono::duration<double>(scanned - start).count(),
              std::chrono::duration<double, std::milli>(built - scanned).count(), PeakRssKib());
  if (check <= 0) return 0;

  // Every k-th folder in the tree's order, so that linked and plain ones are both met.
  std::vector<PFolderInfo> folders;
  ForEachFolder(item, [&](PFolderInfo folder) {
    if (folder != item) folders.push_back(folder);
  });
  const size_t step = std::max<size_t>(1, folders.size() / static_cast<size_t>(check));
  int checked = 0, matched = 0;
  for (size_t i = 0; i < folders.size() && checked < check; i += step) {
    PFolderInfo folder = folders[i];
    std::string path = folder->GetFullPath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const long long du = DuAfterTheRest(root, path) - FolderBlocks(folder);
    const long long ours = shared.ReclaimableOf(folder);
    ++checked;
    if (du == ours) {
      ++matched;
    } else {
      std::printf("differs: %s ours=%lld du=%lld shared=%lld allocated=%lld\n", path.c_str(), ours, du,
                  static_cast<long long>(shared.Of(folder)), static_cast<long long>(folder->AllocatedSize()));
    }
  }
  std::printf("checked=%d matched=%d\n", checked, matched);
  return 0;
}
