/*
 * Turns the program's parameters into a TCommandLine and, after the scans or the project, drives
 * the writing of the files asked for. Parse gathers what a run needs to know at its start.
 * RunCommandLineExport works from the raw list instead: it asks FindSwitch and GetSwitchValue
 * again, puts the switches into the caller's options, hands -exp to ExportToFiles and gives each
 * report switch to its own hook. Nothing is written to disk here: the hooks do that and return
 * whether it worked. A failed write makes the result false but does not stop the files after it,
 * and the close hook comes last.
 */
#include "app/commands/CommandLine.h"

#include <QRegularExpression>
#include <algorithm>

#include "store/FileNameTemplate.h"

// The text repeats facts the code holds elsewhere: 1600x1000 is kMapImageSize, and the extensions
// are those ExportToFiles accepts. A new switch must also go into kValued or kPlain, or Parse
// lists it as unknown.
const char kCommandLineHelp[] =
    "Usage: dirtell [PROJECT.dtp] [-scan FOLDER;FOLDER...] [export switches] [-s]\n"
    "\n"
    "  PROJECT.dtp            open a project file at start\n"
    "  -scan FOLDERS          scan the folders, separated by \";\"\n"
    "  -exp FILES             after the scans (or the project), write each file by its\n"
    "                         extension: .xml, .csv or .dtp; {DATE} and {TIME} expand\n"
    "                         .png or .jpg: the treemap, 1600x1000 or as in map.png@2400x1500\n"
    "  -exp-depth N           export N levels (0: all)\n"
    "  -exp-files-on/-off     include file items, not only folders\n"
    "  -exp-owner-on/-off     include each item's owner\n"
    "  -exp-drive-info-on/-off include size, used and free space of the volumes\n"
    "  -compare PROJECT.dtp   compare the result with a saved project\n"
    "  -changes FILE.csv      after the scans, write what changed since the project of\n"
    "                         -compare: the 100 largest changes below the scanned\n"
    "                         folders, as Path, Size Now, Size Then, Change, Change %,\n"
    "                         Status (new, gone, grown, shrunk); sizes in bytes\n"
    "  -duplicates FILE.csv   after the scans, write every group of files with the same\n"
    "                         content below the scanned folders (of the minimum size of\n"
    "                         the options, 1 MB unless set), as Group, Size, Copies,\n"
    "                         Wasted, Path; sizes in bytes\n"
    "  -reclaimable FILE.csv  after the scans, write the 100 folders below each scanned\n"
    "                         folder whose deletion frees most (files with other names\n"
    "                         elsewhere free nothing), as Path, Reclaimable, Allocated,\n"
    "                         Shared; sizes in bytes\n"
    "  -s                     close when done; runs without a display, messages go to\n"
    "                         standard error and the exit status tells whether all worked\n"
    "  --version              print the version\n";

namespace {
// The switches that take the next parameter as their value, and those that take none.
const QStringList kValued = {"-scan", "-exp", "-exp-depth", "-compare", "-changes", "-duplicates", "-reclaimable"};
const QStringList kPlain = {"-s", "-exp-files-on", "-exp-files-off", "-exp-owner-on", "-exp-owner-off",
                            "-exp-drive-info-on", "-exp-drive-info-off", "--help", "-h", "--version"};

// Only the listed names count, not every text with a leading "-". So in "-exp-depth -2" the "-2"
// is taken as the value, and is then refused as a number below 0.
bool IsSwitch(const QString& parameter) {
  return kValued.contains(parameter, Qt::CaseInsensitive) || kPlain.contains(parameter, Qt::CaseInsensitive);
}
}  // namespace

