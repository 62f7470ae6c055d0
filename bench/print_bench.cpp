// dirtell-print-bench LIST_FOLDER TREE_FOLDER [OUT_FOLDER]
// Builds the print preview of the details list of LIST_FOLDER and of the fully expanded
// folder tree of TREE_FOLDER, each scanned in the real window (offscreen without a
// display), and prints for each: the pages produced, the time to build the preview, to
// scroll its thumbnails from the first page to the last, to write the PDF and the TIFF
// (150 dpi), and the peak memory of each step (the process's peak resident size, reset
// before the step) beside the resident size before it. The files written are kept in
// OUT_FOLDER when given.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTreeView>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "app/window/MainForm.h"
#include "bench/BenchEnvironment.h"
#include "app/print/PrintPreviewForm.h"
#include "core/Names.h"

namespace {

// Runs `step` and prints its time and the peak resident size it reached.
void Measure(const char* what, const std::function<void()>& step) {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const long before = StatusKb("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  step();
  std::printf("  %s_seconds=%.3f %s_peak_mb=%.1f (rss before %.1f)\n", what, timer.nsecsElapsed() / 1e9, what,
              StatusKb("VmHWM:") / 1024.0, before / 1024.0);
}

void Preview(TMainFormEnvironment& environment, QTreeView* view, const QString& out, const char* name) {
  TPrintPreviewForm preview(environment);
  preview.SetView(view);
  preview.resize(1200, 900);
  std::printf("%s: rows shown %d\n", name, view->model()->rowCount(view->rootIndex()));
  Measure("build", [&] {
    preview.show();
    QCoreApplication::processEvents();
  });
  std::printf("  pages=%d\n", preview.Pages().Count());
  Measure("thumbnails", [&] {
    auto* thumbnails = preview.findChild<QListView*>(QStringLiteral("ThumbnailPreview"));
    for (int page = 0; page < preview.Pages().Count(); page += 3) {
      thumbnails->scrollTo(thumbnails->model()->index(page, 0));
      thumbnails->viewport()->repaint();
    }
  });
  Measure("pdf", [&] { preview.SavePdf(out + ".pdf"); });
  std::printf("  pdf_mb=%.1f\n", QFile(out + ".pdf").size() / 1048576.0);
  Measure("tiff", [&] { preview.SaveTiff(out + ".tif"); });
  std::printf("  tiff_mb=%.1f\n", QFile(out + ".tif").size() / 1048576.0);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: dirtell-print-bench LIST_FOLDER TREE_FOLDER [OUT_FOLDER]\n");
    return 2;
  }
  TBenchEnvironment bench;
  QApplication app(argc, argv);
  TSetting settings;
  TMainFormEnvironment environment = TBenchEnvironment::Window();
  environment.unattended = true;
  TMainForm form(settings, TCommandLine{}, environment);
  form.resize(1200, 900);
  form.show();
  for (int i = 1; i <= 2; ++i) {
    form.StartScan(QString::fromLocal8Bit(argv[i]));
    form.ScanControl().WaitForAll();
    QCoreApplication::processEvents();
  }
  const auto find = [&](const char* path) {
    QString text = QString::fromLocal8Bit(path);
    if (!text.endsWith('/')) text += '/';
    return form.Tree().FindItemByPath(TextToName(text));
  };
  PFolderInfo list = find(argv[1]);
  PFolderInfo tree = find(argv[2]);
  if (!list || !tree) {
    std::fprintf(stderr, "scan failed\n");
    return 1;
  }
  form.FocusFolder(list);
  QCoreApplication::processEvents();
  const QString out = argc > 3 ? QString::fromLocal8Bit(argv[3]) : bench.data.path();
  Preview(environment, form.FilesList(), out + "/list", "details list");

  form.FocusFolder(tree);
  form.Action(TMainAction::ftExpandAllSubfolders)->trigger();
  QCoreApplication::processEvents();
  Preview(environment, form.FolderTree(), out + "/tree", "folder tree");
  return 0;
}
