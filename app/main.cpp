// Start-up and shut-down in their order: settings, version and title, log, main window,
// settings loaded, first-run hint, event loop, settings saved.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/window/MainForm.h"
#include "app/charts/ChartPage.h"
#include "platform/Platform.h"
#include "core/Names.h"
#include "store/Log.h"
#include "store/Setting.h"

namespace {

// Every byte survives: a folder name that is not UTF-8 is still that folder.
QStringList Parameters(int argc, char** argv) {
  QStringList parameters;
  for (int i = 1; i < argc; ++i) parameters << NameToText(argv[i]);
  return parameters;
}

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  const TCommandLine commandLine = TCommandLine::Parse(Parameters(argc, argv));
  if (commandLine.help) {
    std::printf("%s", kCommandLineHelp);
    return 0;
  }
  if (!commandLine.unknown.isEmpty()) {
    std::fprintf(stderr, "Unknown switch \"%s\": dirtell --help lists the switches it knows.\n",
                 qPrintable(commandLine.unknown.first()));
    return 1;
  }
  if (commandLine.version) {
    std::printf("%s\n", qPrintable(WindowTitle()));
    return 0;
  }
  const bool unattended = commandLine.unattended;
  if (!HasDisplay()) {
    if (!unattended) {
      std::fprintf(stderr, "Dirtell needs a display. Without one it runs only unattended, with -s.\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (unattended) {
    // Only what the run itself has to say reaches standard error, not the toolkit's notes.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
  } else if (qEnvironmentVariableIsEmpty("DIRTELL_VERBOSE")) {
    // The web engine's start-up report (its parameters, the sandbox, the runtime folder)
    // is of no use to a user; DIRTELL_VERBOSE=1 keeps it for whoever needs it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type == QtDebugMsg || type == QtInfoMsg) return;
      const QLatin1String category(context.category ? context.category : "");
      if (category.startsWith(QLatin1String("qt.webengine")) || text.startsWith(QLatin1String("QStandardPaths:")) ||
          text.startsWith(QLatin1String("Sandboxing disabled")))
        return;
      std::fprintf(stderr, "%s\n", qPrintable(text));
    });
  }
  // Held for the run and never asked about: a second run starts and works on its own.
  (void)platform::HoldInstanceName("ZRDirtellMutex");
  platform::SkipSessionBusLaunch();
  TChartPage::PrepareProcess();
  const platform::TFontConfigWarmUp fonts;
  QApplication app(argc, argv);
  TSetting settings;
  TheLog().SetMessageMode(lmmSimple);
  TheLog().SetFileName(settings.LogFilePath);
  QApplication::setApplicationName(QStringLiteral("Dirtell"));

  TMainFormEnvironment environment;
  if (unattended) {
    // Nothing may wait for a click: what would be a message box goes to standard error.
    environment.unattended = true;
    environment.showMessage = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    environment.confirm = [](const QString&) { return true; };
    environment.endRun = [] { QCoreApplication::exit(0); };
  }
  int status = 0;
  bool failed = false;
  {
    TMainForm form(settings, commandLine, environment);
    StartUp(settings, form);
    if (!commandLine.project.isEmpty()) form.Projects().LoadProjectFrom(commandLine.project);
    form.show();
    status = app.exec();
    QString error;
    failed = form.Failed();
    if (!ShutDown(settings, form, &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      failed = true;
    }
  }
  TheLog().SetFileName(QString());
  return status != 0 ? status : (unattended && failed ? 1 : 0);
}
