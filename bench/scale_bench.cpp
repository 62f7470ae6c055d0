// dirtell-scale-bench N... [--no-chart]
// For each N, a synthetic tree of N entries (bench/SyntheticFileSystem.h: no disk read)
// goes through the real window, each size in a process of its own so that one size's
// memory does not hide the next one's. One line per size:
//   entries= scan_s= bytes_per_entry= report_largest_ms= report_longest_ms=
//   report_zero_ms= export_csv_s= save_s= load_s= compare_s= expand_all_ms=
//   navigate_stall_ms=
// scan: the window's scan until the scanning state ends, the chart's page made and ready
// before it; bytes per entry: the resident memory the scan added, per entry; reports:
// "Largest files and folders", "Longest paths" and "Zero-size files" chosen from the
// report menu for the scanned folder, until their rows are shown (built on a thread for
// large folders); export: the tree as CSV; save and load: the project through the
// window's commands (a load replaces the result); compare: the saved project loaded as a
// baseline through the window's command and the Changes report of the scanned folder
// shown; expand all: the scanned folder's branch; the navigate stall: the longest gap of
// the event loop while the focus moves through 100 folders, one every 20 ms, with the
// chart shown (--no-chart: without its page).
// Standard error gets, per size: the peak resident memory, of the whole run and of each
// step with the size at its start, and of anonymous memory alone (sampled) per step; the window's longest stall while the three reports
// are built (report_stall_ms) and while the Changes report is (changes_stall_ms); the
// export's size, the time a plain write of that many bytes, synced, takes beside it
// (export_plain_write_s), and the same export into /dev/null (export_null_s). The files
// go to a temporary folder beside the data folder and are removed.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/charts/ChartPage.h"
#include "app/charts/FrameCharts.h"
#include "app/commands/CompareCommands.h"
#include "app/commands/ProjectCommands.h"
#include "app/dialogs/MessageDlg.h"
#include "app/window/MainForm.h"
#include "app/window/ReportMenu.h"
#include "bench/BenchEnvironment.h"
#include "bench/FirstPaintWatch.h"
#include "bench/SyntheticFileSystem.h"
#include "platform/Platform.h"
#include "store/Export.h"
#include "views/reports/ReportBuilder.h"

