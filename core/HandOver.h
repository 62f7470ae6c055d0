#pragma once
// Work handed to another thread's event loop. Qt's event queue synchronises with futexes
// that ThreadSanitizer cannot see, so in a TSan build every hand-over through it would
// read as a race. Here it is declared: what the sender did before posting happens before
// the work runs, and the queue's own memory (the posted call and what it captured) is
// left out of the race detection. Elsewhere this is a plain QMetaObject::invokeMethod.
#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define DIRTELL_HAND_OVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DIRTELL_HAND_OVER_ANNOTATED 1
#endif
#endif

#ifdef DIRTELL_HAND_OVER_ANNOTATED
extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace hand_over {

inline void Release([[maybe_unused]] void* token) {
#ifdef DIRTELL_HAND_OVER_ANNOTATED
  __tsan_release(token);
#endif
}

inline void Acquire([[maybe_unused]] void* token) {
#ifdef DIRTELL_HAND_OVER_ANNOTATED
  __tsan_acquire(token);
#endif
}

// The queue's memory is written on one thread and freed on the other.
class TQueueMemory {
 public:
#ifdef DIRTELL_HAND_OVER_ANNOTATED
  TQueueMemory() { __tsan_ignore_thread_begin(); }
  ~TQueueMemory() { __tsan_ignore_thread_end(); }
#else
  TQueueMemory() = default;
#endif
  TQueueMemory(const TQueueMemory&) = delete;
  TQueueMemory& operator=(const TQueueMemory&) = delete;
};

}  // namespace hand_over

// Runs `work` on the thread of `target`, from its event loop, later.
template <typename Work>
void PostTo(QObject* target, Work&& work) {
  hand_over::Release(target);
  [[maybe_unused]] hand_over::TQueueMemory queue;
  QMetaObject::invokeMethod(
      target,
      [target, work = std::forward<Work>(work)]() mutable {
        hand_over::Acquire(target);
        work();
      },
      Qt::QueuedConnection);
}

// Runs `work` on the thread of `target` and waits for it; what it did is seen after.
template <typename Work>
void CallOn(QObject* target, Work&& work) {
  static char back;
  hand_over::Release(target);
  {
    [[maybe_unused]] hand_over::TQueueMemory queue;
    QMetaObject::invokeMethod(
        target,
        [target, &work] {
          hand_over::Acquire(target);
          work();
          hand_over::Release(&back);
        },
        Qt::BlockingQueuedConnection);
  }
  hand_over::Acquire(&back);
}
