#pragma once
// Waiting on the window's thread for work done on others: the caller's pump runs every
// 15 ms meanwhile, so the window keeps painting.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Returns with `lock` held once `done` holds.
template <typename Done>
void WaitPumping(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done,
                 const std::function<void()>& pump) {
  while (!changed.wait_for(lock, std::chrono::milliseconds(15), done)) {
    if (!pump) continue;
    lock.unlock();
    pump();
    lock.lock();
  }
}
