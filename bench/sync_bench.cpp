// dirtell-sync-bench PATH -- COMMAND [ARGS...]
// Scans PATH in the real window (offscreen without a display) with file-system
// synchronisation on, runs COMMAND (which changes files below PATH), waits until no
// change has arrived for a second and nothing is pending (no change waiting, no walk
// running), then compares the window's result with a fresh scan of PATH. Prints
//   watches= watch_kernel_kb= rss_mb=          after the first scan
//   events= seconds= mismatches=               after the command
// with the changes handled per second and the longest stall of the window's event loop,
// then each mismatch: the folder and both values of what differs (file count, folder
// count, size, allocated, or the names).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "app/FileSync.h"
#include "app/MainForm.h"
#include "bench/BenchEnvironment.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"

namespace {

// The kernel's unreclaimable slab memory, where its watch marks live.
long KernelSlabKb() { return ProcFieldKb("/proc/meminfo", "SUnreclaim:"); }

std::set<std::string> Names(PFolderInfo folder) {
  std::set<std::string> names;
  for (PFolderInfo sub : folder->Subfolders()) names.insert(std::string(sub->NameBytes()) + "/");
  for (PFolderInfo file : folder->Files()) names.insert(std::string(file->NameBytes()));
  return names;
}

PFolderInfo Child(PFolderInfo folder, std::string_view name) {
  for (PFolderInfo sub : folder->Subfolders())
    if (sub->NameBytes() == name) return sub;
  return nullptr;
}

// Compares two results folder by folder; prints and counts what differs.
int Compare(PFolderInfo window, PFolderInfo fresh, int& printed) {
  int mismatches = 0;
  const auto report = [&](const char* what, const std::string& a, const std::string& b) {
    ++mismatches;
    if (printed++ < 40) std::printf("  %s %s: window=%s fresh=%s\n", fresh->GetFullPath().c_str(), what, a.c_str(), b.c_str());
  };
  if (window->FileCount() != fresh->FileCount())
    report("files", std::to_string(window->FileCount()), std::to_string(fresh->FileCount()));
  if (window->FolderCount() != fresh->FolderCount())
    report("folders", std::to_string(window->FolderCount()), std::to_string(fresh->FolderCount()));
  if (window->Size() != fresh->Size()) report("size", std::to_string(window->Size()), std::to_string(fresh->Size()));
  if (window->AllocatedSize() != fresh->AllocatedSize())
    report("allocated", std::to_string(window->AllocatedSize()), std::to_string(fresh->AllocatedSize()));
  const std::set<std::string> a = Names(window), b = Names(fresh);
  if (a != b) {
    std::string onlyWindow, onlyFresh;
    for (const std::string& n : a)
      if (!b.count(n)) onlyWindow += n + " ";
    for (const std::string& n : b)
      if (!a.count(n)) onlyFresh += n + " ";
    report("names", onlyWindow.substr(0, 200), onlyFresh.substr(0, 200));
  }
  for (PFolderInfo sub : fresh->Subfolders())
    if (PFolderInfo mine = Child(window, sub->NameBytes())) mismatches += Compare(mine, sub, printed);
  return mismatches;
}

}  // namespace

int main(int argc, char** argv) {
  int separator = 0;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--") separator = i;
  if (argc < 4 || separator != 2 || separator + 1 >= argc) {
    std::fprintf(stderr, "Usage: dirtell-sync-bench PATH -- COMMAND [ARGS...]\n");
    return 2;
  }
  const std::string path = argv[1];
  TBenchEnvironment bench;
  QApplication app(argc, argv);
  TSetting settings;
  TMainFormEnvironment environment = TBenchEnvironment::Window();
  TMainForm form(settings, TCommandLine{}, environment);
  form.resize(1200, 900);
  form.show();
  QCoreApplication::processEvents();  // synchronisation switches on with the event loop
  TFileSync& sync = form.Sync();
  form.StartScan(QString::fromStdString(path));
  form.ScanControl().WaitForAll();
  QCoreApplication::processEvents();
  // The watches' cost: switched off (every watch goes) and on again (each folder watched
  // by path); the kernel's share is the growth of its unreclaimable slab meanwhile.
  sync.SetActive(false);
  const long kernelOff = KernelSlabKb();
  QElapsedTimer rewatch;
  rewatch.start();
  sync.SetActive(true);
  std::printf("watches=%zu watch_seconds=%.3f watch_kernel_kb=%ld rss_mb=%.1f\n", sync.ShellNotify().WatchCount(),
              rewatch.nsecsElapsed() / 1e9, KernelSlabKb() - kernelOff, StatusKb("VmRSS:") / 1024.0);
  std::fflush(stdout);

  QElapsedTimer clock, sinceEvent;
  TStallMeter stalls;
  uint64_t lastEvents = sync.ShellNotify().EventsRead();
  const uint64_t startEvents = lastEvents;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (sync.ShellNotify().EventsRead() != lastEvents) {
      lastEvents = sync.ShellNotify().EventsRead();
      sinceEvent.restart();
    }
  });
  QProcess command;
  command.setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList arguments;
  for (int i = separator + 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  clock.start();
  stalls.Start();
  sinceEvent.start();
  tick.start();
  command.start(QString::fromLocal8Bit(argv[separator + 1]), arguments);
  if (!command.waitForStarted()) {
    std::fprintf(stderr, "The command could not be started.\n");
    return 2;
  }
  while (command.state() != QProcess::NotRunning || sinceEvent.elapsed() < 1000 || !sync.Idle())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double seconds = (clock.nsecsElapsed() - 1e9) / 1e9;  // less the quiet second
  tick.stop();
  stalls.Stop();
  const qint64 longest = stalls.LongestMs();
  const uint64_t events = sync.ShellNotify().EventsRead() - startEvents;
  // What the window holds now, apart from memory the allocator keeps for later (before
  // the fresh scan below adds a tree of its own).
  const double rssAfter = StatusKb("VmRSS:") / 1024.0;
  malloc_trim(0);
  const double rssTrimmed = StatusKb("VmRSS:") / 1024.0;

  TResultTree fresh;
  TScanOptions options;
  TSearchThread walk(fresh, path, nullptr, false, options, platform::DefaultFileSystem(), &TClusterSizesCache::Instance());
  walk.Start();
  walk.Join();
  const std::string root = WithTrailingSeparator(path, PathStyle::Posix);
  PFolderInfo mine = form.Tree().FindItemByPath(root), theirs = fresh.FindItemByPath(root);
  int printed = 0;
  const int mismatches = mine && theirs ? Compare(mine, theirs, printed) : 1;
  std::printf("events=%llu seconds=%.3f mismatches=%d\n", static_cast<unsigned long long>(events), seconds, mismatches);
  std::printf(
      "events_per_second=%.0f applied=%llu longest_stall_ms=%lld overflow=%d watch_failures=%d rss_mb=%.1f "
      "rss_trimmed_mb=%.1f\n",
      seconds > 0 ? events / seconds : 0.0, static_cast<unsigned long long>(sync.Applied()), static_cast<long long>(longest),
      sync.Overflowed() ? 1 : 0, sync.WatchFailures(), rssAfter, rssTrimmed);
  return mismatches == 0 ? 0 : 1;
}
