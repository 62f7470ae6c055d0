#include "store/Export.h"

#include <cmath>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <QRegularExpression>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <set>
#include <string_view>

#include "core/Names.h"
#include "platform/Platform.h"
#include "store/Log.h"

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
constexpr char kCrLf[] = "\r\n";

// Text out through two buffers: the pieces of an item are copied in with one room check
// each, and a full buffer goes to the file on a thread of its own while the other fills,
// so that formatting and the kernel's copying overlap. No item costs a system call.
// A file is written beside its target and put in its place only when complete and on
// disk, so a failed export never leaves a cut-off file where a good one was; a target
// that is no regular file (a device, a pipe) is written directly, every write checked.
class TextOut {
  static constexpr size_t kBufferSize = 256 * 1024;

 public:
  explicit TextOut(const QString& path) : path_(path) {
    for (auto& buffer : buffers_) buffer = std::make_unique<char[]>(kBufferSize);
    p_ = buffers_[0].get();
    end_ = p_ + kBufferSize;
  }
  ~TextOut() { StopWriter(); }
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
  TextOut& operator<<(const QString& text) { return *this << text.toUtf8(); }
  TextOut& operator<<(const char* text) {
    Put(std::string_view(text));
    return *this;
  }
  TextOut& operator<<(const QByteArray& bytes) {
    Put(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return *this;
  }
  void Put(std::string_view bytes) {
    while (static_cast<size_t>(end_ - p_) < bytes.size()) {
      const size_t part = static_cast<size_t>(end_ - p_);
      std::memcpy(p_, bytes.data(), part);
      p_ = end_;
      bytes.remove_prefix(part);
      Flush();
    }
    std::memcpy(p_, bytes.data(), bytes.size());
    p_ += bytes.size();
  }
  void Put(char c) {
    if (p_ == end_) Flush();
    *p_++ = c;
  }
  void PutNumber(int64_t value) {
    if (end_ - p_ < 24) Flush();
    p_ = std::to_chars(p_, end_, value).ptr;
  }
  // Room for n bytes (far less than a buffer) written at the pointer returned; Used takes
  // the end of what was written.
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) Flush();
    return p_;
  }
  void Used(char* end) { p_ = end; }
  bool Close() {
    if (writer_.joinable()) {
      Flush();
      StopWriter();
    } else {
      Write(std::string_view(end_ - kBufferSize, static_cast<size_t>(p_ - (end_ - kBufferSize))));
    }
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
  // Hands the full buffer over once the writer is done with the other one, then fills that.
  void Flush() {
    char* start = end_ - kBufferSize;
    if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !pending_ && !writing_; });
      pending_ = std::string_view(start, static_cast<size_t>(p_ - start));
    }
    changed_.notify_all();
    current_ = 1 - current_;
    p_ = buffers_[current_].get();
    end_ = p_ + kBufferSize;
  }
  void WriterLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || stop_; });
      if (!pending_) return;
      const std::string_view bytes = *pending_;
      pending_.reset();
      writing_ = true;
      lock.unlock();
      Write(bytes);
      lock.lock();
      writing_ = false;
      changed_.notify_all();
    }
  }
  void StopWriter() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  // On the writer's thread while there is one; it alone touches the file meanwhile.
  void Write(std::string_view bytes) {
    const auto size = static_cast<qint64>(bytes.size());
    if (ok_ && size > 0) ok_ = file_->write(bytes.data(), size) == size;
    if (!ok_ && writeError_.isEmpty()) writeError_ = file_->errorString();
  }
  QString path_;
  QString writeError_;
  std::unique_ptr<QFileDevice> file_;
  QSaveFile* saveFile_ = nullptr;
  std::unique_ptr<char[]> buffers_[2];
  int current_ = 0;
  char* p_;
  char* end_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string_view> pending_;  // a full buffer not yet taken by the writer
  bool writing_ = false;
  bool stop_ = false;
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

// Exports write bytes directly where the text needs no change (valid UTF-8 names without
// the characters a format treats specially, plain dates, numbers): a million items then
// cost no text conversions. Anything else takes the general path through QString, so the
// output is the same byte for byte.

