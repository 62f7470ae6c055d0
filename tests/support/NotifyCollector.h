#pragma once
// The changes a notifier delivers, collected as they arrive, for the notifier tests of
// every system: a wait for one that matches is bounded, never a sleep.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ShellNotify.h"

class NotifyCollector {
 public:
  explicit NotifyCollector(platform::TShellNotify& notify) : notify_(notify) {
    notify_.OnNotify = [this] {
      std::lock_guard lock(mutex_);
      arrived_.notify_all();
    };
  }
  bool WaitFor(const std::function<bool(const platform::TNotifyChange&)>& match) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      for (platform::TNotifyChange& change : notify_.Take()) seen.push_back(std::move(change));
      for (const platform::TNotifyChange& change : seen)
        if (match(change)) return true;
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && !notify_.Pending()) return false;
    }
  }
  std::vector<platform::TNotifyChange> seen;

 private:
  platform::TShellNotify& notify_;
  std::mutex mutex_;
  std::condition_variable arrived_;
};

// A change of this kind, in the folder of this key, of this name.
inline auto IsChange(platform::TShellNotifyEvent event, uint64_t folder, const std::string& name) {
  return [=](const platform::TNotifyChange& c) { return c.event == event && c.folder == folder && c.name == name; };
}
