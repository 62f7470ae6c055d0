// Until the window exists the program scans the paths it is given and prints their totals.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/names.h"
#include "core/pathhelpers.h"
#include "core/scancontrol.h"
#include "platform/posix/posix_fs.h"
#include "store/Log.h"
#include "store/SettingsUnit.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("%s\n", qPrintable(WindowTitle()));
    return 0;
  }
  // The settings fix the data folder; the log file is created (or emptied) there.
  TSetting settings;
  TheLog().SetMessageMode(lmmSimple);
  TheLog().SetFileName(settings.LogFilePath);
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell PATH...\nScans each path and prints its totals.\n");
    return 2;
  }
  char cwd[4096];
  const std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";

  TResultTree tree;
  auto& fs = platform::PosixFileSystem::Instance();
  TScanControl control(tree, fs, &TClusterSizesCache::Instance());
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string root = CleanAbsolutePath(argv[i], base);
    QString refusal;
    if (!control.AddScanThread(root, false, &refusal)) {
      std::fprintf(stderr, "%s\n", qPrintable(refusal));
      continue;
    }
    roots.push_back(root);
  }
  control.WaitForAll();
  for (const std::string& root : roots) {
    PFolderInfo item = tree.FindItemByPath(WithTrailingSeparator(root, PathStyle::Posix));
    if (!item) continue;
    std::printf("%s: files=%d folders=%d size=%lld allocated=%lld\n", qPrintable(NameForDisplay(root)),
                item->FileCount(), item->FolderCount(), static_cast<long long>(item->Size()),
                static_cast<long long>(item->AllocatedSize()));
  }
  return 0;
}
