#include "store/ProjectFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/ItemMemory.h"
#include "core/Names.h"
#include "core/Reclaimable.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/InflatingSource.h"
#include "store/ProjectLayout.h"
#include "store/WaitPumping.h"

// The reader of the layout and the load: the project is inflated on a thread of its own
// (InflatingSource) and read as it streams in, in one pass.

namespace {

using namespace projectlayout;

// The layout read in one pass, from its file or as it is inflated. A seek goes forward, or
// back within the bytes just read (a node's body is read ahead by a few bytes).
class Reader {
 public:
  explicit Reader(const QString& path) : file_(path), buffer_(kKept + kBufferSize) {
    ok_ = file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    size_ = ok_ ? file_.size() : 0;
  }
  // The size is not known until the data end: until then it is taken to be unlimited,
  // and a length beyond the data fails when the data end.
  Reader(InflatingSource& source, std::function<void()> pump)
      : source_(&source), pump_(std::move(pump)), buffer_(kKept + kBufferSize), size_(INT64_MAX / 2), ok_(true) {}
  bool Ok() const { return ok_; }
  int64_t Size() const { return size_; }
  int64_t Pos() const { return pos_; }
  int64_t Remaining() const { return size_ - pos_; }
  bool AtEnd() { return pos_ >= size_ || (pos_ >= bufferStart_ + static_cast<int64_t>(filled_) && !Fill()); }
  bool Bytes(void* out, size_t size) {
    char* p = static_cast<char*>(out);
    while (size > 0) {
      if (pos_ >= bufferStart_ + static_cast<int64_t>(filled_) && !Fill()) return false;
      const size_t offset = static_cast<size_t>(pos_ - bufferStart_);
      const size_t n = std::min(size, filled_ - offset);
      std::memcpy(p, buffer_.data() + offset, n);
      pos_ += static_cast<int64_t>(n);
      p += n;
      size -= n;
    }
    return true;
  }
  template <typename T>
  bool Int(T& value) {
    if (!Bytes(&value, sizeof value)) return false;
    value = qFromLittleEndian(value);
    return true;
  }
  bool Seek(int64_t pos) {
    if (pos < bufferStart_ || pos > size_) return false;
    pos_ = pos;
    return true;
  }

 private:
  static constexpr size_t kKept = 64;  // of the bytes before, for a seek back

  // Reads on until the position is in the buffer, keeping the last bytes before it.
  bool Fill() {
    while (pos_ >= bufferStart_ + static_cast<int64_t>(filled_)) {
      const size_t kept = std::min(filled_, kKept);
      std::memmove(buffer_.data(), buffer_.data() + filled_ - kept, kept);
      bufferStart_ += static_cast<int64_t>(filled_ - kept);
      filled_ = kept;
      const size_t n = source_ ? source_->Read(buffer_.data() + kept, kBufferSize, pump_)
                               : static_cast<size_t>(std::max<qint64>(
                                     0, file_.read(buffer_.data() + kept, static_cast<qint64>(kBufferSize))));
      if (n == 0) {
        size_ = std::min(size_, bufferStart_ + static_cast<int64_t>(filled_));
        return false;
      }
      filled_ += n;
    }
    return true;
  }
  QFile file_;
  InflatingSource* source_ = nullptr;
  std::function<void()> pump_;
  std::vector<char> buffer_;
  int64_t bufferStart_ = 0;
  size_t filled_ = 0;
  int64_t pos_ = 0;
  int64_t size_ = 0;
  bool ok_ = false;
};

struct Record {
  std::string name;
  int32_t fileCount = 0;
  int32_t folderCount = 0;
  int64_t size = 0;
  int64_t allocated = 0;
  int64_t reserved = 0;
  platform::EntryFacts facts;
  // A fresh record that keeps its name's room.
  void Reset() {
    std::string kept = std::move(name);
    *this = Record();
    name = std::move(kept);
  }
};

// Frees folder items that never reached the tree, with what hangs below them.
void FreeDetached(TFolderItem* root) {
  if (!root) return;
  // Each is unlinked from nothing but its own memory.
  for (PFolderInfo folder : FoldersInnermostFirst(root)) TFolderInfo::DestroyUnlinked(folder);
}

class LayoutReader {
 public:
  LayoutReader(TResultTree& tree, Reader& in, const TProjectCallbacks& callbacks, TLoadResult& result)
      : tree_(tree), in_(in), callbacks_(callbacks), result_(result) {}

