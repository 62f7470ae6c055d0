#pragma once
// Readers of the result tree on threads of their own that are no walk (the treemap's
// renderer): they read while scans add items, which the tree allows, but nothing may
// free, move or rename an item under them. Whatever does so stops them first
// (`StopAll`, called by the scan control's stop and removal paths and by sync before it
// changes an item); a reader checks `Stopped` often and leaves at once.
//
// A reader is admitted only with the ticket of the moment its work was asked for on the
// user-interface thread: a change made there after the ask stops it, and one that
// starts later with an older ticket never begins, so no reader is ever inside the tree
// while it changes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TTreeReaders {
 public:
  // On the user-interface thread, when the reading is asked for.
  uint64_t Ticket() const { return epoch_.load(std::memory_order_acquire); }

  // On the user-interface thread, before an item is freed, moved or renamed: every
  // reader is told to stop, and this returns once none is inside the tree.
  void StopAll() {
    std::unique_lock lock(mutex_);
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    left_.wait(lock, [this] { return inside_ == 0; });
  }

  // Scoped: inside the tree from construction (when admitted) to destruction.
  class Reader {
   public:
    Reader(TTreeReaders& readers, uint64_t ticket) : readers_(readers), ticket_(ticket) {
      std::lock_guard lock(readers_.mutex_);
      admitted_ = readers_.epoch_.load(std::memory_order_acquire) == ticket_;
      if (admitted_) ++readers_.inside_;
    }
    ~Reader() {
      if (!admitted_) return;
      std::lock_guard lock(readers_.mutex_);
      if (--readers_.inside_ == 0) readers_.left_.notify_all();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Not admitted, or told to stop since: leave the tree now.
    bool Stopped() const { return !admitted_ || readers_.epoch_.load(std::memory_order_acquire) != ticket_; }

   private:
    TTreeReaders& readers_;
    uint64_t ticket_;
    bool admitted_ = false;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable left_;
  std::atomic<uint64_t> epoch_{0};
  int inside_ = 0;
};
