// dirtell-dupes-bench PATH [--min BYTES] [--threads N]
// Scans PATH with the real worker, then finds the files with the same content below it
// (every non-empty file unless --min says otherwise, as jdupes and rdfind do) and prints
//   groups= wasted= seconds= bytes_read=
// where seconds is the finding alone (the result is already in memory) and bytes_read
// what it read of the files. The scan's own time goes to standard error.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/Duplicates.h"
#include "core/PathHelpers.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-dupes-bench PATH [--min BYTES] [--threads N]\n");
    return 2;
  }
  int64_t minSize = 1;
  int threads = 2;
  for (int i = 2; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--min")) minSize = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[++i]);
  }
  char cwd[4096];
  const std::string root = CleanAbsolutePath(argv[1], getcwd(cwd, sizeof cwd) ? cwd : "/");
  TResultTree tree;
  auto start = std::chrono::steady_clock::now();
  TSearchThread worker(tree, root, nullptr, false, TScanOptions{}, platform::DefaultFileSystem(),
                       &TClusterSizesCache::Instance());
  worker.Start();
  worker.Join();
  const auto seconds = [](auto since) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); };
  std::fprintf(stderr, "scan_seconds=%.3f\n", seconds(start));

  start = std::chrono::steady_clock::now();
  TDuplicateProgress progress;
  const TDuplicateResult result = FindDuplicates(CollectCandidates(worker.Root(), minSize), progress, threads);
  std::printf("groups=%zu wasted=%lld seconds=%.3f bytes_read=%lld\n", result.groups.size(),
              static_cast<long long>(result.wasted), seconds(start), static_cast<long long>(progress.bytesRead.load()));
  if (result.unreadable > 0) std::fprintf(stderr, "unreadable=%d\n", result.unreadable);
  return 0;
}
