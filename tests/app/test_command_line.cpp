#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/Printers.h"

// The switches, their values and the export step of a command-line run.
TEST(CommandLine, SwitchesAndTheExportStep) {
  const QStringList params{"-SCAN", "/x", "-exp", "a.csv", "-exp-depth"};
  EXPECT_TRUE(FindSwitch(params, "-scan"));
  EXPECT_FALSE(FindSwitch(params, "-s"));
  EXPECT_EQ(GetSwitchValue(params, "-Exp"), "a.csv");
  EXPECT_EQ(GetSwitchValue(params, "-exp-depth"), "");

  QStringList written;
  QStringList messages;
  bool closed = false;
  TCommandLineHooks hooks;
  hooks.exportXml = [&](const QString& f) { written << "xml:" + f; return true; };
  hooks.exportCsv = [&](const QString& f) { written << "csv:" + f; return f != "fail.csv"; };
  hooks.saveProject = [&](const QString& f) { written << "dtp:" + f; return true; };
  hooks.message = [&](const QString& m) { messages << m; };
  hooks.close = [&] { closed = true; };

  TExportOptions options;
  options.DriveInfo = true;
  // Pieces of other extensions (compared with letter case) are not written, and say so.
  EXPECT_FALSE(RunCommandLineExport({"-scan", "/x", "-exp", "x.csv;;y.xml;z.DTP;p.dtp;q.txt", "-exp-files-off",
                                     "-exp-drive-info-off", "-exp-owner-on", "-exp-depth", "2", "-s"},
                                    options, hooks));
  EXPECT_EQ(written, (QStringList{"csv:x.csv", "xml:y.xml", "dtp:p.dtp"}));
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[0].startsWith("\"z.DTP\" was not written"));
  messages.clear();
  EXPECT_FALSE(options.ExportFiles);
  EXPECT_FALSE(options.DriveInfo);
  EXPECT_TRUE(options.ExportOwner);
  EXPECT_EQ(options.Levels, 2);
  EXPECT_TRUE(closed);

  written.clear();
  closed = false;
  EXPECT_FALSE(RunCommandLineExport({"-exp", "fail.csv"}, options, hooks));  // a failed export is reported
  EXPECT_FALSE(closed);
  EXPECT_FALSE(RunCommandLineExport({"-exp-depth", "two", "-exp", "a.xml", "-s"}, options, hooks));
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(written, QStringList{"csv:fail.csv"});  // nothing after the bad depth
  EXPECT_TRUE(closed);                               // an unattended run still ends
  closed = false;
  EXPECT_TRUE(RunCommandLineExport({"-s"}, options, hooks));  // nothing to export, and the run ends
  EXPECT_TRUE(closed);
  // A negative depth, given or stored, exports nothing.
  written.clear();
  EXPECT_FALSE(RunCommandLineExport({"-exp", "a.xml", "-exp-depth", "-2"}, options, hooks));
  options.Levels = -1;
  EXPECT_FALSE(RunCommandLineExport({"-exp", "a.xml", "-exp-files-on"}, options, hooks));
  EXPECT_TRUE(written.isEmpty());
  EXPECT_EQ(GetSwitchValue({"-exp", "-s"}, "-exp"), "");  // the next switch is no value
}

TEST(CommandLine, ParseFindsTheProjectAndTheScan) {
  const TCommandLine line = TCommandLine::Parse({"-exp", "x.dtp", "Disk.DTP", "-scan", "", "-s"});
  EXPECT_EQ(line.project, "Disk.DTP");  // a switch's value is no project
  EXPECT_TRUE(line.scanGiven);
  EXPECT_TRUE(line.scanHasValue);  // empty text is a value
  EXPECT_TRUE(line.unattended);
  EXPECT_FALSE(TCommandLine::Parse({"-scan", "-s"}).scanHasValue);
  EXPECT_TRUE(TCommandLine::Parse({"--version"}).version);
  EXPECT_TRUE(TCommandLine::Parse({"-h"}).help);
}
