// dirtell-sync-bench PATH [--foreign N] -- COMMAND [ARGS...]
// Scans PATH in the real window (offscreen without a display) with file-system
// synchronisation on, runs COMMAND (which changes files below PATH), waits until the
// result has not changed for a second and nothing is pending (no change waiting, no walk
// running), then compares the window's result with a fresh scan of PATH. Prints
//   watches= watch_kernel_kb= rss_mb=          after the first scan
//   each mismatch: the folder and both values of what differs (file count, folder count,
//   size, allocated, or the names)
//   events= seconds= mismatches=               after the command
// with the changes handled per second and the longest stall of the window's event loop.
// With --foreign N, another process makes N changes a second (a file created, written
// and deleted) in a folder beside PATH, outside the scan on the same volume, while the
// command runs; foreign_cpu_pct= is then the program's processor time over that time, in
// percent of one core (run "-- sleep 10" to see the foreign changes' cost alone).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <malloc.h>
#include <sys/resource.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "app/sync/FileSync.h"
#include "app/window/MainForm.h"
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
    ++printed;
    std::printf("  %s %s: window=%s fresh=%s\n", fresh->GetFullPath().c_str(), what, a.c_str(), b.c_str());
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

// Processor time of this process so far, in seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A process of its own that makes `perSecond` changes a second in `folder` until killed:
// its work is not counted as ours.
void StartForeignChanges(QProcess& writer, const std::string& folder, int perSecond) {
  static const char kScript[] = R"(
import os, sys, time
folder, rate = sys.argv[1], int(sys.argv[2])
start = time.monotonic()
done = 0
while True:
    name = os.path.join(folder, "f%d" % (done % 64))
    with open(name, "w") as f:
        f.write("x")
    if done % 3 == 2:
        os.unlink(name)
    done += 1
    delay = start + done / rate - time.monotonic()
    if delay > 0:
        time.sleep(delay)
)";
  writer.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript),
                                           QString::fromStdString(folder), QString::number(perSecond)});
  writer.waitForStarted();
}

}  // namespace

int main(int argc, char** argv) {
  int separator = 0;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--") {
      separator = i;
      break;
    }
  int foreign = 0;
  if (separator == 4 && std::string(argv[2]) == "--foreign") foreign = std::atoi(argv[3]);
  if (argc < 4 || (separator != 2 && !(separator == 4 && foreign > 0)) || separator + 1 >= argc) {
    std::fprintf(stderr, "Usage: dirtell-sync-bench PATH [--foreign N] -- COMMAND [ARGS...]\n");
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

  QElapsedTimer clock, sinceChange;
  TStallMeter stalls;
  const uint64_t startEvents = sync.ShellNotify().EventsRead();
  // Settled means no change to the result for a second: events about other folders of the
  // volume may go on for ever.
  uint64_t lastApplied = sync.Applied();
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (sync.Applied() != lastApplied) {
      lastApplied = sync.Applied();
      sinceChange.restart();
    }
  });
  std::string foreignFolder;
  QProcess foreignWriter;
  if (foreign > 0) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    parent = parent.substr(0, std::max<size_t>(parent.rfind('/'), 1));
    char made[4096];
    std::snprintf(made, sizeof made, "%s/dirtell-foreign-XXXXXX", parent == "/" ? "" : parent.c_str());
    if (!mkdtemp(made)) {
      std::fprintf(stderr, "No folder for the foreign changes beside %s.\n", path.c_str());
      return 2;
    }
    foreignFolder = made;
    StartForeignChanges(foreignWriter, foreignFolder, foreign);
  }
  const double cpuBefore = CpuSeconds();
  QProcess command;
  command.setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList arguments;
  for (int i = separator + 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  clock.start();
  stalls.Start();
  sinceChange.start();
  tick.start();
  command.start(QString::fromLocal8Bit(argv[separator + 1]), arguments);
  if (!command.waitForStarted()) {
    std::fprintf(stderr, "The command could not be started.\n");
    return 2;
  }
  // Waited for in the event loop itself: a loop of processEvents would spin a core and
  // count as the program's own work.
  QEventLoop settling;
  QTimer check;
  check.setInterval(20);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (command.state() == QProcess::NotRunning && sinceChange.elapsed() >= 1000 && sync.Idle()) settling.quit();
  });
  check.start();
  settling.exec();
  check.stop();
  const double seconds = (clock.nsecsElapsed() - 1e9) / 1e9;  // less the quiet second
  const double cpuShare = (CpuSeconds() - cpuBefore) / (clock.nsecsElapsed() / 1e9) * 100;
  if (foreign > 0) {
    foreignWriter.kill();
    foreignWriter.waitForFinished();
    QDir(QString::fromStdString(foreignFolder)).removeRecursively();
  }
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
      "rss_trimmed_mb=%.1f",
      seconds > 0 ? events / seconds : 0.0, static_cast<unsigned long long>(sync.Applied()), static_cast<long long>(longest),
      sync.Overflowed() ? 1 : 0, sync.WatchFailures(), rssAfter, rssTrimmed);
  if (foreign > 0) std::printf(" foreign_cpu_pct=%.1f", cpuShare);
  std::printf("\n");
  return mismatches == 0 ? 0 : 1;
}
