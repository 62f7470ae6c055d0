#include <unistd.h>

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QFile>
#include <QItemSelectionModel>
#include <QTest>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QHeaderView>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "support/Helpers.h"

#include "app/charts/FrameCharts.h"
#include "app/window/MainForm.h"
#include "app/dialogs/MessageDlg.h"
#include "core/Names.h"
#include "core/Names.h"
#include "platform/IniFile.h"
#include "store/Export.h"
#include "store/ExportText.h"
#include "views/reports/ReportBuilder.h"
#include "store/ProjectFile.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "support/WindowFixture.h"

namespace {



// F holds two subfolders with 10 files and 3 folders between them, and 4 files of its own.
class DetailsTest : public WindowFixture {
 protected:
  DetailsTest() {
    for (int i = 0; i < 5; ++i) tree.WriteFile("F/s1/f" + std::to_string(i), 100 + i);
    tree.WriteFile("F/s1/x/big", 50000);
    tree.MakeDir("F/s1/y");
    for (int i = 0; i < 4; ++i) tree.WriteFile("F/s2/g" + std::to_string(i), 10);
    tree.MakeDir("F/s2/z");
    tree.WriteFile("F/a.txt", 70000);
    tree.WriteFile("F/b.txt", 1);
    tree.WriteFile("F/C.txt", 2);
    tree.WriteFile("F/d.txt", 3);
    form = Make();
    form->StartScan(Folder("F"));
    Settle(*form);
  }

