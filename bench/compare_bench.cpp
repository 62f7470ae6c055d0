// dirtell-compare-bench PATH OUTDIR -- COMMAND [ARGS...]
// Scans PATH with the real worker and saves the result as OUTDIR/baseline.dtp, runs
// COMMAND (which changes files below PATH), scans PATH again, then compares with the
// saved project as the window does: loads it as a baseline, matches it (indexes its
// folders by name and finds the scanned root in it) and builds the Changes report over
// the scanned root. Prints one line:
//   entries= rows= overlaps= load_seconds= match_seconds= report_seconds= tree_mb=
//   baseline_mb= peak_rss_kib=
// (report_seconds the best of three builds)
// where tree_mb is what the rescanned result took and baseline_mb what the baseline took
// with its index (resident memory before and after each).
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <string>
#include <unistd.h>

#include "core/Baseline.h"
#include "core/PathHelpers.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "store/ProjectFile.h"
#include "core/ChangesReport.h"

namespace {

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key(field);
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PFolderInfo Scan(TResultTree& tree, const std::string& root) {
  TSearchThread worker(tree, root, nullptr, false, TScanOptions{}, platform::DefaultFileSystem(),
                       &TClusterSizesCache::Instance());
  worker.Start();
  worker.Join();
  return worker.Root();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "Usage: dirtell-compare-bench PATH OUTDIR -- COMMAND [ARGS...]\n");
    return 2;
  }
  char cwd[4096];
  const std::string root = CleanAbsolutePath(argv[1], getcwd(cwd, sizeof cwd) ? cwd : "/");
  QDir().mkpath(QString::fromLocal8Bit(argv[2]));
  const QString project = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("baseline.dtp"));
  {
    TResultTree before;
    Scan(before, root);
    QString error;
    if (!SaveProject(before, project, {}, &error)) {
      std::fprintf(stderr, "The baseline could not be saved: %s\n", qPrintable(error));
      return 1;
    }
  }
  // The first result's memory goes back to the system, so that what each result below
  // takes shows in the resident size.
  malloc_trim(0);
  QStringList arguments;
  for (int i = 5; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (QProcess::execute(QString::fromLocal8Bit(argv[4]), arguments) != 0) {
    std::fprintf(stderr, "The command failed.\n");
    return 1;
  }

  const long beforeScan = StatusKib("VmRSS:");
  TResultTree now;
  PFolderInfo scanned = Scan(now, root);
  malloc_trim(0);
  const long afterScan = StatusKib("VmRSS:");

  auto start = std::chrono::steady_clock::now();
  auto tree = std::make_unique<TResultTree>();
  if (!LoadProject(*tree, project).ok) {
    std::fprintf(stderr, "The baseline could not be loaded.\n");
    return 1;
  }
  const double load = Since(start);
  start = std::chrono::steady_clock::now();
  TBaseline baseline(std::move(tree));
  const bool overlaps = baseline.Overlaps(now);
  const double match = Since(start);
  // What the load used only while it ran (buffers, the inflated layout's pages) is not
  // what the baseline costs.
  malloc_trim(0);
  const long afterBaseline = StatusKib("VmRSS:");

  // The best of a few runs: the report is rebuilt whenever the list is shown again.
  double report = 1e9;
  std::vector<TChangeRow> rows;
  for (int run = 0; run < 3; ++run) {
    start = std::chrono::steady_clock::now();
    rows = BuildChangesReport(baseline, scanned, true);
    report = std::min(report, Since(start));
  }

  std::printf(
      "entries=%lld rows=%zu overlaps=%d load_seconds=%.3f match_seconds=%.3f report_seconds=%.3f tree_mb=%.1f "
      "baseline_mb=%.1f peak_rss_kib=%ld\n",
      static_cast<long long>(scanned->FileCount()) + scanned->FolderCount() + 1, rows.size(), overlaps ? 1 : 0, load,
      match, report, (afterScan - beforeScan) / 1024.0, (afterBaseline - afterScan) / 1024.0, StatusKib("VmHWM:"));
  return 0;
}
