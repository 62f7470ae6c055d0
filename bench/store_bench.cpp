// dirtell-store-bench PATH OUTDIR
// Scans PATH, then times saving the project, loading it back, and the XML and CSV
// exports, all written into OUTDIR. The uncompressed layout stays as OUTDIR/tree.raw,
// so that `gzip -6` and `zcat` can be timed on the same stream.
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "store/Export.h"
#include "store/ProjectFile.h"

namespace {
template <typename F>
double Seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "Usage: dirtell-store-bench PATH OUTDIR\n");
    return 2;
  }
  char cwd[4096];
  const std::string root = CleanAbsolutePath(argv[1], getcwd(cwd, sizeof cwd) ? cwd : "/");
  const QString out = QString::fromLocal8Bit(argv[2]);
  TResultTree tree;
  const double scan = Seconds([&] {
    TSearchThread worker(tree, root, nullptr, false, {}, platform::DefaultFileSystem());
    worker.Start();
    worker.Join();
  });
  bool ok = true;
  const double save = Seconds([&] { ok = SaveProject(tree, out + "/tree.dtp") && ok; });
  QFile::remove(out + "/tree.raw");  // the layout file is always created new
  const double raw = Seconds([&] { ok = projectfile::WriteInnerLayout(tree, out + "/tree.raw", {}) && ok; });
  TResultTree loaded;
  const double load = Seconds([&] { ok = LoadProject(loaded, out + "/tree.dtp").ok && ok; });
  const TExportEnvironment env = TExportEnvironment::System();
  const double xml = Seconds([&] { ok = ExportXml(tree, out + "/tree.xml", {}, env) && ok; });
  const double csv = Seconds([&] { ok = ExportCsv(tree, out + "/tree.csv", {}, env) && ok; });
  PFolderInfo top = *loaded.TopLevel().begin();
  std::printf("scan=%.3f save=%.3f layout_only=%.3f load=%.3f xml=%.3f csv=%.3f loaded_files=%d ok=%d\n", scan, save,
              raw, load, xml, csv, top ? top->FileCount() : -1, ok ? 1 : 0);
  return ok ? 0 : 1;
}
