#include "store/Export.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "core/Names.h"
#include "platform/Platform.h"
#include "store/ExportText.h"
#include "store/Log.h"
#include "store/TextOut.h"
#include "store/WaitPumping.h"
#include "text/DateText.h"

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
constexpr char kCrLf[] = "\r\n";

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
  TreeWriter(const TExportOptions& o, const TExportEnvironment& e, ByteOut& t, bool x)
      : options(o), env(e), out(&t), xml(x), dates(Conventions(e)), datesPlain(dates.WritesNone("&<>\"'")) {}
  const TExportOptions& options;
  const TExportEnvironment& env;
  ByteOut* out;
  bool xml;
  TFileTimeBytes dates;
  bool datesPlain;  // XML: no date needs an escape
  size_t dateRoom = static_cast<size_t>(dates.MaxSize()) + 2;  // with CSV quotes
  bool pumps = true;     // false on a formatting thread: only the window's thread pumps
  char separator = '/';
  std::string path;  // CSV: the item's full path, grown and cut back along the walk

  void Start(const TFolderInfo& top) {
    StartPath(top);
    Item(top, 0, IsValidUtf8(path), PlainForCsv(path));
  }
  void StartPath(const TFolderInfo& top) {
    separator = top.Style() == PathStyle::Posix ? '/' : '\\';
    path = xml ? std::string() : top.GetFullPath(false);
  }

  // A date as the format writes it: written where it goes, then checked, and only what
  // needs a change takes the general path.
  void PutDate(int64_t fileTime) {
    if (fileTime == 0) return out->Put("NA"sv);
    char* room = out->Room(dateRoom);
    if (xml) {
      char* end = dates.Write(room, fileTime);
      const std::string_view text(room, static_cast<size_t>(end - room));
      if (datesPlain || PlainAttribute(text))
        out->Used(end);
      else
        *out << XmlAttribute(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
      return;
    }
    char* end = dates.Write(room + 1, fileTime);  // one byte free before it for a quote
    const std::string_view text(room + 1, static_cast<size_t>(end - room - 1));
    const bool valid = IsValidUtf8(text);
    if (!valid || text.find('"') != std::string_view::npos) {
      const std::string copy(text);  // CsvText writes where the text lies
      CsvText(copy, valid);
    } else if (PlainForCsv(text)) {
      std::memmove(room, room + 1, text.size());
      out->Used(end - 1);
    } else {
      room[0] = '"';
      *end = '"';
      out->Used(end + 1);
    }
  }

  void XmlDate(std::string_view name, int64_t fileTime) {
    out->Put(name);
    PutDate(fileTime);
    out->Put("\" "sv);
  }

  void XmlNumber(std::string_view name, int64_t value) {
    out->Put(name);
    out->PutNumber(value);
    out->Put("\" "sv);
  }

  // CsvField on bytes: for valid UTF-8 the characters it looks at are single bytes.
  void CsvText(std::string_view text, bool validated) {
    if (!validated) {
      *out << CsvField(NameForDisplay(text));
    } else if (PlainForCsv(text)) {
      out->Put(text);
    } else {
      out->Put('"');
      size_t from = 0;
      for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
        out->Put(text.substr(from, quote + 1 - from));
        out->Put('"');
        from = quote + 1;
      }
      out->Put(text.substr(from));
      out->Put('"');
    }
  }

  // The item's own record, without what it holds.
  void Own(const TFolderInfo& item, bool pathUtf8, bool pathPlain) {
    if (xml) {
      out->Put("<fo "sv);
      XmlDate("tc=\""sv, item.Created());
      XmlDate("ta=\""sv, item.Accessed());
      XmlDate("tm=\""sv, item.Modified());
      XmlNumber("at=\""sv, item.Attributes());
      if (item.IsDirectory()) {
        XmlNumber("fic=\""sv, item.FileCount());
        XmlNumber("foc=\""sv, item.FolderCount());
      }
      XmlNumber("s=\""sv, item.Size());
      XmlNumber("al=\""sv, item.AllocatedSize());
      if (options.ExportOwner) {
        const QByteArray owner = Owner(item, env).toUtf8();
        out->Put("ow=\""sv);
        if (PlainAttribute(std::string_view(owner.constData(), static_cast<size_t>(owner.size()))))
          *out << owner;
        else
          *out << XmlAttribute(QString::fromUtf8(owner));
        out->Put("\" "sv);
      }
      if (options.shared) XmlNumber("rc=\""sv, options.shared->ReclaimableOf(&item));
      out->Put(">\r\n<n>\r\n"sv);
      const std::string_view name = item.NameBytes();
      if (PlainForXml(name)) {
        out->Put("<![CDATA["sv);
        out->Put(name);
        out->Put("]]>"sv);
      } else {
        *out << XmlCData(DisplayName(item));
      }
      out->Put("\r\n</n>\r\n"sv);
    } else {
      if (pathPlain && pathUtf8)
        out->Put(path);
      else
        CsvText(path, pathUtf8);
      for (int64_t date : {item.Created(), item.Accessed(), item.Modified()}) {
        out->Put(',');
        PutDate(date);
      }
      for (int64_t number : {int64_t{item.Attributes()}, int64_t{item.FileCount()}, int64_t{item.FolderCount()},
                             item.Size(), item.AllocatedSize()}) {
        out->Put(',');
        out->PutNumber(number);
      }
      if (options.ExportOwner) {
        out->Put(',');
        *out << CsvField(Owner(item, env));
      }
      if (options.shared) {
        out->Put(',');
        out->PutNumber(options.shared->ReclaimableOf(&item));
      }
      out->Put("\r\n"sv);
    }
  }
  void Close() {
    if (xml) out->Put("</fo>"sv);
  }

  bool Deeper(int depth) const { return options.Levels == 0 || depth < options.Levels; }

  // pathUtf8 and pathPlain: whether the CSV path is valid UTF-8 and needs no quotes, kept
  // along the walk so that no item looks at its whole path again. The walk keeps its own
  // stack: a chain of a hundred thousand folders costs memory, not the thread's stack.
  void Item(const TFolderInfo& top, int depth, bool pathUtf8, bool pathPlain) {
    if (!Deeper(depth)) return;
    struct Frame {
      const TFolderInfo* item;
      int depth;
      bool utf8, plain;
      size_t pathSize;  // CSV: the path's length before this item's name was added
      TFolderInfo::SubfolderRange::iterator next;
    };
    std::vector<Frame> stack;
    const auto open = [&](const TFolderInfo& item, int at, bool utf8, bool plain, size_t pathSize) {
      if (pumps && env.pump) env.pump();
      Own(item, utf8, plain);
      stack.push_back({&item, at, utf8, plain, pathSize, item.Subfolders().begin()});
    };
    open(top, depth, pathUtf8, pathPlain, path.size());
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next != TFolderInfo::SubfolderRange::iterator(nullptr)) {
        const TFolderInfo& sub = **frame.next;
        ++frame.next;
        if (!Deeper(frame.depth + 1)) continue;
        const size_t pathSize = path.size();
        bool utf8 = true, plain = true;
        ChildPath(*frame.item, sub, frame.utf8, frame.plain, utf8, plain);
        open(sub, frame.depth + 1, utf8, plain, pathSize);
        continue;
      }
      if (options.ExportFiles && Deeper(frame.depth + 1)) {
        for (PFolderInfo file : frame.item->Files()) {
          const size_t pathSize = path.size();
          bool utf8 = true, plain = true;
          ChildPath(*frame.item, *file, frame.utf8, frame.plain, utf8, plain);
          if (pumps && env.pump) env.pump();
          Own(*file, utf8, plain);
          Close();
          path.resize(pathSize);
        }
      }
      Close();
      path.resize(frame.pathSize);
      stack.pop_back();
    }
  }

  // CSV: the path of a child of `parent` in place, and what that makes of its flags.
  void ChildPath(const TFolderInfo& parent, const TFolderInfo& sub, bool pathUtf8, bool pathPlain, bool& utf8,
                 bool& plain) {
    if (xml) return;
    const std::string_view name = parent.NameBytes();
    if (name.empty() || name.back() != separator) path += separator;
    const std::string_view subName = sub.NameBytes();
    path += subName;
    utf8 = pathUtf8 && IsValidUtf8(subName);
    plain = pathPlain && PlainForCsv(subName);
  }

  // Runs `write` with the path of a child of `parent` in place (CSV).
  template <typename Write>
  void Child(const TFolderInfo& parent, const TFolderInfo& sub, Write&& write, bool pathUtf8, bool pathPlain) {
    const size_t pathSize = path.size();
    bool utf8 = true, plain = true;
    ChildPath(parent, sub, pathUtf8, pathPlain, utf8, plain);
    write(utf8, plain);
    path.resize(pathSize);
  }
};

