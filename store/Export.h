#pragma once
// Exports of results for other programs: the whole tree as XML or CSV, the rows of the
// details list as CSV, and the unattended command-line export. Text files are UTF-8
// with a byte-order mark and CR LF line ends.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/ChangesReport.h"
#include "core/ExportTable.h"
#include "core/FolderInfo.h"
#include "core/Reclaimable.h"
#include "text/LocaleConventions.h"

namespace platform {
class Owners;
}

struct TExportOptions {
  bool ExportFiles = true;  // file items too, not only folders
  int Levels = 0;           // depth limit, 0 = none
  bool DriveInfo = false;   // size, used and free space of the scanned volumes
  bool ExportOwner = false;
  // With figures, each item's reclaimable bytes too, last (rc="…", Reclaimable): given for
  // a result with hard links, where they differ from the allocation; without, the files
  // are as they always were.
  const TSharedBytes* shared = nullptr;
};

struct TVolumeFigures {
  int64_t size = 0;
  int64_t free = 0;  // available to the caller
};

// What the exports need from the system, replaceable in tests.
struct TExportEnvironment {
  platform::Owners* owners = nullptr;                                      // none: "unknown"
  std::function<std::optional<TVolumeFigures>(const QString&)> volume;     // none: zeros
  std::function<std::vector<std::string>()> mountPoints;                   // POSIX volumes
  std::function<void()> pump;                                              // once per item
  const TLocaleConventions* conventions = nullptr;                         // none: the system's
  int threads = 0;  // formatting a large tree; 0: one per processor, 1: on the caller's thread only
  static TExportEnvironment System();
};

// One volume line of an export: the path whose figures are taken and the name shown.
struct TVolumeEntry {
  QString path;
  QString name;
};
// Windows-style roots: one entry per top-level folder, or per share below a server.
// A POSIX root "/": one entry per mounted volume that holds scanned folders, named by
// its mount point, since "/" alone would hide the volumes below it.
std::vector<TVolumeEntry> VolumeEntries(const TResultTree& tree, const TExportEnvironment& env);

// False, with the system's error text in `error`, when the file cannot be created;
// nothing is written then.
bool ExportXml(const TResultTree& tree, const QString& fileName, const TExportOptions& options,
               const TExportEnvironment& env, QString* error = nullptr);
bool ExportCsv(const TResultTree& tree, const QString& fileName, const TExportOptions& options,
               const TExportEnvironment& env, QString* error = nullptr);

// `reportType` is the report button's caption; `folderPath` the selected folder, if any.
bool ExportDetailsCsv(const TExportTable& table, const QString& reportType, const std::optional<QString>& folderPath,
                      const QString& fileName, QString* error = nullptr);

// The rows of a "Changes" report: "Path, Size Now, Size Then, Change, Change %, Status",
// sizes and changes in bytes, the percentage with a full stop and one decimal (empty when
// there was nothing before), the status word.
bool ExportChangesCsv(const std::vector<TChangeRow>& rows, const QString& fileName, QString* error = nullptr);

// Why an export depth cannot be used (a negative one would export only a header).
QString LevelsProblem(int levels);
