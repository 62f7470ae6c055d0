#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/commands/CompareCommands.h"
#include "app/window/ReportMenu.h"
#include "core/Names.h"
#include "store/ProjectFile.h"
#include "support/WindowFixture.h"
#include "views/reports/ReportBuilder.h"

namespace {

using A = TMainAction;

class CompareTest : public WindowFixture {
 protected:
  CompareTest() {
    tree.WriteFile("F/grows", 1000);
    tree.WriteFile("F/goes", 300);
    tree.WriteFile("F/sub/stays", 50);
    form = Make();
    form->StartScan(Folder("F"));
    Settle(*form);
    before = Q(data.Path()) + "/before.dtp";
    EXPECT_TRUE(form->Projects().SaveProjectTo(before));
    tree.WriteFile("F/grows", 5000);
    std::remove((tree.Path() + "/F/goes").c_str());
    tree.WriteFile("F/sub/new", 70);
    form->StartScan(Folder("F"));
    Settle(*form);
    form->FocusFolder(Item(*form, "F"));
  }

  // The changes list as "name status" lines.
  QStringList ChangeRows() const {
    TChangesListModel& model = form->ChangesModel();
    const int status = model.ColumnOf(TItemColumn::Status);
    QStringList rows;
    for (int row = 0; row < model.RowCount(); ++row)
      rows << model.CellText(row, model.ColumnOf(TItemColumn::Name)) + " " + model.CellText(row, status);
    return rows;
  }

  std::unique_ptr<TMainForm> form;
  QString before;
};

}  // namespace

// A baseline beside the result: the columns, the report, the items a command may act on,
// and nothing of it in what Save writes; a damaged one changes nothing.
TEST_F(CompareTest, BaselineColumnsAndReport) {
  const QString savedBefore = Q(data.Path()) + "/plain.dtp";
  ASSERT_TRUE(form->Projects().SaveProjectTo(savedBefore));
  const int64_t size = Item(*form, "F")->Size();

  // Nothing compared yet: the list says what to do in its own place, and only there.
  form->ReportMenu().Choose(kChangesReport);
  const auto* hint = form->ChangesList()->viewport()->findChild<QLabel*>("ChangesHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(hint->isHidden());
  EXPECT_TRUE(hint->text().contains("Compare With Project"));
  form->ReportMenu().Choose(kFolderContents);
  EXPECT_TRUE(hint->isHidden());

  const QString junk = Q(data.Path()) + "/junk.dtp";
  ASSERT_TRUE(WriteAll(junk, "not a project"));
  chosenFile = junk;
  form->Action(A::actCompareWithProject)->trigger();
  EXPECT_EQ(messages.last(), "The file can not be loaded!\n\n" + junk + ": not a project file");
  EXPECT_EQ(form->Compare().Baseline(), nullptr);
  EXPECT_EQ(form->FolderModel().columnCount(), TFolderTreeModel::ColumnChange);
  EXPECT_EQ(Item(*form, "F")->Size(), size);

  chosenFile = before;
  form->Action(A::actCompareWithProject)->trigger();
  ASSERT_NE(form->Compare().Baseline(), nullptr);
  EXPECT_EQ(form->StatusText(0), "Compared with \"before.dtp\".");
  // The tree's Change column: F grew by 4000 - 300 + 70 bytes (sizes, not allocation).
  form->Action(A::actSizeOnDisk)->trigger();
  ASSERT_FALSE(form->FolderModel().SizeOnDisk());
  ASSERT_EQ(form->FolderModel().columnCount(), TFolderTreeModel::ColumnChange + 1);
  const QModelIndex f = form->FolderModel().IndexOf(Item(*form, "F"), TFolderTreeModel::ColumnChange);
  form->State().SetUnitMode(0);
  EXPECT_EQ(f.data().toString(), "+3,770 B");
  // The list's Change column, sortable: the grown file first.
  TDetailsListModel& details = form->DetailsModel();
  const int change = details.ColumnOf(TItemColumn::Change);
  ASSERT_GE(change, 0);
  details.sort(change, Qt::DescendingOrder);
  EXPECT_EQ(details.CellText(0, details.ColumnOf(TItemColumn::Name)), "grows");
  EXPECT_EQ(details.CellText(0, change), "+4,000 B");

  form->ReportMenu().Choose(kChangesReport);
  EXPECT_TRUE(hint->isHidden());
  EXPECT_EQ(form->Details().CurrentList(), form->ChangesList());
  QStringList rows = ChangeRows();
  rows.sort();
  EXPECT_EQ(rows, (QStringList{"goes gone", "grows grown", "new new", "sub grown"}));
  // A gone item is listed but out of every command's reach.
  TChangesListModel& changes = form->ChangesModel();
  for (int row = 0; row < changes.RowCount(); ++row)
    EXPECT_EQ(changes.ItemAt(row) == nullptr, changes.CellText(row, changes.ColumnOf(TItemColumn::Status)) == "gone");

  // What Save writes is the result alone.
  const QString savedDuring = Q(data.Path()) + "/during.dtp";
  ASSERT_TRUE(form->Projects().SaveProjectTo(savedDuring));
  EXPECT_EQ(ReadAll(savedDuring), ReadAll(savedBefore));

  // Closing takes the columns away again, so that the lists' layouts keep their columns.
  form->Compare().Close();
  EXPECT_EQ(form->FolderModel().columnCount(), TFolderTreeModel::ColumnChange);
  EXPECT_EQ(details.ColumnOf(TItemColumn::Change), -1);
  EXPECT_EQ(changes.RowCount(), 0);
}

// The Changes report of a large folder is built on the report thread: its rows are those
// built at once; a baseline closed or replaced while it builds is read no more, and no rows
// of it come.
TEST_F(CompareTest, TheChangesOfLargeFoldersAreBuiltAside) {
  chosenFile = before;
  form->Action(A::actCompareWithProject)->trigger();
  ASSERT_NE(form->Compare().Baseline(), nullptr);
  TReportMenu& menu = form->ReportMenu();
  menu.Choose(kChangesReport);
  const QStringList atOnce = ChangeRows();
  ASSERT_EQ(atOnce.size(), 4);
  menu.Choose(kFolderContents);

  form->Details().SetBuildAsideFrom(0);
  const auto built = [&] { return QTest::qWaitFor([&] { return !form->Details().Building(); }, 60000); };
  menu.Choose(kChangesReport);
  EXPECT_TRUE(form->Details().Building());
  EXPECT_EQ(form->ChangesModel().RowCount(), 0);
  EXPECT_EQ(form->StatusText(0), "Building the report…");
  ASSERT_TRUE(built());
  EXPECT_EQ(ChangeRows(), atOnce);
  EXPECT_EQ(form->StatusText(0), "Compared with \"before.dtp\".");

  // Replaced while it builds: the rows come from the new baseline.
  menu.Choose(kFolderContents);
  menu.Choose(kChangesReport);
  const TBaseline* first = form->Compare().Baseline();
  ASSERT_TRUE(form->Compare().LoadBaselineFrom(before));
  EXPECT_NE(form->Compare().Baseline(), first);
  ASSERT_TRUE(built());
  EXPECT_EQ(ChangeRows(), atOnce);

  // Closed while it builds: nothing comes.
  menu.Choose(kFolderContents);
  menu.Choose(kChangesReport);
  ASSERT_TRUE(form->Details().Building());
  form->Compare().Close();
  EXPECT_FALSE(form->Details().Building());
  EXPECT_NE(form->StatusText(0), "Building the report…");
  QCoreApplication::processEvents();
  EXPECT_EQ(form->ChangesModel().RowCount(), 0);
}

// A run started with "-compare": the lists' stored layouts still apply, the Change columns
// come after them, and leave again before the layouts are stored.
TEST_F(CompareTest, StoredLayoutsSurviveAComparison) {
  const int owner = TDetailsListModel::ColOwner;
  form->FilesList()->setColumnHidden(owner, true);
  QString error;
  ASSERT_TRUE(ShutDown(settings, *form, &error)) << error.toStdString();
  form.reset();
  form = Make({"-compare", before});
  StartUp(settings, *form);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->FilesList()->isColumnHidden(owner));
  EXPECT_GE(form->DetailsModel().ColumnOf(TItemColumn::Change), 0);
  ASSERT_TRUE(ShutDown(settings, *form, &error)) << error.toStdString();
  form.reset();
  form = Make();
  StartUp(settings, *form);
  EXPECT_TRUE(form->FilesList()->isColumnHidden(owner));
}

