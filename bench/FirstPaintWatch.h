#pragma once
// What both start-up programs (dirtell-bare-window and the start-up benchmark's window)
// measure alike: the window's first expose is handled here, which paints it and puts it
// on screen, then "painted" is said on standard output. So the time is that of the first
// paint, not of whatever waits behind it. Qt only: the bare program links nothing else.
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

class TFirstPaintWatch : public QObject {
 public:
  // Watches `window` (before it shows); with `quit`, the program ends once it has painted.
  TFirstPaintWatch(QWidget& window, bool quit) : quit_(quit) {
    window.winId();  // the native window, so that its events can be watched before it shows
    window.windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || said_ || !static_cast<QWindow*>(watched)->isExposed()) return false;
    said_ = true;
    watched->event(event);
    std::printf("painted\n");
    std::fflush(stdout);
    if (quit_) QTimer::singleShot(0, &QCoreApplication::quit);
    return true;
  }

 private:
  bool quit_;
  bool said_ = false;
};
