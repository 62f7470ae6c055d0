#include <QFile>
#include <QTest>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <QTreeView>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/commands/DrivePanel.h"
#include "app/commands/SharedBlocksMeasure.h"
#include "app/fileops/FileCommands.h"
#include "core/Names.h"
#include "support/ReflinkVolume.h"
#include "support/WindowFixture.h"
#include "store/ExportText.h"
#include "text/SizeText.h"
#include "views/DetailsListModel.h"
#include "views/drives/DrivesInfo.h"
#include "views/FolderTreeModel.h"
#include "views/reports/ReportBuilder.h"
#include "views/reports/ReportListModel.h"

namespace {

int64_t Allocated(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_blocks) * 512;
}

// H/A and H/B share a file's two names; H/C holds both names of another; H/D has one
// name of a file whose other lies outside.
class ReclaimableTest : public WindowFixture {
 protected:
  ReclaimableTest() {
    tree.WriteFile("H/A/own", 40000);
    tree.WriteFile("H/A/h", 100000);
    tree.WriteFile("H/C/x", 200000);
    tree.WriteFile("outside/z", 300000);
    tree.MakeDir("H/B");
    tree.MakeDir("H/D");
    Link("H/A/h", "H/B/h");
    Link("H/C/x", "H/C/y");
    Link("outside/z", "H/D/z");
    form = Make();
    form->StartScan(Folder("H"));
    Settle(*form);
    form->Action(TMainAction::actSyncFiles)->setChecked(false);
  }
  void Link(const std::string& from, const std::string& to) {
    ASSERT_EQ(::link((tree.Path() + "/" + from).c_str(), (tree.Path() + "/" + to).c_str()), 0);
  }
  int64_t Of(const std::string& relative) { return Allocated(tree.Path() + "/" + relative); }

  std::unique_ptr<TMainForm> form;
};

}  // namespace

// The report ranks the folders by what deleting each frees, beside what others keep.
TEST_F(ReclaimableTest, LargestReclaimableFolders) {
  form->ReportMenu().Choose(kReclaimableReport);
  TReportListModel& list = form->ReportsModel();
  const int reclaimable = list.ColumnOf(TItemColumn::Reclaimable), shared = list.ColumnOf(TItemColumn::Shared);
  ASSERT_GE(reclaimable, 0);
  ASSERT_GE(shared, 0);
  QStringList names;
  for (PFolderInfo item : list.Rows()) names << NameToText(item->NameBytes());
  ASSERT_EQ(names.size(), 4);
  EXPECT_EQ(names.mid(0, 2), (QStringList{"C", "A"}));  // x once; own; then B and D, which free nothing
  EXPECT_EQ(list.CellText(0, shared), FormatSize(Of("H/C/x"), 2, true));
  EXPECT_EQ(list.CellText(1, reclaimable), FormatSize(list.Rows()[1]->AllocatedSize() - Of("H/A/h"), 2, true));
  EXPECT_EQ(list.CellText(3, reclaimable), FormatSize(0, 2, true));
  // Another report takes the columns away.
  form->ReportMenu().Choose(kLargestFoldersReport);
  EXPECT_LT(list.ColumnOf(TItemColumn::Reclaimable), 0);
}

// The tree's and the details list's Reclaimable columns start hidden; shown, they have
// their figures at once, and lose them (empty cells, never stale figures) while a scan runs.
TEST_F(ReclaimableTest, TreeAndListColumns) {
  QTreeView* treeView = form->FolderTree();
  QTreeView* list = form->FilesList();
  TFolderTreeModel& model = form->FolderModel();
  TDetailsListModel& details = form->DetailsModel();
  ASSERT_TRUE(treeView->isColumnHidden(TFolderTreeModel::ColumnReclaimable));
  ASSERT_TRUE(list->isColumnHidden(TDetailsListModel::ColReclaimable));
  PFolderInfo a = Item(*form, "H/A"), c = Item(*form, "H/C"), d = Item(*form, "H/D");
  const QModelIndex aIndex = model.IndexOf(a, TFolderTreeModel::ColumnReclaimable);
  EXPECT_FALSE(aIndex.data().isValid());  // never built while hidden

  treeView->setColumnHidden(TFolderTreeModel::ColumnReclaimable, false);
  EXPECT_EQ(aIndex.data().toString(), FormatSize(a->AllocatedSize() - Of("H/A/h"), 2, true));
  EXPECT_EQ(model.IndexOf(c, TFolderTreeModel::ColumnReclaimable).data().toString(),
            FormatSize(c->AllocatedSize() - Of("H/C/x"), 2, true));
  EXPECT_EQ(model.IndexOf(d, TFolderTreeModel::ColumnReclaimable).data().toString(), FormatSize(0, 2, true));

  form->FocusFolder(Item(*form, "H"));
  list->setColumnHidden(TDetailsListModel::ColReclaimable, false);
  const int row = details.RowOf(c);
  ASSERT_GE(row, 0);
  EXPECT_EQ(details.CellText(row, TDetailsListModel::ColReclaimable), FormatSize(c->AllocatedSize() - Of("H/C/x"), 2, true));
  // Ranked by it, C (x once) comes before D (nothing).
  details.sort(TDetailsListModel::ColReclaimable, Qt::DescendingOrder);
  EXPECT_LT(details.RowOf(c), details.RowOf(d));

  // Another name of a file turns up: until the figures are built again, none is shown.
  Link("H/A/own", "H/D/own");
  form->Tree().HardLinks().Add(1, 1, tree.Path() + "/H/D/own", 2);
  EXPECT_FALSE(aIndex.data().isValid());
  EXPECT_TRUE(details.CellText(row, TDetailsListModel::ColReclaimable).isEmpty());
  form->Details().RefreshFigures();
  EXPECT_TRUE(aIndex.data().isValid());
}

