#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/FolderInfo.h"
#include "support/Helpers.h"
#include "views/DetailsListModel.h"

// A list gives its views its rows a slice at a time (a tree view lays out every row it is
// given before it paints); what acts on the rows reads them all, and a row asked for by
// an item brings its slice.
TEST(ItemListModel, ViewsGetTheRowsASliceAtATime) {
  TResultTree tree;
  TFolderItem* root = tree.AddFolder(nullptr, "/");
  std::vector<PFolderInfo> files;
  for (int i = 1; i <= 5; ++i) files.push_back(AddTestFile(root, "f" + std::to_string(i), i * 10));
  TDetailsListModel list;
  list.SetRowsPerSlice(2);
  list.ShowFolderContents(root);  // largest first
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.RowCount(), 5);  // the exports
  EXPECT_EQ(list.Rows().size(), 5u);
  ASSERT_TRUE(list.canFetchMore({}));

  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  list.fetchMore({});
  EXPECT_EQ(list.rowCount(), 4);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 2);
  EXPECT_EQ(inserted[0][2].toInt(), 3);

  // The smallest file, past what the views have: its row is given to them when asked for.
  const int row = list.RowOf(files.front());
  ASSERT_EQ(row, 4);
  EXPECT_FALSE(list.index(row, 0).isValid());
  const QModelIndex index = list.Reveal(row);
  ASSERT_TRUE(index.isValid());
  EXPECT_EQ(list.ItemAt(index.row()), files.front());
  EXPECT_EQ(list.rowCount(), 5);
  EXPECT_FALSE(list.canFetchMore({}));

  // Sorted again, the views keep the rows they have; listed anew, one slice again.
  list.sort(TDetailsListModel::ColName, Qt::AscendingOrder);
  EXPECT_EQ(list.rowCount(), 5);
  list.ShowFolderContents(root);
  EXPECT_EQ(list.rowCount(), 2);
  // Rows that go leave no row the list lacks; rows that come while some wait, wait too.
  list.DropRowsWhere([&](PFolderInfo item) { return item != files.back(); });
  EXPECT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.RowCount(), 1);
  list.ShowFolderContents(root);
  AddTestFile(root, "f6", 5);
  inserted.clear();
  list.Refresh();
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.RowCount(), 6);
  tree.Clear();
}
