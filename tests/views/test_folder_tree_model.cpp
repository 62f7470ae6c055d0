#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/FolderInfo.h"
#include "views/FolderTreeModel.h"

// New folders reach the view only on Refresh, as one insertion per folder that grew.
TEST(FolderTreeModel, NewFoldersArriveInBatchesOnRefresh) {
  TResultTree tree;
  TFolderItem* root = tree.AddFolder(nullptr, "/");
  TFolderItem* a = tree.AddFolder(root, "a");
  TFolderTreeModel model(tree);
  model.Refresh();
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex rootIndex = model.index(0, 0);
  model.fetchMore(rootIndex);
  EXPECT_EQ(model.rowCount(rootIndex), 1);

  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  for (const char* name : {"b", "c", "d"}) tree.AddFolder(root, name);
  EXPECT_EQ(model.rowCount(rootIndex), 1);
  model.Refresh();
  EXPECT_EQ(model.rowCount(rootIndex), 4);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][2].toInt(), 3);

  // A shown folder that was empty gains a subfolder (mkdir -p): it is announced, as a
  // view keeps its first answer to whether a row has children until rows arrive below it.
  // One that had subfolders and was never opened gains another: nothing to announce.
  const QModelIndex aIndex = model.index(0, 0, rootIndex);
  ASSERT_EQ(model.ItemAt(aIndex), a);
  EXPECT_FALSE(model.hasChildren(aIndex));
  tree.AddFolder(a, "inner");
  inserted.clear();
  model.Refresh();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][0].value<QModelIndex>(), aIndex);
  EXPECT_EQ(model.rowCount(aIndex), 1);
  tree.AddFolder(a, "inner2");
  tree.AddFolder(tree.AddFolder(tree.FindItemByPath("/d/"), "x"), "y");
  inserted.clear();
  model.Refresh();
  ASSERT_EQ(inserted.count(), 2);  // a, opened now, and d, which was empty when shown
  tree.AddFolder(tree.FindItemByPath("/d/x/"), "z");
  inserted.clear();
  model.Refresh();
  EXPECT_EQ(inserted.count(), 0);  // x had a subfolder when it came: the view knows

  // A folder leaves the view before it is freed.
  PFolderInfo b = tree.FindItemByPath("/b/");
  model.FolderAboutToBeRemoved(b);
  root->RemoveItem(b);
  tree.DeleteNode(b);
  EXPECT_EQ(model.rowCount(rootIndex), 3);
  model.Refresh();
  EXPECT_EQ(model.rowCount(rootIndex), 3);
  model.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(model.ItemAt(model.index(0, 0, rootIndex))->NameBytes(), "d");
}
