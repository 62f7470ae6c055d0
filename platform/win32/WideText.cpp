/*
 * Carries text, paths and error codes across the boundary to the Windows API. Widen and Narrow
 * convert without reporting failure: bytes that form no code point become U+FFFD, while unpaired
 * surrogates survive in both directions. LongPath widens a path and adds the long-form prefix
 * before a system call; ShortForm takes the prefix off and narrows the rest. The two error
 * functions work on a code the caller passes in, and nothing here keeps state between calls.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

#include <cerrno>
#include <vector>

namespace platform {

std::wstring Widen(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b0 = text[i];
    // The defaults cover a bad or cut-off sequence: one byte is consumed and one U+FFFD comes out,
    // so the loop always advances and picks up again at the next byte.
    char32_t code = 0xFFFD;
    size_t length = 1;
    const auto continuation = [&](size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    const auto bits = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    if (b0 < 0x80) {
      // Lead bytes 0xC0 and 0xC1 match no branch, since they could only encode values below 0x80
      // in two bytes.
      code = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && continuation(1)) {
      code = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
      length = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && continuation(1) && continuation(2)) {
      // Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
      code = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
      length = 3;
      if (code < 0x800) code = 0xFFFD;  // overlong; surrogates pass (WTF-8)
    } else if (b0 >= 0xF0 && b0 < 0xF5 && continuation(1) && continuation(2) && continuation(3)) {
      code = (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      length = 4;
      if (code < 0x10000 || code > 0x10FFFF) code = 0xFFFD;
    }
    i += length;
    if (code >= 0x10000) {
      // UTF-16 holds 20 bits above 0x10000 in two units. U+1F600 leaves 0xF600, which splits into
      // 0x3D and 0x200 and so becomes D83D DE00.
      out.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
  }
  return out;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = static_cast<char16_t>(text[i]);
    // Only a high surrogate directly followed by a low one is joined. A lone one keeps its value
    // and takes the three-byte branch below: D800 becomes ED A0 80, which Widen turns back into
    // D800.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::wstring LongPath(std::string_view path) {
  std::wstring wide = Widen(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Made absolute, "." and ".." resolved, as the long form needs.
  std::vector<wchar_t> full(wide.size() + MAX_PATH);
  // Returns the length without the terminator when the result fits, but the needed size with it
  // when it does not. That is why a length at or above the buffer size means a second call.
  DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  // On failure the caller gets the backslashed path without the prefix, and the system call it is
  // meant for can report the error.
  if (length == 0 || length >= full.size()) return wide;
  std::wstring absolute(full.data(), length);
  // The two leading backslashes are replaced, not kept: "\\server\share\a" becomes
  // "\\?\UNC\server\share\a".
  if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

std::string ShortForm(std::wstring_view path) {
  // Tested before the plain prefix, which would match as well and leave "UNC\server\share". The 8
  // is the length of "\\?\UNC\".
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + Narrow(path.substr(8));
  if (path.rfind(L"\\\\?\\", 0) == 0) return Narrow(path.substr(4));
  return Narrow(path);
}

std::string SystemMessage(unsigned long error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast; LocalFree releases it below. IGNORE_INSERTS leaves marks such as %1
  // as they are, because no arguments are passed for them.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? Narrow(std::wstring_view(text, length)) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", ready to stand inside a longer sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

int ErrnoFromWin32(unsigned long error) {
  // Several system codes share one errno value, so the mapping cannot be reversed. A code not
  // listed becomes EIO, so only ERROR_SUCCESS gives 0.
  switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
  }
}

}  // namespace platform
