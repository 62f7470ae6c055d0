// dirtell-map-bench PATH [WxH]
// Scans PATH in the real window (offscreen without a display) with the large treemap
// shown at WxH (1600x1000 unless given), then prints two lines:
//   layout_ms= paint_ms= rects= stall_ms=
// first for the map of PATH, then for the map of its largest folder. layout_ms is the
// walk of the layout alone, paint_ms what drawing the image adds (the median of three
// runs each, on this thread); rects the rectangles drawn. stall_ms is the window's
// longest stall, measured by a 10 ms timer: on the first line while the map follows the
// scan until its last picture is on screen, on the second from the navigation into the
// largest folder until its picture is on screen. The memory the layout held beside the
// image goes to standard error.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/charts/MapCommands.h"
#include "app/charts/TreemapView.h"
#include "app/window/MainForm.h"
#include "bench/BenchEnvironment.h"
#include "core/Names.h"
#include "platform/Platform.h"
#include "views/map/TreemapPainter.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Report(PFolderInfo root, QSize size, qint64 stallMs) {
  std::vector<double> layouts, totals;
  TMapStats stats;
  QImage image(size, QImage::Format_RGB32);
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer clock;
    clock.start();
    PaintMap({root, size, true}, nullptr, nullptr, &stats);
    layouts.push_back(clock.nsecsElapsed() / 1e6);
    clock.start();
    PaintMap({root, size, true}, &image, nullptr, &stats);
    totals.push_back(clock.nsecsElapsed() / 1e6);
  }
  const double layout = Median(layouts);
  std::printf("layout_ms=%.1f paint_ms=%.1f rects=%d stall_ms=%lld\n", layout, std::max(0.0, Median(totals) - layout),
              stats.rects, static_cast<long long>(stallMs));
  std::fprintf(stderr, "%s: map_memory_mb=%.2f image_mb=%.2f\n", qPrintable(root->FullPathText()),
               stats.heapBytes / 1048576.0, image.sizeInBytes() / 1048576.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-map-bench PATH [WxH]\n");
    return 2;
  }
  QSize size(1600, 1000);
  if (argc > 2 && std::sscanf(argv[2], "%dx%d", &size.rwidth(), &size.rheight()) != 2) {
    std::fprintf(stderr, "The size is given as WxH, as in 1600x1000.\n");
    return 2;
  }
  TBenchEnvironment bench;
  platform::SkipSessionBusLaunch();
  QApplication app(argc, argv);
  TSetting settings;
  TMainForm form(settings, TCommandLine{}, TBenchEnvironment::Window());
  form.Action(TMainAction::actSyncFiles)->setChecked(false);
  form.Action(TMainAction::actViewChart)->trigger();  // the large map alone
  form.Action(TMainAction::actViewLargeMap)->trigger();
  TTreemapView& map = form.Maps().LargeMap();
  form.show();
  // The window grows until the map has the size asked for.
  for (int i = 0; i < 3 && map.MapArea().size() != size; ++i) {
    form.resize(form.size() + size - map.MapArea().size());
    QCoreApplication::processEvents();
  }
  if (map.MapArea().size() != size)
    std::fprintf(stderr, "The map is %dx%d on this screen.\n", map.MapArea().width(), map.MapArea().height());

  TStallMeter stall;
  QSignalSpy drawn(&map, &TTreemapView::Drawn);
  bool ended = false;
  QObject::connect(&form.ScanControl(), &TScanControl::ScanningEnded, [&] { ended = true; });
  stall.Start();
  form.StartScan(QString::fromLocal8Bit(argv[1]));
  // Until the scan has ended and the map drawn after it is on screen.
  while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  drawn.clear();
  while (drawn.isEmpty() || map.Renderer().Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  stall.Stop();
  PFolderInfo root = form.Maps().Root();
  if (!root) {
    std::fprintf(stderr, "Nothing was scanned.\n");
    return 1;
  }
  Report(root, size, stall.LongestMs());

  PFolderInfo largest = nullptr;
  for (PFolderInfo folder : root->Subfolders())
    if (!largest || folder->GetSize(true) > largest->GetSize(true)) largest = folder;
  if (!largest) return 0;
  drawn.clear();
  stall.Start();
  form.FocusFolder(largest);
  while (drawn.isEmpty() || map.Renderer().Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  stall.Stop();
  Report(largest, size, stall.LongestMs());
  return 0;
}