  QStringList Names() const {
    QStringList names;
    for (PFolderInfo item : form->DetailsModel().Rows()) names << NameToText(item->NameBytes());
    return names;
  }
  void SortBy(int column, Qt::SortOrder order) { form->DetailsModel().sort(column, order); }
  void Select(const QStringList& names) {
    QItemSelectionModel* selection = form->FilesList()->selectionModel();
    selection->clearSelection();
    for (const QString& name : names) {
      const int row = static_cast<int>(Names().indexOf(name));
      selection->select(form->DetailsModel().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(DetailsTest, ContentsSortingAndSummary) {
  TDetailsListModel& list = form->DetailsModel();
  EXPECT_EQ(list.rowCount(), 6);  // two subfolders, then four files
  EXPECT_EQ(Names().first(), "a.txt");  // Size, descending: the largest first, file or folder
  SortBy(TDetailsListModel::ColName, Qt::AscendingOrder);
  EXPECT_EQ(Names(), (QStringList{"s1", "s2", "a.txt", "b.txt", "C.txt", "d.txt"}));
  SortBy(TDetailsListModel::ColName, Qt::DescendingOrder);
  EXPECT_EQ(Names(), (QStringList{"d.txt", "C.txt", "b.txt", "a.txt", "s2", "s1"}));
  SortBy(TDetailsListModel::ColFiles, Qt::AscendingOrder);
  EXPECT_TRUE(Names().mid(0, 4).join(',').contains("a.txt"));  // files (no count) before folders
  EXPECT_EQ(Names().mid(4), (QStringList{"s2", "s1"}));        // 4 files below s2, 6 below s1

  EXPECT_EQ(form->StatusText(1), "14 Files, 5 Folders");
  Select({"b.txt", "s2"});
  EXPECT_EQ(form->StatusText(1), "1 Files, 1 Folders");

  // Columns: counts blank for files; the percent follows the size-on-disk mode.
  const int a = static_cast<int>(Names().indexOf("a.txt"));
  const int s1 = static_cast<int>(Names().indexOf("s1"));
  EXPECT_EQ(list.CellText(a, TDetailsListModel::ColFiles), "");
  EXPECT_EQ(list.CellText(s1, TDetailsListModel::ColFiles), "6");
  EXPECT_EQ(list.CellText(s1, TDetailsListModel::ColFolders), "2");
  EXPECT_EQ(list.CellText(s1, TDetailsListModel::ColSubfolders), "2");
  EXPECT_EQ(list.CellText(a, TDetailsListModel::ColAttributes), "N");
  PFolderInfo aItem = list.ItemAt(a);
  form->State().SetSizeOnDisk(false);
  const QString bySize = list.CellText(a, TDetailsListModel::ColPercent);
  form->State().SetSizeOnDisk(true);
  EXPECT_EQ(list.CellText(a, TDetailsListModel::ColPercent),
            PercentText(100.0 * aItem->AllocatedSize() / aItem->Parent()->AllocatedSize()));
  EXPECT_EQ(bySize, PercentText(100.0 * 70000 / aItem->Parent()->Size()));
  SortBy(TDetailsListModel::ColPercent, Qt::DescendingOrder);  // sorted by size whatever the mode
  EXPECT_EQ(Names().first(), "a.txt");
  EXPECT_EQ(list.Caption(TDetailsListModel::ColOwner), "Owner");

  // Owners, looked up for the sort: here each item's owner is its name backwards.
  int lookups = 0;
  list.SetOwnerLookup([&](PFolderInfo item) {
    ++lookups;
    QString name = NameToText(item->NameBytes());
    std::reverse(name.begin(), name.end());
    return name;
  });
  SortBy(TDetailsListModel::ColOwner, Qt::AscendingOrder);
  EXPECT_EQ(Names(), (QStringList{"s1", "s2", "a.txt", "b.txt", "C.txt", "d.txt"}));  // "1s", "2s", "txt.a", ...
  EXPECT_LE(lookups, 6);
}

TEST_F(DetailsTest, EnterEscapeAndDoubleClick) {
  QTreeView* files = form->FilesList();
  SortBy(TDetailsListModel::ColName, Qt::AscendingOrder);
  Select({"s1"});
  QTest::keyClick(files, Qt::Key_Return);
  EXPECT_EQ(form->FocusedFolder(), form->Tree().FindItemByPath(tree.Path() + "/F/s1/"));
  EXPECT_EQ(Names().size(), 7);  // s1's contents now: x, y and five files
  Select({"f1", "f2"});
  QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);  // as the desktop's file managers read a copy
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->urls().size(), 2);
  EXPECT_TRUE(copied->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));
  EXPECT_TRUE(copied->text().contains(Folder("F") + "/s1/f1"));
  QTest::keyClick(files, Qt::Key_Escape);
  EXPECT_TRUE(files->selectionModel()->selectedRows().isEmpty());

  // A folder row whose node is collapsed: its parent opens in the tree.
  form->FocusFolder(form->Tree().FindItemByPath(tree.Path() + "/F/"));
  PFolderInfo s2 = form->Tree().FindItemByPath(tree.Path() + "/F/s2/");
  form->FolderTree()->collapse(form->FolderModel().IndexOf(s2->Parent()));
  form->Details().OpenRow(static_cast<int>(Names().indexOf("s2")));
  EXPECT_TRUE(form->FolderTree()->isExpanded(form->FolderModel().IndexOf(s2->Parent())));
  EXPECT_EQ(form->FocusedFolder(), s2);
}

TEST_F(DetailsTest, FreeingTheShownFolderEmptiesTheList) {
  PFolderInfo f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  form->FocusFolder(f);
  ASSERT_EQ(form->DetailsModel().rowCount(), 6);
  PFolderInfo parent = f->Parent();
  form->Scans().RemoveFolderNode(f);
  EXPECT_NE(form->DetailsModel().Folder(), f);  // now the folder that took the focus
  for (PFolderInfo row : form->DetailsModel().Rows()) {
    EXPECT_NE(row, f);
    EXPECT_EQ(row->Parent(), parent);
  }
}

TEST_F(DetailsTest, NewSaveAndLoadThroughTheCommands) {
  PFolderInfo f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  const int64_t size = f->Size();
  // The load warning was ticked away before: it must not be shown.
  platform::IniFile ini(ToNativePath(settings.SettingsFilePath));
  ASSERT_TRUE(ini.WriteString("Messages", "MSGWarnLoadedProject", "1"));
  int shown = 0;
  answer = [&](const QString&) {
    ++shown;
    return std::make_pair(int(mrOk), false);
  };
  chosenFile = Q(data.Path()) + "/report.DTP";
  form->Action(TMainAction::actFileSave)->trigger();
  const QString saved = Q(data.Path()) + "/report.DTP.dtp";
  EXPECT_TRUE(QFile::exists(saved));
  EXPECT_EQ(form->Action(TMainAction::actFileOpen)->text(), "&Load... ( " + saved + " )");

  form->Action(TMainAction::actFileNew)->trigger();
  EXPECT_EQ(form->FolderModel().rowCount(), 0);
  EXPECT_EQ(form->Tree().TopLevel().begin() != form->Tree().TopLevel().end(), false);
  EXPECT_EQ(form->Action(TMainAction::actFileOpen)->text(), "&Load...");

  chosenFile = saved;
  form->Action(TMainAction::actFileOpen)->trigger();
  PFolderInfo loaded = form->Tree().FindItemByPath(tree.Path() + "/F/");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Size(), size);
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(form->Action(TMainAction::actSyncFiles)->isChecked());
  // Folders open as they were saved: F was expanded when the scan ended.
  EXPECT_TRUE(form->FolderTree()->isExpanded(form->FolderModel().IndexOf(loaded)));

