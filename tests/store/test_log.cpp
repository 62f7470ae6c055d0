#include <QFile>
#include <gtest/gtest.h>

#include "support/Printers.h"

#include "store/Log.h"
#include "support/TempDir.h"

namespace {
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
}  // namespace

TEST(Log, CreatedEmptyAndNotReopenedForTheSameName) {
  TempDir dir;
  const QString path = QString::fromStdString(dir.WriteFile("DirtellLog.txt", 10));
  {
    TLog log;
    EXPECT_EQ(log.MessageMode(), lmmFullTimeInfo);
    log.SetMessageMode(lmmSimple);
    log.SetFileName(path);
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(Contents(path), "");  // emptied at start
    log.Write("kept");
    log.SetFileName(path);  // the same name: not reopened, so not emptied
    EXPECT_EQ(Contents(path), "kept\n");
    log.SetFileName("");
    EXPECT_FALSE(log.IsOpen());
    log.SetFileName(QString::fromStdString(dir.Path()) + "/no/such/folder/log.txt");
    EXPECT_FALSE(log.IsOpen());  // silently closed
    log.Write("nowhere");
  }
  TLog again;  // a second start empties it again
  again.SetFileName(path);
  EXPECT_EQ(Contents(path), "");
}

TEST(Log, VersionAndTitle) {
  EXPECT_EQ(GetProgramVersion(), DIRTELL_VERSION_TEXT);
  EXPECT_EQ(WindowTitle(), "Dirtell " DIRTELL_VERSION_TEXT " (64-bit)");
}
