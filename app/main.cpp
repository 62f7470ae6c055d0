// Start-up and shut-down in their order: settings, version and title, log, main window,
// settings loaded, first-run hint, event loop, settings saved.
#include <QApplication>
#include <cstdio>

#include "app/MainUnit.h"
#include "store/Log.h"
#include "store/SettingsUnit.h"

namespace {

QStringList Parameters(int argc, char** argv) {
  QStringList parameters;
  for (int i = 1; i < argc; ++i) parameters << QString::fromLocal8Bit(argv[i]);
  return parameters;
}

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList parameters = Parameters(argc, argv);
  if (parameters.size() == 1 && parameters[0] == QLatin1String("--version")) {
    std::printf("%s\n", qPrintable(WindowTitle()));
    return 0;
  }
  const bool unattended = parameters.contains(QStringLiteral("-s"), Qt::CaseInsensitive);
  if (!HasDisplay()) {
    if (!unattended) {
      std::fprintf(stderr, "Dirtell needs a display. Without one it runs only unattended, with -s.\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  TSetting settings;
  TheLog().SetMessageMode(lmmSimple);
  TheLog().SetFileName(settings.LogFilePath);
  QApplication::setApplicationName(QStringLiteral("Dirtell"));

  int status = 0;
  {
    TMainForm form(settings, parameters);
    StartUp(settings, form);
    form.show();
    status = app.exec();
    QString error;
    if (!ShutDown(settings, form, &error)) std::fprintf(stderr, "%s\n", qPrintable(error));
  }
  TheLog().SetFileName(QString());
  return status;
}