  // A file that is no project: the message, and an empty result.
  QFile junk(Q(data.Path()) + "/junk.dtp");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a project");
  junk.close();
  chosenFile = junk.fileName();
  form->Action(TMainAction::actFileOpen)->trigger();
  EXPECT_EQ(messages.last(), "The file can not be loaded!\n\n" + junk.fileName() + ": not a project file");

  // The saved project again; Export As: the second filter is CSV, its extension added.
  chosenFile = Q(data.Path()) + "/report.DTP.dtp";
  form->Action(TMainAction::actFileOpen)->trigger();
  f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  ASSERT_NE(f, nullptr);
  chosenFile = Q(data.Path()) + "/all";
  chosenFilter = 1;
  form->Action(TMainAction::actExportAs)->trigger();
  EXPECT_TRUE(ReadAll(Q(data.Path()) + "/all.csv").contains("a.txt"));

  // Export Details View: every row of the list, then the report type and the folder.
  form->FocusFolder(f);
  chosenFile = Q(data.Path()) + "/details";
  form->Action(TMainAction::actExportDetailsList)->trigger();
  const QStringList lines = QString::fromUtf8(ReadAll(Q(data.Path()) + "/details.csv")).split("\r\n");
  ASSERT_GE(lines.size(), 10);
  EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("\uFEFFName,Size,Allocated,Percent,Files")));
  QStringList names;
  for (int i = 1; i <= 6; ++i) names << lines[i].section(',', 0, 0);
  names.sort();
  EXPECT_EQ(names, (QStringList{"C.txt", "a.txt", "b.txt", "d.txt", "s1", "s2"}));
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Report type: Files and folders");
  EXPECT_EQ(lines[9], CsvField("Folder: " + Q(tree.Path()) + "/F"));
}