TCommandLine TCommandLine::Parse(const QStringList& parameters) {
  TCommandLine line;
  line.parameters = parameters;
  line.help = parameters.contains(QStringLiteral("--help")) || parameters.contains(QStringLiteral("-h"));
  // Counts only as the sole parameter: with anything beside it the run goes on as usual.
  line.version = parameters.size() == 1 && parameters[0] == QLatin1String("--version");
  line.unattended = FindSwitch(parameters, QStringLiteral("-s"));
  line.scanGiven = FindSwitch(parameters, QStringLiteral("-scan"));
  line.scan = GetSwitchValue(parameters, QStringLiteral("-scan"));
  for (qsizetype i = 0; i < parameters.size(); ++i)
    if (parameters[i].compare(QLatin1String("-scan"), Qt::CaseInsensitive) == 0) {
      // Tells an empty value from a missing one. -scan followed by "" gives true; in "-scan -s"
      // the scan text is empty while the next parameter is not, which gives false. The first -scan
      // decides, as in GetSwitchValue.
      line.scanHasValue = i + 1 < parameters.size() && (!line.scan.isEmpty() || parameters[i + 1].isEmpty());
      break;
    }
  line.exportGiven = FindSwitch(parameters, QStringLiteral("-exp"));
  line.compare = GetSwitchValue(parameters, QStringLiteral("-compare"));
  // A switch the program does not know is refused rather than passed over: a run that
  // asked for something it does not get must not pass for done. A project file is named
  // on its own, not as the value of a switch.
  for (qsizetype i = 0; i < parameters.size(); ++i) {
    const QString& p = parameters[i];
    if (kValued.contains(p, Qt::CaseInsensitive)) {
      // The value is stepped over so that it is not judged on its own: in "-compare old.dtp" the
      // file does not become the project to open. A known switch in that place is left for the
      // next round.
      if (i + 1 < parameters.size() && !IsSwitch(parameters[i + 1])) ++i;
    } else if (p.startsWith(u'-')) {
      if (!kPlain.contains(p, Qt::CaseInsensitive)) line.unknown << p;
    } else if (line.project.isEmpty() && p.endsWith(QLatin1String(".dtp"), Qt::CaseInsensitive)) {
      // The first such name is kept and later ones are passed over.
      line.project = p;
    }
  }
  return line;
}

// GetSwitchValue does not accept a known switch as a value, so a match at any position is the
// switch itself. An empty list gives false.
bool FindSwitch(const QStringList& parameters, const QString& name) {
  return std::any_of(parameters.begin(), parameters.end(),
                     [&](const QString& p) { return p.compare(name, Qt::CaseInsensitive) == 0; });
}

// The first occurrence decides, so the value of a repeated switch is not seen. An absent switch
// and one without a value both give a null string; a caller that must tell them apart asks
// FindSwitch as well.
QString GetSwitchValue(const QStringList& parameters, const QString& name) {
  for (qsizetype i = 0; i < parameters.size(); ++i) {
    if (parameters[i].compare(name, Qt::CaseInsensitive) != 0) continue;
    if (i + 1 >= parameters.size()) return QString();
    // The next switch is no value: "-exp -s" names no file.
    const QString& next = parameters[i + 1];
    return IsSwitch(next) ? QString() : next;
  }
  return QString();
}

bool ParseMapSize(QString* piece, QSize* size) {
  *size = kMapImageSize;
  // Only an image's name takes a size: "notes@2x3.csv" is a name like any other.
  static const QRegularExpression sized(QStringLiteral("^(.*\\.(?:png|jpg))@(\\d{1,6})x(\\d{1,6})$"));
  static const QRegularExpression image(QStringLiteral("^.*\\.(?:png|jpg)@"));
  const QRegularExpressionMatch match = sized.match(*piece);
  // A name that has the image extension and the "@" but not the rest is an error: "map.png@big"
  // gives false. Names such as "map.png" or "notes.csv" give true and keep the default size set
  // above.
  if (!match.hasMatch()) return !image.match(*piece).hasMatch();
  // The pattern allows six digits at most, so toInt cannot overflow. "map.png@2400x1500" gives
  // 2400 and 1500.
  const int width = match.captured(2).toInt(), height = match.captured(3).toInt();
  // 16000 is still allowed, 0 is not. The piece is left whole on this path, as the "@" text is cut
  // off only after the check.
  if (width < 1 || height < 1 || width > kMapImageMaxSide || height > kMapImageMaxSide) return false;
  *piece = match.captured(1);
  *size = QSize(width, height);
  return true;
}

bool ExportToFiles(const QString& list, const TCommandLineHooks& hooks) {
  if (hooks.status) hooks.status(QStringLiteral("Exporting...please wait"));
  bool ok = true;
  for (const QString& listed : SplitText(list, QStringLiteral(";"))) {
    QString piece = listed;
    QSize mapSize;
    if (!ParseMapSize(&piece, &mapSize)) {
      if (hooks.message) hooks.message(QStringLiteral("\"%1\" was not written: the size after @ is not valid.").arg(listed));
      ok = false;
      continue;
    }
    // The dot counts only behind the last separator of either kind: in "/out.d/report" the dot is
    // at 4 and the slash at 6, so there is no extension. With neither present both are -1, which
    // also gives none.
    const qsizetype slash = std::max(piece.lastIndexOf(u'/'), piece.lastIndexOf(u'\\'));
    const qsizetype dot = piece.lastIndexOf(u'.');
    const QString extension = dot > slash ? piece.mid(dot) : QString();
    // The extension was taken from the text before expansion, so what {DATE} or {TIME} expand to
    // cannot change the kind of file written.
    const QString name = ExpandFileNameTemplate(piece);
    if (extension == u".png" || extension == u".jpg") {
      if (hooks.exportMap && !hooks.exportMap(name, mapSize)) ok = false;
      continue;
    }
    const std::function<bool(const QString&)>* action = nullptr;
    if (extension == u".xml") action = &hooks.exportXml;
    else if (extension == u".csv") action = &hooks.exportCsv;
    else if (extension == u".dtp") action = &hooks.saveProject;
    if (!action) {
      // Nothing would be written, and a run that said it exported must not pass for one.
      if (!piece.isEmpty() && hooks.message)
        hooks.message(
            QStringLiteral("\"%1\" was not written: an export file ends in .xml, .csv, .dtp, .png or .jpg.").arg(piece));
      // An empty piece, as between two separators, is passed over without counting as a failure.
      if (!piece.isEmpty()) ok = false;
      continue;
    }
    if (*action && !(*action)(name)) ok = false;
  }
  if (hooks.status) hooks.status(QStringLiteral("Idle"));
  return ok;
}

