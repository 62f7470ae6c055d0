// gtest entry with a Qt application object: end handlers are queued events, and
// painting and icons need a GUI application (offscreen in tests).
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#if defined(DIRTELL_TEST_WIDGETS)
#include <QApplication>
#include "app/charts/ChartPage.h"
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
  // The desktop's data folder (the trash lives there) is a temporary one: no test may
  // move anything into the real home's trash.
  // Removed with std::filesystem, which takes names that are no valid UTF-8.
  char desktopData[] = "/tmp/dirtell-desktop-XXXXXX";
  if (!mkdtemp(desktopData)) return 2;
  qputenv("XDG_DATA_HOME", desktopData);
#if defined(DIRTELL_TEST_WIDGETS)
  TChartPage::PrepareProcess();
#endif
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(desktopData, ignored);
  return result;
}
