#pragma once
// The edge between the platform layer's text (UTF-8) and the system's (UTF-16). Names
// on Windows may hold lone surrogates; they travel as their three-byte forms (WTF-8), so
// that every name the system gives can be handed back to it.
#include <string>
#include <string_view>

namespace platform {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The form that lifts the length limit of paths: "\\?\C:\a\b" or "\\?\UNC\server\share\b",
// absolute, with backslashes, without "." and ".." (which that form does not resolve).
// A path already in that form stays as it is.
std::wstring LongPath(std::string_view path);
// The path as the user reads it: the long form's prefix taken off again.
std::string ShortForm(std::wstring_view path);

// The system's text for an error code, for a reason shown to the user.
std::string SystemMessage(unsigned long error);

// A system error code as the errno value the interfaces report.
int ErrnoFromWin32(unsigned long error);

}  // namespace platform
