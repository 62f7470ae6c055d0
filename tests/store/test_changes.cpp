#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/Names.h"
#include "core/ScanControl.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "store/Export.h"
#include "store/ProjectFile.h"
#include "support/Helpers.h"
#include "support/TempDir.h"
#include "core/ChangesReport.h"

namespace {

namespace fs = std::filesystem;

// Real folders scanned, saved as a project, changed, scanned again and compared.
class ChangesTest : public ::testing::Test {
 protected:

  void Scan(TResultTree& tree, const std::string& root) {
    // A scan control stops every scan when it goes.
    TScanControl control(tree, platform::DefaultFileSystem());
    ASSERT_NE(control.AddScanThread(root, false), nullptr);
    control.WaitForAll();
  }
  // The baseline as saved from a scan of `root` now.
  std::unique_ptr<TBaseline> Baseline(const std::string& root) {
    TResultTree before;
    Scan(before, root);
    const QString file = Q(work.Path()) + "/before.dtp";
    EXPECT_TRUE(SaveProject(before, file));
    return LoadBaseline(file);
  }
  // The report rows by path below the folder: status word and change.
  static std::map<std::string, std::pair<std::string, int64_t>> Rows(const std::vector<TChangeRow>& rows,
                                                                     const std::string& below) {
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (const TChangeRow& row : rows)
      out[row.item->GetFullPath().substr(below.size())] = {ChangeStatusWord(row.status), row.Change()};
    return out;
  }

  TempDir dir;   // the scanned folders
  TempDir work;  // the project file
};

}  // namespace

// Grown, shrunk, new, gone, folders new and gone with their contents, a rename as gone plus
// new, and a name that is not valid UTF-8, which matches itself.
TEST_F(ChangesTest, ReportTellsEveryKindOfChange) {
  const std::string root = dir.Path() + "/r";
  const std::string bad = "bad\xff";
  dir.WriteFile("r/grow.txt", 100);
  dir.WriteFile("r/shrink.txt", 500);
  dir.WriteFile("r/same.txt", 50);
  dir.WriteFile("r/gone.txt", 70);
  dir.WriteFile("r/olddir/a", 10);
  dir.WriteFile("r/olddir/b", 20);
  dir.WriteFile("r/before name", 1000);
  dir.WriteFile("r/" + bad, 10);
  dir.WriteFile("r/sub/deep", 1);
  std::unique_ptr<TBaseline> baseline = Baseline(root);
  ASSERT_NE(baseline, nullptr);

  dir.WriteFile("r/grow.txt", 300);
  dir.WriteFile("r/shrink.txt", 200);
  fs::remove(root + "/gone.txt");
  fs::remove_all(root + "/olddir");
  dir.WriteFile("r/new.txt", 40);
  dir.WriteFile("r/newdir/c", 5);
  fs::rename(root + "/before name", root + "/after name");
  dir.WriteFile("r/" + bad, 11);
  dir.WriteFile("r/sub/deep", 2);
  TResultTree now;
  Scan(now, root);
  PFolderInfo r = now.FindItemByPath(root + "/");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(baseline->Overlaps(now));

  const std::vector<TChangeRow> rows = BuildChangesReport(*baseline, r, false);
  const std::map<std::string, std::pair<std::string, int64_t>> expected = {
      {"/after name", {"new", 1000}},  {"/before name", {"gone", -1000}}, {"/shrink.txt", {"shrunk", -300}},
      {"/grow.txt", {"grown", 200}},   {"/gone.txt", {"gone", -70}},      {"/new.txt", {"new", 40}},
      {"/olddir", {"gone", -30}},      {"/olddir/b", {"gone", -20}},      {"/olddir/a", {"gone", -10}},
      {"/newdir", {"new", 5}},         {"/newdir/c", {"new", 5}},         {"/" + bad, {"grown", 1}},
      {"/sub", {"grown", 1}},          {"/sub/deep", {"grown", 1}},
  };
  EXPECT_EQ(Rows(rows, root), expected);
  // Largest growth first, shrinking last.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].Change(), rows[i].Change());

  // The limit keeps the largest changes either way.
  const auto top = Rows(BuildChangesReport(*baseline, r, false, 3), root);
  EXPECT_EQ(top.size(), 3u);
  EXPECT_TRUE(top.count("/after name") && top.count("/before name") && top.count("/shrink.txt"));
  // A build told to stop between folders ends with no rows rather than part of them; one
  // never told to stop lists them all.
  int asked = 0;
  EXPECT_TRUE(BuildChangesReport(*baseline, r, false, 100, [&] { return ++asked > 1; }).empty());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Rows(BuildChangesReport(*baseline, r, false, 100, [] { return false; }), root), expected);

  // The columns of the tree and the list: each item on its own.
  const auto change = [&](const std::string& path) { return baseline->ChangeOf(now.FindItemByPath(path), false); };
  EXPECT_EQ(change(root + "/grow.txt").status, TChangeStatus::Grown);
  EXPECT_EQ(change(root + "/grow.txt").Change(), 200);
  EXPECT_EQ(change(root + "/same.txt").status, TChangeStatus::Same);
  EXPECT_EQ(change(root + "/newdir/").status, TChangeStatus::New);
  EXPECT_EQ(change(root + "/newdir/c").status, TChangeStatus::New);
  EXPECT_EQ(change(root + "/" + bad).Change(), 1);
  EXPECT_EQ(change(root + "/").Change(), 1000 - 1000 + 200 - 300 - 70 - 30 + 40 + 5 + 1 + 1);
  // The folders above the root were never listed: nothing to compare.
  EXPECT_EQ(change(dir.Path() + "/").status, TChangeStatus::None);
  // From above the root: the root itself (listed by both) and everything below it.
  EXPECT_EQ(BuildChangesReport(*baseline, now.FindItemByPath(dir.Path() + "/"), false).size(), rows.size() + 1);

  // The export: one row per item, its full path, bytes and the status word.
  const QString csv = Q(work.Path()) + "/changes.csv";
  ASSERT_TRUE(ExportChangesCsv(rows, csv));
  const QByteArray bytes = ReadAll(csv);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFPath, Size Now, Size Then, Change, Change %, Status\r\n"));
  const QString text = QString::fromUtf8(bytes);
  EXPECT_TRUE(text.contains(Q(root) + "/grow.txt,300,100,200,200.0,grown\r\n"));
  EXPECT_TRUE(text.contains(Q(root) + "/newdir/c,5,0,5,,new\r\n"));
  EXPECT_TRUE(text.contains("\"" + Q(root) + "/before name\",0,1000,-1000,-100.0,gone\r\n"));
  EXPECT_EQ(text.count(QStringLiteral("\r\n")), static_cast<qsizetype>(rows.size()) + 1);
}

