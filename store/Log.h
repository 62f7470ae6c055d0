#pragma once
// The program's log and identity: the version text that marks project files and
// exports, the window title, and the log file created (or emptied) at start-up.
#include <QFile>
#include <QString>
#include <mutex>

enum TLogMessageMode { lmmSimple = 0, lmmFullTimeInfo = 1 };

class TLog {
 public:
  TLog() = default;
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  const QString& Name() const { return name_; }
  void SetName(const QString& name) { name_ = name; }
  TLogMessageMode MessageMode() const { return mode_; }
  void SetMessageMode(TLogMessageMode mode) { mode_ = mode; }
  const QString& FileName() const { return fileName_; }
  // The same name again does nothing; another closes the old file and creates or
  // empties the new one, keeping it open; the file an earlier run left is kept as
  // NAME.1.EXT, and the one before as NAME.2.EXT. Any failure leaves the log closed,
  // silently.
  void SetFileName(const QString& fileName);
  // The option "Enable logging": off, no line is written (the file is still made).
  void SetEnabled(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
  }
  bool IsOpen() const;
  // One line, under the lock, as any writer of this process-wide log must.
  void Write(const QString& line);

 private:
  mutable std::mutex mutex_;
  QString name_;
  QString fileName_;
  TLogMessageMode mode_ = lmmFullTimeInfo;
  bool enabled_ = true;
  static constexpr int kKeptRuns = 2;  // besides the current one
  QFile file_;
};

// "5.9.0.6", from the build's four-part version.
QString GetProgramVersion();
// "Dirtell 5.9.0.6 (64-bit)".
QString WindowTitle();
// The process-wide log; created at start-up with the settings' log path.
TLog& TheLog();
