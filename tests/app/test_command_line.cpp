#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <gtest/gtest.h>

#include "app/commands/CommandLine.h"
#include "support/Helpers.h"
#include "support/LayoutBuilder.h"
#include "support/Printers.h"
#include "support/TempDir.h"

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
  // Unknown switches are named; values of switches are not switches.
  EXPECT_EQ(TCommandLine::Parse({"-frobnicate", "x.csv", "-s"}).unknown, QStringList{"-frobnicate"});
  EXPECT_EQ(TCommandLine::Parse({"-exp-depth", "-2", "-scan", "-odd", "-EXP-FILES-ON", "-s"}).unknown, QStringList{});
  EXPECT_EQ(TCommandLine::Parse({"-exp", "-x", "-s"}).unknown, QStringList{});
}

// Every unattended run ends by itself with its status, and the first run of a new
// account (an empty data folder, each time) is no exception: scan, compare, convert of
// every project layout, failed loads and exports, unknown switches.
TEST(CommandLineEndToEnd, UnattendedRunsEndWithAFreshDataFolder) {
  TempDir tree, out;
  tree.WriteFile("r/a", 100);
  tree.WriteFile("other/b", 10);
  const QString root = Q(tree.Path()) + "/r";
  auto run = [&](const QStringList& arguments) {
    TempDir data;  // a fresh settings folder each run
    return RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY), arguments, Q(data.Path()), Q(out.Path()));
  };
  ASSERT_EQ(run({"-scan", root, "-exp", "week.dtp", "-s"}).first, 0);

  LayoutBuilder::Node c;
  c.folder.name = "C:\\";
  c.folder.fileCount = 1;
  c.folder.size = 5;
  LayoutBuilder::Item file;
  file.name = "a.txt";
  file.size = 5;
  file.attributes = 0x20;
  c.files = {file};
  const struct {
    const char* name;
    LayoutBuilder builder;
  } layouts[] = {{"current.dtp", LayoutBuilder(DIRTELL_VERSION_TEXT)},
                 {"5401.dtp", LayoutBuilder("5.4.0.1")},
                 {"early.dtp", LayoutBuilder("2.0.0.1")},
                 {"stream2.dtp", LayoutBuilder(DIRTELL_VERSION_TEXT, 2)},
                 {"stream2short.dtp", LayoutBuilder(DIRTELL_VERSION_TEXT, 2, true)},
                 {"stream1.dtp", LayoutBuilder(DIRTELL_VERSION_TEXT, 1)}};
  for (const auto& layout : layouts) {
    ASSERT_TRUE(WriteAll(Q(out.Path()) + "/" + layout.name, LayoutBuilder::Compress(layout.builder.Build({c}))));
    const QString csv = QString(layout.name).replace(".dtp", ".csv");
    const auto [code, errors] = run({layout.name, "-exp", csv, "-s"});
    EXPECT_EQ(code, 0) << layout.name << ": " << errors.toStdString();
    EXPECT_TRUE(ReadAll(Q(out.Path()) + "/" + csv).contains("C:\\")) << layout.name;
  }
  ASSERT_TRUE(WriteAll(Q(out.Path()) + "/damaged.dtp", ReadAll(Q(out.Path()) + "/week.dtp").left(40)));
  ASSERT_TRUE(WriteAll(Q(out.Path()) + "/text.dtp", "not a project"));

  const struct {
    QStringList arguments;
    int code;
    const char* says;  // on standard error
    const char* writes;
  } cases[] = {
      {{"-scan", root, "-exp", "t.csv;t.xml", "-s"}, 0, "", "t.xml"},
      {{"-scan", root, "-compare", "week.dtp", "-changes", "changes.csv", "-s"}, 0, "", "changes.csv"},
      {{"-scan", Q(tree.Path()) + "/other", "-compare", "week.dtp", "-changes", "other.csv", "-s"}, 1,
       "\"week.dtp\" holds none of the scanned folders: there is nothing to compare.", nullptr},
      {{"damaged.dtp", "-exp", "d.csv", "-s"}, 1, "damaged.dtp: damaged: it ends early, at byte 40", nullptr},
      {{"text.dtp", "-exp", "d.csv", "-s"}, 1, "text.dtp: not a project file", nullptr},
      {{"missing.dtp", "-exp", "d.csv", "-s"}, 1, "missing.dtp: the file does not exist", nullptr},
      {{"-scan", root, "-compare", "missing.dtp", "-changes", "d.csv", "-s"}, 1, "the file does not exist", nullptr},
      {{"-scan", root, "-exp", "no/such/folder/x.csv", "-s"}, 1, "x.csv", nullptr},
      {{"-frobnicate", "d.csv", "-s"}, 1, "Unknown switch \"-frobnicate\"", nullptr},
      {{"-s"}, 0, "", nullptr},
  };
  for (const auto& k : cases) {
    const std::string what = k.arguments.join(' ').toStdString();
    const auto [code, errors] = run(k.arguments);
    EXPECT_EQ(code, k.code) << what << ": " << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8(k.says))) << what << ": " << errors.toStdString();
    if (k.writes) { EXPECT_TRUE(QFile::exists(Q(out.Path()) + "/" + k.writes)) << what; }
  }
  EXPECT_FALSE(QFile::exists(Q(out.Path()) + "/d.csv"));
  EXPECT_FALSE(QFile::exists(Q(out.Path()) + "/other.csv"));
}

