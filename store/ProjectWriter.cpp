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
#include "store/ProjectLayout.h"
#include "store/TextOut.h"

// The writer of the layout and the save: the layout goes to a temporary file beside the
// project, which is then compressed into place (ProjectCompressor).

namespace {

using namespace projectlayout;

// Writes through a large buffer; a chunk size is patched in the buffer while it is
// still there, and in the file otherwise.
class Writer {
 public:
  // The file is created new: an existing file or a symbolic link of that name is never
  // followed nor truncated (anyone who can write in the folder could plant one).
  explicit Writer(const QString& path) : file_(path), buffer_(kBufferSize) {
    ok_ = file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    if (ok_) platform::LockWhileOpen(file_.handle());  // in use, not left over
  }
  bool Ok() const { return ok_; }
  int64_t Pos() const { return flushed_ + static_cast<int64_t>(used_); }
  void Bytes(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (ok_ && size > 0) {
      if (used_ == buffer_.size()) Flush();
      const size_t n = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, p, n);
      used_ += n;
      p += n;
      size -= n;
    }
  }
  template <typename T>
  void Int(T value) {
    value = qToLittleEndian(value);
    Bytes(&value, sizeof value);
  }
  template <typename T>
  void Patch(int64_t at, T value) {
    value = qToLittleEndian(value);
    const char* bytes = reinterpret_cast<const char*>(&value);
    constexpr int64_t kSize = sizeof value;
    // The field may lie partly in the file and partly still in the buffer, whose next
    // flush would write the old bytes over the file's.
    const int64_t inFile = std::clamp<int64_t>(flushed_ - at, 0, kSize);
    if (inFile > 0)
      ok_ = ok_ && file_.seek(at) && file_.write(bytes, inFile) == inFile && file_.seek(flushed_);
    if (inFile < kSize)
      std::memcpy(buffer_.data() + (at + inFile - flushed_), bytes + inFile, static_cast<size_t>(kSize - inFile));
  }
  // The wide layout (tree-stream version 4): chunk sizes of 64 bits, for a tree whose
  // records pass 2 GiB below one folder.
  bool wide = false;
  bool tooLarge = false;  // a chunk did not fit the narrow layout
  bool Finish() {
    Flush();
    file_.close();
    return ok_;
  }
  void Fail(const QString& why = {}) {
    ok_ = false;
    if (why_.isEmpty()) why_ = why;
  }
  QString Error() const { return why_.isEmpty() ? WriteErrorText(file_, errno_) : why_; }

 private:
  void Flush() {
    if (ok_ && used_ > 0) ok_ = file_.write(buffer_.data(), static_cast<qint64>(used_)) == static_cast<qint64>(used_);
    if (!ok_ && errno_ == 0) errno_ = errno;
    flushed_ += static_cast<int64_t>(used_);
    used_ = 0;
  }
  QFile file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  int64_t flushed_ = 0;
  bool ok_ = false;
  int errno_ = 0;  // the system's reason when a write failed
  QString why_;  // a failure of the layout, not of the file
};

void WriteUtf16(Writer& w, const QString& text) {
  for (QChar c : text) w.Int<uint16_t>(c.unicode());
}

void WriteItemRecord(Writer& w, const TFolderInfo& item) {
  const QString name = item.Name();
  w.Int<int32_t>(static_cast<int32_t>(name.size() * 2));
  WriteUtf16(w, name);
  w.Int<int32_t>(item.FileCount());
  w.Int<int64_t>(item.Size());
  w.Int<int64_t>(item.AllocatedSize());
  w.Int<int64_t>(item.ReservedSize());
  w.Int<int32_t>(item.FolderCount());
  w.Int<int64_t>(item.Created());
  w.Int<int64_t>(item.Modified());
  w.Int<int64_t>(item.Accessed());
  w.Int<uint32_t>(item.Attributes());
}

// A chunk's header: its type, and its size (patched by EndChunk when not known yet).
void ChunkHeader(Writer& w, int32_t type, int64_t size = 0) {
  w.Int<int32_t>(type);
  if (w.wide)
    w.Int<int64_t>(size);
  else
    w.Int<int32_t>(static_cast<int32_t>(size));
}