  // Why Read failed, in the words of a message.
  QString Problem() const {
    if (!recognised_) return QStringLiteral("not a project file");
    if (streamVersion_ > 3) return QStringLiteral("its layout version %1 is not supported").arg(streamVersion_);
    return QStringLiteral("damaged at byte %1 of its contents").arg(in_.Pos());
  }

  bool Read() {
    int32_t length;
    if (!in_.Int(length) || length < 0 || length > in_.Remaining() || length > kMaxTextBytes) return false;
    QString version;
    if (length == 7) {
      char text[7];
      if (!in_.Bytes(text, 7)) return false;
      version = QString::fromLatin1(text, 7);
    } else {
      if (length % 2) return false;
      version.resize(length / 2);
      for (qsizetype i = 0; i < version.size(); ++i) {
        uint16_t unit;
        if (!in_.Int(unit)) return false;
        version[i] = QChar(unit);
      }
    }
    format_ = ProjectFormatNumber(version);
    result_.formatNumber = format_;
    if (format_ < 0) return false;

    uint16_t magic[6];
    for (uint16_t& unit : magic)
      if (!in_.Int(unit)) return false;
    if (magic[0] != kMagic[0] || magic[1] != kMagic[1] || magic[2] != kMagic[2] || magic[5] != kMagic[5]) return false;
    recognised_ = true;
    streamVersion_ = magic[3];
    if (streamVersion_ > kWideStreamVersion) return false;
    if (streamVersion_ >= 2) {
      uint32_t count;
      if (!in_.Int(count)) return false;
      for (uint32_t i = 0; i < count && !in_.AtEnd(); ++i)
        if (!ReadTopLevel()) return false;
    } else {
      while (!in_.AtEnd())
        if (!ReadTopLevel()) return false;
    }
    // A chunk passed over by its size must still have been there.
    in_.AtEnd();
    return in_.Pos() <= in_.Size();
  }

 private:
  bool ReadTopLevel() {
    links_.clear();
    TFolderItem* item = ReadNode(in_.Size());
    if (!item) return false;
    tree_.AttachTopLevel(item);
    MarkLoadedScanRoot(item);
    // The names of files with several, once their items are in place and have paths.
    // A folder's entries come together: its files are listed once for them all.
    std::vector<PFolderInfo> files;
    const TFolderItem* listed = nullptr;
    for (const Link& link : links_) {
      if (link.folder != listed) {
        files.clear();
        for (PFolderInfo file : link.folder->Files()) files.push_back(file);
        listed = link.folder;
      }
      if (link.index < files.size())
        tree_.HardLinks().Add(link.name.device, link.name.inode, files[link.index]->GetFullPath(), link.name.links);
    }
    links_.clear();
    return true;
  }

  int64_t HeaderSize() const { return streamVersion_ >= kWideStreamVersion ? 12 : 8; }
  // A chunk's type and size (never negative).
  bool ChunkHeader(int32_t& type, int64_t& size) {
    if (!in_.Int(type)) return false;
    if (streamVersion_ >= kWideStreamVersion) {
      if (!in_.Int(size)) return false;
    } else {
      int32_t narrow;
      if (!in_.Int(narrow)) return false;
      size = narrow;
    }
    return size >= 0 && size <= in_.Size();
  }

  // A node's links chunk, for its folder's files; entries naming no file are passed over.
  bool ReadLinks(int64_t end, TFolderItem* folder) {
    uint32_t count;
    if (!in_.Int(count) || static_cast<int64_t>(count) * kLinkEntrySize > end - in_.Pos()) return false;
    for (uint32_t i = 0; i < count; ++i) {
      Link link{folder, 0, {}};
      if (!in_.Int(link.index) || !in_.Int(link.name.device) || !in_.Int(link.name.inode) || !in_.Int(link.name.links))
        return false;
      links_.push_back(link);
    }
    return true;
  }

