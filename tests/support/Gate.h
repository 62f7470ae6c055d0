#pragma once
// Holds walks at chosen folders until the test lets them go: scans that are surely still
// running, without sleeping. A walk held in the fake file system's read hook is also let
// go when its own stop token is set (a command that stops and joins it). Every wait is
// bounded: past the limit the test fails with a message instead of hanging.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/FakeFileSystem.h"

class Gate {
 public:
  static constexpr std::chrono::seconds kLimit{60};

  // Called by a walk: counts the arrival and waits until the gate opens (or the walk is
  // stopped).
  void Arrive() {
    const std::atomic<bool>* stop = platform::FakeFileSystem::CurrentStop();
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    const auto until = std::chrono::steady_clock::now() + kLimit;
    // A stop token is no condition variable: it is looked at every few milliseconds.
    while (!open_ && !(stop && stop->load())) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "a walk waited at the gate for more than " << kLimit.count() << " s";
        return;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(stop ? 2 : 100));
    }
  }
  void WaitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kLimit, [&] { return arrived_ >= count; }))
      ADD_FAILURE() << "waited more than " << kLimit.count() << " s for " << count << " walk(s) at the gate, "
                    << arrived_ << " came";
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};
