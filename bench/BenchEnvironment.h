#pragma once
// What a window benchmark sets up before its QApplication: Qt's offscreen platform when
// there is no display, and a data folder of its own, never the user's settings.
#include <QTemporaryDir>
#include <QtGlobal>

struct TBenchEnvironment {
  TBenchEnvironment() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DIRTELL_DATA_DIR", data.path().toLocal8Bit());
  }
  QTemporaryDir data;
};