  size_t MinRecordSize() const { return format_ > 5401 ? 64 : 56; }

  bool ReadRecord(int64_t end, Record& r) {
    int32_t length;
    if (!in_.Int(length) || length < 0 || length > end - in_.Pos() || length > kMaxTextBytes) return false;
    if (format_ >= 3000) {
      if (length % 2) return false;
      QString& name = nameText_;
      name.resize(length / 2);
      for (qsizetype i = 0; i < name.size(); ++i) {
        uint16_t unit;
        if (!in_.Int(unit)) return false;
        name[i] = QChar(unit);
      }
      TextToName(name, r.name);
    } else {
      std::string bytes(static_cast<size_t>(length), '\0');
      if (!in_.Bytes(bytes.data(), bytes.size())) return false;
      r.name = TextToName(projectfile::DecodeCodePage1252(bytes.data(), bytes.size()));
    }
    if (end - in_.Pos() < static_cast<int64_t>(MinRecordSize()) - 4) return false;
    bool ok = in_.Int(r.fileCount) && in_.Int(r.size);
    if (format_ > 5401)
      ok = ok && in_.Int(r.allocated);
    else
      r.allocated = format_ >= 3000 ? r.size : 0;
    ok = ok && in_.Int(r.reserved) && in_.Int(r.folderCount) && in_.Int(r.facts.created) &&
         in_.Int(r.facts.modified) && in_.Int(r.facts.accessed) && in_.Int(r.facts.attributes);
    r.facts.size = r.size;
    r.facts.allocated = r.allocated;
    return ok;
  }

  // The folder's record and its files; the item is made here, its subfolders are
  // linked when the node ends.
  TFolderItem* ReadUserData(int64_t end) {
    if (callbacks_.pump) callbacks_.pump();
    Record& record = folderRecord_;
    record.Reset();
    if (!ReadRecord(end, record)) return nullptr;
    TFolderItem* item = TFolderInfo::CreateFolderNamed(record.name);
    item->ApplyFacts(record.facts);
    item->SetStoredTotals(record.fileCount, record.folderCount, record.size, record.allocated, record.reserved);
    if (!(record.facts.attributes & platform::kAttrDirectory)) return item;  // no file list to read
    int32_t count;
    if (!in_.Int(count) || count < 0 ||
        static_cast<int64_t>(count) * static_cast<int64_t>(MinRecordSize()) > end - in_.Pos()) {
      TFolderInfo::DestroyUnlinked(item);
      return nullptr;
    }
    // One list for every folder: the records' names keep their room, so that reading does
    // not leave the heap full of freed holes between the items it keeps.
    // It grows with the records read rather than with the count, which a damaged file may
    // make anything while its size is not known yet.
    std::vector<Record>& files = files_;
    size_t nameBytes = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (files.size() <= static_cast<size_t>(i)) files.emplace_back();
      Record& file = files[static_cast<size_t>(i)];
      file.Reset();
      if (!ReadRecord(end, file)) {
        TFolderInfo::DestroyUnlinked(item);
        return nullptr;
      }
      nameBytes += file.name.size();
    }
    if (count > 0) {
      TFileBatch batch(item, static_cast<uint32_t>(count), nameBytes);
      for (int32_t i = 0; i < count; ++i) {
        const Record& file = files[static_cast<size_t>(i)];
        TFolderInfo* added = batch.Add(file.name, file.facts);
        if (file.reserved) added->SetReservedSize(file.reserved);
      }
      batch.Commit(false);  // the folder's stored totals already count them
    }
    return item;
  }