// The whole check, for names with bytes beyond ASCII.
bool PlainForXmlSlow(std::string_view bytes) {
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

bool PlainForXml(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) return PlainForXmlSlow(bytes);
    if (c < 0x20 ? c != '\t' && c != '\n' && c != '\r' : c == '>' && i >= 2 && bytes[i - 1] == ']' && bytes[i - 2] == ']')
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

using namespace std::string_view_literals;

struct TreeWriter {
  TreeWriter(const TExportOptions& o, const TExportEnvironment& e, TextOut& t, bool x)
      : options(o), env(e), out(t), xml(x), dates(Conventions(e)), datesPlain(dates.WritesNone("&<>\"'")) {}
  const TExportOptions& options;
  const TExportEnvironment& env;
  TextOut& out;
  bool xml;
  TFileTimeBytes dates;
  bool datesPlain;  // XML: no date needs an escape
  char separator = '/';
  std::string path;  // CSV: the item's full path, grown and cut back along the walk

  void Start(const TFolderInfo& top) {
    separator = top.Style() == PathStyle::Posix ? '/' : '\\';
    path = xml ? std::string() : top.GetFullPath(false);
    Item(top, 0, IsValidUtf8(path), PlainForCsv(path));
  }

  // A date as the format writes it: written where it goes, then checked, and only what
  // needs a change takes the general path.
  void PutDate(int64_t fileTime) {
    if (fileTime == 0) return out.Put("NA"sv);
    char* room = out.Room(static_cast<size_t>(dates.MaxSize()) + 2);
    char* end = dates.Write(room + 1, fileTime);  // one byte free before it for a quote
    const std::string_view text(room + 1, static_cast<size_t>(end - room - 1));
    if (xml) {
      if (datesPlain || PlainAttribute(text)) {
        std::memmove(room, room + 1, text.size());
        out.Used(end - 1);
      } else {
        out << XmlAttribute(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
      }
    } else if (!IsValidUtf8(text) || text.find('"') != std::string_view::npos) {
      const std::string copy(text);
      CsvText(copy, IsValidUtf8(copy));
    } else if (PlainForCsv(text)) {
      std::memmove(room, room + 1, text.size());
      out.Used(end - 1);
    } else {
      room[0] = '"';
      *end = '"';
      out.Used(end + 1);
    }
  }

  void XmlDate(std::string_view name, int64_t fileTime) {
    out.Put(name);
    PutDate(fileTime);
    out.Put("\" "sv);
  }

  void XmlNumber(std::string_view name, int64_t value) {
    out.Put(name);
    out.PutNumber(value);
    out.Put("\" "sv);
  }

  // CsvField on bytes: for valid UTF-8 the characters it looks at are single bytes.
  void CsvText(std::string_view text, bool validated) {
    if (!validated) {
      out << CsvField(NameForDisplay(text));
    } else if (PlainForCsv(text)) {
      out.Put(text);
    } else {
      out.Put('"');
      size_t from = 0;
      for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
        out.Put(text.substr(from, quote + 1 - from));
        out.Put('"');
        from = quote + 1;
      }
      out.Put(text.substr(from));
      out.Put('"');
    }
  }

  // pathUtf8 and pathPlain: whether the CSV path is valid UTF-8 and needs no quotes, kept
  // along the walk so that no item looks at its whole path again.
  void Item(const TFolderInfo& item, int depth, bool pathUtf8, bool pathPlain) {
    if (options.Levels != 0 && depth >= options.Levels) return;
    if (env.pump) env.pump();
    const bool directory = item.IsDirectory();
    if (xml) {
      out.Put("<fo "sv);
      XmlDate("tc=\""sv, item.Created());
      XmlDate("ta=\""sv, item.Accessed());
      XmlDate("tm=\""sv, item.Modified());
      XmlNumber("at=\""sv, item.Attributes());
      if (directory) {
        XmlNumber("fic=\""sv, item.FileCount());
        XmlNumber("foc=\""sv, item.FolderCount());
      }
      XmlNumber("s=\""sv, item.Size());
      XmlNumber("al=\""sv, item.AllocatedSize());
      if (options.ExportOwner) {
        const QByteArray owner = Owner(item, env).toUtf8();
        out.Put("ow=\""sv);
        if (PlainAttribute(std::string_view(owner.constData(), static_cast<size_t>(owner.size()))))
          out << owner;
        else
          out << XmlAttribute(QString::fromUtf8(owner));
        out.Put("\" "sv);
      }
      out.Put(">\r\n<n>\r\n"sv);
      const std::string_view name = item.NameBytes();
      if (PlainForXml(name)) {
        out.Put("<![CDATA["sv);
        out.Put(name);
        out.Put("]]>"sv);
      } else {
        out << XmlCData(DisplayName(item));
      }
      out.Put("\r\n</n>\r\n"sv);
    } else {
      if (pathPlain && pathUtf8)
        out.Put(path);
      else
        CsvText(path, pathUtf8);
      for (int64_t date : {item.Created(), item.Accessed(), item.Modified()}) {
        out.Put(',');
        PutDate(date);
      }
      for (int64_t number : {int64_t{item.Attributes()}, int64_t{item.FileCount()}, int64_t{item.FolderCount()},
                             item.Size(), item.AllocatedSize()}) {
        out.Put(',');
        out.PutNumber(number);
      }
      if (options.ExportOwner) {
        out.Put(',');
        out << CsvField(Owner(item, env));
      }
      out.Put("\r\n"sv);
    }
    const std::string_view name = item.NameBytes();
    const bool ownSeparator = !name.empty() && name.back() == separator;
    const size_t pathSize = path.size();
    const auto child = [&](const TFolderInfo& sub) {
      if (xml) return Item(sub, depth + 1, true, true);
      if (!ownSeparator) path += separator;
      const std::string_view subName = sub.NameBytes();
      path += subName;
      Item(sub, depth + 1, pathUtf8 && IsValidUtf8(subName), pathPlain && PlainForCsv(subName));
      path.resize(pathSize);
    };
    for (PFolderInfo sub : item.Subfolders()) child(*sub);
    if (options.ExportFiles)
      for (PFolderInfo file : item.Files()) child(*file);
    if (xml) out.Put("</fo>"sv);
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

