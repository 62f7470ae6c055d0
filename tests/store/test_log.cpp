#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "support/Printers.h"

#include "store/Log.h"
#include "store/ProjectFile.h"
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
  const QString folder = QString::fromStdString(dir.Path());
  {
    TLog log;
    EXPECT_EQ(log.MessageMode(), lmmFullTimeInfo);
    log.SetMessageMode(lmmSimple);
    log.SetFileName(path);
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(Contents(path), "");  // emptied at start
    EXPECT_EQ(Contents(folder + "/DirtellLog.1.txt").size(), 10);  // the run before, kept
    log.Write("kept");
    log.SetFileName(path);  // the same name: not reopened, so not emptied
    // Each line says when.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d kept\n$")
                    .match(QString::fromUtf8(Contents(path)))
                    .hasMatch())
        << Contents(path).toStdString();
    // "Enable logging" off: no line is written.
    log.SetEnabled(false);
    log.Write("not written");
    EXPECT_FALSE(Contents(path).contains("not written"));
    log.SetEnabled(true);
    log.SetFileName("");
    EXPECT_FALSE(log.IsOpen());
    log.SetFileName(folder + "/no/such/folder/log.txt");
    EXPECT_FALSE(log.IsOpen());  // silently closed
    log.Write("nowhere");
  }
  // Two starts more: the last three runs are there, no more.
  for (int start = 0; start < 2; ++start) {
    TLog again;
    again.SetFileName(path);
    EXPECT_EQ(Contents(path), "");
  }
  EXPECT_EQ(Contents(folder + "/DirtellLog.1.txt"), "");
  EXPECT_TRUE(Contents(folder + "/DirtellLog.2.txt").endsWith("kept\n"));
  EXPECT_FALSE(QFile::exists(folder + "/DirtellLog.3.txt"));
}

// Projects carry the version text, and their reader takes its layout version from it: the
// text this build writes must name the newest layout.
TEST(Log, VersionAndTitle) {
  EXPECT_GE(ProjectFormatNumber(GetProgramVersion()), 5402) << GetProgramVersion().toStdString();
  EXPECT_EQ(WindowTitle(), QStringLiteral("Dirtell %1 (64-bit)").arg(GetProgramVersion()));
}
