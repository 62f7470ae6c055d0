// Start-up and shut-down in their order: settings, version and title, log, main window,
// settings loaded, first-run hint, event loop, settings saved.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/MainUnit.h"
#include "core/names.h"
#include "store/Log.h"
#include "store/SettingsUnit.h"

namespace {

const char kHelp[] =
    "Usage: dirtell [PROJECT.dtp] [-scan FOLDER;FOLDER...] [export switches] [-s]\n"
    "\n"
    "  PROJECT.dtp            open a project file at start\n"
    "  -scan FOLDERS          scan the folders, separated by \";\"\n"
    "  -exp FILES             after the scans (or the project), write each file by its\n"
    "                         extension: .xml, .csv or .dtp; {DATE} and {TIME} expand\n"
    "  -exp-depth N           export N levels (0: all)\n"
    "  -exp-files-on/-off     include file items, not only folders\n"
    "  -exp-owner-on/-off     include each item's owner\n"
    "  -exp-drive-info-on/-off include size, used and free space of the volumes\n"
    "  -s                     close when done; runs without a display, messages go to\n"
    "                         standard error and the exit status tells whether all worked\n"
    "  --version              print the version\n";

QStringList Parameters(int argc, char** argv) {
  QStringList parameters;
  // Every byte survives: a folder name that is not UTF-8 is still that folder.
  for (int i = 1; i < argc; ++i) parameters << NameToText(argv[i]);
  return parameters;
}

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// A project file named on its own, not as the value of a switch.
QString ProjectArgument(const QStringList& parameters) {
  for (qsizetype i = 0; i < parameters.size(); ++i) {
    const QString& p = parameters[i];
    if (p.startsWith(u'-')) {
      if (p.compare(QLatin1String("-scan"), Qt::CaseInsensitive) == 0 ||
          p.compare(QLatin1String("-exp"), Qt::CaseInsensitive) == 0 ||
          p.compare(QLatin1String("-exp-depth"), Qt::CaseInsensitive) == 0)
        ++i;
      continue;
    }
    if (p.endsWith(QLatin1String(".dtp"), Qt::CaseInsensitive)) return p;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList parameters = Parameters(argc, argv);
  if (parameters.contains(QStringLiteral("--help")) || parameters.contains(QStringLiteral("-h"))) {
    std::printf("%s", kHelp);
    return 0;
  }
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
  if (unattended) {
    // Only what the run itself has to say reaches standard error, not the toolkit's notes.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
  }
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
  }
  int status = 0;
  bool failed = false;
  {
    TMainForm form(settings, parameters, environment);
    StartUp(settings, form);
    const QString project = ProjectArgument(parameters);
    if (!project.isEmpty()) form.OpenProjectArgument(project);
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
