#include "store/Export.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <QRegularExpression>
#include <set>

#include "core/Names.h"
#include "platform/Platform.h"
#include "store/Log.h"

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
constexpr char kCrLf[] = "\r\n";

// Text out through one buffer, so that each item costs no system call of its own.
// A file is written beside its target and put in its place only when complete and on
// disk, so a failed export never leaves a cut-off file where a good one was; a target
// that is no regular file (a device, a pipe) is written directly, every write checked.
class TextOut {
  static constexpr qsizetype kFlushAt = 64 * 1024;

 public:
  explicit TextOut(const QString& path) : path_(path) { buffer_.reserve(kFlushAt + 4096); }
  bool Open(QString* error) {
    error_ = error;
    const QFileInfo info(path_);
    if (info.exists() && !info.isFile()) {
      file_ = std::make_unique<QFile>(path_);
      if (file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return true;
    } else {
      auto save = std::make_unique<QSaveFile>(path_);
      saveFile_ = save.get();
      file_ = std::move(save);
      if (file_->open(QIODevice::WriteOnly)) return true;
    }
    if (error) *error = file_->errorString();
    return false;
  }
  TextOut& operator<<(const QString& text) {
    buffer_ += text.toUtf8();
    if (buffer_.size() >= kFlushAt) Flush();
    return *this;
  }
  TextOut& operator<<(const char* text) {
    buffer_ += text;
    return *this;
  }
  TextOut& operator<<(const QByteArray& bytes) {
    buffer_ += bytes;
    return *this;
  }
  bool Close() {
    Flush();
    if (saveFile_) {
      if (ok_) ok_ = saveFile_->commit();
      else saveFile_->cancelWriting();
    } else {
      file_->close();
      ok_ = ok_ && file_->error() == QFileDevice::NoError;
    }
    if (!ok_ && error_ && error_->isEmpty())
      *error_ = writeError_.isEmpty() ? file_->errorString() : writeError_;
    if (!ok_ && error_ && error_->isEmpty()) *error_ = QStringLiteral("The file could not be written.");
    return ok_;
  }

 private:
  void Flush() {
    if (ok_ && !buffer_.isEmpty()) ok_ = file_->write(buffer_) == buffer_.size();
    if (!ok_ && writeError_.isEmpty()) writeError_ = file_->errorString();
    buffer_.resize(0);  // keeps the capacity
  }
  QString path_;
  QString writeError_;
  std::unique_ptr<QFileDevice> file_;
  QSaveFile* saveFile_ = nullptr;
  QByteArray buffer_;
  QString* error_ = nullptr;
  bool ok_ = true;
};

const TLocaleConventions& Conventions(const TExportEnvironment& env) {
  return env.conventions ? *env.conventions : TLocaleConventions::System();
}

QString DateValue(int64_t fileTime, const TExportEnvironment& env) {
  return fileTime == 0 ? QStringLiteral("NA") : FileTimeText(fileTime, Conventions(env));
}

QString Owner(const TFolderInfo& item, const TExportEnvironment& env) {
  if (!env.owners) return QStringLiteral("unknown");
  return NameForDisplay(env.owners->OwnerName(item.GetFullPath(true)));
}

QString DisplayName(const TFolderInfo& item) { return NameForDisplay(item.NameBytes()); }

QString DisplayPath(const TFolderInfo& item) { return NameForDisplay(item.GetFullPath(false)); }

// The deepest mount point that holds each folder the scan listed (a chain ancestor that
// was only created to hold a root does not count).
void CollectVolumes(PFolderInfo folder, const std::vector<std::string>& mounts, std::vector<std::string>& found,
                    std::set<std::string>& seen) {
  std::vector<PFolderInfo> stack{folder};
  while (!stack.empty()) {
    PFolderInfo item = stack.back();
    stack.pop_back();
    if (item->Completed() || item->DirectFileCount() > 0) {
      const std::string drive = DriveTextOf(item->GetFullPath(), mounts);
      if (seen.insert(drive).second) found.push_back(drive);
    }
    std::vector<PFolderInfo> children(item->Subfolders().begin(), item->Subfolders().end());
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

struct TreeWriter {
  const TExportOptions& options;
  const TExportEnvironment& env;
  TextOut& out;
  bool xml;

  void Item(const TFolderInfo& item, int depth) {
    if (options.Levels != 0 && depth >= options.Levels) return;
    if (env.pump) env.pump();
    const bool directory = item.IsDirectory();
    if (xml) {
      QString text = QStringLiteral("<fo ");
      auto attribute = [&](const char* name, const QString& value) {
        text += QLatin1String(name) + QStringLiteral("=\"") + XmlAttribute(value) + QStringLiteral("\" ");
      };
      attribute("tc", DateValue(item.Created(), env));
      attribute("ta", DateValue(item.Accessed(), env));
      attribute("tm", DateValue(item.Modified(), env));
      attribute("at", QString::number(item.Attributes()));
      if (directory) {
        attribute("fic", QString::number(item.FileCount()));
        attribute("foc", QString::number(item.FolderCount()));
      }
      attribute("s", QString::number(item.Size()));
      attribute("al", QString::number(item.AllocatedSize()));
      if (options.ExportOwner) attribute("ow", Owner(item, env));
      text += QStringLiteral(">\r\n<n>\r\n") + XmlCData(DisplayName(item)) + QStringLiteral("\r\n</n>\r\n");
      out << text;
    } else {
      QStringList fields{CsvField(DisplayPath(item)),
                         CsvField(DateValue(item.Created(), env)),
                         CsvField(DateValue(item.Accessed(), env)),
                         CsvField(DateValue(item.Modified(), env)),
                         QString::number(item.Attributes()),
                         QString::number(item.FileCount()),
                         QString::number(item.FolderCount()),
                         QString::number(item.Size()),
                         QString::number(item.AllocatedSize())};
      if (options.ExportOwner) fields << CsvField(Owner(item, env));
      out << fields.join(u',') << kCrLf;
    }
    for (PFolderInfo sub : item.Subfolders()) Item(*sub, depth + 1);
    if (options.ExportFiles)
      for (PFolderInfo file : item.Files()) Item(*file, depth + 1);
    if (xml) out << "</fo>";
  }
};

TVolumeFigures Figures(const TVolumeEntry& entry, const TExportEnvironment& env) {
  if (!env.volume) return {};
  return env.volume(entry.path).value_or(TVolumeFigures{});
}

}  // namespace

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
      const std::vector<std::string> mounts = env.mountPoints ? env.mountPoints() : std::vector<std::string>{"/"};
      std::vector<std::string> found;
      std::set<std::string> seen;
      CollectVolumes(top, mounts, found, seen);
      for (std::string point : found) {
        if (point.size() > 1 && point.back() == '/') point.pop_back();
        entries.push_back({NameForDisplay(point), NameForDisplay(point)});
      }
    } else if (top->GetFullPath().rfind("\\\\", 0) == 0) {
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
      out << QStringLiteral("<si size=\"%1\" used=\"%2\" free=\"%3\">\r\n<n>\r\n")
                 .arg(f.size)
                 .arg(f.size - f.free)
                 .arg(f.free)
          << XmlCData(XmlText(entry.name)) << "\r\n</n>\r\n</si>";
    }
    out << "</storage>";
  }
  TreeWriter writer{options, env, out, true};
  for (PFolderInfo top : tree.TopLevel()) writer.Item(*top, 0);
  out << "</Project>" << kCrLf;
  return out.Close();
}