// The built program, unattended and without a display: scan, export in three formats,
// close; then convert the project it wrote.
TEST(EndToEnd, ScanExportAndConvertWithoutADisplay) {
  TempDir data, tree, out;
  tree.WriteFile("a/one", 1000);
  tree.WriteFile("a/b/two", 5000);
  tree.WriteFile("three", 7);
  auto run = [&](const QStringList& arguments) {
    return RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY), arguments, Q(data.Path()), Q(out.Path()));
  };
  auto [code, errors] = run({"-scan", Q(tree.Path()), "-exp", "t.xml;t.csv;t.dtp", "-s"});
  EXPECT_EQ(code, 0) << errors.toStdString();
  for (const char* name : {"t.xml", "t.csv", "t.dtp"}) EXPECT_TRUE(QFile::exists(Q(out.Path()) + "/" + name)) << name;

  TResultTree loaded;
  ASSERT_TRUE(LoadProject(loaded, Q(out.Path()) + "/t.dtp").ok);
  PFolderInfo root = loaded.FindItemByPath(tree.Path() + "/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->FileCount(), 3);
  EXPECT_EQ(root->Size(), 6007);
  QFile csv(Q(out.Path()) + "/t.csv");
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains(Q(tree.Path()) + ","));

  std::tie(code, errors) = run({"t.dtp", "-exp", "converted.xml", "-s"});
  EXPECT_EQ(code, 0) << errors.toStdString();
  EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();  // no word of a toolbar button without a window
  QFile first(Q(out.Path()) + "/t.xml"), second(Q(out.Path()) + "/converted.xml");
  ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), second.readAll());

  std::tie(code, errors) = run({"-scan", "/no/such/folder", "-exp", "x.xml", "-s"});
  EXPECT_NE(code, 0);
  EXPECT_TRUE(errors.contains("The directory \"/no/such/folder\" does not exist!"));
  std::tie(code, errors) = run({"missing.dtp", "-exp", "y.xml", "-s"});
  EXPECT_NE(code, 0);
  EXPECT_TRUE(errors.contains("The file can not be loaded!"));

  // Unattended runs that cannot do what they were asked end with a reason and a failure.
  const QString a = Q(tree.Path()) + "/a";
  struct Case {
    QStringList arguments;
    int code;
    const char* says;
  } cases[] = {
      {{"-scan", a + ";/nope", "-exp", "x.csv", "-s"}, 1, "The directory \"/nope\" does not exist!"},
      {{"-scan", a + ";" + a + "/b", "-exp", "x.csv", "-s"}, 1, "cannot be scanned while a scan"},
      {{"-s"}, 0, ""},
      {{"-scan", "", "-s"}, 1, "-scan names no folder"},
      {{"-scan", ";;;", "-s"}, 1, "-scan names no folder"},
      {{"-scan", "-s"}, 1, "-scan needs the folders"},
      {{"-scan", a, "-exp", "-s"}, 1, "-exp needs the names"},
      {{"-scan", a, "-exp", "y.csv", "-exp-depth", "-1", "-s"}, 1, "not a valid value for -exp-depth"},
      {{"-scan", a, "-exp", "y.txt", "-s"}, 1, "was not written"},
  };
  for (const Case& k : cases) {
    std::tie(code, errors) = run(k.arguments);
    EXPECT_EQ(code, k.code) << k.arguments.join(' ').toStdString() << ": " << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8(k.says))) << k.arguments.join(' ').toStdString() << ": "
                                                            << errors.toStdString();
  }
  if (QFile::exists("/dev/full")) {
    ASSERT_TRUE(QFile::link("/dev/full", Q(out.Path()) + "/full.csv"));
    std::tie(code, errors) = run({"-scan", a, "-exp", "full.csv", "-s"});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(errors.contains("full.csv")) << errors.toStdString();
  }
  // A project that does not load leaves earlier output alone.
  {
    QFile broken(Q(out.Path()) + "/broken.dtp"), earlier(Q(out.Path()) + "/keep.csv");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && earlier.open(QIODevice::WriteOnly));
    broken.write("not a project");
    earlier.write("earlier");
  }
  std::tie(code, errors) = run({"broken.dtp", "-exp", "keep.csv", "-s"});
  EXPECT_NE(code, 0);
  QFile kept(Q(out.Path()) + "/keep.csv");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "earlier");

  // A folder whose name is not UTF-8 is scanned by that name (through a shell, which
  // passes the bytes as they are).
  const std::string odd = tree.WriteFile("odd\xff/f", 3);
  std::tie(code, errors) = RunWithoutDisplay(
      "sh", {"-c", "exec \"$0\" -scan \"$1/$(printf 'odd\\377')\" -exp odd.csv -s", DIRTELL_BINARY, Q(tree.Path())},
      Q(data.Path()), Q(out.Path()));
  EXPECT_EQ(code, 0) << errors.toStdString();
  QFile oddCsv(Q(out.Path()) + "/odd.csv");
  ASSERT_TRUE(oddCsv.open(QIODevice::ReadOnly));
  const QString oddText = QString::fromUtf8(oddCsv.readAll());
  EXPECT_EQ(oddText.count(QString::fromUtf8("odd\uFFFD")), 2) << oddText.toStdString();  // the folder and its file
}