// The details list's export has every column, the hidden Reclaimable one with its figures.
TEST_F(ReclaimableTest, DetailsExportCarriesTheFigures) {
  form->FocusFolder(Item(*form, "H"));
  ASSERT_TRUE(form->FilesList()->isColumnHidden(TDetailsListModel::ColReclaimable));
  chosenFile = Q(data.Path()) + "/details";
  form->Action(TMainAction::actExportDetailsList)->trigger();
  const QStringList lines = QString::fromUtf8(ReadAll(Q(data.Path()) + "/details.csv")).split("\r\n");
  ASSERT_TRUE(lines[0].endsWith(",Reclaimable"));
  PFolderInfo c = Item(*form, "H/C");
  const QString figure = CsvField(FormatSize(c->AllocatedSize() - Of("H/C/x"), 2, true));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const QString& line) { return line.startsWith("C,") && line.endsWith("," + figure); }))
      << lines.join("\n").toStdString();
}

// Selecting items previews the free space after deleting them on the drive that holds
// them (the innermost mount point), beside the space now.
TEST_F(ReclaimableTest, DrivePanelPreviewsTheDeletion) {
  TDriveListModel& drives = form->DrivePanel().Model();
  TDriveSpace root, holder;
  root.root = "/";
  holder.root = tree.Path() + "/";
  root.freeAvailable = holder.freeAvailable = 1 << 20;
  drives.ShowDrives({root, holder});
  form->FocusFolder(Item(*form, "H"));
  QTreeView* list = form->FilesList();
  PFolderInfo c = Item(*form, "H/C");
  list->selectionModel()->select(form->DetailsModel().index(form->DetailsModel().RowOf(c), 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const int64_t freed = c->AllocatedSize() - Of("H/C/x");
  EXPECT_EQ(drives.FreeAfter(holder), (1 << 20) + freed);
  EXPECT_FALSE(drives.FreeAfter(root).has_value());
  const int row = drives.DriveAt(0)->root == "/" ? 1 : 0;
  EXPECT_EQ(drives.index(row, 3).data().toString(), QString::fromUtf8("\u2192 ") + FormatDriveSize((1 << 20) + freed));
  EXPECT_TRUE(drives.index(row, 3).data(Qt::ToolTipRole).toString().endsWith(FormatDriveSize(1 << 20) + " now)"));
  list->selectionModel()->clearSelection();
  EXPECT_FALSE(drives.FreeAfter(holder).has_value());
}

// Deleting says what comes back when names elsewhere keep part of it; not otherwise.
TEST_F(ReclaimableTest, DeleteQuestionNamesWhatItFrees) {
  askAnswer = 1;  // Cancel
  const std::string b = tree.Path() + "/H/B", a = tree.Path() + "/H/A";
  form->Files().DeleteItems({b});
  Settle(*form);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions.last(), QString("Move \"%1\" to the trash? This frees %2 of %3: the rest is shared with files elsewhere.")
                                  .arg(Q(b), FormatSizeAuto(0), FormatSizeAuto(Of("H/B/h"))));
  // A and B together hold both names of h: it comes back, once.
  form->Files().DeleteItems({a, b});
  Settle(*form);
  EXPECT_EQ(questions.last(), QString("Move the 2 selected items to the trash? This frees %1 of %2: files with several "
                                      "names are freed once.")
                                  .arg(FormatSizeAuto(Of("H/A/own") + Of("H/A/h")), FormatSizeAuto(Of("H/A/own") + 2 * Of("H/A/h"))));
  form->Files().DeleteItems({a + "/own"});
  Settle(*form);
  EXPECT_EQ(questions.last(), QString("Move \"%1\" to the trash?").arg(Q(a + "/own")));
  EXPECT_TRUE(std::filesystem::exists(b + "/h"));
}

// Reflink copies free nothing: measured from their extents, a folder of copies of files
// elsewhere frees next to nothing, and deleting it gives back no more than that.
class ReclaimableExtentsTest : public WindowFixture {
 protected:
  ReflinkVolume volume;
};

TEST_F(ReclaimableExtentsTest, ReflinkCopiesFreeNothing) {
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  const std::string root = volume.Path();
  std::filesystem::create_directories(root + "/originals");
  std::filesystem::create_directories(root + "/copies");
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
  for (const char* name : {"a", "b"}) {
    const std::string original = root + "/originals/" + name, copy = root + "/copies/" + name;
    std::ofstream(original, std::ios::binary) << bytes;
    const int from = ::open(original.c_str(), O_RDONLY), to = ::open(copy.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ioctl(to, FICLONE, from), 0);
    ::close(from);
    ::close(to);
  }
  ::sync();
  auto form = Make();
  form->StartScan(Q(root));
  Settle(*form);
  PFolderInfo copies = form->Tree().FindItemByPath(root + "/copies/");
  ASSERT_NE(copies, nullptr);
  TSharedBlocksMeasure& measure = form->SharedBlocks();
  measure.Start(copies);
  ASSERT_TRUE(QTest::qWaitFor([&] { return measure.Last().path == root + "/copies"; }, 20000));
  const TExtentMeasure& figures = measure.Last().figures;
  EXPECT_EQ(figures.files, 2);
  EXPECT_EQ(figures.unknown, 0);
  EXPECT_LT(figures.reclaimable, 64 * 1024);
  EXPECT_GE(figures.shared, 2 * (1 << 20) - 64 * 1024);
  EXPECT_TRUE(form->StatusText(0).startsWith("Measured at ")) << form->StatusText(0).toStdString();

  const int64_t before = volume.FreeBytes();
  std::filesystem::remove_all(root + "/copies");
  EXPECT_LT(volume.FreeBytes() - before, figures.reclaimable + 64 * 1024);
}
