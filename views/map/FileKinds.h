#pragma once
// What the treemap colours files by: groups of file-name extensions. Folders have no
// kind; their own area in the map is neutral.
#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

enum TFileKind : uint8_t {
  fkArchive,
  fkImage,
  fkVideo,
  fkAudio,
  fkDocument,
  fkCode,
  fkProgram,  // executables and libraries
  fkOther,
  fkKindCount
};

// By the extension after the last dot, letter case ignored; "libc.so.6" is a library.
TFileKind KindOfName(std::string_view name);
QRgb KindColour(TFileKind kind);
QString KindName(TFileKind kind);  // "Archives", "Images"...
// A folder's own area: its files too small to show, and its own blocks.
constexpr QRgb kMapFolderColour = 0xFF707478;
constexpr QRgb kMapBackground = 0xFF303236;

using TKindShares = std::array<int64_t, fkKindCount>;  // bytes of each kind