// A baseline of another folder compares nothing; a damaged or missing one does not load.
TEST_F(ChangesTest, OtherRootsAndDamagedBaselines) {
  dir.WriteFile("one/a", 10);
  dir.WriteFile("two/b", 20);
  std::unique_ptr<TBaseline> baseline = Baseline(dir.Path() + "/one");
  ASSERT_NE(baseline, nullptr);
  TResultTree now;
  Scan(now, dir.Path() + "/two");
  EXPECT_FALSE(baseline->Overlaps(now));
  EXPECT_TRUE(BuildChangesReport(*baseline, now, false).empty());
  EXPECT_TRUE(BuildChangesReport(*baseline, now.FindItemByPath(dir.Path() + "/two/"), false).empty());
  EXPECT_EQ(baseline->ChangeOf(now.FindItemByPath(dir.Path() + "/two/b"), false).status, TChangeStatus::None);

  // Cut short, not a project at all, not there.
  const QString good = Q(work.Path()) + "/before.dtp";
  const QByteArray bytes = ReadAll(good);
  ASSERT_FALSE(bytes.isEmpty());
  const QString cut = Q(work.Path()) + "/cut.dtp";
  ASSERT_TRUE(WriteAll(cut, bytes.left(bytes.size() / 2)));
  const QString junk = Q(work.Path()) + "/junk.dtp";
  ASSERT_TRUE(WriteAll(junk, "not a project"));
  for (const QString& file : {cut, junk, Q(work.Path()) + "/missing.dtp"}) EXPECT_EQ(LoadBaseline(file), nullptr) << file.toStdString();
}

// Sizes from a damaged or hostile baseline cannot overflow the change: it stops at the
// ends of the range with the right sign.
TEST(SizeChangeTest, SaturatesAtTheEnds) {
  const struct {
    int64_t now, before, change;
  } cases[] = {
      {100, 40, 60},
      {40, 100, -60},
      {INT64_MAX, -1, INT64_MAX},
      {0, INT64_MIN, INT64_MAX},
      {INT64_MIN, 1, INT64_MIN},
      {-10, INT64_MAX, INT64_MIN},
      {INT64_MIN, INT64_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeChange(c.now, c.before), c.change) << c.now << " " << c.before;
    TChangeRow row;
    row.now = c.now;
    row.before = c.before;
    EXPECT_EQ(row.Change(), c.change);
  }
}
