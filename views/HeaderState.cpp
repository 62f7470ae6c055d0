/*
 * Walks a saved header layout front to back with one bounded reader and stops at the first field
 * that is missing or out of range. Counts found in the data are checked before they size a buffer
 * or drive a loop. To find how many columns a layout was saved for, the same check is run with
 * smaller and smaller counts. Separately, columns that the model marks as hidden at the start are
 * hidden in a view.
 */
#include "views/HeaderState.h"

#include <QTreeView>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Big-endian reads that fail instead of running past the end.
class Bytes {
 public:
  // Keeps a reference, so the array must outlive the reader.
  explicit Bytes(const QByteArray& data) : data_(data) {}
  bool Int(int32_t& value) {
    if (Remaining() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data_.constData() + pos_);
    value = static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    pos_ += 4;
    return true;
  }
  bool Bool(bool& value) {
    if (Remaining() < 1) return false;
    const char byte = data_[pos_++];
    // A flag is stored as one byte, 0 or 1; other values mean damage.
    if (byte != 0 && byte != 1) return false;
    value = byte == 1;
    return true;
  }
  bool Skip(qsizetype count) {
    if (count < 0 || Remaining() < count) return false;
    pos_ += count;
    return true;
  }
  qsizetype Remaining() const { return data_.size() - pos_; }

 private:
  const QByteArray& data_;
  qsizetype pos_ = 0;
};

constexpr int32_t kMaxSectionSize = 1 << 20;

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// An empty list, or a permutation of 0..count-1.
bool ReadIndexList(Bytes& in, int32_t sections) {
  int32_t count;
  // The count is held against the bytes left before the vector is made: 10 bytes hold 2 entries,
  // so a count of 3 fails here.
  if (!in.Int(count) || !(count == 0 || count == sections) || in.Remaining() / 4 < count) return false;
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (int32_t i = 0; i < count; ++i) {
    int32_t index;
    // In range and not seen before, count times over, makes a permutation.
    if (!in.Int(index) || !InRange(index, 0, count - 1) || seen[static_cast<size_t>(index)]) return false;
    seen[static_cast<size_t>(index)] = true;
  }
  return true;
}

}  // namespace

bool IsSoundHeaderState(const QByteArray& state, int columns) {
  if (columns < 0) return false;
  Bytes in(state);
  int32_t marker, version, orientation, order, sortSection;
  bool flag;
  if (!in.Int(marker) || marker != 0xff || !in.Int(version) || version != 0) return false;
  if (!in.Int(orientation) || !InRange(orientation, 1, 2) || !in.Int(order) || !InRange(order, 0, 1)) return false;
  // An empty header still names section 0 as its sort section.
  if (!in.Int(sortSection) || !InRange(sortSection, -1, std::max(columns - 1, 0)) || !in.Bool(flag)) return false;
  if (!ReadIndexList(in, columns) || !ReadIndexList(in, columns)) return false;
  // Hidden sections: a bit per section.
  int32_t bits;
  // Rounded up to whole bytes: 13 sections take 2, none take 0.
  if (!in.Int(bits) || !(bits == 0 || bits == columns) || !in.Skip((bits + 7) / 8)) return false;
  // The sizes hidden sections had: section, size pairs.
  int32_t hidden;
  if (!in.Int(hidden) || !InRange(hidden, 0, columns)) return false;
  for (int32_t i = 0; i < hidden; ++i) {
    int32_t section, size;
    if (!in.Int(section) || !InRange(section, 0, columns - 1) || !in.Int(size) || !InRange(size, 0, kMaxSectionSize))
      return false;
  }
  int32_t length, sectionCount;
  if (!in.Int(length) || length < 0 || !in.Int(sectionCount) || sectionCount != columns) return false;
  for (int i = 0; i < 5; ++i)  // movable, clickable, highlighted, last stretched, cascading
    if (!in.Bool(flag)) return false;
  int32_t stretch, contents, defaultSize, minimumSize, alignment, resizeMode;
  if (!in.Int(stretch) || !InRange(stretch, 0, columns) || !in.Int(contents) || !InRange(contents, 0, columns))
    return false;
  if (!in.Int(defaultSize) || !InRange(defaultSize, 0, kMaxSectionSize) || !in.Int(minimumSize) ||
      !InRange(minimumSize, -1, kMaxSectionSize))
    return false;
  if (!in.Int(alignment) || !in.Int(resizeMode) || !InRange(resizeMode, 0, 3)) return false;
  // Section spans: size, how many sections it covers, resize mode; together every section.
  int32_t spans;
  // A span takes three integers, 12 bytes, so 40 bytes left hold at most 3 spans.
  if (!in.Int(spans) || !InRange(spans, 0, columns) || in.Remaining() / 12 < spans) return false;
  // Many spans that each cover many sections can add up past 32 bits, hence the wider sum.
  int64_t covered = 0;
  for (int32_t i = 0; i < spans; ++i) {
    int32_t size, count, mode;
    if (!in.Int(size) || !InRange(size, 0, kMaxSectionSize) || !in.Int(count) || !InRange(count, 1, columns) ||
        !in.Int(mode) || !InRange(mode, 0, 3))
      return false;
    covered += count;
  }
  if (covered != columns) return false;
  int32_t precision, lastSize;
  if (!in.Int(precision) || !in.Bool(flag) || !in.Int(lastSize) || !InRange(lastSize, -1, kMaxSectionSize))
    return false;
  // Newer layouts add whether the sort indicator can be cleared.
  int32_t clearable;
  // Only a rest of exactly four bytes is read as this field; with no rest the older layout is
  // complete, and anything else fails below.
  if (in.Remaining() == 4 && (!in.Int(clearable) || !InRange(clearable, 0, 1))) return false;
  return in.Remaining() == 0;
}

// Tries the present count first, then fewer. The layout names its own section count, so at most
// one try fits: 10 saved sections in a header of 12 fail at 12 and 11 and return 10.
int SoundHeaderSections(const QByteArray& state, int columns) {
  for (int sections = columns; sections >= 0; --sections)
    if (IsSoundHeaderState(state, sections)) return sections;
  return -1;
}

// Only hides: a column without the role keeps the state it has. A negative first counts as 0.
void HideColumnsHiddenByDefault(QTreeView& view, int first) {
  const QAbstractItemModel* model = view.model();
  if (!model) return;
  for (int column = std::max(first, 0); column < model->columnCount(); ++column)
    if (model->headerData(column, Qt::Horizontal, kHiddenByDefaultRole).toBool()) view.setColumnHidden(column, true);
}
