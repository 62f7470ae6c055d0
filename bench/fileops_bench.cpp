// dirtell-fileops-bench WORK_FOLDER [FILES] [TREE]
// In the real window (offscreen without a display): FILES files (10,000 when not given)
// of 1 KB are made in WORK_FOLDER/many, scanned, all selected in the list and moved to
// the trash (a trash of the benchmark's own, WORK_FOLDER/data/Trash) with Delete; then,
// when TREE is given, TREE is scanned and removed from the list. For each step it prints
// the time, the longest stall of the window's event loop (the largest gap between two
// ticks of a 10 ms timer) and the result's totals afterwards.
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/window/MainForm.h"
#include "app/fileops/FileCommands.h"
#include "bench/BenchEnvironment.h"
#include "core/Names.h"

namespace {

// Runs `step` and prints its time and the event loop's longest stall meanwhile.
void Measure(const char* what, const std::function<void()>& step) {
  QElapsedTimer clock;
  TStallMeter stalls;
  clock.start();
  stalls.Start();
  step();
  std::printf("%s: seconds=%.3f longest_stall_ms=%lld\n", what, clock.nsecsElapsed() / 1e9,
              static_cast<long long>(stalls.LongestMs()));
}

void Settle(TMainForm& form) {
  form.ScanControl().WaitForAll();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-fileops-bench WORK_FOLDER [FILES] [TREE]\n");
    return 2;
  }
  const std::string work = argv[1];
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::filesystem::create_directories(work + "/data");
  qputenv("XDG_DATA_HOME", (work + "/data").c_str());  // before anything reads it
  TBenchEnvironment bench;
  QApplication app(argc, argv);
  TSetting settings;
  TMainFormEnvironment environment = TBenchEnvironment::Window();
  environment.ask = [](const QString&, const QStringList&) { return 0; };
  TMainForm form(settings, TCommandLine{}, environment);
  form.resize(1200, 900);
  form.show();

  const std::string many = work + "/many";
  std::filesystem::remove_all(many);
  std::filesystem::create_directories(many);
  const std::string kilobyte(1024, 'x');
  for (int i = 0; i < files; ++i) std::ofstream(many + "/file" + std::to_string(i) + ".dat") << kilobyte;
  form.StartScan(QString::fromStdString(many));
  Settle(form);
  PFolderInfo folder = form.Tree().FindItemByPath(many + "/");
  form.FocusFolder(folder);
  form.FilesList()->selectAll();
  std::printf("trash: files=%d selected=%lld\n", files,
              static_cast<long long>(form.FilesList()->selectionModel()->selectedRows().size()));
  Measure("trash", [&] { form.Files().DeleteSelectedDetailsItems(); });
  std::printf("  left_on_disk=%lld result_files=%d result_size=%lld\n",
              static_cast<long long>(std::distance(std::filesystem::directory_iterator(many), {})), folder->FileCount(),
              static_cast<long long>(folder->Size()));

  if (argc > 3) {
    const std::string tree = argv[3];
    form.StartScan(QString::fromStdString(tree));
    Settle(form);
    PFolderInfo root = form.Tree().FindItemByPath(WithTrailingSeparator(tree, PathStyle::Posix));
    std::printf("remove: folders=%d files=%d\n", root->FolderCount(), root->FileCount());
    form.FocusFolder(root);
    PFolderInfo parent = root->Parent();
    const int64_t before = parent->Size();
    Measure("remove", [&] { form.Files().RemoveFromList(form.FolderTree()); });
    std::printf("  parent_size_before=%lld after=%lld\n", static_cast<long long>(before), static_cast<long long>(parent->Size()));
  }
  std::filesystem::remove_all(many);
  std::filesystem::remove_all(work + "/data/Trash");
  return 0;
}