bool RunCommandLineExport(const QStringList& parameters, TExportOptions& options, const TCommandLineHooks& hooks) {
  const bool closeWhenDone = FindSwitch(parameters, QStringLiteral("-s"));
  if (parameters.size() < 2) {
    // Nothing to export; an unattended run with nothing to do ends at once.
    if (closeWhenDone && hooks.close) hooks.close();
    return true;
  }
  // The "on" switch is looked for first, so it wins when both are given. With neither, the value
  // the caller passed in stays.
  auto onOff = [&](const char* on, const char* off, bool& value) {
    if (FindSwitch(parameters, QLatin1String(on)))
      value = true;
    else if (FindSwitch(parameters, QLatin1String(off)))
      value = false;
  };
  onOff("-exp-drive-info-on", "-exp-drive-info-off", options.DriveInfo);
  onOff("-exp-files-on", "-exp-files-off", options.ExportFiles);
  onOff("-exp-owner-on", "-exp-owner-off", options.ExportOwner);
  bool ok = true;
  const QString depth = GetSwitchValue(parameters, QStringLiteral("-exp-depth"));
  bool depthOk = true;
  if (!depth.isEmpty()) {
    const int levels = depth.toInt(&depthOk, 10);
    // "3x" fails in toInt and "-2" fails here; both leave options.Levels as it was. 0 is valid and
    // means all levels.
    depthOk = depthOk && levels >= 0;
    if (depthOk) {
      options.Levels = levels;
    } else {
      // The export ends here; an unattended run still closes as asked.
      if (hooks.message) hooks.message(QStringLiteral("\"%1\" is not a valid value for -exp-depth.").arg(depth));
      ok = false;
    }
  }
  const QString list = GetSwitchValue(parameters, QStringLiteral("-exp"));
  const bool asked = FindSwitch(parameters, QStringLiteral("-exp"));
  // Catches a missing value as well as a list of nothing but separators and blanks, such as ";;",
  // which would otherwise write no file and still pass for done.
  if (asked && SplitText(list, QStringLiteral(";")).join(QString()).trimmed().isEmpty()) {
    if (hooks.message) hooks.message(QStringLiteral("-exp needs the names of the files to write."));
    ok = false;
  } else if (asked && depthOk && options.Levels < 0) {
    // -exp-depth cannot set a negative number, so this one came in with the caller's options.
    if (hooks.message) hooks.message(LevelsProblem(options.Levels));
    ok = false;
  } else if (depthOk && !list.isEmpty() && !ExportToFiles(list, hooks)) {
    ok = false;
  }
  // The reports written to one file each, named after their switch.
  const auto oneFile = [&](const char* name, const std::function<bool(const QString&)>& write) {
    // A bad -exp-depth stops only -exp: these reports do not use the depth and are still written.
    // A report with no hook set counts as failed.
    const QString flag = QString::fromLatin1(name);
    if (!FindSwitch(parameters, flag)) return;
    const QString file = GetSwitchValue(parameters, flag);
    if (file.trimmed().isEmpty()) {
      if (hooks.message) hooks.message(QStringLiteral("%1 needs the name of the file to write.").arg(flag));
      ok = false;
    } else if (!write || !write(ExpandFileNameTemplate(file))) {
      ok = false;
    }
  };
  oneFile("-changes", hooks.exportChanges);
  oneFile("-duplicates", hooks.exportDuplicates);
  oneFile("-reclaimable", hooks.exportReclaimable);
  // Runs after failures too, so an unattended run does not stay open because a file could not be
  // written.
  if (closeWhenDone && hooks.close) hooks.close();
  return ok;
}
