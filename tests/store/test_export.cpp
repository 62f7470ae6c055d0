#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "support/Helpers.h"

#include "platform/FileSystem.h"
#include "store/Export.h"
#include "store/ExportText.h"
#include "store/FileNameTemplate.h"
#include "store/ProjectFile.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "text/DateText.h"

namespace {

// Gives the same owner for whatever path is asked, so an owner column holds one known value. The
// field is public so that a test can put in a text that needs escaping.
class FixedOwners : public platform::Owners {
 public:
  std::string OwnerName(const std::string&) override { return owner; }
  std::string owner = "bob";
};

// GoogleTest makes a new instance for each test, so changes to env, conventions or owners need no
// undoing at the end of a test.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() {
    conventions.shortDatePattern = "M/d/yyyy";
    conventions.longTimePattern = "h:mm:ss AP";
    // The environment holds addresses, not copies: a test that assigns
    // conventions.shortDatePattern or owners.owner changes the next export without touching env.
    env.conventions = &conventions;
    env.owners = &owners;
    // Each volume reports 1000 in total and 300 free, from which an export derives 700 used. The
    // paths are kept in the order of the calls, so a test can check which volumes were asked about
    // and when.
    env.volume = [this](const QString& path) -> std::optional<TVolumeFigures> {
      askedVolumes << path;
      return TVolumeFigures{1000, 300};
    };
  }
  QString Path(const char* name) const { return Q(dir.Path()) + "/" + name; }
  TempDir dir;
  TLocaleConventions conventions;
  FixedOwners owners;
  TExportEnvironment env;
  QStringList askedVolumes;
};

}  // namespace

TEST_F(ExportTest, XmlOfTheSmallestTree) {
  TResultTree tree;
  TFolderItem* c = AddDir(tree, nullptr, "C:\\");
  AddTestFile(c, "a.txt", 5, 5);
  ASSERT_TRUE(ExportXml(tree, Path("t.xml"), {}, env));
  // Compared byte for byte, so the UTF-8 mark, the CRLF breaks, the blank before ">" and NA for an
  // unset date are all part of the format. Only the folder carries the fic and foc counts, and the
  // closing tags follow each other without breaks.
  const QByteArray expected =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project version=\"" DIRTELL_VERSION_TEXT "\">\r\n"
      "<fo tc=\"NA\" ta=\"NA\" tm=\"NA\" at=\"16\" fic=\"1\" foc=\"0\" s=\"5\" al=\"5\" >\r\n"
      "<n>\r\n<![CDATA[C:\\]]>\r\n</n>\r\n"
      "<fo tc=\"NA\" ta=\"NA\" tm=\"NA\" at=\"32\" s=\"5\" al=\"5\" >\r\n"
      "<n>\r\n<![CDATA[a.txt]]>\r\n</n>\r\n"
      "</fo></fo></Project>\r\n";
  EXPECT_EQ(ReadAll(Path("t.xml")), expected);
}

TEST_F(ExportTest, LevelsFilesAndCsvRows) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* sub = AddDir(tree, root, "my, folder");
  AddTestFile(sub, "deep \"quoted\".txt", 7, 4096);
  PFolderInfo top = AddTestFile(root, "top", 3, 0);
  top->SetTimes(0, 133549815090000000LL, 0);  // 2024-03-15 13:05:09 UTC, 14:05:09 in Berlin
  // Zero levels means no limit. The tree has four items: "/", the subfolder, the file in it and
  // "top". One level leaves only "/", two leave out just the deep file, and without files the two
  // folders remain at either setting.
  struct Case {
    int levels;
    bool files;
    int elements;  // <fo in the XML
  } cases[] = {{0, true, 4}, {1, true, 1}, {2, true, 3}, {0, false, 2}, {2, false, 2}};
  for (const Case& k : cases) {
    TExportOptions options;
    options.Levels = k.levels;
    options.ExportFiles = k.files;
    ASSERT_TRUE(ExportXml(tree, Path("l.xml"), options, env));
    // The blank after "<fo" matches opening tags only, so each item counts once.
    EXPECT_EQ(ReadAll(Path("l.xml")).count("<fo "), k.elements) << k.levels << k.files;
  }
  TExportOptions options;
  options.ExportOwner = true;
  ASSERT_TRUE(ExportCsv(tree, Path("t.csv"), options, env));
  // Folder rows carry totals: "/" has 7 + 3 = 10 bytes in 2 files. Fields with a comma, a quote or
  // a blank are quoted, which is why the date is too. That date is Berlin local time, so the test
  // needs that time zone in effect.
  const QByteArray expected =
      "\xEF\xBB\xBFName, Date Created, Date Accessed, Date Modified, Attributes, Files Count, Subfolders Count, "
      "Size, Allocated, Owner\r\n"
      "/,NA,NA,NA,16,2,1,10,4096,bob\r\n"
      "\"/my, folder\",NA,NA,NA,16,1,0,7,4096,bob\r\n"
      "\"/my, folder/deep \"\"quoted\"\".txt\",NA,NA,NA,32,0,0,7,4096,bob\r\n"
      "/top,NA,NA,\"3/15/2024 2:05:09 PM\",32,0,0,3,0,bob\r\n";
  EXPECT_EQ(ReadAll(Path("t.csv")), expected);
}

