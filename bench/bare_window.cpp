// dirtell-bare-window: the reference for start-up time, a Qt widgets program that shows one
// empty main window of the program's size and says "painted" on standard output once it
// has painted, then ends.
#include <QApplication>
#include <QMainWindow>

#include "bench/FirstPaintWatch.h"

int main(int argc, char** argv) {
  StartupPhase("main");
  QApplication app(argc, argv);
  StartupPhase("application");
  QMainWindow window;
  window.resize(1007, 700);
  TFirstPaintWatch watch(window, true);
  window.show();
  StartupPhase("shown");
  return app.exec();
}