bool ExportCsv(const TResultTree& tree, const QString& fileName, const TExportOptions& options,
               const TExportEnvironment& env, QString* error) {
  TextOut out(fileName);
  if (!OpenTreeExport(out, options, error)) return false;
  out << kBom << "Name, Date Created, Date Accessed, Date Modified, Attributes, Files Count, Subfolders Count, Size, Allocated";
  if (options.ExportOwner) out << ", Owner";
  out << kCrLf;
  TreeWriter writer{options, env, out, false};
  for (PFolderInfo top : tree.TopLevel()) writer.Item(*top, 0);
  if (options.DriveInfo) {
    out << kCrLf << "Name, Size, Used, Free" << kCrLf;
    for (const TVolumeEntry& entry : VolumeEntries(tree, env)) {
      const TVolumeFigures f = Figures(entry, env);
      out << QStringLiteral("%1,%2,%3,%4,\r\n").arg(entry.path).arg(f.size).arg(f.size - f.free).arg(f.free);
    }
  }
  return out.Close();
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
    out << CsvField(text);
  }
  return out.Close();
}

QString CsvField(const QString& text) {
  bool quote = false;
  for (QChar c : text)
    if (c == u'"' || c == u',' || c == u' ' || (c.unicode() >= 1 && c.unicode() <= 31)) quote = true;
  if (!quote) return text;
  QString doubled = text;
  doubled.replace(u'"', QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

QString XmlText(const QString& text) {
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const char16_t c = out[i].unicode();
    const bool pairedHigh = QChar::isHighSurrogate(c) && i + 1 < out.size() && QChar::isLowSurrogate(out[i + 1].unicode());
    if (pairedHigh) {
      ++i;
      continue;
    }
    const bool forbidden = (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || QChar::isSurrogate(c) || c == 0xFFFE ||
                           c == 0xFFFF;
    if (forbidden) out[i] = QChar(0xFFFD);
  }
  return out;
}

QString XmlCData(const QString& text) {
  QString inner = XmlText(text);
  inner.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
  return QStringLiteral("<![CDATA[") + inner + QStringLiteral("]]>");
}

QString XmlAttribute(const QString& text) {
  QString out = XmlText(text).toHtmlEscaped();
  // Line breaks and tabs would be folded to blanks by a reader.
  out.replace(u'\t', QStringLiteral("&#9;")).replace(u'\n', QStringLiteral("&#10;")).replace(u'\r', QStringLiteral("&#13;"));
  return out;
}

QString ExpandFileNameTemplate(const QString& text, const QDateTime& now, const TLocaleConventions& c) {
  if (!text.contains(QStringLiteral("{DATE}")) && !text.contains(QStringLiteral("{TIME}"))) return text;
  QString datePattern = c.shortDatePattern;
  datePattern.replace(QRegularExpression(QStringLiteral("[/.\\-]")), QStringLiteral("-"));
  QString timePattern = c.longTimePattern;
  timePattern.replace(QRegularExpression(QStringLiteral("[:.]")), QStringLiteral("-"));
  QString result = text;
  result.replace(QStringLiteral("{DATE}"), c.locale.toString(now.date(), datePattern));
  result.replace(QStringLiteral("{TIME}"), c.locale.toString(now.time(), timePattern));
  return result;
}

QStringList SplitText(const QString& text, const QString& separator) {
  QStringList pieces = (text + separator).split(separator);
  pieces.removeLast();  // what follows the appended separator
  return pieces;
}

