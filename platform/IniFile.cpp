#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdint>

namespace platform {
namespace {

bool IsSectionHeader(const QString& line, QString* name) {
  const QString trimmed = line.trimmed();
  if (!trimmed.startsWith(u'[')) return false;
  const qsizetype close = trimmed.indexOf(u']');
  if (name) *name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
  return true;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {
  if (!QFileInfo(path_).isFile()) return;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const QString text = QString::fromUtf8(bytes);
  lines_ = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
}

int IniFile::FindSection(const QString& section) const {
  QString name;
  for (int i = 0; i < lines_.size(); ++i)
    if (IsSectionHeader(lines_[i], &name) && name.compare(section, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int IniFile::FindKey(int sectionLine, const QString& key, QString* value) const {
  for (int i = sectionLine + 1; i < lines_.size(); ++i) {
    const QString& line = lines_[i];
    if (IsSectionHeader(line, nullptr)) break;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    if (line.left(equals).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0) continue;
    if (value) *value = line.mid(equals + 1);
    return i;
  }
  return -1;
}

bool IniFile::SectionExists(const QString& section) const { return FindSection(section) >= 0; }

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const {
  const int sectionLine = FindSection(section);
  QString value;
  if (sectionLine < 0 || FindKey(sectionLine, key, &value) < 0) return fallback;
  value = value.trimmed();
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return value.left(kMaxValueLength);
}

bool IniFile::ParseInteger(const QString& text, int& value) {
  const QString t = text.trimmed();
  bool ok = false;
  qlonglong parsed;
  if (t.size() > 2 && (t.startsWith(u"0x") || t.startsWith(u"0X")))
    parsed = t.mid(2).toLongLong(&ok, 16);
  else
    parsed = t.toLongLong(&ok, 10);
  // Hexadecimal text names the 32 bits themselves ("0xFFFFFFFF" is -1).
  const bool hex = t.size() > 2 && (t[1] == u'x' || t[1] == u'X');
  if (!ok || (hex ? (parsed < 0 || parsed > 0xFFFFFFFFLL) : (parsed < INT32_MIN || parsed > INT32_MAX))) return false;
  value = static_cast<int>(static_cast<uint32_t>(parsed));
  return true;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
  int value;
  const QString text = ReadString(section, key, QString());
  return ParseInteger(text, value) ? value : fallback;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QString line = key + u'=' + value;
  int sectionLine = FindSection(section);
  if (sectionLine < 0) {
    lines_ << (u'[' + section + u']') << line;
  } else {
    const int keyLine = FindKey(sectionLine, key, nullptr);
    if (keyLine >= 0) {
      lines_[keyLine] = line;
    } else {
      // After the section's last line that holds anything.
      int insertAt = sectionLine + 1;
      for (int i = sectionLine + 1; i < lines_.size() && !IsSectionHeader(lines_[i], nullptr); ++i)
        if (!lines_[i].trimmed().isEmpty()) insertAt = i + 1;
      lines_.insert(insertAt, line);
    }
  }
  if (batch_ == 2) {
    dirty_ = true;
    return true;
  }
  if (batch_ == 1) batch_ = 2;
  return Flush();
}

bool IniFile::EndUpdate() {
  const bool held = batch_ == 2 && dirty_;
  batch_ = 0;
  dirty_ = false;
  return !held || Flush();
}

bool IniFile::Flush() const {
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray bytes;
  for (const QString& line : lines_) bytes += line.toUtf8() + "\r\n";
  return file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace platform