// With figures (a result with hard links), each item's reclaimable bytes come last: a
// file's two names free nothing apart, and once from the folder that holds both.
TEST_F(ExportTest, ReclaimableBytesComeLast) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  for (const char* name : {"a", "b"}) {
    AddTestFile(AddDir(tree, root, name), "h", 7, 4096);
    // Both calls pass the same 1 and 42, which makes the two paths names of one file. Deleting
    // /a/h alone leaves /b/h, so it frees 0; deleting "/" removes both and frees 4096, although
    // the allocated sizes add up to 8192.
    tree.HardLinks().Add(1, 42, std::string("/") + name + "/h", 2);
  }
  TSharedBytes shared;
  // Built only after the files and links are in place, because the figures are worked out from the
  // tree as it stands at this call.
  shared.Build(tree);
  TExportOptions options;
  // Setting this pointer is what adds the column; with it unset the header ends at Allocated or
  // Owner. It points to a local object, which must outlive both exports.
  options.shared = &shared;
  ASSERT_TRUE(ExportCsv(tree, Path("r.csv"), options, env));
  EXPECT_EQ(ReadAll(Path("r.csv")),
            "\xEF\xBB\xBFName, Date Created, Date Accessed, Date Modified, Attributes, Files Count, Subfolders Count, "
            "Size, Allocated, Reclaimable\r\n"
            "/,NA,NA,NA,16,2,2,14,8192,4096\r\n"
            "/a,NA,NA,NA,16,1,0,7,4096,0\r\n"
            "/a/h,NA,NA,NA,32,0,0,7,4096,0\r\n"
            "/b,NA,NA,NA,16,1,0,7,4096,0\r\n"
            "/b/h,NA,NA,NA,32,0,0,7,4096,0\r\n");
  ASSERT_TRUE(ExportXml(tree, Path("r.xml"), options, env));
  QXmlStreamReader xml(ReadAll(Path("r.xml")));
  QStringList figures;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"fo")
      figures << xml.attributes().value("rc").toString();
  // atEnd() also turns true on a parse error, so without this check a broken file would just look
  // like a short list.
  ASSERT_FALSE(xml.hasError());
  EXPECT_EQ(figures, (QStringList{"4096", "0", "0", "0", "0"}));
}