// The report menu: every entry checks itself alone (and its submenu), names the button,
// shows its page and builds its report for the focused folder.
TEST_F(DetailsTest, ReportMenuShowsEachReport) {
  PFolderInfo f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  form->FocusFolder(f);
  TReportMenu& menu = form->ReportMenu();
  QToolButton* button = form->findChild<QToolButton*>("btnReportType");
  ASSERT_NE(button, nullptr);
  for (int code : std::initializer_list<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, kLongPathsReport, kFolderContents}) {
    menu.Choose(code);
    EXPECT_EQ(button->text(), TReportMenu::Caption(code));
    int checked = 0;
    for (int other : std::initializer_list<int>{kFolderContents, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, kLongPathsReport})
      checked += menu.Entry(other)->isChecked();
    EXPECT_EQ(checked, 1) << code;
    // A checked entry inside "Oldest", "Newest" or "Empty" checks that entry too.
    const std::pair<const char*, bool> submenus[] = {
        {"Oldest", code >= 3 && code <= 5}, {"Newest", code >= 6 && code <= 8}, {"Empty", code >= 9 && code <= 11}};
    for (const auto& [title, expected] : submenus) {
      int found = 0;
      for (QMenu* submenu : menu.Menu()->findChildren<QMenu*>())
        if (submenu->title() == title) {
          ++found;
          EXPECT_EQ(submenu->menuAction()->isChecked(), expected) << title << " " << code;
        }
      EXPECT_EQ(found, 1) << title;
    }
  }

  // Largest files: every file below F, largest first; the folder columns hidden.
  menu.Choose(0);
  EXPECT_TRUE(form->ReportsList()->isVisible() || form->ReportsList()->parentWidget()->isVisibleTo(form.get()));
  TReportListModel& reports = form->ReportsModel();
  ASSERT_EQ(reports.rowCount(), 14);
  EXPECT_EQ(NameToText(reports.ItemAt(0)->NameBytes()), "a.txt");
  EXPECT_EQ(NameToText(reports.ItemAt(1)->NameBytes()), "big");
  EXPECT_TRUE(form->ReportsList()->isColumnHidden(reports.ColumnOf(TItemColumn::Subfolders)));
  EXPECT_EQ(reports.CellText(1, reports.ColumnOf(TItemColumn::Path)), Q(tree.Path()) + "/F/s1/x/");
  EXPECT_EQ(form->StatusText(1), "14 Files, 0 Folders");

  // Largest folders: the columns shown; a folder row opens that folder and rebuilds.
  menu.Choose(1);
  EXPECT_FALSE(form->ReportsList()->isColumnHidden(reports.ColumnOf(TItemColumn::Subfolders)));
  ASSERT_EQ(reports.rowCount(), 5);
  const int s1 = reports.RowOf(form->Tree().FindItemByPath(tree.Path() + "/F/s1/"));
  ASSERT_GE(s1, 0);
  form->Details().OpenRow(s1);
  EXPECT_EQ(form->FocusedFolder(), form->Tree().FindItemByPath(tree.Path() + "/F/s1/"));
  EXPECT_EQ(reports.rowCount(), 2);  // x and y
  EXPECT_EQ(button->text(), "Largest folders");

  // Export Details View writes the report that is shown.
  chosenFile = Q(data.Path()) + "/report";
  form->Action(TMainAction::actExportDetailsList)->trigger();
  EXPECT_TRUE(ReadAll(Q(data.Path()) + "/report.csv").contains("Report type: Largest folders"));

  // Longest Paths with no folder selected: an empty list and the normal cursor.
  form->FolderTree()->selectionModel()->clearCurrentIndex();
  menu.Choose(kLongPathsReport);
  EXPECT_EQ(form->LongPathsModel().rowCount(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  form->FocusFolder(f);
  EXPECT_EQ(form->LongPathsModel().rowCount(), 19);  // every item below F: 14 files, 5 folders
}

// A report shown while its folder is scanned again: the rows of the old result go before
// it is freed, and the report is rebuilt over the new one when the scan ends.
TEST_F(DetailsTest, ReportFollowsARescan) {
  PFolderInfo f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  form->FocusFolder(f);
  form->ReportMenu().Choose(0);
  ASSERT_EQ(form->ReportsModel().rowCount(), 14);
  tree.WriteFile("F/s2/new-and-large", 900000);
  form->Action(TMainAction::ftRescan)->trigger();
  Settle(*form);
  f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  EXPECT_EQ(form->FocusedFolder(), f);
  ASSERT_EQ(form->ReportsModel().rowCount(), 15);
  EXPECT_EQ(NameToText(form->ReportsModel().ItemAt(0)->NameBytes()), "new-and-large");
  for (int row = 0; row < form->ReportsModel().rowCount(); ++row)
    EXPECT_TRUE(IsAtOrBelow(form->ReportsModel().ItemAt(row), f));
}

// Largest files ranks on the basis shown: switching Size On Disk rebuilds the report. A
// sparse file is the largest by length and the smallest on disk.
TEST_F(DetailsTest, SizeOnDiskRebuildsARankedReport) {
  for (int i = 0; i < 110; ++i) tree.WriteFile("G/small" + std::to_string(i), 10 + i);
  const std::string sparse = tree.WriteFile("G/sparse", 0);
  ASSERT_EQ(truncate(sparse.c_str(), 10 * 1024 * 1024), 0);
  form->StartScan(Folder("G"));
  Settle(*form);
  PFolderInfo g = form->Tree().FindItemByPath(tree.Path() + "/G/");
  ASSERT_NE(g, nullptr);
  PFolderInfo sparseItem = form->Tree().FindItemByPath(tree.Path() + "/G/sparse");
  ASSERT_NE(sparseItem, nullptr);
  if (sparseItem->AllocatedSize() >= 4096) GTEST_SKIP() << "this file system allocates sparse files";
  form->FocusFolder(g);
  form->ReportMenu().Choose(0);
  const auto listed = [&] {
    const auto& rows = form->ReportsModel().Rows();
    return std::find(rows.begin(), rows.end(), sparseItem) != rows.end();
  };
  ASSERT_TRUE(form->State().SizeOnDisk());
  EXPECT_FALSE(listed());  // last of 111 by allocation: not among the first 100
  form->Action(TMainAction::actSizeOnDisk)->trigger();  // off: by length
  EXPECT_FALSE(form->State().SizeOnDisk());
  EXPECT_TRUE(listed());
  EXPECT_EQ(form->ReportsModel().rowCount(), 100);
}

// Oldest files by a date some files do not have: the status bar says how many are left
// out, and where another date is chosen.
TEST_F(DetailsTest, UndatedItemsAreCounted) {
  PFolderInfo f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  settings.ReportDate = 0;  // created
  for (const char* name : {"a.txt", "b.txt"}) {
    PFolderInfo file = f->FindFile(name);
    ASSERT_NE(file, nullptr);
    file->SetTimes(0, file->Modified(), file->Accessed());
  }
  // A file system without creation times has none for any file.
  int undated = 0;
  std::vector<PFolderInfo> folders{f};
  while (!folders.empty()) {
    PFolderInfo folder = folders.back();
    folders.pop_back();
    for (PFolderInfo sub : folder->Subfolders()) folders.push_back(sub);
    for (PFolderInfo file : folder->Files()) undated += file->Created() == 0;
  }
  ASSERT_GE(undated, 2);
  form->FocusFolder(f);
  form->ReportMenu().Choose(3);  // oldest files
  EXPECT_TRUE(form->StatusText(0).startsWith(QString::number(undated) + " item(s) have no creation date"))
      << form->StatusText(0).toStdString();
  EXPECT_TRUE(form->StatusText(0).contains("Date used in reports"));
}

// "Duplicate files": the copies below the focused folder, found off the window's thread
// and shown together; another folder starts again, another report stops the search.
TEST_F(DetailsTest, DuplicateFilesReport) {
  settings.DuplicatesMinSize = 1;
  form->FocusFolder(form->Tree().FindItemByPath(tree.Path() + "/F/"));
  form->ReportMenu().Choose(kDuplicatesReport);
  EXPECT_EQ(form->Details().CurrentList(), form->ReportsList());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->ReportsModel().Rows().empty(); }, 20000));
  QStringList names;
  for (PFolderInfo item : form->ReportsModel().Rows()) names << NameToText(item->NameBytes());
  names.sort();
  EXPECT_EQ(names, (QStringList{"g0", "g1", "g2", "g3"}));  // four files of ten equal bytes
  EXPECT_TRUE(form->StatusText(0).startsWith("1 group(s) of duplicate files: 30")) << form->StatusText(0).toStdString();
  // Each row says its group, the copies and what the group wastes; the list is sorted by group.
  TItemListModel& list = form->ReportsModel();
  const int group = list.ColumnOf(TItemColumn::Group);
  ASSERT_GE(group, 0);
  EXPECT_EQ(list.SortColumn(), group);
  EXPECT_EQ(list.CellText(0, group), "1");
  EXPECT_EQ(list.CellText(3, list.ColumnOf(TItemColumn::Copies)), "4");
  EXPECT_EQ(list.CellText(3, list.ColumnOf(TItemColumn::Wasted)), list.CellText(3, list.ColumnOf(TItemColumn::Size)).replace("10", "30"));
  // Closed while the groups show, the list's own layout is kept for the next start.
  form->ReportsList()->header()->resizeSection(list.ColumnOf(TItemColumn::Name), 333);
  QString error;
  ASSERT_TRUE(ShutDown(settings, *form, &error)) << error.toStdString();
  {
    auto next = Make();
    settings.Load(next->State());
    EXPECT_EQ(next->ReportsList()->header()->sectionSize(0), 333);
  }
  form->ReportMenu().Choose(kDuplicatesReport);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->ReportsModel().Rows().empty(); }, 20000));

  form->FocusFolder(form->Tree().FindItemByPath(tree.Path() + "/F/s1/"));
  EXPECT_TRUE(form->ReportsModel().Rows().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusText(0).startsWith("No duplicate files"); }, 20000));
  form->ReportMenu().Choose(kLargestFilesReport);
  EXPECT_FALSE(form->ReportsModel().Rows().empty());
  EXPECT_LT(form->ReportsModel().ColumnOf(TItemColumn::Group), 0);  // other reports have no groups
}

