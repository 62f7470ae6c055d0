// gtest entry with a Qt application object: end handlers are queued events, and
// painting and icons need a GUI application (offscreen in tests).
#include <QCoreApplication>
#include <gtest/gtest.h>

#if defined(DIRTELL_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(DIRTELL_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  // Also when CMake lists the tests at build time, outside ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // One zone with daylight saving for every test, so that dates convert alike everywhere.
  qputenv("TZ", "Europe/Berlin");
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