TEST_F(ExportTest, HostileNamesStayWellFormed) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  // "]]>" would end a CDATA section early, also when more brackets come before it. XML 1.0 allows
  // no control characters such as 0x01, while line feed and tab are allowed. The bytes 0xff and
  // 0xfe are never valid UTF-8.
  const std::string names[] = {"a]]>b", "ctl\x01\x1f", "bad\xff\xfe", "amp&<lt>", "nl\nand\ttab", "]]]]>"};
  for (const std::string& name : names) AddTestFile(root, name, 1, 1);
  // The owner is written as an attribute value, where a quote would end the value and a parser
  // turns a raw tab into a blank. Getting the tab back shows that it was written escaped.
  owners.owner = "we\"ird & <owner>\t";
  TExportOptions options;
  options.ExportOwner = true;
  options.DriveInfo = true;
  ASSERT_TRUE(ExportXml(tree, Path("h.xml"), options, env));
  QXmlStreamReader xml(ReadAll(Path("h.xml")));
  QStringList read;
  QStringList ownersRead;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"fo") ownersRead << xml.attributes().value("ow").toString();
    // trimmed() drops the line breaks that the format puts around the CDATA section; breaks inside
    // a name stay.
    if (xml.isStartElement() && xml.name() == u"n") read << xml.readElementText().trimmed();
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  // "/" comes twice, once from the volume entry that DriveInfo adds and once from the root folder.
  // Each control character or invalid byte becomes one U+FFFD, so two bad bytes give two.
  EXPECT_EQ(read, (QStringList{"/", "/", "a]]>b", QString::fromUtf8("ctl\xef\xbf\xbd\xef\xbf\xbd"),
                               QString::fromUtf8("bad\xef\xbf\xbd\xef\xbf\xbd"), "amp&<lt>", "nl\nand\ttab", "]]]]>"}));
  // value(0) gives an empty string for an empty list, so a missing owner fails the comparison
  // instead of stopping the run.
  EXPECT_EQ(ownersRead.value(0), "we\"ird & <owner>\t");

  ASSERT_TRUE(ExportCsv(tree, Path("h.csv"), options, env));
  const QString csv = QString::fromUtf8(ReadAll(Path("h.csv")));
  // The comma right after the name shows that replacement characters alone do not cause quoting.
  EXPECT_TRUE(csv.contains(QString::fromUtf8("/bad\xef\xbf\xbd\xef\xbf\xbd,")));
  EXPECT_TRUE(csv.contains("\"/nl\nand\ttab\""));
}

// Dates are written as bytes where they need no change; patterns whose texts hold what a
// format treats specially still come out escaped or quoted, and read back as the text.
TEST_F(ExportTest, DatesOfEveryPatternReadBackAsTheirText) {
  // The second time is 50709 seconds before the first, which is 14:05:09 earlier and so midnight
  // in Berlin. The negative one checks that a value before the epoch still gives the same text in
  // both formats as FileTimeText does.
  const int64_t times[] = {133549815090000000LL, 133549308000000000LL /* local midnight */, -5};
  // The "&", "<" and double quote need escaping in an XML attribute; in CSV the double quote must
  // be doubled and the comma quoted.
  const std::pair<const char*, const char*> patterns[] = {
      {"M/d/yyyy", "h:mm:ss AP"}, {"yyyy-MM-dd", "HH:mm:ss"}, {"d&M<yyyy", "HH'h'mm\"ss"}, {"dd,MM,yy", "HH:mm"}};
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  for (size_t i = 0; i < std::size(times); ++i) AddTestFile(root, "f" + std::to_string(i), 1, 1)->SetTimes(0, times[i], 0);
  for (const auto& [date, time] : patterns) {
    conventions.shortDatePattern = date;
    conventions.longTimePattern = time;
    // The leading NA belongs to the root folder, which has no date, so the text for file i is at
    // index i + 1.
    QStringList expected{"NA"};
    for (int64_t t : times) expected << FileTimeText(t, conventions);
    ASSERT_TRUE(ExportXml(tree, Path("d.xml"), {}, env));
    QXmlStreamReader xml(ReadAll(Path("d.xml")));
    QStringList read;
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"fo")
        read << xml.attributes().value("tm").toString();
    ASSERT_FALSE(xml.hasError()) << date;
    EXPECT_EQ(read, expected) << date;
    ASSERT_TRUE(ExportCsv(tree, Path("d.csv"), {}, env));
    const QString csv = QString::fromUtf8(ReadAll(Path("d.csv")));
    for (size_t i = 0; i < std::size(times); ++i)
      EXPECT_TRUE(csv.contains(QStringLiteral("\r\n/f%1,NA,NA,%2,32,").arg(i).arg(CsvField(expected[int(i) + 1]))))
          << date << " " << i;
  }
}

