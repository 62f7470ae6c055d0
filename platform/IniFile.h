#pragma once
// INI files as the Windows profile functions read and write them: sections and keys
// found without regard to letter case, the first of duplicates winning, values as raw
// text (blanks around them and one pair of enclosing quotes dropped), integers in
// decimal or "0x" hexadecimal. Every write goes to disk at once, so a failure is seen
// at the key that caused it (see BeginUpdate for many keys). Only a regular file is
// read: a pipe or a device of that name would block or never end.
//
// Text is UTF-8 (the file too, a byte-order mark skipped); the path is the system's own
// (bytes on POSIX, UTF-8 converted at the edge on Windows). Letter case is folded for
// ASCII only: sections and keys are the program's own, in English.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
 public:
  static constexpr int kMaxValueLength = 2047;  // what a 2048-character buffer holds

  explicit IniFile(std::string path);
  const std::string& Path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // A missing key, or a value that is not a whole 32-bit integer, gives the fallback.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
  }
  bool SectionExists(std::string_view section) const;

  // False when the file could not be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
  }
  bool WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
  }

  static bool ParseInteger(std::string_view text, int& value);

  // Many writes in a row: the first goes to disk at once (so an unwritable file still
  // fails at its first key), the rest are kept until EndUpdate writes the file once.
  void BeginUpdate() { batch_ = 1; }
  bool EndUpdate();

 private:
  int FindSection(std::string_view section) const;  // line index of its header, or -1
  int FindKey(int sectionLine, std::string_view key, std::string* value) const;
  bool Flush() const;

  std::string path_;
  std::vector<std::string> lines_;
  int batch_ = 0;  // 0: every write flushes; 1: the next one does; 2: held until EndUpdate
  bool dirty_ = false;
};

}  // namespace platform