// A large tree is formatted on several threads. The walk is cut into parts of at most
// about a 64th of the items each, and of 1,024 items at most (runs of a folder's subtrees
// and files): small parts fit the memory they are formatted into, which is used again
// for the next ones and is still in the cache when it is written out, where parts of
// megabytes grew their buffers and faulted fresh pages in. The formatting threads take
// the parts in order into memory; the window's thread writes them in the walk's order
// with what lies between (the records of the folders above them), and keeps pumping
// meanwhile. Only a few parts are ahead of the writing at any time.
class ParallelTree {
 public:
  ParallelTree(const TExportOptions& options, const TExportEnvironment& env, ByteOut& out, bool xml, int64_t items,
               int threads)
      : options_(options), env_(env), out_(out), xml_(xml), threads_(threads),
        chunk_(std::clamp<int64_t>(items / 64, 64, 1024)), planner_(options, env, between_, xml) {}

  static constexpr int64_t kFrom = 16384;  // fewer items are written on the caller's thread

  void Write(const TResultTree& tree) {
    for (PFolderInfo top : tree.TopLevel()) {
      planner_.StartPath(*top);
      const bool utf8 = IsValidUtf8(planner_.path), plain = PlainForCsv(planner_.path);
      if (Size(*top) > chunk_) {
        Plan(*top, 0, utf8, plain);
      } else {
        Part& part = Open(nullptr, 0, utf8, plain);
        part.subtrees.push_back(top);
        Cut();
      }
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < threads_; ++i) workers.emplace_back([this] { Work(); });
    const std::string_view between = between_.Bytes();
    size_t from = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
      Part& part = *parts_[i];
      out_.Put(between.substr(from, part.after - from));
      from = part.after;
      {
        std::unique_lock lock(mutex_);
        WaitPumping(lock, changed_, [&part] { return part.done; }, env_.pump);
      }
      out_.Put(part.text.Bytes());
      MemoryOut::Storage storage = part.text.Take();
      {
        std::lock_guard lock(mutex_);
        written_ = i + 1;
        spare_.push_back(std::move(storage));
      }
      changed_.notify_all();
      if (env_.pump) env_.pump();
    }
    out_.Put(between.substr(from));
    for (std::thread& worker : workers) worker.join();
  }

 private:
  struct Part {
    size_t after;                // it follows this much of the text between parts
    const TFolderInfo* folder;   // whose children these are; none for a whole top-level item
    int depth;                   // the children's
    std::string path;            // CSV: the folder's path (a top-level item's own)
    char separator;
    bool pathUtf8, pathPlain;
    std::vector<PFolderInfo> subtrees;
    TFolderInfo::FileRange::iterator firstFile{nullptr, 0};
    int64_t files = 0;           // a run of this many files from firstFile, after the subtrees
    int64_t size = 0;            // items in it
    MemoryOut text;
    bool done = false;
  };

  static int64_t Size(const TFolderInfo& item) { return 1 + int64_t{item.FileCount()} + item.FolderCount(); }

  Part& Open(const TFolderInfo* folder, int depth, bool pathUtf8, bool pathPlain) {
    if (!open_) {
      open_ = std::make_unique<Part>();
      open_->folder = folder;
      open_->depth = depth;
      open_->path = planner_.path;
      open_->separator = planner_.separator;
      open_->pathUtf8 = pathUtf8;
      open_->pathPlain = pathPlain;
    }
    return *open_;
  }
  // The open part ends here in the walk.
  void Cut() {
    if (!open_) return;
    open_->after = between_.Bytes().size();
    parts_.push_back(std::move(open_));
  }

  // A folder too large for one part: its record, then its children in parts. Its own
  // stack, as the writer's walk.
  void Plan(const TFolderInfo& top, int depth, bool pathUtf8, bool pathPlain) {
    struct Frame {
      const TFolderInfo* item;
      int depth;
      bool utf8, plain;
      size_t pathSize;
      TFolderInfo::SubfolderRange::iterator next;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const TFolderInfo& item, int at, bool utf8, bool plain, size_t pathSize) {
      if (!planner_.Deeper(at)) return false;
      planner_.Own(item, utf8, plain);
      stack.push_back({&item, at, utf8, plain, pathSize, item.Subfolders().begin()});
      return true;
    };
    if (!enter(top, depth, pathUtf8, pathPlain, planner_.path.size())) return;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const auto add = [&](int64_t size) -> Part& {
        if (open_ && open_->size + size > chunk_) Cut();
        Part& part = Open(frame.item, frame.depth + 1, frame.utf8, frame.plain);
        part.size += size;
        return part;
      };
      if (frame.next != TFolderInfo::SubfolderRange::iterator(nullptr)) {
        PFolderInfo sub = *frame.next;
        ++frame.next;
        if (Size(*sub) <= chunk_) {
          add(Size(*sub)).subtrees.push_back(sub);
          continue;
        }
        Cut();
        const size_t pathSize = planner_.path.size();
        bool utf8 = true, plain = true;
        planner_.ChildPath(*frame.item, *sub, frame.utf8, frame.plain, utf8, plain);
        if (!enter(*sub, frame.depth + 1, utf8, plain, pathSize)) planner_.path.resize(pathSize);
        continue;
      }
      if (options_.ExportFiles && planner_.Deeper(frame.depth + 1)) {
        const TFolderInfo::FileRange files = frame.item->Files();
        for (auto it = files.begin(); it != files.end(); ++it) {
          Part& part = add(1);
          if (part.files++ == 0) part.firstFile = it;
        }
      }
      Cut();
      planner_.Close();
      planner_.path.resize(frame.pathSize);
      stack.pop_back();
    }
  }

  void Work() {
    MemoryOut unused;
    TreeWriter writer(options_, env_, unused, xml_);
    writer.pumps = false;
    for (;;) {
      Part* part = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return next_ >= parts_.size() || next_ < written_ + kAhead; });
        if (next_ >= parts_.size()) return;
        part = parts_[next_++].get();
        if (!spare_.empty()) {
          part->text.Adopt(std::move(spare_.back()));
          spare_.pop_back();
        }
      }
      Format(writer, *part);
      {
        std::lock_guard lock(mutex_);
        part->done = true;
      }
      changed_.notify_all();
    }
  }

  static void Format(TreeWriter& writer, Part& part) {
    writer.out = &part.text;
    writer.path = part.path;
    writer.separator = part.separator;
    if (!part.folder) return writer.Item(*part.subtrees.front(), 0, part.pathUtf8, part.pathPlain);
    const auto child = [&](const TFolderInfo& item) {
      writer.Child(*part.folder, item, [&](bool utf8, bool plain) { writer.Item(item, part.depth, utf8, plain); },
                   part.pathUtf8, part.pathPlain);
    };
    for (PFolderInfo sub : part.subtrees) child(*sub);
    auto file = part.firstFile;
    for (int64_t n = 0; n < part.files; ++n, ++file) child(**file);
  }

  static constexpr size_t kAhead = 6;
  const TExportOptions& options_;
  const TExportEnvironment& env_;
  ByteOut& out_;
  bool xml_;
  int threads_;
  int64_t chunk_;
  MemoryOut between_;
  TreeWriter planner_;
  std::unique_ptr<Part> open_;  // the part being planned
  std::vector<std::unique_ptr<Part>> parts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // the next part to format
  size_t written_ = 0;  // parts written to the file
  std::vector<MemoryOut::Storage> spare_;  // of parts written, for the next ones
};