// A large tree is formatted on several threads in parts: the file is the same byte for
// byte as the one written on one thread, at any depth, without files, and with a second,
// small top-level folder of the other path style.
TEST_F(ExportTest, TreesFormattedInPartsMatchTheOneThreadFile) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  const std::string odd[] = {"a,b", "q\"uote", "bad\xff", "x]]>y", "sp ace", "plain"};
  int64_t time = 133549815090000000LL;
  for (int i = 0; i < 20; ++i) {
    TFolderItem* dir = AddDir(tree, root, "d" + std::to_string(i) + odd[i % 6]);
    for (int j = 0; j < 20; ++j) {
      TFolderItem* sub = AddDir(tree, dir, "s" + std::to_string(j));
      for (int k = 0; k < (i == 3 ? 400 : 45); ++k) {
        time += 86400LL * 10000000 * 3 + 7777777;  // a day and a few hours apart
        AddTestFile(sub, "f" + std::to_string(k) + odd[k % 6], k, 4096)->SetTimes(time, time + 1, time - 5);
      }
    }
  }
  for (int k = 0; k < 50; ++k) AddTestFile(root, "top" + std::to_string(k), k);
  TFolderItem* other = AddDir(tree, nullptr, "C:\\");
  AddTestFile(AddDir(tree, other, "w"), "w.txt", 1);
  ASSERT_GE(root->FileCount() + root->FolderCount(), 16384);  // large enough to be cut into parts
  tree.HardLinks().Add(1, 7, "/top1", 2);
  tree.HardLinks().Add(1, 7, "/d0a,b/s0/f1q\"uote", 2);
  TSharedBytes shared;
  shared.Build(tree);
  struct Case {
    int levels;
    bool files;
    bool figures;
  } cases[] = {{0, true, false}, {3, true, false}, {0, false, false}, {0, true, true}};
  for (const Case& k : cases) {
    TExportOptions options;
    options.Levels = k.levels;
    options.ExportFiles = k.files;
    if (k.figures) options.shared = &shared;
    for (bool xml : {true, false}) {
      // With eight threads several wait at once for a part to format.
      const int threadCounts[] = {1, 2, 8};
      QByteArray texts[3];
      for (int i = 0; i < 3; ++i) {
        env.threads = threadCounts[i];
        const QString file = Path(xml ? "p.xml" : "p.csv");
        ASSERT_TRUE(xml ? ExportXml(tree, file, options, env) : ExportCsv(tree, file, options, env));
        texts[i] = ReadAll(file);
      }
      EXPECT_GT(texts[0].count(xml ? "<fo " : "\r\n"), 420);  // every folder at least
      EXPECT_TRUE(texts[0] == texts[1]) << k.levels << k.files << xml;
      EXPECT_TRUE(texts[0] == texts[2]) << k.levels << k.files << xml;
      if (k.figures) {
        EXPECT_TRUE(texts[0].contains(xml ? "rc=\"" : ", Reclaimable\r\n"));
      }
    }
  }
}

// A comma, a blank, a double quote or a tab brings quotes around the field, and inner quotes are
// doubled. A semicolon does not, and an empty field stays empty rather than becoming a pair of
// quotes.
TEST_F(ExportTest, CsvQuoting) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"}, {"a,b", "\"a,b\""}, {"a b", "\"a b\""},        {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"tab\t", "\"tab\t\""}, {"", ""},           {"semi;colon", "semi;colon"}};
  for (const Case& k : cases) EXPECT_EQ(CsvField(k.in), k.out) << k.in;
}

