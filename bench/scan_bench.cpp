// dirtell-scan-bench PATH [--threads N] [--no-files]
// Scans PATH with the real worker into a result tree and prints one line with the
// totals of the scanned folder's item, the wall time and the peak resident memory.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"

// Times one complete scan of a folder and reports its totals. The options are read first, then the
// worker fills the tree between Start and Join, and the figures are taken from its root item once
// it has ended. The peak memory comes from the kernel's own count for this process.
static long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-scan-bench PATH [--threads N] [--no-files]\n");
    return 2;
  }
  TScanOptions options;
  for (int i = 2; i < argc; ++i) {
    // The number is consumed together with its option; as the last argument, the option is
    // ignored.
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) options.Threads = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--no-files")) options.DoNotListFiles = true;
  }
  char cwd[4096];
  const std::string root = CleanAbsolutePath(argv[1], getcwd(cwd, sizeof cwd) ? cwd : "/");

  TResultTree tree;
  const auto start = std::chrono::steady_clock::now();
  TSearchThread worker(tree, root, nullptr, false, options, platform::DefaultFileSystem(),
                       &TClusterSizesCache::Instance());
  worker.Start();
  worker.Join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Read only after Join, when the totals no longer change.
  PFolderInfo item = worker.Root();
  // The scanned folder itself is the added one: 3 files and 2 folders give entries=6. The cast
  // comes first, so the sum is made in long long.
  std::printf("entries=%lld files=%d folders=%d size=%lld allocated=%lld seconds=%.3f peak_rss_kib=%ld\n",
              static_cast<long long>(item->FileCount()) + item->FolderCount() + 1, item->FileCount(),
              item->FolderCount(), static_cast<long long>(item->Size()),
              static_cast<long long>(item->AllocatedSize()), seconds, PeakRssKib());
  return 0;
}
