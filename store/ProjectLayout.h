#pragma once
// The constants of the project file's layout, shared by its writer and its reader; the
// layout itself is described in store/README.md.
#include <cstddef>
#include <cstdint>

namespace projectlayout {

inline constexpr int32_t kNodeChunk = 1, kBaseChunk = 2, kCaptionChunk = 3, kUserChunk = 4;
// The folder's files that have several names: a count, then for each its index among the
// folder's file records (uint32), the file's device and inode (uint64 each, telling which
// names are of one file) and its link count (uint32). Written only for such folders, last
// in the node; readers that do not know the type pass it over by its size.
inline constexpr int32_t kLinksChunk = 5;
inline constexpr int64_t kLinkEntrySize = 24;
inline constexpr uint16_t kMagic[6] = {0x2045, u'V', u'T', 3, u' ', 0x2046};
inline constexpr uint16_t kWideStreamVersion = 4;  // in place of the 3 above: chunk sizes of 64 bits
inline constexpr uint32_t kInitialised = 0x1, kExpanded = 0x20, kHasChildren = 0x40;
inline constexpr uint32_t kNodeHeight = 16;
inline constexpr size_t kBufferSize = 1 << 20;
// No name or version text comes near this; a damaged length beyond it is refused before
// room is made for it.
inline constexpr int32_t kMaxTextBytes = 1 << 20;

}  // namespace projectlayout