// A baseline of another folder: an empty report and a note that says why.
TEST_F(CompareTest, BaselineOfOtherRoots) {
  tree.WriteFile("G/x", 10);
  auto other = Make();
  other->StartScan(Folder("G"));
  Settle(*other);
  const QString g = Q(data.Path()) + "/g.dtp";
  ASSERT_TRUE(other->Projects().SaveProjectTo(g));
  other.reset();
  chosenFile = g;
  form->Action(A::actCompareWithProject)->trigger();
  ASSERT_NE(form->Compare().Baseline(), nullptr);
  EXPECT_EQ(form->StatusText(0), "\"g.dtp\" holds none of the scanned folders: there is nothing to compare.");
  form->ReportMenu().Choose(kChangesReport);
  EXPECT_EQ(form->ChangesModel().RowCount(), 0);
}

// The cron run: scan, compare with last week's project, write the changes; a baseline
// that does not load fails the run.
TEST(CompareEndToEnd, ChangesCsvFromTheCommandLine) {
  TempDir data, tree, out;
  tree.WriteFile("r/a", 100);
  tree.WriteFile("r/b", 200);
  auto run = [&](const QStringList& arguments) {
    return RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY), arguments, Q(data.Path()), Q(out.Path()));
  };
  const QString root = Q(tree.Path()) + "/r";
  auto [code, errors] = run({"-scan", root, "-exp", "week.dtp", "-s"});
  ASSERT_EQ(code, 0) << errors.toStdString();
  std::remove((tree.Path() + "/r/b").c_str());
  tree.WriteFile("r/c", 4096 * 3);
  std::tie(code, errors) = run({"-scan", root, "-compare", "week.dtp", "-changes", "changes.csv", "-s"});
  ASSERT_EQ(code, 0) << errors.toStdString();
  const QString csv = QString::fromUtf8(ReadAll(Q(out.Path()) + "/changes.csv"));
  EXPECT_TRUE(csv.contains("Path, Size Now, Size Then, Change, Change %, Status\r\n"));
  EXPECT_TRUE(csv.contains(root + "/c,12288,0,12288,,new\r\n")) << csv.toStdString();
  EXPECT_TRUE(csv.contains(QRegularExpression(QRegularExpression::escape(root + "/b,0,") + "\\d+,-\\d+,-100.0,gone\r\n")))
      << csv.toStdString();

  std::tie(code, errors) = run({"-scan", root, "-compare", "missing.dtp", "-changes", "none.csv", "-s"});
  EXPECT_NE(code, 0);
  EXPECT_TRUE(errors.contains("The file can not be loaded!"));
  EXPECT_FALSE(QFile::exists(Q(out.Path()) + "/none.csv"));
}