// "-duplicates" writes each group of equal files of the minimum size or more, a row per
// copy, largest waste first; without a file name it fails and says so.
TEST(CommandLineEndToEnd, DuplicatesAsCsv) {
  TempDir tree, out, data;
  const size_t mb = 1024 * 1024;
  tree.WriteFile("r/a/one.iso", mb + 10);
  tree.WriteFile("r/b/two.iso", mb + 10);
  tree.WriteFile("r/small1", 100);  // below the minimum
  tree.WriteFile("r/small2", 100);
  const QString root = Q(tree.Path()) + "/r";
  const auto [code, errors] = RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY), {"-scan", root, "-duplicates", "d.csv", "-s"},
                                                Q(data.Path()), Q(out.Path()));
  ASSERT_EQ(code, 0) << errors.toStdString();
  const QString size = QString::number(mb + 10);
  EXPECT_EQ(QString::fromUtf8(ReadAll(Q(out.Path()) + "/d.csv")),
            QString::fromUtf8("\xEF\xBB\xBF") + "Group,Size,Copies,Wasted,Path\r\n" +
                QStringLiteral("1,%1,2,%1,%2/a/one.iso\r\n1,%1,2,%1,%2/b/two.iso\r\n").arg(size, root));
  const auto [bad, badErrors] = RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY), {"-scan", root, "-duplicates", "-s"},
                                                  Q(data.Path()), Q(out.Path()));
  EXPECT_NE(bad, 0);
  EXPECT_TRUE(badErrors.contains("-duplicates needs the name of the file to write.")) << badErrors.toStdString();
}

// Unattended, with a fresh data folder: the folders whose deletion frees most, a hard
// link inside one of them, another shared with a folder beside it.
TEST(CommandLineEndToEnd, ReclaimableAsCsv) {
  TempDir tree, out, data;
  tree.WriteFile("r/a/own", 50000);
  tree.WriteFile("r/a/shared", 90000);
  tree.MakeDir("r/b");
  const std::string r = tree.Path() + "/r";
  ASSERT_EQ(::link((r + "/a/shared").c_str(), (r + "/b/shared").c_str()), 0);
  const QString root = Q(r);
  const auto [code, errors] = RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY), {"-scan", root, "-reclaimable", "r.csv", "-s"},
                                                Q(data.Path()), Q(out.Path()));
  ASSERT_EQ(code, 0) << errors.toStdString();
  const QStringList lines = QString::fromUtf8(ReadAll(Q(out.Path()) + "/r.csv")).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], QString::fromUtf8("\xEF\xBB\xBF") + "Path,Reclaimable,Allocated,Shared");
  struct stat own {}, shared {};
  ::stat((r + "/a/own").c_str(), &own);
  ::stat((r + "/a/shared").c_str(), &shared);
  const QStringList a = lines[1].split(','), b = lines[2].split(',');
  ASSERT_EQ(a.size(), 4);
  ASSERT_EQ(b.size(), 4);
  EXPECT_EQ(a[0], root + "/a");
  EXPECT_EQ(a[3].toLongLong(), shared.st_blocks * 512);
  EXPECT_EQ(a[1].toLongLong(), a[2].toLongLong() - a[3].toLongLong());
  EXPECT_GE(a[1].toLongLong(), own.st_blocks * 512);
  EXPECT_EQ(b[0], root + "/b");
  EXPECT_EQ(b[3].toLongLong(), shared.st_blocks * 512);
}