TEST_F(ExportTest, VolumeFigures) {
  TResultTree tree;
  TFolderItem* server = AddDir(tree, nullptr, "\\\\srv\\");
  // The server node is not a volume itself: the list below expects one question for each share
  // under it and none for the server.
  server->SetAttributes(0);
  AddDir(tree, server, "a");
  AddDir(tree, server, "b");
  AddDir(tree, nullptr, "C:\\");
  TFolderItem* posix = AddDir(tree, nullptr, "/");
  TFolderItem* home = AddDir(tree, posix, "home");
  TFolderItem* bob = AddDir(tree, home, "bob");
  AddTestFile(bob, "f", 1, 1);
  TFolderItem* mnt = AddDir(tree, posix, "mnt");
  TFolderItem* disk = AddDir(tree, mnt, "disk");
  TFolderItem* data = AddDir(tree, disk, "data");
  AddTestFile(data, "g", 1, 1);  // only this was scanned: the chain above it holds nothing of its own
  // The file f lies below /home/ and g below /mnt/disk/. "/" is a mount point as well but no file
  // lies on it directly, so it is not expected among the volumes.
  env.mountPoints = [] { return std::vector<std::string>{"/", "/home/", "/mnt/disk/"}; };
  TExportOptions options;
  options.DriveInfo = true;
  options.ExportFiles = false;
  ASSERT_TRUE(ExportXml(tree, Path("v.xml"), options, env));
  // Follows the order of the top-level folders, with mount points asked about without their
  // trailing slash.
  EXPECT_EQ(askedVolumes, (QStringList{"\\\\srv\\a", "\\\\srv\\b", "C:\\", "/home", "/mnt/disk"}));
  const QByteArray xml = ReadAll(Path("v.xml"));
  // Used is 1000 - 300. The XML entry names the share just "a", while the CSV table below gives
  // its whole path.
  EXPECT_TRUE(xml.contains("<storage><si size=\"1000\" used=\"700\" free=\"300\">\r\n<n>\r\n<![CDATA[a]]>\r\n</n>\r\n</si>"));
  EXPECT_EQ(xml.count("<si "), 5);
  askedVolumes.clear();
  ASSERT_TRUE(ExportCsv(tree, Path("v.csv"), options, env));
  // Data rows end with a comma after the last figure and the header does not; the leading line
  // break shows that the table follows other text.
  EXPECT_TRUE(ReadAll(Path("v.csv")).contains("\r\nName, Size, Used, Free\r\n\\\\srv\\a,1000,700,300,\r\n"));
}

TEST_F(ExportTest, DetailsCsvHasEveryColumn) {
  struct Table : TExportTable {
    int ColumnCount() const override { return 3; }
    QString Caption(int c) const override { return QStringList{"Name", "Size", "Owner"}[c]; }
    int RowCount() const override { return 3; }
    QString CellText(int r, int c) const override {
      const QStringList rows[] = {{"a, b", "1KB", "bob"}, {"say \"x\"", "2KB", "ann"}, {"two\nlines", "3KB", "ann"}};
      return rows[r][c];
    }
  } table;
  // Quoted as the whole-tree CSV quotes: commas, quotes, blanks and line breaks.
  ASSERT_TRUE(ExportDetailsCsv(table, "Largest Files", QString("/home/x,y"), Path("d.csv")));
  // Unlike the tree export, the captions are joined without a blank after the comma. An empty line
  // separates the table from the footer, and the folder line is quoted as one field, label
  // included, because the path holds a comma.
  EXPECT_EQ(ReadAll(Path("d.csv")),
            "\xEF\xBB\xBFName,Size,Owner\r\n\"a, b\",1KB,bob\r\n\"say \"\"x\"\"\",2KB,ann\r\n"
            "\"two\nlines\",3KB,ann\r\n\r\n"
            "Report type: Largest Files\r\n\"Folder: /home/x,y\"");
  // Without a folder the footer ends after the report type, and that line keeps its line break.
  ASSERT_TRUE(ExportDetailsCsv(table, "Files", std::nullopt, Path("e.csv")));
  EXPECT_TRUE(ReadAll(Path("e.csv")).endsWith("Report type: Files\r\n"));
}

