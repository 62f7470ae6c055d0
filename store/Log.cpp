#include "store/Log.h"

#include <QDateTime>

#ifndef DIRTELL_VERSION_TEXT
#define DIRTELL_VERSION_TEXT "1.0.0.0"
#endif

TLog::~TLog() {
  std::lock_guard lock(mutex_);
  file_.close();
}

void TLog::SetFileName(const QString& fileName) {
  std::lock_guard lock(mutex_);
  if (fileName == fileName_) return;
  file_.close();
  fileName_ = fileName;
  if (fileName_.isEmpty()) return;
  file_.setFileName(fileName_);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) file_.close();
}

bool TLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_.isOpen();
}

void TLog::Write(const QString& line) {
  std::lock_guard lock(mutex_);
  if (!file_.isOpen()) return;
  QString text = line;
  if (mode_ == lmmFullTimeInfo)
    text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + text;
  file_.write(text.toUtf8() + '\n');
  file_.flush();
}

QString GetProgramVersion() {
  // Four numeric parts, or the fallback that still keeps project files readable.
  const QString version = QStringLiteral(DIRTELL_VERSION_TEXT);
  return version.split(u'.').size() == 4 ? version : QStringLiteral("1.0.0.0");
}

QString WindowTitle() { return QStringLiteral("Dirtell ") + GetProgramVersion() + QStringLiteral(" (64-bit)"); }

TLog& TheLog() {
  static TLog log;
  return log;
}
