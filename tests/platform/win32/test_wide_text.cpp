// The edge between UTF-8 and the system's UTF-16, and the long path form.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>

#include "platform/win32/WideText.h"

using platform::LongPath;
using platform::Narrow;
using platform::Widen;

// Lone surrogates are not well-formed UTF-16, yet a Windows file name may hold them, so Narrow
// must give them a byte form that Widen turns back into the same unit.
TEST(WideText, EveryNameTheSystemGivesComesBack) {
  const std::wstring names[] = {
      L"plain", L"caf\u00E9", L"\u4E2D\u6587", L"\U0001F600 emoji", L"",
      std::wstring(1, static_cast<wchar_t>(0xD800)) + L"lone high", L"lone low" + std::wstring(1, static_cast<wchar_t>(0xDC01))};
  for (const std::wstring& name : names) EXPECT_EQ(Widen(Narrow(name)), name);
  EXPECT_EQ(Narrow(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  // Bytes that are no UTF-8 become U+FFFD, one each, and nothing after them is lost.
  EXPECT_EQ(Widen("a\xFF" "b\xC3"), L"a\uFFFDb\uFFFD");
  // Decoded leniently, C0 AF would give 0x2F and put a separator into a name; each byte is refused
  // by itself, hence two U+FFFD.
  EXPECT_EQ(Widen("\xC0\xAF"), L"\uFFFD\uFFFD");  // overlong "/"
}

TEST(WideText, LongPathForms) {
  struct Case {
    const char* path;
    const wchar_t* expected;
  } cases[] = {
      {"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {"C:/a/./c/../b", L"\\\\?\\C:\\a\\b"},
      {"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\kept as it is", L"\\\\?\\C:\\kept as it is"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongPath(c.path), c.expected) << c.path;
  EXPECT_EQ(platform::ShortForm(L"\\\\?\\UNC\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(platform::ShortForm(L"\\\\?\\C:\\x"), "C:\\x");
}

TEST(WideText, SystemErrorsAsErrno) {
  EXPECT_EQ(platform::ErrnoFromWin32(ERROR_ACCESS_DENIED), EACCES);
  EXPECT_EQ(platform::ErrnoFromWin32(ERROR_PATH_NOT_FOUND), ENOENT);
  EXPECT_EQ(platform::ErrnoFromWin32(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(platform::ErrnoFromWin32(ERROR_GEN_FAILURE), EIO);
}