TEST_F(ExportTest, UncreatableFileReportsTheSystemError) {
  TResultTree tree;
  QString error;
  // Missing parent folders are not created: the export fails, passes on an error text and leaves
  // no file.
  EXPECT_FALSE(ExportXml(tree, Path("no/such/dir/x.xml"), {}, env, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(Path("no/such/dir/x.xml")));
  EXPECT_FALSE(ExportCsv(tree, Path("no/such/dir/x.csv"), {}, env, &error));
}

// A write that fails is a failed export, and an earlier file stays as it was.
TEST_F(ExportTest, WriteFailuresAreReportedAndKeepTheEarlierFile) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  for (int i = 0; i < 2000; ++i) AddTestFile(root, "file" + std::to_string(i), i, i);
  QString error;
  // On Linux this device opens normally but fails each write for lack of space, which tests the
  // write path rather than the opening. It is skipped where the device does not exist.
  if (QFileInfo::exists("/dev/full")) {
    EXPECT_FALSE(ExportXml(tree, "/dev/full", {}, env, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ExportCsv(tree, "/dev/full", {}, env, &error));
  }
  {
    QFile earlier(Path("keep.csv"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
  }
  // A folder where nothing new can be created: the old file is not truncated in place.
  QFile::setPermissions(Q(dir.Path()), QFile::ReadOwner | QFile::ExeOwner);
  // The result is kept, not asserted, because root is not bound by folder permissions. They are
  // restored before any check, so that the export below and the cleanup of the folder can write
  // again.
  const bool written = ExportCsv(tree, Path("keep.csv"), {}, env, &error);
  QFile::setPermissions(Q(dir.Path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!written) {
    EXPECT_EQ(ReadAll(Path("keep.csv")), "earlier");
  }  // root may write anyway
  ASSERT_TRUE(ExportCsv(tree, Path("keep.csv"), {}, env, &error));
  EXPECT_TRUE(ReadAll(Path("keep.csv")).contains("file1999"));
  // The dot at the end of the filter leaves out keep.csv itself and finds only temporary files
  // named after it; hidden ones are listed too.
  EXPECT_TRUE(QDir(Q(dir.Path())).entryList(QDir::Files | QDir::Hidden).filter("keep.csv.").isEmpty());
}

// An export of many megabytes is synced in steps while it is written and replaces an
// earlier, larger export (whose blocks are freed elsewhere): the new file is whole, and
// nothing is left beside it.
TEST_F(ExportTest, LargeExportsReplaceAnEarlierOneWhole) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  for (int i = 0; i < 100; ++i) {
    TFolderItem* sub = AddDir(tree, root, "d" + std::to_string(i));
    for (int j = 0; j < 1000; ++j) AddTestFile(sub, "file" + std::to_string(j), j, j);
  }
  {
    QFile earlier(Path("big.xml"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // 32 MiB of one letter is larger than the export, so any part of it left in the new file would
    // show up as a long run of "e".
    earlier.write(QByteArray(32 << 20, 'e'));
  }
  // The second turn replaces the export written by the first, so both thread counts write over an
  // existing file.
  for (int threads : {1, 2}) {
    env.threads = threads;
    ASSERT_TRUE(ExportXml(tree, Path("big.xml"), {}, env));
    const QByteArray xml = ReadAll(Path("big.xml"));
    EXPECT_GT(xml.size(), 8 << 20);  // more than one sync step
    EXPECT_TRUE(xml.endsWith("</Project>\r\n"));
    // One root, 100 folders and 100 * 1000 files.
    EXPECT_EQ(xml.count("<fo "), 100101);
    EXPECT_FALSE(xml.contains('e' + QByteArray(16, 'e')));
  }
  EXPECT_EQ(QDir(Q(dir.Path())).entryList(QDir::Files | QDir::Hidden), QStringList{"big.xml"});
}

TEST_F(ExportTest, FileNameTemplatesAndLists) {
  const QDateTime now(QDate(2024, 3, 15), QTime(14, 5, 9));
  TLocaleConventions us = conventions;
  us.longTimePattern = "HH:mm:ss";
  // The separators "/" and ":" of the date and time cannot stand in a file name on every system,
  // so they come out as "-".
  EXPECT_EQ(ExpandFileNameTemplate("disk {DATE} {TIME}.xml", now, us), "disk 3-15-2024 14-05-09.xml");
  // Placeholders are matched by case, and one that is not known stays in the name as it is.
  EXPECT_EQ(ExpandFileNameTemplate("disk {date}.xml", now, us), "disk {date}.xml");
  TLocaleConventions german = us;
  german.shortDatePattern = "dd.MM.yy";
  // The dots of the pattern are replaced as well, which keeps them from looking like a file
  // extension.
  EXPECT_EQ(ExpandFileNameTemplate("{DATE}", now, german), "15-03-24");

  // Empty parts are kept, at the end too, and an empty text gives one empty part instead of an
  // empty list.
  EXPECT_EQ(SplitText("x.csv;;y.xml", ";"), (QStringList{"x.csv", "", "y.xml"}));
  EXPECT_EQ(SplitText("a;", ";"), (QStringList{"a", ""}));
  EXPECT_EQ(SplitText("", ";"), (QStringList{""}));
}

// A tree as deep as it is large: every walk keeps its own stack, so depth costs memory, not
// the thread's stack, on one thread and in parts alike. (A CSV row holds its whole path, so
// a deep CSV grows with the square of the depth: a shallower chain shows its paths.)
TEST_F(ExportTest, DeepChainsExportWhole) {
  for (const bool xml : {true, false}) {
    const int depth = xml ? 60000 : 3000;
    TResultTree tree;
    TFolderItem* root = AddDir(tree, nullptr, "/");
    AddChain(root, depth);
    for (int threads : {1, 2}) {
      env.threads = threads;
      if (xml) {
        ASSERT_TRUE(ExportXml(tree, Path("deep.xml"), {}, env));
        const QByteArray text = ReadAll(Path("deep.xml"));
        // Each step of the chain adds one folder and one file, so 60000 steps give 120001 elements
        // with the root. An equal number of closing tags shows that the walk came all the way back
        // up.
        EXPECT_EQ(text.count("<fo "), 1 + 2 * depth) << threads;
        EXPECT_EQ(text.count("</fo>"), 1 + 2 * depth) << threads;
        continue;
      }
      ASSERT_TRUE(ExportCsv(tree, Path("deep.csv"), {}, env));
      const QByteArray text = ReadAll(Path("deep.csv"));
      EXPECT_EQ(text.count("\r\n"), 2 + 2 * depth) << threads;  // the header, the root, each folder and file
      // Starts with a line break so that the match begins at the start of a row: the deepest file
      // must carry its full path of 3000 folders.
      std::string deepest = "\r\n/";
      for (int i = 0; i < depth; ++i) deepest += "d/";
      EXPECT_TRUE(text.contains(QByteArray::fromStdString(deepest + "f,"))) << threads;
    }
  }
}

// In a shared sticky folder such as /tmp, a link another user planted at the export's
// name is not followed: the file it points to stays as it was. The user's own link is.
TEST_F(ExportTest, APlantedLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link owned by another user";
  TResultTree tree;
  AddTestFile(AddDir(tree, nullptr, "/"), "f", 1, 1);
  const QString shared = Q(dir.MakeDir("shared"));
  // Set explicitly because the mode given when a folder is made is cut by the umask; the leading 1
  // is the sticky bit.
  ASSERT_EQ(chmod(shared.toUtf8().constData(), 01777), 0);
  for (const char* name : {"out.csv", "out.xml", "out.dtp"}) {
    // Written anew in each round, since the round before ended by exporting through its link into
    // this file.
    ASSERT_TRUE(WriteAll(Path("victim"), "precious"));
    const QString link = shared + "/" + name;
    ASSERT_TRUE(QFile::link(Path("victim"), link));
    // lchown changes the owner of the link itself, where chown would follow it to the victim. An
    // id other than that of the running user is what matters.
    ASSERT_EQ(lchown(link.toUtf8().constData(), 4242, 4242), 0);
    QString error;
    // The part after the dot picks the writer, so all three kinds of output go through the same
    // checks.
    const QString kind = QString(name).section('.', 1);
    const bool written = kind == "csv"   ? ExportCsv(tree, link, {}, env, &error)
                         : kind == "xml" ? ExportXml(tree, link, {}, env, &error)
                                         : SaveProject(tree, link, {}, &error);
    EXPECT_FALSE(written) << name;
    EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
    EXPECT_EQ(ReadAll(Path("victim")), "precious") << name;
    // The same link made by the user is followed, as the system would.
    ASSERT_EQ(lchown(link.toUtf8().constData(), geteuid(), getegid()), 0);
    EXPECT_TRUE(kind == "csv"   ? ExportCsv(tree, link, {}, env, &error)
                : kind == "xml" ? ExportXml(tree, link, {}, env, &error)
                                : SaveProject(tree, link, {}, &error))
        << error.toStdString();
    EXPECT_NE(ReadAll(Path("victim")), "precious") << name;
    // The export wrote through the link to its target and did not put a regular file in the link's
    // place.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << name;
  }
}
