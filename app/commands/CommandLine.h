#pragma once
// The command line, read in one place: the switches, their values, and the export step
// that runs after the scans (or the project) of a run.
//
//   dirtell [PROJECT.dtp] [-scan FOLDER;FOLDER...] [-exp FILE;FILE...] [-exp-depth N]
//           [-exp-files-on|-off] [-exp-owner-on|-off] [-exp-drive-info-on|-off]
//           [-compare PROJECT.dtp] [-changes FILE.csv] [-duplicates FILE.csv]
//           [-reclaimable FILE.csv] [-s]
//           [--help] [--version]
#include <QString>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>

#include "store/Export.h"

// The parameters after the program's name, and what they ask for.
struct TCommandLine {
  static TCommandLine Parse(const QStringList& parameters);

  QStringList parameters;
  bool help = false;
  bool version = false;
  bool unattended = false;  // "-s": close when done, nothing may wait for a click
  QString project;          // a ".dtp" named on its own, opened at start
  bool scanGiven = false;   // "-scan" appears
  bool scanHasValue = false;  // with a value (perhaps empty text), not another switch
  QString scan;
  bool exportGiven = false; // "-exp" appears
  QString compare;          // "-compare": a project to compare the result with
  QStringList unknown;      // switches the program does not know
};

// The usage text of --help.
extern const char kCommandLineHelp[];

// The parameters exclude the program's name; switches compare without regard to case.
bool FindSwitch(const QStringList& parameters, const QString& name);
QString GetSwitchValue(const QStringList& parameters, const QString& name);

// What the command-line export drives; the window wires it to the real operations.
struct TCommandLineHooks {
  std::function<bool(const QString&)> exportXml;
  std::function<bool(const QString&)> exportCsv;
  std::function<bool(const QString&)> saveProject;
  std::function<bool(const QString&)> exportChanges;  // "-changes"
  std::function<bool(const QString&, QSize)> exportMap;  // ".png" or ".jpg": the treemap
  std::function<bool(const QString&)> exportDuplicates;  // "-duplicates"
  std::function<bool(const QString&)> exportReclaimable;  // "-reclaimable"
  std::function<void(const QString&)> status;   // panel 0 text
  std::function<void(const QString&)> message;  // a failure the user must learn of
  std::function<void()> close;                  // "-s"
};

// Writes each piece of a ";"-separated list by its extension (".xml", ".csv", ".dtp",
// compared with letter case; ".png" and ".jpg" the treemap, at 1600x1000 or the size
// after "@", as in "map.png@2400x1500"); other pieces are skipped. False when one failed.
bool ExportToFiles(const QString& list, const TCommandLineHooks& hooks);
constexpr QSize kMapImageSize(1600, 1000);
constexpr int kMapImageMaxSide = 16000;
// Takes the "@WxH" off an image's name: false when it names no valid size.
bool ParseMapSize(QString* piece, QSize* size);
// The export switches, applied to the options, then "-exp" and "-s". False when a
// value or an export failed.
bool RunCommandLineExport(const QStringList& parameters, TExportOptions& options, const TCommandLineHooks& hooks);