// The tree's records in the walk's order: on several threads when it is large and no
// owners are asked for (the owner lookup is not shared between threads).
void WriteTree(const TResultTree& tree, ByteOut& out, const TExportOptions& options, const TExportEnvironment& env,
               bool xml) {
  int64_t items = 0;
  for (PFolderInfo top : tree.TopLevel()) items += 1 + int64_t{top->FileCount()} + top->FolderCount();
  const int threads = env.threads > 0 ? env.threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (threads > 1 && items >= ParallelTree::kFrom && !options.ExportOwner) {
    ParallelTree(options, env, out, xml, items, threads).Write(tree);
    return;
  }
  TreeWriter writer{options, env, out, xml};
  for (PFolderInfo top : tree.TopLevel()) writer.Start(*top);
}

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
  WriteTree(tree, out, options, env, true);
  out << "</Project>" << kCrLf;
  return out.Close(env.pump);
}

bool ExportCsv(const TResultTree& tree, const QString& fileName, const TExportOptions& options,
               const TExportEnvironment& env, QString* error) {
  TextOut out(fileName);
  if (!OpenTreeExport(out, options, error)) return false;
  out << kBom << "Name, Date Created, Date Accessed, Date Modified, Attributes, Files Count, Subfolders Count, Size, Allocated";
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
