#pragma once
// The window's first expose is handled here, which paints it and puts it on screen, and
// only then is the caller told: so a time taken then is that of the first paint, not of
// whatever waits behind it. Both start-up programs (dirtell-bare-window and the start-up
// benchmark's window) say "painted" on standard output then. Qt only: the bare program
// links nothing else.
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

// The monotonic clock in nanoseconds: the same in every process of the machine, so that a
// child's steps can be set against its parent's start.
inline long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// With DIRTELL_STARTUP_PHASES set, a start-up program says when it reaches each step of its
// start.
inline void StartupPhase(const char* name) {
  if (!qEnvironmentVariableIsSet("DIRTELL_STARTUP_PHASES")) return;
  std::printf("phase %s %lld\n", name, MonotonicNs());
  std::fflush(stdout);
}

// Calls `then` once `window` (watched from before it shows) has painted for the first time.
class TOnFirstPaint : public QObject {
 public:
  TOnFirstPaint(QWidget& window, std::function<void()> then) : then_(std::move(then)) {
    window.winId();  // the native window, so that its events can be watched before it shows
    window.windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!then_ || event->type() != QEvent::Expose || !static_cast<QWindow*>(watched)->isExposed()) return false;
    watched->event(event);
    std::exchange(then_, nullptr)();
    return true;
  }

 private:
  std::function<void()> then_;
};

// Says "painted" once `window` has painted; with `quit`, the program then ends.
class TFirstPaintWatch : public TOnFirstPaint {
 public:
  TFirstPaintWatch(QWidget& window, bool quit)
      : TOnFirstPaint(window, [quit] {
          std::printf("painted\n");
          std::fflush(stdout);
          if (quit) QTimer::singleShot(0, &QCoreApplication::quit);
        }) {}
};