// Reports over large folders are built on a thread of their own: the rows that come are
// those built at once, sorted as the list sorts (on the thread for a numeric column, by
// the list for a name); a change of the tree during the build brings no rows of the
// tree as it was.
TEST_F(DetailsTest, ReportsOfLargeFoldersAreBuiltAside) {
  form->show();  // the chart follows a shown list only
  PFolderInfo f = form->Tree().FindItemByPath(tree.Path() + "/F/");
  form->FocusFolder(f);
  TReportMenu& menu = form->ReportMenu();
  const int codes[] = {kLargestFilesAndFoldersReport, kOldestFilesReport, kZeroSizeFoldersReport, kLongPathsReport};
  const auto rows = [&](int code) {
    return code == kLongPathsReport ? form->LongPathsModel().Rows() : form->ReportsModel().Rows();
  };
  const auto waitBuilt = [&] { return QTest::qWaitFor([&] { return !form->Details().Building(); }, 20000); };
  std::map<int, std::vector<PFolderInfo>> atOnce;
  std::map<int, QString> summaryAtOnce;
  std::map<int, std::vector<int64_t>> chartAtOnce;
  // The chart's slices by size: among rows of one size, which are named may differ.
  const auto chart = [&] {
    std::vector<int64_t> sizes;
    for (PFolderInfo item : form->FrameCharts().ChartItems()) sizes.push_back(item->AllocatedSize());
    return sizes;
  };
  for (int code : codes) {
    menu.Choose(code);
    atOnce[code] = rows(code);
    summaryAtOnce[code] = form->StatusText(1) + " " + form->StatusText(2);
    ASSERT_FALSE(atOnce[code].empty()) << code;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart().empty(); }, 5000)) << code;
    chartAtOnce[code] = chart();
  }
  form->ReportsModel().sort(form->ReportsModel().ColumnOf(TItemColumn::Name), Qt::AscendingOrder);
  menu.Choose(kLargestFilesReport);
  const std::vector<PFolderInfo> byName = rows(kLargestFilesReport);

  form->Details().SetBuildAsideFrom(0);
  menu.Choose(kLargestFilesReport);
  ASSERT_TRUE(waitBuilt());
  EXPECT_EQ(rows(kLargestFilesReport), byName);
  form->ReportsModel().sort(form->ReportsModel().ColumnOf(TItemColumn::Size), Qt::DescendingOrder);
  for (int code : codes) {
    menu.Choose(code);
    EXPECT_TRUE(form->Details().Building()) << code;
    EXPECT_TRUE(rows(code).empty()) << code;  // no rows of another report meanwhile
    EXPECT_EQ(form->StatusText(0), "Building the report…");
    ASSERT_TRUE(waitBuilt()) << code;
    EXPECT_NE(form->StatusText(0), "Building the report…");
    EXPECT_EQ(rows(code), atOnce[code]) << code;
    // The summary and the chart from the figures the thread took, as the list would take them.
    EXPECT_EQ(form->StatusText(1) + " " + form->StatusText(2), summaryAtOnce[code]) << code;
    EXPECT_TRUE(form->ReportsModel().RowFigures() || code == kLongPathsReport) << code;
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart() == chartAtOnce[code]; }, 5000)) << code;
  }

  // What any change of the tree does first, while the build runs or after it: the rows
  // come from a build after the change.
  for (int attempt = 0; attempt < 3; ++attempt) {
    menu.Choose(kLargestFilesAndFoldersReport);
    form->ScanControl().Readers().StopAll();
    ASSERT_TRUE(waitBuilt());
    EXPECT_EQ(rows(kLargestFilesAndFoldersReport), atOnce[kLargestFilesAndFoldersReport]);
    menu.Choose(kFolderContents);
  }
  // Another report chosen during the build: the first one's rows never come.
  menu.Choose(kOldestFilesReport);
  menu.Choose(kFolderContents);
  EXPECT_FALSE(form->Details().Building());
  EXPECT_NE(form->StatusText(0), "Building the report…");
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->ReportsModel().Rows().empty());
}
