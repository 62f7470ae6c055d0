#include <gtest/gtest.h>

#include <algorithm>

#include "core/Names.h"
#include "support/Helpers.h"
#include "views/reports/ReportBuilder.h"
#include "views/reports/ReportListModel.h"

namespace {

std::vector<std::string> Names(const std::vector<PFolderInfo>& items) {
  std::vector<std::string> names;
  for (PFolderInfo item : items) names.emplace_back(item->NameBytes());
  return names;
}

PFolderInfo Dated(PFolderInfo file, int64_t created, int64_t modified) {
  file->SetTimes(created, modified, 0);
  return file;
}

}  // namespace

// The ranked reports keep the 100 best in their order, ties kept in the order offered
// (deeper folders' files first), the focused folder never among them.
TEST(ReportBuilder, RankingLimitAndTies) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* top = AddDir(tree, root, "top");
  TFolderItem* deep = AddDir(tree, top, "deep");
  for (int i = 0; i < 75; ++i) AddTestFile(deep, "d" + std::to_string(i), 1000 + i, 4096 * (150 - i));
  for (int i = 0; i < 75; ++i) AddTestFile(top, "t" + std::to_string(i), 2000 + i, 4096);

  // 150 files: exactly the 100 largest, largest first.
  std::vector<PFolderInfo> largest = BuildItemReport(top, 0, {false, 0});
  ASSERT_EQ(largest.size(), 100u);
  EXPECT_EQ(largest.front()->NameBytes(), "t74");
  EXPECT_EQ(largest.back()->NameBytes(), "d50");
  // On disk: the allocation ranks, and the deep files are the large ones now.
  EXPECT_EQ(BuildItemReport(top, 0, {true, 0}).front()->NameBytes(), "d0");
  // Folders: the focused folder itself never appears.
  EXPECT_EQ(Names(BuildItemReport(top, 1, {false, 0})), std::vector<std::string>{"deep"});
  EXPECT_EQ(Names(BuildItemReport(top, 2, {false, 0})).front(), "deep");

  // 101 equal files: the first 100 offered (the deeper folder's first) stay.
  TFolderItem* equal = AddDir(tree, root, "equal");
  TFolderItem* below = AddDir(tree, equal, "below");
  for (int i = 0; i < 60; ++i) AddTestFile(below, "b" + std::to_string(i), 7);
  for (int i = 0; i < 41; ++i) AddTestFile(equal, "e" + std::to_string(i), 7);
  const std::vector<PFolderInfo> ties = BuildItemReport(equal, 0, {false, 0});
  ASSERT_EQ(ties.size(), 100u);
  EXPECT_EQ(ties.front()->NameBytes(), "b0");
  EXPECT_EQ(ties.back()->NameBytes(), "e39");
}

TEST(ReportBuilder, DatesAndEmptyItems) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* top = AddDir(tree, root, "top");
  Dated(AddTestFile(top, "old-by-write", 10), 900, 100);
  Dated(AddTestFile(top, "old-by-birth", 20), 50, 500);
  Dated(AddTestFile(top, "no-birth", 30), 0, 300);  // a file system without creation times
  struct Case {
    int code;
    int reportDate;
    std::vector<std::string> expected;
    size_t undated;  // left out for want of the date
  } cases[] = {
      {3, 1, {"old-by-write", "no-birth", "old-by-birth"}, 0},  // oldest by modification
      {3, 0, {"old-by-birth", "old-by-write"}, 1},              // by creation: no date, no candidate
      {6, 1, {"old-by-birth", "no-birth", "old-by-write"}, 0},  // newest by modification
      {3, 7, {"old-by-write", "old-by-birth", "no-birth"}, 0},  // no date chosen: all equal, as offered
  };
  for (const Case& k : cases) {
    size_t undated = 99;
    EXPECT_EQ(Names(BuildItemReport(top, k.code, {false, k.reportDate}, &undated)), k.expected) << k.code << "/" << k.reportDate;
    EXPECT_EQ(undated, k.undated) << k.code << "/" << k.reportDate;
  }

  // Empty items: folders without anything below, folders of size 0, files of size 0.
  TFolderItem* empties = AddDir(tree, root, "empties");
  TFolderItem* hollow = AddDir(tree, empties, "hollow");
  TFolderItem* zeroFiles = AddDir(tree, empties, "zero-files");
  AddTestFile(zeroFiles, "z", 0);
  TFolderItem* full = AddDir(tree, empties, "full");
  AddTestFile(full, "f", 5, 0);  // no allocation: size 0 on disk, not in length
  EXPECT_EQ(Names(BuildItemReport(empties, 9, {false, 0})), std::vector<std::string>{"hollow"});
  EXPECT_EQ(Names(BuildItemReport(empties, 10, {false, 0})), (std::vector<std::string>{"hollow", "zero-files"}));
  EXPECT_EQ(Names(BuildItemReport(empties, 10, {true, 0})),
            (std::vector<std::string>{"hollow", "zero-files", "full"}));
  EXPECT_EQ(Names(BuildItemReport(empties, 11, {false, 0})), std::vector<std::string>{"z"});
  EXPECT_TRUE(BuildItemReport(nullptr, 0, {}).empty());
  (void)hollow;
}

// Longest paths rank by the length the Path Length column shows, computed from the
// parent's, names that are not UTF-8 counting a unit per escaped byte.
TEST(ReportBuilder, LongestPaths) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* top = AddDir(tree, root, "top");
  TFolderItem* sub = AddDir(tree, top, "s\xc3\xa9");
  AddTestFile(sub, std::string("bad\xff"), 1);
  AddTestFile(top, "a-rather-long-file-name", 1);
  AddTestFile(sub, "x", 1);
  const std::vector<PFolderInfo> paths = BuildLongPathsReport(top);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths.front()->NameBytes(), "a-rather-long-file-name");
  for (size_t i = 1; i < paths.size(); ++i)
    EXPECT_GE(NameToText(paths[i - 1]->GetFullPath()).size(), NameToText(paths[i]->GetFullPath()).size());
  TReportListModel model(TReportListModel::Kind::LongPaths);
  model.ShowRows(paths, top);
  for (int row = 0; row < model.rowCount(); ++row)
    EXPECT_EQ(model.CellText(row, 1).toLongLong(), NameToText(model.ItemAt(row)->GetFullPath()).size());
  EXPECT_TRUE(BuildLongPathsReport(nullptr).empty());
}

// The Path column shows control characters escaped; an export takes the real text.
TEST(ReportBuilder, PathColumnEscapedOnlyOnScreen) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* odd = AddDir(tree, root, "line\nbreak");
  AddTestFile(odd, "f", 1);
  TReportListModel model(TReportListModel::Kind::Items);
  model.ShowRows(BuildItemReport(root, 0, {}), root);
  const int path = model.ColumnOf(TItemColumn::Path);
  EXPECT_EQ(model.CellText(0, path), "/line\nbreak/");
  EXPECT_EQ(model.index(0, path).data().toString(), "/line<U+000A>break/");
}