namespace {

double Ms(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Waits in the event loop until `done` holds, or the time is up.
template <typename Done>
void WaitFor(Done done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Writes `bytes` zero bytes and syncs them, as an export is on disk before it takes its
// target's place: what the disk alone takes for an export of that size.
double PlainWriteSeconds(const QString& path, qint64 bytes) {
  QElapsedTimer timer;
  timer.start();
  const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  const std::vector<char> block(1 << 20);
  bool ok = true;
  for (qint64 left = bytes; left > 0 && ok;) {
    const size_t n = static_cast<size_t>(std::min<qint64>(left, static_cast<qint64>(block.size())));
    ok = write(fd, block.data(), n) == static_cast<ssize_t>(n);
    left -= static_cast<qint64>(n);
  }
  ok = ok && fdatasync(fd) == 0;
  close(fd);
  const double seconds = timer.nsecsElapsed() / 1e9;
  QFile::remove(path);
  return ok ? seconds : -1;
}

int RunSize(int argc, char** argv, int64_t entries, bool chart) {
  TBenchEnvironment bench;
  platform::SkipSessionBusLaunch();
  if (chart) TChartPage::PrepareProcess();
  const platform::TFontConfigWarmUp fonts;
  QApplication app(argc, argv);
  TSyntheticFileSystem fs("/synthetic", entries);
  TSetting settings;
  TMainFormEnvironment environment = chart ? TMainFormEnvironment{} : TBenchEnvironment::Window();
  environment.fs = &fs;
  environment.showMessage = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  // The loaded project's warning, answered as a user would.
  environment.answerMessage = [](const QString&) { return std::pair<int, bool>(mrOk, false); };
  TMainForm form(settings, TCommandLine{}, environment);
  bool painted = false;
  TOnFirstPaint paint(form, [&] { painted = true; });
  form.show();
  WaitFor([&] { return painted; }, 10000);
  // The chart's page is made the first time a chart is drawn, and its engine grows for a
  // while: drawn and ready before the scan, as for a user who looked at a folder before,
  // so that neither the engine's memory is counted as the tree's nor a chart that never
  // came goes unnoticed in the stalls.
  TFrameCharts& frame = form.FrameCharts();
  const auto chartReady = [&] { return frame.Page() && frame.Page()->IsReady(); };
  if (chart) {
    frame.UpdateChartFrom(std::vector<PFolderInfo>{}, TChartOptions{});
    WaitFor(chartReady, 120000);
    if (!chartReady()) std::fprintf(stderr, "the chart's page was not ready before the scan\n");
  }

  // The scan, until the scanning state ends.
  TPeakMeter peaks;
  const long before = StatusKb("VmRSS:");
  bool ended = false;
  QObject::connect(&form.ScanControl(), &TScanControl::ScanningEnded, [&] { ended = true; });
  QElapsedTimer timer;
  timer.start();
  form.StartScan(QString::fromStdString(fs.Root()));
  WaitFor([&] { return ended; }, 24 * 3600 * 1000);
  const double scan = timer.nsecsElapsed() / 1e9;
  const long after = StatusKb("VmRSS:");
  PFolderInfo root = form.Tree().FindItemByPath(fs.Root() + "/");
  if (!root) {
    std::fprintf(stderr, "the synthetic tree was not scanned\n");
    return 1;
  }
  const int64_t scanned = int64_t{root->FileCount()} + root->FolderCount() + 1;
  const double bytesPerEntry = 1024.0 * static_cast<double>(after - before) / static_cast<double>(scanned);
  peaks.Step("scan");

  // Reports, as the menu builds them for the focused folder.
  form.FocusFolder(root);
  QCoreApplication::processEvents();
  double reports[3];
  const int codes[3] = {kLargestFilesAndFoldersReport, kLongPathsReport, kZeroSizeFilesReport};
  TStallMeter reportMeter;
  reportMeter.Start();
  for (int i = 0; i < 3; ++i) {
    timer.restart();
    form.ReportMenu().Choose(codes[i]);
    QCoreApplication::processEvents();
    // Large folders' reports are built on a thread while the window goes on.
    WaitFor([&] { return !form.Details().Building(); }, 600000);
    reports[i] = Ms(timer);
  }
  const qint64 reportStall = reportMeter.LongestMs();
  reportMeter.Stop();
  form.ReportMenu().Choose(kFolderContents);
  QCoreApplication::processEvents();
  peaks.Step("reports");

  const QString folder = bench.data.path();
  const QString csv = folder + QStringLiteral("/scale.csv"), project = folder + QStringLiteral("/scale.dtp");
  timer.restart();
  const bool exported = ExportCsv(form.Tree(), csv, TExportOptions{}, TExportEnvironment::System());
  const double exportSeconds = timer.nsecsElapsed() / 1e9;
  const qint64 csvBytes = QFileInfo(csv).size();
  QFile::remove(csv);
  const double plainWrite = PlainWriteSeconds(folder + QStringLiteral("/same.bin"), csvBytes);
  // The same export into /dev/null, written there directly: the formatting without the disk.
  timer.restart();
  const bool formatted = ExportCsv(form.Tree(), QStringLiteral("/dev/null"), TExportOptions{}, TExportEnvironment::System());
  const double formatOnly = formatted ? timer.nsecsElapsed() / 1e9 : -1;
  peaks.Step("export");

  timer.restart();
  const bool saved = form.Projects().SaveProjectTo(project);
  const double save = timer.nsecsElapsed() / 1e9;
  peaks.Step("save");

  // Compare, through the window's command: the project as a baseline beside the result,
  // then the Changes report of the scanned folder until its rows are shown (the window's
  // longest stall meanwhile goes to standard error as changes_stall_ms).
  timer.restart();
  double compare = -1;
  qint64 changesStall = -1;
  if (form.Compare().LoadBaselineFrom(project)) {
    TStallMeter meter;
    meter.Start();
    form.ReportMenu().Choose(kChangesReport);
    QCoreApplication::processEvents();
    WaitFor([&] { return !form.Details().Building(); }, 600000);
    compare = timer.nsecsElapsed() / 1e9;
    changesStall = meter.LongestMs();
    meter.Stop();
    form.ReportMenu().Choose(kFolderContents);
    QCoreApplication::processEvents();
    form.Compare().Close();
  }
  peaks.Step("compare");

  timer.restart();
  const bool loaded = form.Projects().LoadProjectFrom(project);
  const double load = timer.nsecsElapsed() / 1e9;
  peaks.Step("load");
  QFile::remove(project);
  root = form.Tree().FindItemByPath(fs.Root() + "/");
  if (!exported || !saved || !loaded || !root) std::fprintf(stderr, "export, save or load failed\n");

  // Expand all on the scanned folder.
  double expandAll = -1;
  if (root) {
    form.FocusFolder(root);
    QCoreApplication::processEvents();
    timer.restart();
    form.Action(TMainAction::ftExpandAllSubfolders)->trigger();
    QCoreApplication::processEvents();
    expandAll = Ms(timer);
    form.Action(TMainAction::ftCollapseAllSubfolders)->trigger();
    QCoreApplication::processEvents();
  }

  // Moving through 100 folders with the chart shown.
  qint64 stall = -1;
  if (root) {
    if (chart && !chartReady()) {
      WaitFor(chartReady, 120000);
      if (!chartReady()) std::fprintf(stderr, "the chart's page was not ready while navigating\n");
    }
    const std::vector<PFolderInfo> order = FoldersDepthFirst(root, 100);
    TStallMeter meter;
    size_t step = 0;
    QTimer mover;
    mover.setInterval(20);
    QObject::connect(&mover, &QTimer::timeout, [&] {
      if (step == order.size()) return mover.stop();
      PFolderInfo next = order[step++];
      if (PFolderInfo parent = next->Parent()) form.FolderTree()->expand(form.FolderModel().IndexOf(parent));
      form.FocusFolder(next);
    });
    meter.Start();
    mover.start();
    WaitFor([&] { return !mover.isActive(); }, 600000);
    // The last refresh lands.
    QElapsedTimer settle;
    settle.start();
    WaitFor([&] { return settle.elapsed() >= 300; }, 1000);
    stall = meter.LongestMs();
  }

  std::printf(
      "entries=%lld scan_s=%.3f bytes_per_entry=%.1f report_largest_ms=%.0f report_longest_ms=%.0f report_zero_ms=%.0f "
      "export_csv_s=%.3f save_s=%.3f load_s=%.3f compare_s=%.3f expand_all_ms=%.0f navigate_stall_ms=%lld\n",
      static_cast<long long>(scanned), scan, bytesPerEntry, reports[0], reports[1], reports[2], exportSeconds, save,
      load, compare, expandAll, static_cast<long long>(stall));
  std::fflush(stdout);
  std::fprintf(stderr,
               "entries=%lld peak_rss_mib=%ld report_stall_ms=%lld changes_stall_ms=%lld export_csv_mib=%lld "
               "export_plain_write_s=%.3f export_null_s=%.3f %s\n",
               static_cast<long long>(scanned), peaks.Overall() / 1024, static_cast<long long>(reportStall),
               static_cast<long long>(changesStall), static_cast<long long>(csvBytes >> 20), plainWrite, formatOnly,
               peaks.Steps().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  bool chart = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-chart"))
      chart = false;
    else if (const long long n = std::atoll(argv[i]); n > 0)
      sizes.push_back(n);
  }
  if (sizes.empty()) {
    std::fprintf(stderr, "Usage: dirtell-scale-bench N... [--no-chart]\n");
    return 2;
  }
  int failed = 0;
  for (int64_t size : sizes) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(RunSize(argc, argv, size, chart));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed ? 1 : 0;
}