  // A node and every node inside it, with a stack of its own: a chain of any depth
  // loads in memory that grows with it, never on the thread's stack. Anything that does
  // not add up frees what was read of the node and fails it.
  TFolderItem* ReadNode(int64_t limit) {
    struct Frame {
      int64_t end = 0;  // of the node's chunk
      TFolderItem* item = nullptr;
      std::vector<TFolderItem*> children;
      uint32_t flags = 0;
      int64_t baseEnd = -1;  // inside its base chunk, reading its subfolders' nodes
      uint32_t remaining = 0;
    };
    std::vector<Frame> stack;
    const auto begin = [&](int64_t within) {
      int32_t type;
      int64_t size;
      if (!ChunkHeader(type, size) || type != kNodeChunk || in_.Pos() + size > within) return false;
      Frame frame;
      frame.end = in_.Pos() + size;
      stack.push_back(std::move(frame));
      return true;
    };
    const auto fail = [&]() -> TFolderItem* {
      for (Frame& frame : stack) {
        for (TFolderItem* child : frame.children) FreeDetached(child);
        FreeDetached(frame.item);
      }
      return nullptr;
    };
    if (!begin(limit)) return nullptr;
    for (;;) {
      Frame& frame = stack.back();
      if (frame.baseEnd >= 0) {
        if (frame.remaining > 0) {
          --frame.remaining;
          if (!begin(frame.baseEnd)) return fail();
          continue;
        }
        const int64_t baseEnd = frame.baseEnd;
        frame.baseEnd = -1;
        if (!in_.Seek(baseEnd)) return fail();
        continue;
      }
      if (in_.Pos() < frame.end) {
        int32_t subType;
        int64_t subSize;
        if (frame.end - in_.Pos() < HeaderSize() || !ChunkHeader(subType, subSize) || in_.Pos() + subSize > frame.end)
          return fail();
        const int64_t subEnd = in_.Pos() + subSize;
        if (subType == kBaseChunk) {
          uint32_t count = 0;
          if (!ReadBase(subEnd, frame.flags, count)) return fail();
          frame.baseEnd = subEnd;
          frame.remaining = count;
          continue;
        }
        if (subType == kUserChunk && subSize > 0) {
          if (frame.item) return fail();  // one record per node
          frame.item = ReadUserData(subEnd);
          if (!frame.item) return fail();
        }
        if (subType == kLinksChunk && frame.item && !ReadLinks(subEnd, frame.item)) return fail();
        // Captions and chunk types of other versions are passed over by their size.
        if (!in_.Seek(subEnd)) return fail();
        continue;
      }
      if (in_.Pos() != frame.end || !frame.item) return fail();
      TFolderItem* item = frame.item;
      for (TFolderItem* child : frame.children) item->AppendLoadedSubfolder(child);
      if (frame.flags & kExpanded) result_.expanded.push_back(item);
      stack.pop_back();
      if (stack.empty()) return item;
      stack.back().children.push_back(item);
    }
  }

  // The base chunk's body: the node's flags and how many subfolder nodes follow in it.
  bool ReadBase(int64_t end, uint32_t& flags, uint32_t& count) {
    uint8_t body[19] = {};
    const int64_t bodyStart = in_.Pos();
    const size_t available = static_cast<size_t>(std::min<int64_t>(19, end - bodyStart));
    if (!in_.Bytes(body, available)) return false;
    size_t bodySize;
    if (streamVersion_ >= 3)
      bodySize = 19;
    else if (streamVersion_ == 2)
      bodySize = (available > 10 && body[10] != 0) ? 17 : 19;
    else
      bodySize = 12;
    if (bodySize > available) return false;
    count = qFromLittleEndian<uint32_t>(body);
    if (bodySize == 19) {
      flags = qFromLittleEndian<uint32_t>(body + 8);
    } else if (bodySize == 17) {
      flags = qFromLittleEndian<uint16_t>(body + 8);
    } else {
      const uint8_t state = body[8];
      flags = (state & 0x7F) | ((state & 0x80) ? 0x100u : 0x80u);
    }
    if (!in_.Seek(bodyStart + static_cast<int64_t>(bodySize))) return false;
    return static_cast<int64_t>(count) * 8 <= end - in_.Pos();
  }

