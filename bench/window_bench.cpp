// dirtell-window-bench PATH [--details | --project | --export | --reports | --chart]
// Scans PATH in the real window (offscreen without a display), started once the window
// has painted, and prints the time until the scanning state ends and the longest stall
// of the event loop meanwhile, measured by a 5 ms timer. The scanned folder is kept
// expanded, so the tree takes in new folders on every tick as a user would see them.
// With --details, the times to fill and sort the details list of PATH, and to sort it
// by Owner, follow; with --project, the times to save and load the result as a project
// through the window, each with its longest stall; with --export, the times to export
// it as XML and as CSV through the window, likewise; with --reports, each of the
// fourteen entries of the report menu is chosen for PATH in turn, with the time each
// takes (the window takes no events meanwhile: that is its stall); with --chart, the
// time until the chart's page has drawn PATH, then the focus moves through the first
// 400 folders below PATH depth-first, one every 20 ms as a user holding the Down key,
// each step refreshing the list and the chart, with the longest stall.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "app/window/MainForm.h"
#include "app/charts/ChartPage.h"
#include "platform/Platform.h"
#include "app/charts/FrameCharts.h"
#include "bench/BenchEnvironment.h"
#include "bench/FirstPaintWatch.h"
#include "core/Names.h"
#include "views/reports/ReportBuilder.h"
#include <algorithm>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-window-bench PATH\n");
    return 2;
  }
  TBenchEnvironment bench;
  platform::SkipSessionBusLaunch();
  TChartPage::PrepareProcess();
  const platform::TFontConfigWarmUp fonts;
  QApplication app(argc, argv);
  TSetting settings;
  // --export answers the file dialog with its file and type.
  QString exportFile;
  int exportType = 0;
  TMainFormEnvironment environment;
  environment.chooseFile = [&](const QString&, const QString&, bool, int* type) {
    if (type) *type = exportType;
    return exportFile;
  };
  TMainForm form(settings, TCommandLine{}, environment);
  form.show();

  QElapsedTimer clock;
  qint64 lastTick = 0, longestStall = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestStall = std::max(longestStall, now - lastTick);
    lastTick = now;
    // Keep the scanned folder open, as a user watching it would.
    if (PFolderInfo last = form.Tree().FindItemByPath(TextToName(settings.LastScannedFolder)))
      form.FolderTree()->expand(form.FolderModel().IndexOf(last));
  });
  double seconds = 0;
  QObject::connect(&form.ScanControl(), &TScanControl::ScanningEnded, [&] {
    seconds = clock.elapsed() / 1000.0;
    QTimer::singleShot(0, &app, &QApplication::quit);
  });
  // The scan starts once the window has painted, as a user's click would: the window's first
  // paint belongs to the start (dirtell-startup-bench), not to the scan.
  TOnFirstPaint start(form, [&] {
    QTimer::singleShot(0, [&] {
      clock.start();
      ticker.start();
      form.StartScan(QString::fromLocal8Bit(argv[1]));
    });
  });
  app.exec();
  PFolderInfo root = form.Tree().FindItemByPath(TextToName(settings.LastScannedFolder));
  std::printf("seconds=%.3f longest_stall_ms=%lld files=%d\n", seconds, static_cast<long long>(longestStall),
              root ? root->FileCount() : -1);
  if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--project") && root) {
    // Saving and loading the project through the window's commands, with the stall.
    const QString file = bench.data.path() + QStringLiteral("/bench.dtp");
    QElapsedTimer timer;
    ticker.start();
    lastTick = clock.elapsed();
    longestStall = 0;
    timer.start();
    form.Projects().SaveProjectTo(file);
    const double save = timer.nsecsElapsed() / 1e9;
    const qint64 saveStall = longestStall;
    lastTick = clock.elapsed();
    longestStall = 0;
    timer.restart();
    form.Projects().LoadProjectFrom(file);
    const double load = timer.nsecsElapsed() / 1e9;
    std::printf("save=%.3f save_longest_stall_ms=%lld load=%.3f load_longest_stall_ms=%lld\n", save,
                static_cast<long long>(saveStall), load, static_cast<long long>(longestStall));
  }
  if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--export") && root) {
    // File › Export As, as XML and then as CSV, each with its longest stall.
    for (int type : {0, 1}) {
      exportType = type;
      exportFile = bench.data.path() + (type == 0 ? QStringLiteral("/bench.xml") : QStringLiteral("/bench.csv"));
      QElapsedTimer timer;
      ticker.start();
      lastTick = clock.elapsed();
      longestStall = 0;
      timer.start();
      form.Projects().ExportAs();
      std::printf("%s=%.3f %s_longest_stall_ms=%lld\n", type == 0 ? "xml" : "csv", timer.nsecsElapsed() / 1e9,
                  type == 0 ? "xml" : "csv", static_cast<long long>(std::max(longestStall, clock.elapsed() - lastTick)));
    }
  }
  if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--details") && root) {
    // The details list of the scanned folder: filling and sorting it, then by Owner.
    QElapsedTimer timer;
    timer.start();
    form.Details().Show(root);
    QCoreApplication::processEvents();
    const double fill = timer.nsecsElapsed() / 1e9;
    timer.restart();
    form.DetailsModel().sort(TDetailsListModel::ColOwner, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    const double owner = timer.nsecsElapsed() / 1e9;
    std::printf("rows=%d fill_and_sort=%.3f sort_by_owner=%.3f\n", form.DetailsModel().rowCount(), fill, owner);
  }
  if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--reports") && root) {
    form.FocusFolder(root);
    QCoreApplication::processEvents();
    double longest = 0;
    for (int code : std::initializer_list<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, kLongPathsReport, kFolderContents}) {
      QElapsedTimer timer;
      timer.start();
      form.ReportMenu().Choose(code);
      QCoreApplication::processEvents();
      const double seconds = timer.nsecsElapsed() / 1e9;
      longest = std::max(longest, seconds);
      std::printf("report=%d seconds=%.3f rows=%d\n", code, seconds, form.Details().CurrentModel().rowCount());
    }
    std::printf("reports_longest_stall_ms=%.0f\n", longest * 1000);
  }
  if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--chart") && root) {
    TFrameCharts& frame = form.FrameCharts();
    // Leaving the event loop closed the window.
    form.show();
    QElapsedTimer timer;
    timer.start();
    TStallMeter stall;
    stall.Start();
    form.FocusFolder(root);
    QEventLoop wait;
    QObject::connect(&frame, &TFrameCharts::PageReady, &wait, &QEventLoop::quit);
    QTimer::singleShot(120000, &wait, &QEventLoop::quit);
    if (!frame.Page() || !frame.Page()->IsReady()) wait.exec();
    std::printf("chart_page_ready_ms=%lld page_longest_stall_ms=%lld\n", static_cast<long long>(timer.elapsed()),
                static_cast<long long>(stall.LongestMs()));
    const std::vector<PFolderInfo> order = FoldersDepthFirst(root, 400);
    size_t step = 0;
    QTimer mover;
    mover.setInterval(20);
    QObject::connect(&mover, &QTimer::timeout, [&] {
      if (step == order.size()) {
        mover.stop();
        wait.quit();
        return;
      }
      PFolderInfo folder = order[step++];
      if (PFolderInfo parent = folder->Parent()) form.FolderTree()->expand(form.FolderModel().IndexOf(parent));
      form.FocusFolder(folder);
    });
    timer.restart();
    stall.Start();
    mover.start();
    wait.exec();
    // The last refresh lands.
    QTimer::singleShot(300, &wait, &QEventLoop::quit);
    wait.exec();
    std::printf("chart_walk_folders=%zu seconds=%.3f longest_stall_ms=%lld\n", order.size(), timer.nsecsElapsed() / 1e9,
                static_cast<long long>(stall.LongestMs()));
  }
  return 0;
}
