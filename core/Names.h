#pragma once
// Names are kept as the bytes the file system gave. Where text is needed, bytes that are
// not valid UTF-8 become the lone surrogates U+DC80..U+DCFF and back again, so that
// every name survives the round trip through UTF-16.
#include <QString>
#include <string>
#include <string_view>

// Bytes to text; invalid bytes become U+DC80 + (byte - 0x80).
QString NameToText(std::string_view bytes);
// Text to bytes; the escape surrogates become their bytes again. Any other lone
// surrogate cannot be stored and becomes U+FFFD.
std::string TextToName(const QString& text);
// The same into `out`, whose room is kept (readers of many names allocate once).
void TextToName(const QString& text, std::string& out);
// Text for people: invalid bytes shown as U+FFFD.
QString NameForDisplay(std::string_view bytes);
// Text for the views: as NameForDisplay, and control characters and the bidirectional
// overrides (which can make "exe.txt" read as "txt.exe") shown visibly escaped. Never
// used for anything but showing: operations and exports keep the real name.
QString NameForView(std::string_view bytes);
QString EscapeForView(const QString& text);
// Text that is valid UTF-16 and keeps every byte apart, for matching with patterns:
// invalid bytes become the private-use characters U+F780..U+F7FF.
QString NameToMatchText(std::string_view bytes);
// The length of NameToText(bytes) in UTF-16 units, counted without building the text.
size_t Utf16Length(std::string_view bytes);
// Whether the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

// A path as the toolkit's file classes open it, in the form the platform layer takes
// (the system's bytes), and back: both sides then name the same file.
std::string ToNativePath(const QString& path);
QString FromNativePath(const std::string& path);
