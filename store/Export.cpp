/*
 * Writes scan results and reports as UTF-8 text through TextOut: open, header, rows, and finally
 * Close, whose result becomes the export's own. The two tree exports first go through
 * OpenTreeExport and leave the items to WriteTree; the two list exports loop over their rows here.
 * Volume lines come from VolumeEntries, which finds the volumes, and Figures, which looks up their
 * sizes; XML puts them before the tree, CSV after it. What these need from the system is reached
 * through TExportEnvironment.
 */
#include "store/Export.h"

#include <cmath>
#include <set>

#include "core/Names.h"
#include "platform/Platform.h"
#include "store/ExportText.h"
#include "store/Log.h"
#include "store/ParallelTree.h"
#include "store/TextOut.h"

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
constexpr char kCrLf[] = "\r\n";

QString DisplayName(const TFolderInfo& item) { return NameForDisplay(item.NameBytes()); }

QString DisplayPath(const TFolderInfo& item) { return NameForDisplay(item.GetFullPath(false)); }

// The deepest mount point that holds each folder the scan listed (a chain ancestor that
// was only created to hold a root does not count).
void CollectVolumes(PFolderInfo folder, const std::vector<std::string>& mounts, std::vector<std::string>& found,
                    std::set<std::string>& seen) {
  ForEachFolder(folder, [&](PFolderInfo item) {
    if (item->Completed() || item->DirectFileCount() > 0) {
      const std::string drive = DriveTextOf(item->GetFullPath(), mounts);
      // The set only tells whether a volume is new. The vector keeps the order in which the walk
      // first met each one, which becomes the order of the volume lines.
      if (seen.insert(drive).second) found.push_back(drive);
    }
  });
}

// A missing callback and a failed query both give zeros, so a volume that cannot be read still
// gets its line, with 0 for size, used and free.
TVolumeFigures Figures(const TVolumeEntry& entry, const TExportEnvironment& env) {
  if (!env.volume) return {};
  return env.volume(entry.path).value_or(TVolumeFigures{});
}

}  // namespace

// Leaves pump, conventions and threads at their defaults; a caller that wants a callback during
// the export sets pump afterwards. The owners pointer is borrowed from the platform layer, not
// owned by the environment.
TExportEnvironment TExportEnvironment::System() {
  TExportEnvironment env;
  env.owners = &platform::DefaultOwners();
  env.mountPoints = [] { return platform::DefaultVolumes().MountPoints(); };
  env.volume = [](const QString& path) -> std::optional<TVolumeFigures> {
    const std::optional<platform::VolumeSpace> space =
        platform::DefaultVolumes().QuerySpace(TextToName(path));
    if (!space) return std::nullopt;
    return TVolumeFigures{space->total, space->available};
  };
  return env;
}

std::vector<TVolumeEntry> VolumeEntries(const TResultTree& tree, const TExportEnvironment& env) {
  std::vector<TVolumeEntry> entries;
  for (PFolderInfo top : tree.TopLevel()) {
    if (top->Style() == PathStyle::Posix) {
      // Without a callback the list holds just the root, so the lookup still has a mount point to
      // work with.
      const std::vector<std::string> mounts = env.mountPoints ? env.mountPoints() : std::vector<std::string>{"/"};
      std::vector<std::string> found;
      std::set<std::string> seen;
      CollectVolumes(top, mounts, found, seen);
      for (std::string point : found) {
        // Drops a trailing slash, "/mnt/data/" becoming "/mnt/data", while the size test keeps the
        // root "/" from turning into an empty string.
        if (point.size() > 1 && point.back() == '/') point.pop_back();
        entries.push_back({NameForDisplay(point), NameForDisplay(point)});
      }
    } else if (top->GetFullPath().rfind("\\\\", 0) == 0) {
      // Searching backwards from position 0 can match only at the start, so this branch takes
      // paths that begin with two backslashes. The server itself gets no entry, and one without
      // subfolders adds nothing.
      for (PFolderInfo share : top->Subfolders()) entries.push_back({DisplayPath(*share), DisplayName(*share)});
    } else {
      entries.push_back({DisplayPath(*top), DisplayName(*top)});
    }
  }
  return entries;
}

QString LevelsProblem(int levels) {
  return QStringLiteral("%1 is not a valid export depth: 0 exports every level, a positive number that many.")
      .arg(levels);
}

