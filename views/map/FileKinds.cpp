/*
 * Sorts a file name into a group by its extension, and gives each group a colour and a label. The
 * lookup is a binary search in a constant table whose order is checked at compile time. The
 * colours and labels sit in arrays laid out in the order of TFileKind, so a change to that enum
 * must be carried into both. Nothing is kept between calls.
 */
#include "views/map/FileKinds.h"

#include <algorithm>
#include <cstring>

namespace {

// `text` is lower case and without the dot, because KindOfName compares it with a lowered
// extension; an entry with a capital would never match.
struct Extension {
  const char* text;
  TFileKind kind;
};

// Sorted by text for the binary search.
constexpr Extension kExtensions[] = {
    {"3gp", fkVideo},     {"7z", fkArchive},    {"a", fkProgram},      {"aac", fkAudio},      {"aiff", fkAudio},
    {"apk", fkArchive},   {"appimage", fkProgram}, {"arw", fkImage},   {"avi", fkVideo},      {"avif", fkImage},
    {"bat", fkCode},      {"bin", fkProgram},   {"bmp", fkImage},      {"bz2", fkArchive},    {"c", fkCode},
    {"cab", fkArchive},   {"cc", fkCode},       {"cmake", fkCode},     {"com", fkProgram},    {"cpp", fkCode},
    {"cr2", fkImage},     {"cs", fkCode},       {"css", fkCode},       {"csv", fkDocument},   {"cxx", fkCode},
    {"deb", fkArchive},   {"djvu", fkDocument}, {"dll", fkProgram},    {"dmg", fkArchive},    {"doc", fkDocument},
    {"docx", fkDocument}, {"dylib", fkProgram}, {"ear", fkArchive},    {"epub", fkDocument},  {"exe", fkProgram},
    {"flac", fkAudio},    {"flv", fkVideo},     {"gif", fkImage},      {"go", fkCode},        {"gz", fkArchive},
    {"h", fkCode},        {"heic", fkImage},    {"hpp", fkCode},       {"htm", fkDocument},   {"html", fkDocument},
    {"ico", fkImage},     {"img", fkArchive},   {"iso", fkArchive},    {"jar", fkArchive},    {"java", fkCode},
    {"jpeg", fkImage},    {"jpg", fkImage},     {"js", fkCode},        {"json", fkCode},      {"ko", fkProgram},
    {"kt", fkCode},       {"lz", fkArchive},    {"lz4", fkArchive},    {"lzma", fkArchive},   {"m4a", fkAudio},
    {"m4v", fkVideo},     {"md", fkDocument},   {"mid", fkAudio},      {"mkv", fkVideo},      {"mov", fkVideo},
    {"mp3", fkAudio},     {"mp4", fkVideo},     {"mpeg", fkVideo},     {"mpg", fkVideo},      {"msi", fkProgram},
    {"nef", fkImage},     {"o", fkProgram},     {"odp", fkDocument},   {"ods", fkDocument},   {"odt", fkDocument},
    {"ogg", fkAudio},     {"opus", fkAudio},    {"pdf", fkDocument},   {"php", fkCode},       {"pl", fkCode},
    {"png", fkImage},     {"ppt", fkDocument},  {"pptx", fkDocument},  {"ps", fkDocument},    {"psd", fkImage},
    {"py", fkCode},       {"pyc", fkCode},      {"qml", fkCode},       {"rar", fkArchive},    {"raw", fkImage},
    {"rb", fkCode},       {"rpm", fkArchive},   {"rs", fkCode},        {"rtf", fkDocument},   {"sh", fkCode},
    {"so", fkProgram},    {"sql", fkCode},      {"svg", fkImage},      {"swift", fkCode},     {"sys", fkProgram},
    {"tar", fkArchive},   {"tbz2", fkArchive},  {"tex", fkDocument},   {"tgz", fkArchive},    {"tif", fkImage},
    {"tiff", fkImage},    {"ts", fkCode},       {"txt", fkDocument},   {"txz", fkArchive},    {"vmdk", fkArchive},
    {"vob", fkVideo},     {"war", fkArchive},   {"wav", fkAudio},      {"webm", fkVideo},     {"webp", fkImage},
    {"wma", fkAudio},     {"wmv", fkVideo},     {"xcf", fkImage},      {"xls", fkDocument},   {"xlsx", fkDocument},
    {"xml", fkDocument},  {"xz", fkArchive},    {"yaml", fkCode},      {"yml", fkCode},       {"z", fkArchive},
    {"zip", fkArchive},   {"zst", fkArchive},
};

// Strictly ascending: equal neighbours fail too, so an extension entered twice stops the build
// instead of leaving a second entry the search never returns. Digits come before letters and a
// prefix before what extends it: "7z", "a", "c", "cab".
constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kExtensions); ++i)
    if (std::string_view(kExtensions[i - 1].text) >= std::string_view(kExtensions[i].text)) return false;
  return true;
}
static_assert(Sorted(), "the extensions are searched by halves");

// The length of "appimage", the longest text in the table. It also sizes the buffer in KindOfName.
// A longer extension added to the table needs this raised, or names that carry it become fkOther
// before the search.
constexpr size_t kLongestExtension = 8;

}  // namespace

TFileKind KindOfName(std::string_view name) {
  // "libfoo.so.1.2": a shared library whatever its version says.
  if (name.find(".so.") != std::string_view::npos) return fkProgram;
  const size_t dot = name.rfind('.');
  // A name with no dot, or with its only dot in front as in ".profile", has no extension. The
  // length test also keeps the copy below inside `lower`.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > kLongestExtension) return fkOther;
  char lower[kLongestExtension];
  const size_t length = name.size() - dot - 1;
  if (length == 0) return fkOther;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[dot + 1 + i];
    // Only ASCII capitals are lowered, whatever the locale; other bytes pass unchanged.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view extension(lower, length);
  const auto* end = std::end(kExtensions);
  // "Photo.JPG" has its dot at 5 and leaves "jpg", an image. The search gives the first entry not
  // below the text, so "jp" lands on "jpeg" and only the equality test makes it fkOther. A text
  // above "zst" gives `end`, which must be ruled out before it is read.
  const auto* found = std::lower_bound(std::begin(kExtensions), end, extension,
                                       [](const Extension& e, std::string_view text) { return std::string_view(e.text) < text; });
  return found != end && std::string_view(found->text) == extension ? found->kind : fkOther;
}

// One opaque colour per kind, in enum order. A value from fkKindCount up would read past the
// array, so it takes the grey of fkOther.
QRgb KindColour(TFileKind kind) {
  // Hues far apart, of like lightness, so that none outshouts the others.
  static constexpr QRgb kColours[fkKindCount] = {0xFFD0504A, 0xFF4FB060, 0xFF9A62D0, 0xFFE39A35,
                                                 0xFF4A86D8, 0xFF35B5B0, 0xFFD8C840, 0xFFB4B4B4};
  return kind < fkKindCount ? kColours[kind] : kColours[fkOther];
}

QString KindName(TFileKind kind) {
  // Same order and fallback as the colours. The array is sized by fkKindCount, so a kind added
  // without a name leaves a null pointer in the last place.
  static const char* const kNames[fkKindCount] = {"Archives", "Images", "Video", "Audio",
                                                  "Documents", "Code", "Programs and libraries", "Other files"};
  return QString::fromLatin1(kNames[kind < fkKindCount ? kind : fkOther]);
}
