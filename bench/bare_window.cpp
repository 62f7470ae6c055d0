// dirtell-bare-window: the reference for start-up time, a Qt widgets program that shows one
// empty main window of the program's size and says "painted" on standard output once it
// has painted, then ends.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

// Handles the window's first expose itself, which paints it and puts it on screen, then
// says so: the time of the first paint, not of whatever waits behind it.
class TPaintWatch : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || said_ || !static_cast<QWindow*>(watched)->isExposed()) return false;
    said_ = true;
    watched->event(event);
    std::printf("painted\n");
    std::fflush(stdout);
    QTimer::singleShot(0, &QCoreApplication::quit);
    return true;
  }

 private:
  bool said_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  TPaintWatch watch;
  window.resize(1007, 700);
  window.winId();  // the native window, so that its events can be watched before it shows
  window.windowHandle()->installEventFilter(&watch);
  window.show();
  return app.exec();
}
