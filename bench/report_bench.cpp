// dirtell-report-bench PATH CODE... [--on-disk] [--date created|modified|accessed]
// Scans PATH with the real worker, then builds each report (codes 0-11 as in the report
// menu, 12 for the longest paths) over the scanned folder and fills a report list with
// it. Prints per report one line "report=CODE seconds=S fill_seconds=S rows=N", then
// one line per row: size, the date or length it ranks by, and the full path last.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "core/Names.h"
#include "core/PathHelpers.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "views/reports/ReportBuilder.h"
#include "views/reports/ReportListModel.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "Usage: dirtell-report-bench PATH CODE... [--on-disk] [--date created|modified|accessed]\n");
    return 2;
  }
  TReportOptions options{false, 1};
  std::vector<int> codes;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--on-disk")) {
      options.sizeOnDisk = true;
    } else if (!std::strcmp(argv[i], "--date") && i + 1 < argc) {
      const char* date = argv[++i];
      options.reportDate = !std::strcmp(date, "created") ? 0 : !std::strcmp(date, "accessed") ? 2 : 1;
    } else {
      codes.push_back(std::atoi(argv[i]));
    }
  }
  char cwd[4096];
  const std::string root = CleanAbsolutePath(argv[1], getcwd(cwd, sizeof cwd) ? cwd : "/");
  TResultTree tree;
  TSearchThread worker(tree, root, nullptr, false, {}, platform::DefaultFileSystem(), &TClusterSizesCache::Instance());
  worker.Start();
  worker.Join();
  PFolderInfo folder = worker.Root();

  for (int code : codes) {
    const bool paths = code == kLongPathsReport;
    auto start = std::chrono::steady_clock::now();
    std::vector<PFolderInfo> rows = paths ? BuildLongPathsReport(folder) : BuildItemReport(folder, code, options);
    const double build = SecondsSince(start);
    TReportListModel model(paths ? TReportListModel::Kind::LongPaths : TReportListModel::Kind::Items);
    model.SetSizeOnDisk(options.sizeOnDisk);
    start = std::chrono::steady_clock::now();
    model.ShowRows(rows, folder);
    const double fill = SecondsSince(start);
    std::printf("report=%d seconds=%.3f fill_seconds=%.3f rows=%zu\n", code, build, fill, rows.size());
    for (PFolderInfo item : rows) {
      const std::string path = item->GetFullPath();
      const long long value = paths ? static_cast<long long>(Utf16Length(path))
                              : code >= 3 && code <= 8 ? static_cast<long long>(ReportDateOf(*item, options.reportDate))
                                                       : 0LL;
      std::printf("%lld\t%lld\t%s\n", static_cast<long long>(item->GetSize(options.sizeOnDisk)), value, path.c_str());
    }
  }
  return 0;
}