// Ends a chunk begun at `start`: its size is what follows its header.
void EndChunk(Writer& w, int64_t start) {
  const int64_t size = w.Pos() - start - (w.wide ? 12 : 8);
  if (w.wide) return w.Patch<int64_t>(start + 4, size);
  if (size > INT32_MAX) {
    // The narrow layout cannot hold it; the save starts again in the wide one.
    w.tooLarge = true;
    w.Fail(QStringLiteral("a folder holds more than a project file can keep (over 2 GiB of records)"));
    return;
  }
  w.Patch<int32_t>(start + 4, static_cast<int32_t>(size));
}

// A folder's node: its base chunk with its subfolders' nodes inside, then its record
// and its files, then its caption. The walk keeps its own stack, whatever the depth.
void WriteNode(Writer& w, PFolderInfo top, const TProjectCallbacks& callbacks,
               const std::unordered_map<PFolderInfo, TLinkedName>& linked) {
  struct Frame {
    PFolderInfo folder;
    int64_t nodeStart, baseStart;
    TFolderInfo::SubfolderRange::iterator next;
  };
  std::vector<Frame> stack;
  const auto open = [&](PFolderInfo folder) {
    const int64_t nodeStart = w.Pos();
    ChunkHeader(w, kNodeChunk);
    const int64_t baseStart = w.Pos();
    ChunkHeader(w, kBaseChunk);
    uint32_t children = 0;
    for (PFolderInfo sub : folder->Subfolders()) {
      (void)sub;
      ++children;
    }
    uint32_t flags = kInitialised | (children ? kHasChildren : 0);
    if (callbacks.isExpanded && callbacks.isExpanded(folder)) flags |= kExpanded;
    w.Int<uint32_t>(children);
    w.Int<uint32_t>(kNodeHeight);
    w.Int<uint32_t>(flags);
    w.Int<uint8_t>(0);
    w.Int<uint8_t>(0);
    w.Int<uint8_t>(0);
    w.Int<uint32_t>(0);
    stack.push_back({folder, nodeStart, baseStart, folder->Subfolders().begin()});
  };
  open(top);
  while (!stack.empty() && w.Ok()) {
    Frame& frame = stack.back();
    if (frame.next != TFolderInfo::SubfolderRange::iterator(nullptr)) {
      PFolderInfo sub = *frame.next;
      ++frame.next;
      open(sub);
      continue;
    }
    PFolderInfo folder = frame.folder;
    EndChunk(w, frame.baseStart);
    const int64_t userStart = w.Pos();
    ChunkHeader(w, kUserChunk);
    if (callbacks.pump) callbacks.pump();
    WriteItemRecord(w, *folder);
    int32_t files = 0;
    for (PFolderInfo file : folder->Files()) {
      (void)file;
      ++files;
    }
    w.Int<int32_t>(files);
    for (PFolderInfo file : folder->Files()) WriteItemRecord(w, *file);
    EndChunk(w, userStart);

    const QString caption = folder->Name();
    if (!caption.isEmpty()) {
      ChunkHeader(w, kCaptionChunk, caption.size() * 2);
      WriteUtf16(w, caption);
    }
    if (!linked.empty()) {
      std::vector<std::pair<uint32_t, TLinkedName>> names;
      uint32_t index = 0;
      for (PFolderInfo file : folder->Files()) {
        if (const auto found = linked.find(file); found != linked.end()) names.emplace_back(index, found->second);
        ++index;
      }
      if (!names.empty()) {
        ChunkHeader(w, kLinksChunk, 4 + kLinkEntrySize * static_cast<int64_t>(names.size()));
        w.Int<uint32_t>(static_cast<uint32_t>(names.size()));
        for (const auto& [at, name] : names) {
          w.Int<uint32_t>(at);
          w.Int<uint64_t>(name.device);
          w.Int<uint64_t>(name.inode);
          w.Int<uint32_t>(name.links);
        }
      }
    }
    EndChunk(w, frame.nodeStart);
    stack.pop_back();
  }
}

// Removes the temporary file however the operation ends; only one this run created.
struct TempFileGuard {
  QString path;
  ~TempFileGuard() {
    if (!path.isEmpty()) QFile::remove(path);
  }
};

bool NameTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

