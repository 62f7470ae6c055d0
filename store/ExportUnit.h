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

#include "core/folderinfo.h"
#include "views/formatting.h"

namespace platform {
class Owners;
}

struct TExportOptions {
  bool ExportFiles = true;  // file items too, not only folders
  int Levels = 0;           // depth limit, 0 = none
  bool DriveInfo = false;   // size, used and free space of the scanned volumes
  bool ExportOwner = false;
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

// A list as it shows: all columns in index order, visible or not; rows in their order.
class TExportTable {
 public:
  virtual ~TExportTable() = default;
  virtual int ColumnCount() const = 0;
  virtual QString Caption(int column) const = 0;
  virtual int RowCount() const = 0;
  virtual QString CellText(int row, int column) const = 0;
};
// `reportType` is the report button's caption; `folderPath` the selected folder, if any.
bool ExportDetailsCsv(const TExportTable& table, const QString& reportType, const std::optional<QString>& folderPath,
                      const QString& fileName, QString* error = nullptr);

// Text pieces of the formats.
QString CsvField(const QString& text);
// Why an export depth cannot be used (a negative one would export only a header).
QString LevelsProblem(int levels);
QString XmlCData(const QString& text);   // a CDATA section, split where the text holds "]]>"
QString XmlText(const QString& text);    // characters XML forbids become U+FFFD
QString XmlAttribute(const QString& text);

// "{DATE}" and "{TIME}" with "-" as the date and time separators.
QString ExpandFileNameTemplate(const QString& text, const QDateTime& now = QDateTime::currentDateTime(),
                               const TLocaleConventions& conventions = TLocaleConventions::System());
// The text with the separator appended, cut at every separator; empty pieces are kept.
QStringList SplitText(const QString& text, const QString& separator);
// The parameters exclude the program's name; switches compare without regard to case.
bool FindSwitch(const QStringList& parameters, const QString& name);
QString GetSwitchValue(const QStringList& parameters, const QString& name);

// What the command-line export drives; the window wires it to the real operations.
struct TCommandLineHooks {
  std::function<bool(const QString&)> exportXml;
  std::function<bool(const QString&)> exportCsv;
  std::function<bool(const QString&)> saveProject;
  std::function<void(const QString&)> status;   // panel 0 text
  std::function<void(const QString&)> message;  // a failure the user must learn of
  std::function<void()> close;                  // "-s"
};

// Writes each piece of a ";"-separated list by its extension (".xml", ".csv", ".dtp",
// compared with letter case); other pieces are skipped. False when one failed.
bool ExportToFiles(const QString& list, const TCommandLineHooks& hooks);
// The export switches, applied to the options, then "-exp" and "-s". False when a
// value or an export failed.
bool RunCommandLineExport(const QStringList& parameters, TExportOptions& options, const TCommandLineHooks& hooks);
