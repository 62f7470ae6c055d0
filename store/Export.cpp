#include "store/Export.h"

#include <cmath>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <QRegularExpression>
#include <charconv>
#include <set>
#include <string_view>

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
  // The buffer itself, for writers that append bytes directly; EndItem flushes it when full.
  QByteArray& Bytes() { return buffer_; }
  void EndItem() {
    if (buffer_.size() >= kFlushAt) Flush();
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

// Exports write bytes directly where the text needs no change (valid UTF-8 names without
// the characters a format treats specially, plain dates, numbers): a million items then
// cost no text conversions. Anything else takes the general path through QString, so the
// output is the same byte for byte.
void AppendNumber(QByteArray& out, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end - digits);
}

bool PlainForXml(std::string_view bytes) {
  if (!IsValidUtf8(bytes) || bytes.find("]]>") != std::string_view::npos) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters.
    if (c == 0xEF && i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xBE)
      return false;
  }
  return true;
}

bool PlainAttribute(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  return IsValidUtf8(bytes);
}

bool PlainForCsv(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == ',' || c == ' ') return false;
  return true;
}

struct TreeWriter {
  TreeWriter(const TExportOptions& o, const TExportEnvironment& e, TextOut& t, bool x)
      : options(o), env(e), out(t), xml(x), dates(Conventions(e)) {}
  const TExportOptions& options;
  const TExportEnvironment& env;
  TextOut& out;
  bool xml;
  TFileTimeBytes dates;
  char separator = '/';

  void Start(const TFolderInfo& top) {
    separator = top.Style() == PathStyle::Posix ? '/' : '\\';
    Item(top, 0, xml ? std::string() : top.GetFullPath(false));
  }

  // Dates repeat (files written together): the last one's bytes are kept.
  const QByteArray& DateBytes(int64_t fileTime) {
    if (fileTime != lastDate_ || lastDateText_.isEmpty()) {
      lastDate_ = fileTime;
      lastDateText_.resize(0);
      if (fileTime == 0)
        lastDateText_ = "NA";
      else
        dates.Append(lastDateText_, fileTime);
    }
    return lastDateText_;
  }

  void XmlAttributeBytes(QByteArray& bytes, const char* name, const QByteArray& value) {
    bytes += name;
    bytes += "=\"";
    if (PlainAttribute(std::string_view(value.constData(), static_cast<size_t>(value.size()))))
      bytes += value;
    else
      bytes += XmlAttribute(QString::fromUtf8(value)).toUtf8();
    bytes += "\" ";
  }

  void XmlNumber(QByteArray& bytes, const char* name, int64_t value) {
    bytes += name;
    bytes += "=\"";
    AppendNumber(bytes, value);
    bytes += "\" ";
  }

  // CsvField on bytes: for valid UTF-8 the characters it looks at are single bytes.
  void CsvText(QByteArray& bytes, std::string_view text, bool validated) {
    if (!validated) {
      bytes += CsvField(NameForDisplay(text)).toUtf8();
    } else if (PlainForCsv(text)) {
      bytes.append(text.data(), static_cast<qsizetype>(text.size()));
    } else {
      bytes += '"';
      size_t from = 0;
      for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
        bytes.append(text.data() + from, static_cast<qsizetype>(quote + 1 - from));
        bytes += '"';
        from = quote + 1;
      }
      bytes.append(text.data() + from, static_cast<qsizetype>(text.size() - from));
      bytes += '"';
    }
  }

  void Item(const TFolderInfo& item, int depth, const std::string& path) {
    if (options.Levels != 0 && depth >= options.Levels) return;
    if (env.pump) env.pump();
    const bool directory = item.IsDirectory();
    QByteArray& bytes = out.Bytes();
    if (xml) {
      bytes += "<fo ";
      XmlAttributeBytes(bytes, "tc", DateBytes(item.Created()));
      XmlAttributeBytes(bytes, "ta", DateBytes(item.Accessed()));
      XmlAttributeBytes(bytes, "tm", DateBytes(item.Modified()));
      XmlNumber(bytes, "at", item.Attributes());
      if (directory) {
        XmlNumber(bytes, "fic", item.FileCount());
        XmlNumber(bytes, "foc", item.FolderCount());
      }
      XmlNumber(bytes, "s", item.Size());
      XmlNumber(bytes, "al", item.AllocatedSize());
      if (options.ExportOwner) XmlAttributeBytes(bytes, "ow", Owner(item, env).toUtf8());
      bytes += ">\r\n<n>\r\n";
      const std::string_view name = item.NameBytes();
      if (PlainForXml(name)) {
        bytes += "<![CDATA[";
        bytes.append(name.data(), static_cast<qsizetype>(name.size()));
        bytes += "]]>";
      } else {
        bytes += XmlCData(DisplayName(item)).toUtf8();
      }
      bytes += "\r\n</n>\r\n";
    } else {
      CsvText(bytes, path, IsValidUtf8(path));
      for (int64_t date : {item.Created(), item.Accessed(), item.Modified()}) {
        bytes += ',';
        const QByteArray& text = DateBytes(date);
        const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
        CsvText(bytes, view, IsValidUtf8(view));
      }
      for (int64_t number : {int64_t{item.Attributes()}, int64_t{item.FileCount()}, int64_t{item.FolderCount()},
                             item.Size(), item.AllocatedSize()}) {
        bytes += ',';
        AppendNumber(bytes, number);
      }
      if (options.ExportOwner) {
        bytes += ',';
        bytes += CsvField(Owner(item, env)).toUtf8();
      }
      bytes += kCrLf;
    }
    out.EndItem();
    const std::string_view name = item.NameBytes();
    const bool ownSeparator = !name.empty() && name.back() == separator;
    const auto childPath = [&](const TFolderInfo& child) {
      if (xml) return std::string();
      std::string p = path;
      if (!ownSeparator) p += separator;
      p += child.NameBytes();
      return p;
    };
    for (PFolderInfo sub : item.Subfolders()) Item(*sub, depth + 1, childPath(*sub));
    if (options.ExportFiles)
      for (PFolderInfo file : item.Files()) Item(*file, depth + 1, childPath(*file));
    if (xml) out << "</fo>";
  }

  int64_t lastDate_ = 0;
  QByteArray lastDateText_;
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
  for (PFolderInfo top : tree.TopLevel()) writer.Start(*top);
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
  for (PFolderInfo top : tree.TopLevel()) writer.Start(*top);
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

bool ExportChangesCsv(const std::vector<TChangeRow>& rows, const QString& fileName, QString* error) {
  TextOut out(fileName);
  if (!out.Open(error)) return false;
  out << kBom << "Path, Size Now, Size Then, Change, Change %, Status" << kCrLf;
  for (const TChangeRow& row : rows) {
    const double percent = ChangePercent(row);
    out << CsvField(NameForDisplay(row.item->GetFullPath())) << "," << QString::number(row.now) << ","
        << QString::number(row.before) << "," << QString::number(row.Change()) << ","
        << (std::isnan(percent) ? QString() : QString::number(percent, 'f', 1)) << ","
        << QString::fromLatin1(ChangeStatusWord(row.status)) << kCrLf;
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