QString ProjectTempPath(const QString& projectPath) {
  const QFileInfo info(projectPath);
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString base = dot > 0 ? projectPath.left(projectPath.size() - (name.size() - dot)) : projectPath;
  QString temp = base + QStringLiteral(".$$$");
  // A project that itself ends in ".$$$" must not be its own temporary file.
  if (temp == projectPath) temp += QStringLiteral(".$$$");
  return temp;
}

namespace projectfile {

namespace {

bool WriteLayout(const TResultTree& tree, const QString& tempPath, const TProjectCallbacks& callbacks, bool wide,
                 bool* created, bool* tooLarge, QString* error) {
  Writer w(tempPath);
  w.wide = wide;
  if (created) *created = w.Ok();
  if (!w.Ok()) {
    if (error) *error = QStringLiteral("%1: %2").arg(tempPath, w.Error());
    return false;
  }
  const QString version = GetProgramVersion();
  w.Int<int32_t>(static_cast<int32_t>(version.size() * 2));
  WriteUtf16(w, version);
  for (size_t i = 0; i < std::size(kMagic); ++i) w.Int<uint16_t>(i == 3 && wide ? kWideStreamVersion : kMagic[i]);
  uint32_t count = 0;
  for (PFolderInfo top : tree.TopLevel()) {
    (void)top;
    ++count;
  }
  w.Int<uint32_t>(count);
  // Only a result with hard links pays for finding their items.
  const std::unordered_map<PFolderInfo, TLinkedName> linked =
      tree.HardLinks().Empty() ? std::unordered_map<PFolderInfo, TLinkedName>() : LinkedFileItems(tree);
  for (PFolderInfo top : tree.TopLevel()) WriteNode(w, top, callbacks, linked);
  const bool written = w.Finish();
  if (tooLarge) *tooLarge = w.tooLarge;
  if (!written && error) *error = QStringLiteral("%1: %2").arg(tempPath, w.Error());
  return written;
}

}  // namespace

bool WriteInnerLayout(const TResultTree& tree, const QString& tempPath, const TProjectCallbacks& callbacks,
                      bool* created, QString* error, bool wide) {
  // A top-level folder whose records alone (64 bytes at least each) pass 2 GiB is written
  // wide at once; one that passes only with its names, after a narrow attempt.
  for (PFolderInfo top : tree.TopLevel())
    wide = wide || (int64_t{top->FileCount()} + top->FolderCount() + 1) * 64 > INT32_MAX;
  bool tooLarge = false;
  if (WriteLayout(tree, tempPath, callbacks, wide, created, &tooLarge, error)) return true;
  if (!tooLarge) return false;  // only a layout written whole and found too large is tried again
  // Only a tree that the narrow layout cannot hold is written in the wide one, which
  // readers of the narrow one refuse rather than misread: every other file stays readable
  // by them.
  QFile::remove(tempPath);
  if (error) error->clear();
  return WriteLayout(tree, tempPath, callbacks, true, created, nullptr, error);
}

}  // namespace projectfile

QString FreshTempPath(const QString& wanted) {
  // What runs killed in the middle of a save left is cleared on the way (a full-size file
  // each); a name in use by a running save is passed over.
  const QFileInfo info(wanted);
  const QString prefix = info.fileName();
  for (const QString& name : info.dir().entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System)) {
    const QStringView suffix = QStringView(name).mid(prefix.size());
    bool digits = suffix.size() <= 3;
    for (QChar c : suffix) digits = digits && c.isDigit();
    if (digits) platform::RemoveLeftover(ToNativePath(info.dir().filePath(name)));
  }
  QString path = wanted;
  for (int i = 1; NameTaken(path) && i < 1000; ++i) path = wanted + QString::number(i);
  // Every one of those names in use: a name of this process's own, never none.
  for (int i = 0; NameTaken(path); ++i)
    path = wanted + QStringLiteral("-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
  return path;
}

bool SaveProject(const TResultTree& tree, const QString& fileName, const TProjectCallbacks& callbacks,
                 QString* error) {
  const QString tempPath = FreshTempPath(ProjectTempPath(fileName));
  TempFileGuard temp;
  bool created = false;
  const bool written = projectfile::WriteInnerLayout(tree, tempPath, callbacks, &created, error);
  if (created) temp.path = tempPath;  // never remove a file of that name someone else made
  return written && projectfile::Compress(tempPath, fileName, callbacks.pump, error);
}