  TResultTree& tree_;
  Reader& in_;
  const TProjectCallbacks& callbacks_;
  // Reused from record to record: reading keeps no temporaries on the heap between the
  // items it keeps.
  std::vector<Record> files_;
  Record folderRecord_;
  struct Link {
    TFolderItem* folder;
    uint32_t index;
    TLinkedName name;
  };
  std::vector<Link> links_;  // of the top-level folder being read
  QString nameText_;
  TLoadResult& result_;
  int format_ = 0;
  int streamVersion_ = 3;
  bool recognised_ = false;  // the version text and the magic numbers were read
};

}  // namespace

int ProjectFormatNumber(const QString& versionText) {
  QString digits = versionText;
  digits.remove(u'.');
  bool ok = false;
  const int number = digits.toInt(&ok, 10);
  return ok && number >= 0 && !digits.startsWith(u'+') ? number : -1;
}

namespace projectfile {

TLoadResult ReadInnerLayout(TResultTree& tree, const QString& tempPath, const TProjectCallbacks& callbacks) {
  TLoadResult result;
  Reader in(tempPath);
  if (!in.Ok()) return result;
  LayoutReader reader(tree, in, callbacks, result);
  try {
    result.ok = reader.Read();
  } catch (const std::exception&) {
    result.ok = false;  // out of memory
  }
  return result;
}

bool Decompress(const QString& from, const QString& to, const std::function<void()>& pump) {
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  InflatingSource source(from);
  std::vector<char> buffer(kBufferSize);
  while (const size_t n = source.Read(buffer.data(), buffer.size(), pump))
    if (out.write(buffer.data(), static_cast<qint64>(n)) != static_cast<qint64>(n)) return false;
  return source.EndedWhole(pump) && out.flush();
}

}  // namespace projectfile

std::unique_ptr<TBaseline> LoadBaseline(const QString& fileName, const TProjectCallbacks& callbacks,
                                        QString* error) {
  auto tree = std::make_unique<TResultTree>();
  const TLoadResult loaded = LoadProject(*tree, fileName, callbacks);
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return std::make_unique<TBaseline>(std::move(tree), callbacks.pump);
}

TLoadResult LoadProject(TResultTree& tree, const QString& fileName, const TProjectCallbacks& callbacks) {
  platform::GrowHeapInLargeSteps();
  std::vector<PFolderInfo> before;
  for (PFolderInfo top : tree.TopLevel()) before.push_back(top);
  TLoadResult result;
  QString problem;
  {
    const itemmemory::BulkScope bulk;
    InflatingSource source(fileName);
    Reader in(source, callbacks.pump);
    LayoutReader reader(tree, in, callbacks, result);
    try {
      result.ok = reader.Read();
      if (!result.ok) problem = reader.Problem();
    } catch (const std::exception&) {
      result.ok = false;  // out of memory, or a folder larger than a block can hold
      problem = QStringLiteral("out of memory, or a folder too large");
    }
    // A layout that did not add up keeps what it read when the stream is whole; that is
    // looked at for a few megabytes only, so that a damaged file is refused at once
    // rather than inflated to its end (a small file may inflate to gigabytes).
    constexpr uint64_t kPassedOverAfterFailure = uint64_t(16) << 20;
    if (source.EndedWhole(callbacks.pump, result.ok ? UINT64_MAX : kPassedOverAfterFailure)) {
      result.error = problem;
      return result;
    }
    // The stream's own fault explains the layout's.
    if (const QString streamProblem = source.Problem(); !streamProblem.isEmpty()) problem = streamProblem;
  }
  // A stream cut short or failing its checksum loads nothing, however much of it read well.
  std::vector<PFolderInfo> added;
  for (PFolderInfo top : tree.TopLevel())
    if (std::find(before.begin(), before.end(), top) == before.end()) added.push_back(top);
  for (PFolderInfo top : added) tree.DeleteNode(top);
  TLoadResult failed;
  failed.error = problem.isEmpty() ? QStringLiteral("damaged: its checksum does not match") : problem;
  return failed;
}
