#pragma once
// INI files as the Windows profile functions read and write them: sections and keys
// found without regard to letter case, the first of duplicates winning, values as raw
// text (blanks around them and one pair of enclosing quotes dropped), integers in
// decimal or "0x" hexadecimal. Every write goes to disk at once, so a failure is seen
// at the key that caused it (see BeginUpdate for many keys). Only a regular file is
// read: a pipe or a device of that name would block or never end.
#include <QString>
#include <QStringList>

namespace platform {

class IniFile {
 public:
  static constexpr int kMaxValueLength = 2047;  // what a 2048-character buffer holds

  explicit IniFile(QString path);
  const QString& Path() const { return path_; }

  QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
  // A missing key, or a value that is not a whole 32-bit integer, gives the fallback.
  int ReadInteger(const QString& section, const QString& key, int fallback) const;
  bool ReadBool(const QString& section, const QString& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
  }
  bool SectionExists(const QString& section) const;

  // False when the file could not be written.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
  }
  bool WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
  }

  static bool ParseInteger(const QString& text, int& value);

  // Many writes in a row: the first goes to disk at once (so an unwritable file still
  // fails at its first key), the rest are kept until EndUpdate writes the file once.
  void BeginUpdate() { batch_ = 1; }
  bool EndUpdate();

 private:
  int FindSection(const QString& section) const;  // line index of its header, or -1
  int FindKey(int sectionLine, const QString& key, QString* value) const;
  bool Flush() const;

  QString path_;
  QStringList lines_;
  int batch_ = 0;  // 0: every write flushes; 1: the next one does; 2: held until EndUpdate
  bool dirty_ = false;
};

}  // namespace platform
