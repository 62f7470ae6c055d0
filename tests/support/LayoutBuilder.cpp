/*
 * Writes a project layout into one growing byte array: a version text, a stream tag, then the
 * nodes, each holding its children inside itself. Two settings shape the bytes independently: the
 * number read from the version text decides how items are stored, and the stream version decides
 * the node bodies. A block's size is unknown until its content is written, so each block starts
 * with a zero size that is filled in afterwards. Compressing is a separate last step.
 */
#include "support/LayoutBuilder.h"

#include <QtEndian>
#include <zlib.h>

namespace {

template <typename T>
void Put(QByteArray& out, T value) {
  value = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutUtf16(QByteArray& out, const QString& text) {
  for (QChar c : text) Put<uint16_t>(out, c.unicode());
}

// The stored size leaves out the block's own 8-byte header: a block from offset 100 to 150 gets
// 42, written at offset 104. Call it only once the block is complete.
void PatchSize(QByteArray& out, qsizetype start) {
  const int32_t size = qToLittleEndian(static_cast<int32_t>(out.size() - start - 8));
  memcpy(out.data() + start + 4, &size, 4);
}

}  // namespace

int LayoutBuilder::FormatNumber() const {
  QString digits = version_;
  return digits.remove(u'.').toInt();
}

void LayoutBuilder::AppendItem(QByteArray& out, const Item& item) const {
  if (FormatNumber() < 3000) {
    const QByteArray bytes = item.name.toLatin1();
    Put<int32_t>(out, static_cast<int32_t>(bytes.size()));
    out.append(bytes);
  } else {
    // The length is in bytes, not characters: "ab" is stored as 4.
    Put<int32_t>(out, static_cast<int32_t>(item.name.size() * 2));
    PutUtf16(out, item.name);
  }
  Put<int32_t>(out, item.fileCount);
  Put<int64_t>(out, item.size);
  if (FormatNumber() > 5401) Put<int64_t>(out, item.allocated);
  Put<int64_t>(out, item.reserved);
  Put<int32_t>(out, item.folderCount);
  Put<int64_t>(out, item.created);
  Put<int64_t>(out, item.modified);
  Put<int64_t>(out, item.accessed);
  Put<uint32_t>(out, item.attributes);
}

void LayoutBuilder::AppendNode(QByteArray& out, const Node& node) const {
  const qsizetype nodeStart = out.size();
  Put<int32_t>(out, 1);
  Put<int32_t>(out, 0);
  const qsizetype baseStart = out.size();
  Put<int32_t>(out, 2);
  Put<int32_t>(out, 0);
  Put<uint32_t>(out, static_cast<uint32_t>(node.children.size()));
  Put<uint32_t>(out, 16);
  if (stream_ == 1) {
    out.append(static_cast<char>(node.flags & 0xFF));
    out.append(3, '\0');
  } else if (stream_ == 2 && shortBody_) {
    Put<uint16_t>(out, static_cast<uint16_t>(node.flags));
    out.append(1, '\1');  // a non-zero byte at offset 10 marks the short body
    out.append(2, '\0');
    Put<uint32_t>(out, 0);
  } else {
    // Here offset 10 falls on the third byte of the flags, so it stays zero while the flags are
    // below 0x10000.
    Put<uint32_t>(out, node.flags);
    out.append(3, '\0');
    Put<uint32_t>(out, 0);
  }
  for (const Node& child : node.children) AppendNode(out, child);
  // The children were written before this, so the base block's size covers their whole subtrees.
  PatchSize(out, baseStart);
  const qsizetype userStart = out.size();
  Put<int32_t>(out, 4);
  Put<int32_t>(out, 0);
  AppendItem(out, node.folder);
  Put<int32_t>(out, static_cast<int32_t>(node.files.size()));
  for (const Item& file : node.files) AppendItem(out, file);
  PatchSize(out, userStart);
  // A folder without a name gets no caption block at all, even when captions are on.
  if (node.caption && !node.folder.name.isEmpty()) {
    Put<int32_t>(out, 3);
    Put<int32_t>(out, static_cast<int32_t>(node.folder.name.size() * 2));
    PutUtf16(out, node.folder.name);
  }
  PatchSize(out, nodeStart);
}

QByteArray LayoutBuilder::Build(const std::vector<Node>& top) const {
  QByteArray out;
  if (FormatNumber() < 3000) {  // early files: the version text in single bytes
    Put<int32_t>(out, 7);
    out.append(version_.toLatin1());
  } else {
    Put<int32_t>(out, static_cast<int32_t>(version_.size() * 2));
    PutUtf16(out, version_);
  }
  // The stream version goes in as the bare number, not as a digit character: 3 is stored as the
  // unit 3.
  for (uint16_t unit : {uint16_t(0x2045), uint16_t(u'V'), uint16_t(u'T'), uint16_t(stream_), uint16_t(u' '),
                        uint16_t(0x2046)})
    Put<uint16_t>(out, unit);
  if (stream_ >= 2) Put<uint32_t>(out, static_cast<uint32_t>(top.size()));
  for (const Node& node : top) AppendNode(out, node);
  return out;
}

QByteArray LayoutBuilder::Compress(const QByteArray& layout) {
  // compressBound gives the largest size the result can need; compress2 then puts the real length
  // in `size`, and the array is cut to it.
  uLongf size = compressBound(static_cast<uLong>(layout.size()));
  QByteArray out(static_cast<qsizetype>(size), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(layout.constData()),
            static_cast<uLong>(layout.size()), Z_DEFAULT_COMPRESSION);
  out.resize(static_cast<qsizetype>(size));
  return out;
}
