#pragma once
// What a window benchmark sets up before its QApplication: Qt's offscreen platform when
// there is no display, and a data folder of its own, never the user's settings; the
// window environment of a one-feature benchmark. Also what the benchmarks measure with:
// memory figures of /proc, and the event loop's longest stall.
#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFormEnvironment.h"
#include "core/FolderInfo.h"

struct TBenchEnvironment {
  TBenchEnvironment() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DIRTELL_DATA_DIR", data.path().toLocal8Bit());
  }
  // The window of a benchmark of one feature: messages on standard error, and no chart
  // page, whose engine would add its own time and memory to the figures.
  static TMainFormEnvironment Window() {
    TMainFormEnvironment environment;
    environment.chartPage = false;
    environment.showMessage = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    return environment;
  }
  QTemporaryDir data;
};

// A "Field:  value kB" line of a /proc file (/proc/self/status, /proc/meminfo); -1 when
// it has none.
inline long ProcFieldKb(const char* file, const char* field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}
inline long StatusKb(const char* field) { return ProcFieldKb("/proc/self/status", field); }

// The peak resident size of each step, one after another: Step names the step just ended,
// notes the peak since the last one with the size at its start, and starts the next.
// Beside it the peak of anonymous memory alone (what the system cannot write out and
// drop, unlike mapped files), which the kernel does not keep: sampled every 10 ms.
class TPeakMeter {
 public:
  TPeakMeter() : overall_(StatusKb("VmHWM:")) {
    Reset();
    sampler_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        lock.unlock();
        const long anon = StatusKb("RssAnon:");
        lock.lock();
        anonPeak_ = std::max(anonPeak_, anon);
        wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
      }
    });
  }
  ~TPeakMeter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    sampler_.join();
  }
  void Step(const char* name) {
    const long peak = StatusKb("VmHWM:");
    overall_ = std::max(overall_, peak);
    long anonPeak;
    {
      std::lock_guard lock(mutex_);
      anonPeak = std::max(anonPeak_, StatusKb("RssAnon:"));
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s%s_peak_mib=%ld(from %ld) %s_anon_peak_mib=%ld(from %ld)",
                  steps_.empty() ? "" : " ", name, peak / 1024, start_ / 1024, name, anonPeak / 1024,
                  anonStart_ / 1024);
    steps_ += text;
    Reset();
  }
  long Overall() const { return std::max(overall_, StatusKb("VmHWM:")); }
  const std::string& Steps() const { return steps_; }

 private:
  void Reset() {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak becomes the current size
    start_ = StatusKb("VmRSS:");
    std::lock_guard lock(mutex_);
    anonStart_ = anonPeak_ = StatusKb("RssAnon:");
  }
  std::string steps_;
  long overall_;
  long start_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  long anonPeak_ = 0, anonStart_ = 0;
  std::thread sampler_;
};

// The first `limit` folders from `root` on, depth first, in the tree's order: the path a
// user holding the Down key takes through an expanded tree.
inline std::vector<PFolderInfo> FoldersDepthFirst(PFolderInfo root, size_t limit) {
  std::vector<PFolderInfo> order, pending{root};
  while (!pending.empty() && order.size() < limit) {
    PFolderInfo folder = pending.back();
    pending.pop_back();
    order.push_back(folder);
    std::vector<PFolderInfo> children;
    for (PFolderInfo child : folder->Subfolders()) children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return order;
}

// From Start on, a 10 ms timer measures the longest gap between its ticks: how long the
// event loop was held at most.
class TStallMeter {
 public:
  TStallMeter() {
    tick_.setInterval(10);
    QObject::connect(&tick_, &QTimer::timeout, [this] { longest_ = std::max(longest_, sinceTick_.restart()); });
  }
  void Start() {
    longest_ = 0;
    sinceTick_.start();
    tick_.start();
  }
  void Stop() { tick_.stop(); }
  qint64 LongestMs() const { return std::max(longest_, sinceTick_.elapsed()); }

 private:
  QTimer tick_;
  QElapsedTimer sinceTick_;
  qint64 longest_ = 0;
};