namespace {

// A negative depth would write only a header: refused before the target is touched.
bool OpenTreeExport(TextOut& out, const TExportOptions& options, QString* error) {
  if (options.Levels < 0) {
    // The caller may pass null when it does not want the reason; the refusal is then told by the
    // result alone.
    if (error) *error = LevelsProblem(options.Levels);
    return false;
  }
  return out.Open(error);
}

}  // namespace

bool ExportXml(const TResultTree& tree, const QString& fileName, const TExportOptions& options,
               const TExportEnvironment& env, QString* error) {
  TextOut out(fileName);
  if (!OpenTreeExport(out, options, error)) return false;
  out << kBom << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project version=\"" << GetProgramVersion() << "\">"
      << kCrLf;
  if (options.DriveInfo) {
    out << "<storage>";
    for (const TVolumeEntry& entry : VolumeEntries(tree, env)) {
      const TVolumeFigures f = Figures(entry, env);
      // Used space is derived, not queried: size 100 and free 30 give used 70. As free is what the
      // caller may use, space withheld from the caller counts as used.
      out << QStringLiteral("<si size=\"%1\" used=\"%2\" free=\"%3\">\r\n<n>\r\n")
                 .arg(f.size)
                 .arg(f.size - f.free)
                 .arg(f.free)
          << XmlCData(XmlText(entry.name)) << "\r\n</n>\r\n</si>";
    }
    out << "</storage>";
  }
  // The last argument is what tells the two formats apart: true here, false from ExportCsv.
  WriteTree(tree, out, options, env, true);
  out << "</Project>" << kCrLf;
  return out.Close(env.pump);
}

bool ExportCsv(const TResultTree& tree, const QString& fileName, const TExportOptions& options,
               const TExportEnvironment& env, QString* error) {
  TextOut out(fileName);
  if (!OpenTreeExport(out, options, error)) return false;
  out << kBom << "Name, Date Created, Date Accessed, Date Modified, Attributes, Files Count, Subfolders Count, Size, Allocated";
  // The optional captions must stay in the order in which the rows carry their values, with
  // Reclaimable last.
  if (options.ExportOwner) out << ", Owner";
  if (options.shared) out << ", Reclaimable";
  out << kCrLf;
  WriteTree(tree, out, options, env, false);
  if (options.DriveInfo) {
    out << kCrLf << "Name, Size, Used, Free" << kCrLf;
    for (const TVolumeEntry& entry : VolumeEntries(tree, env)) {
      const TVolumeFigures f = Figures(entry, env);
      out << QStringLiteral("%1,%2,%3,%4,\r\n").arg(entry.path).arg(f.size).arg(f.size - f.free).arg(f.free);
    }
  }
  return out.Close(env.pump);
}

bool ExportDetailsCsv(const TExportTable& table, const QString& reportType, const std::optional<QString>& folderPath,
                      const QString& fileName, QString* error) {
  TextOut out(fileName);
  if (!out.Open(error)) return false;
  const auto cell = CsvField;
  QStringList captions;
  for (int c = 0; c < table.ColumnCount(); ++c) captions << table.Caption(c);
  out << kBom << captions.join(u',') << kCrLf;
  for (int r = 0; r < table.RowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table.ColumnCount(); ++c) cells << cell(table.CellText(r, c));
    out << cells.join(u',') << kCrLf;
  }
  out << kCrLf << "Report type: " << reportType << kCrLf;
  if (folderPath) {
    const QString text = QStringLiteral("Folder: ") + *folderPath;
    // The blank after "Folder:" makes CsvField quote this line whatever the path is. An empty path
    // still writes the line; only a missing one leaves it out.
    out << CsvField(text);
  }
  return out.Close();
}

bool ExportChangesCsv(const std::vector<TChangeRow>& rows, const QString& fileName, QString* error) {
  TextOut out(fileName);
  if (!out.Open(error)) return false;
  out << kBom << "Path, Size Now, Size Then, Change, Change %, Status" << kCrLf;
  for (const TChangeRow& row : rows) {
    // NaN stands for a change with no percentage and leaves the cell empty. Otherwise 12.345 is
    // written as 12.3; QString::number ignores the locale, so no decimal comma can split the cell.
    const double percent = ChangePercent(row);
    out << CsvField(NameForDisplay(row.item->GetFullPath())) << "," << QString::number(row.now) << ","
        << QString::number(row.before) << "," << QString::number(row.Change()) << ","
        << (std::isnan(percent) ? QString() : QString::number(percent, 'f', 1)) << ","
        << QString::fromLatin1(ChangeStatusWord(row.status)) << kCrLf;
  }
  return out.Close();
}
