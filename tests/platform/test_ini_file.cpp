// The settings reader and writer follow the Windows profile functions' rules. On Windows
// the same files are read through the system's own functions too, and must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/IniFile.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32/WideText.h"
#endif

TEST(IniFile, ProfileRules) {
  TempDir dir;
  const std::string path = dir.Path() + "/t.ini";
  platform::IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("One", "a", "1"));
  ASSERT_TRUE(ini.WriteString("Two", "b", "  'quoted'  "));
  ASSERT_TRUE(ini.WriteString("one", "A", "2"));  // same key, other letter case
  ASSERT_TRUE(ini.WriteString("ONE", "c", std::string(3000, 'v')));
  platform::IniFile back(path);
  EXPECT_EQ(back.ReadInteger("ONE", "a", 0), 2);
  EXPECT_EQ(back.ReadString("two", "B", ""), "quoted");
  EXPECT_EQ(back.ReadString("One", "c", "").size(), static_cast<size_t>(platform::IniFile::kMaxValueLength));
  EXPECT_EQ(back.ReadInteger("One", "missing", 42), 42);
  int value;
  for (const char* bad : {"", "0x", "12abc", "99999999999", "0xZZ", " "}) EXPECT_FALSE(platform::IniFile::ParseInteger(bad, value)) << bad;
  EXPECT_TRUE(platform::IniFile::ParseInteger("0XfF", value));
  EXPECT_EQ(value, 255);
  EXPECT_TRUE(platform::IniFile::ParseInteger("-12", value));
  EXPECT_EQ(value, -12);
  EXPECT_TRUE(platform::IniFile::ParseInteger("0xFFFFFFFF", value));
  EXPECT_EQ(value, -1);
}

// A file written by hand: line ends of every kind, duplicates, blanks, a byte-order mark,
// a value cut at a character rather than inside one.
TEST(IniFile, ReadsWhatOthersWrote) {
  TempDir dir;
  const std::string path = dir.Path() + "/hand.ini";
  std::string longValue;
  for (int i = 0; i < 2100; ++i) longValue += "\xC3\xA9";  // é, one UTF-16 unit each
  {
    std::ofstream out(platform::NativePath(path), std::ios::binary);
    out << "\xEF\xBB\xBF[Main]\r\n  Key = first \r\nkey=second\n[ Other ]\r"
        << "quoted=\"a b\"\nmixed='x\"\nLong=" << longValue << "\r\n[main]\r\nlater=1\r\n";
  }
  const platform::IniFile ini(path);
  EXPECT_EQ(ini.ReadString("MAIN", "key", "-"), "first");  // the first of duplicates
  EXPECT_EQ(ini.ReadString("other", "QUOTED", "-"), "a b");
  EXPECT_EQ(ini.ReadString("Other", "mixed", "-"), "'x\"");  // unmatched quotes stay
  EXPECT_EQ(ini.ReadString("Other", "Long", "-").size(), 2u * platform::IniFile::kMaxValueLength);
  EXPECT_EQ(ini.ReadString("Main", "later", "-"), "-");  // only the first section of a name
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("Missing"));

  // A folder or a missing file of that name reads as empty and is never blocked on.
  EXPECT_EQ(platform::IniFile(dir.Path()).ReadString("Main", "key", "-"), "-");
  EXPECT_EQ(platform::IniFile(dir.Path() + "/none.ini").ReadInteger("Main", "key", 7), 7);
}

#if defined(_WIN32)
// The system's profile functions read the file the writer made as the reader does.
TEST(IniFile, AgreesWithTheProfileFunctions) {
  TempDir dir;
  const std::string path = dir.Path() + "/agree.ini";
  platform::IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("Main", "Plain", "value"));
  ASSERT_TRUE(ini.WriteString("Main", "Blanks", "  padded  "));
  ASSERT_TRUE(ini.WriteString("main", "PLAIN", "replaced"));
  ASSERT_TRUE(ini.WriteString("GUI", "UnitType", "0x10"));
  ASSERT_TRUE(ini.WriteString("GUI", "Quoted", "\"in quotes\""));
  ASSERT_TRUE(ini.WriteString("Other", "Empty", ""));
  const std::wstring file = platform::Widen(path);
  struct Case {
    const char* section;
    const char* key;
  } cases[] = {{"Main", "Plain"}, {"MAIN", "blanks"}, {"GUI", "UnitType"}, {"gui", "quoted"},
               {"Other", "Empty"}, {"Other", "Missing"}, {"Missing", "Plain"}};
  const platform::IniFile back(path);
  for (const Case& c : cases) {
    wchar_t buffer[2048];
    GetPrivateProfileStringW(platform::Widen(c.section).c_str(), platform::Widen(c.key).c_str(), L"<none>", buffer,
                             2048, file.c_str());
    EXPECT_EQ(back.ReadString(c.section, c.key, "<none>"), platform::Narrow(buffer)) << c.section << "/" << c.key;
  }
  EXPECT_EQ(back.ReadInteger("GUI", "UnitType", 0),
            static_cast<int>(GetPrivateProfileIntW(L"GUI", L"UnitType", 0, file.c_str())));

  // And what the system writes, the reader reads.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Written", L"ByTheSystem", L"42", file.c_str()));
  EXPECT_EQ(platform::IniFile(path).ReadInteger("written", "bythesystem", 0), 42);
}
#endif
