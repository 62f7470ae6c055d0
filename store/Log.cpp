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
  // The runs before are kept (".1" the last, ".2" the one before): the run that ended in a
  // crash is the one worth reading at the next start.
  const qsizetype dot = fileName_.lastIndexOf(u'.');
  const QString stem = dot > fileName_.lastIndexOf(u'/') ? fileName_.left(dot) : fileName_;
  const QString extension = dot > fileName_.lastIndexOf(u'/') ? fileName_.mid(dot) : QString();
  const auto kept = [&](int run) { return stem + u'.' + QString::number(run) + extension; };
  if (QFile::exists(fileName_)) {
    QFile::remove(kept(kKeptRuns));
    for (int run = kKeptRuns - 1; run >= 1; --run) QFile::rename(kept(run), kept(run + 1));
    QFile::rename(fileName_, kept(1));
  }
  file_.setFileName(fileName_);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) file_.close();
}

bool TLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_.isOpen();
}

void TLog::Write(const QString& line) {
  std::lock_guard lock(mutex_);
  if (!file_.isOpen() || !enabled_) return;
  // Every line says when: to the second, or to the millisecond in the full mode.
  const QString text = QDateTime::currentDateTime().toString(mode_ == lmmFullTimeInfo
                                                                 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")
                                                                 : QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                       line;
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
