#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

#include "support/Helpers.h"

#include <QStatusBar>
#include <QStatusTipEvent>
#include <QUrl>
#include <condition_variable>
#include <random>
#include <mutex>

#include "app/window/MainForm.h"
#include "app/sync/FileSync.h"
#include "app/dialogs/FilterForm.h"
#include "app/dialogs/ScanSetupForm.h"
#include "app/commands/ScanDialogs.h"
#include "app/dialogs/MessageDlg.h"
#include "core/Names.h"
#include "platform/IniFile.h"
#include "support/FakeFileSystem.h"
#include "store/Log.h"
#include "support/Printers.h"
#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/WindowFixture.h"

namespace {

class MainFormTest : public WindowFixture {
 protected:
  MainFormTest() {
    for (const char* name : {"A", "B", "C", "D"}) tree.WriteFile(std::string(name) + "/sub/f", 10);
  }

  // A scan of /x in the fake file system, held at /x/one until the gate opens.
  std::unique_ptr<TMainForm> StartHeldScan(platform::FakeFileSystem& fs, Gate& gate) {
    fs.SetOnRead([&gate](const std::string& path) {
      if (path == "/x/one") gate.Arrive();
    });
    auto form = Make({}, &fs);
    form->StartScan("/x");
    gate.WaitForArrivals(1);
    return form;
  }
};

}  // namespace

TEST_F(MainFormTest, FirstStartAndShutDown) {
  auto form = Make();
  EXPECT_EQ(form->windowTitle(), "Dirtell " DIRTELL_VERSION_TEXT " (64-bit)");
  const QRect before = form->State().WindowRect();
  EXPECT_EQ(form->StatusText(1), "Items");
  StartUp(settings, *form);
  EXPECT_TRUE(settings.FirstRun);
  EXPECT_EQ(form->State().WindowRect(), CenterOnScreen(before, QGuiApplication::primaryScreen()->geometry()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->StartHintShown());  // shown once the window has painted
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->StartHintShown());
  EXPECT_EQ(form->StatusText(0), "Idle");
  EXPECT_EQ(form->StatusText(1), "0 Files, 0 Folders");  // the size-on-disk handler ran once
  EXPECT_TRUE(form->Action(TMainAction::actSizeAuto)->isChecked());

  form->Action(TMainAction::actSizeKB)->trigger();
  QString error;
  ASSERT_TRUE(ShutDown(settings, *form, &error)) << error.toStdString();
  QFile file(settings.SettingsFilePath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  for (const char* key : {"UnitType=1", "SizeOnDisk=1", "ViewDriveInfo=1", "ViewChart=1", "FolderTreeWidth=",
                          "DriveInfoHeight=", "ChartHeight=", "EnableLog=1", "ThreadPriority=3", "Type=0",
                          "Animate=1", "Left=", "Top=", "Right=", "Bottom=", "ExportFiles=1", "MaxPathLength=259"})
    EXPECT_TRUE(text.contains(QLatin1String(key))) << key;
  EXPECT_TRUE(QFile::exists(settings.ListSettingsFilePath));

  // The next start is no first run, and the unit comes back.
  TSetting again;
  auto second = Make();
  StartUp(again, *second);
  EXPECT_FALSE(again.FirstRun);
  EXPECT_TRUE(second->Action(TMainAction::actSizeKB)->isChecked());
  form->FilesList()->header()->setSortIndicator(TDetailsListModel::ColName, Qt::AscendingOrder);
  for (int list = 0; list < liCount; ++list)  // every list's layout reads back
    EXPECT_TRUE(second->State().RestoreHeaderState(TListId(list), form->State().HeaderState(TListId(list)))) << list;
  EXPECT_EQ(second->DetailsModel().SortColumn(), TDetailsListModel::ColName);  // and its sort applies
  EXPECT_EQ(second->DetailsModel().SortOrder(), Qt::AscendingOrder);
  QCoreApplication::processEvents();
  EXPECT_FALSE(second->StartHintShown());
}

// A first start that scans from its command line has made its choice: no hint covers
// the rows it brings.
TEST_F(MainFormTest, AFirstStartThatScansGetsNoHint) {
  auto form = Make();
  StartUp(settings, *form);
  ASSERT_TRUE(settings.FirstRun);
  form->StartScan(Folder("A"));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->StartHintShown());
}

// Only the list that has the keys shows its selection in the selection colour; a context
// menu does not take that from it.
TEST_F(MainFormTest, TheFocusedListShowsItsSelectionInColour) {
  auto form = Make();
  form->show();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const QColor selection = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  const auto coloured = [&](QWidget* list) { return list->palette().color(QPalette::Active, QPalette::Highlight) == selection; };
  QTreeView* lists[] = {form->FolderTree(), form->FilesList(), form->DriveList()};
  for (QTreeView* focused : lists) {
    focused->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(focused->hasFocus());
    for (QTreeView* list : lists) EXPECT_EQ(coloured(list), list == focused) << list->objectName().toStdString();
  }
  QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
  QCoreApplication::sendEvent(form->DriveList(), &toMenu);
  EXPECT_TRUE(coloured(form->DriveList()));
}

TEST_F(MainFormTest, TwoFoldersBelowOneParentAndScanningOneAgain) {
  auto form = Make();
  form->StartScan(Folder("A"));
  form->StartScan(Folder("B"));
  EXPECT_EQ(form->StatusText(0), "Scanning...");
  Settle(*form);
  EXPECT_EQ(form->StatusText(0), "Idle");
  EXPECT_EQ(form->FolderModel().rowCount(), 1);  // one top-level item, "/"
  PFolderInfo parent = form->Tree().FindItemByPath(tree.Path() + "/");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->SubfolderCount(), 2);
  EXPECT_EQ(form->FocusedFolder(), Item(*form, "B"));  // the last scanned root is selected
  EXPECT_TRUE(form->FolderTree()->isExpanded(form->FolderModel().IndexOf(parent)));

  form->StartScan(Folder("A"));  // again: the first result is replaced
  Settle(*form);
  EXPECT_EQ(parent->SubfolderCount(), 2);
  EXPECT_EQ(parent->FileCount(), 2);
  EXPECT_FALSE(form->Action(TMainAction::actStopScan)->isEnabled());
  EXPECT_TRUE(form->Action(TMainAction::actScanFolder)->isEnabled());
}

TEST_F(MainFormTest, DropsAndTheScanSwitch) {
  auto form = Make();
  form->Scans().DropFolders({Folder("A"), Folder("B"), Q(tree.WriteFile("file", 1)), Folder("C")});
  Settle(*form);
  EXPECT_EQ(form->Tree().FindItemByPath(tree.Path() + "/")->SubfolderCount(), 3);  // the file is ignored
  EXPECT_EQ(form->FocusedFolder(), Item(*form, "C"));

  auto switched = Make({"-SCAN", Folder("A") + ";" + Folder("D") + ";"});
  Settle(*switched);
  EXPECT_NE(Item(*switched, "A"), nullptr);
  EXPECT_NE(Item(*switched, "D"), nullptr);
  EXPECT_TRUE(messages.isEmpty());

  auto missing = Make({"-scan", "/no/such;/nor/this"});
  EXPECT_EQ(messages, QStringList{"The directory \"/no/such;/nor/this\" does not exist!"});
  EXPECT_EQ(missing->ScanControl().RunningCount(), 0);
}

TEST_F(MainFormTest, WhileScanningDropsAndRescanAreIgnoredAndStopEndsAll) {
  platform::FakeFileSystem fs;
  fs.AddFile("/x/one/f", 1);
  fs.AddFile("/y/two/f", 1);
  Gate gate;
  fs.SetOnRead([&](const std::string& path) {
    if (path == "/x/one" || path == "/y/two") gate.Arrive();
  });
  auto form = Make({}, &fs);
  form->StartScan("/x");
  form->StartScan("/y");
  gate.WaitForArrivals(2);
  EXPECT_EQ(form->ScanControl().RunningCount(), 2);
  EXPECT_TRUE(form->Action(TMainAction::actStopScan)->isEnabled());
  EXPECT_FALSE(form->Action(TMainAction::actScanDrive)->isEnabled());

  form->Scans().DropFolders({Folder("A")});
  form->Action(TMainAction::ftRescan)->trigger();
  form->StartScan("/x/one");  // inside a running root: refused, with the reason
  EXPECT_EQ(form->ScanControl().RunningCount(), 2);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("cannot be scanned while a scan"));

  form->Action(TMainAction::actStopScan)->trigger();
  gate.Open();
  Settle(*form);
  EXPECT_EQ(form->ScanControl().RunningCount(), 0);
  EXPECT_EQ(form->StatusText(0), "Stopped");
  // What the stopped walks left is marked as a lower bound, not shown as complete.
  PFolderInfo x = form->Tree().FindItemByPath("/x/");
  EXPECT_FALSE(x->Completed());
  EXPECT_TRUE(form->FolderModel().IndexOf(x, 1).data().toString().startsWith(QChar(0x2265)));
  EXPECT_TRUE(form->FolderModel().IndexOf(x, 1).data(Qt::FontRole).value<QFont>().italic());
  PFolderInfo one = form->Tree().FindItemByPath("/x/one/");
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(form->FolderModel().IndexOf(one, 1).data().toString().startsWith(QChar(0x2265)));
  form->StartScan("/x");  // a full scan replaces the mark
  Settle(*form);
  EXPECT_EQ(form->StatusText(0), "Idle");
  x = form->Tree().FindItemByPath("/x/");
  EXPECT_FALSE(form->FolderModel().IndexOf(x, 1).data().toString().startsWith(QChar(0x2265)));
  EXPECT_TRUE(form->Action(TMainAction::actScanDrive)->isEnabled());
  EXPECT_EQ(form->Tree().FindItemByPath(tree.Path() + "/"), nullptr);  // the drop did not scan
}

TEST_F(MainFormTest, ClosingDuringAScanStopsItFirst) {
  platform::FakeFileSystem fs;
  fs.AddFile("/x/one/f", 1);
  fs.AddFile("/x/two/f", 1);
  Gate gate;
  auto form = StartHeldScan(fs, gate);
  // The gate stays shut: the walk is let go by its own stop token alone.
  form->close();
  EXPECT_FALSE(form->ScanControl().HasWorkers());
  EXPECT_FALSE(form->Sync().Active());  // switched off before the walks were joined
  EXPECT_FALSE(form->Tree().FindItemByPath("/x/")->Completed());
  EXPECT_EQ(fs.OpenHandles(), 0);
}

TEST_F(MainFormTest, NavigationHistory) {
  auto form = Make();
  form->StartScan(Q(tree.Path()));
  Settle(*form);
  PFolderInfo a = Item(*form, "A"), b = Item(*form, "B"), c = Item(*form, "C"), d = Item(*form, "D");
  QAction* back = form->Action(TMainAction::actNavBack);
  QAction* forward = form->Action(TMainAction::actNavForward);
  form->FocusFolder(a);
  form->FocusFolder(b);
  form->FocusFolder(c);
  back->trigger();
  EXPECT_EQ(form->FocusedFolder(), b);
  back->trigger();
  EXPECT_EQ(form->FocusedFolder(), a);  // (the scanned root, selected when the scan ended, is before A)
  forward->trigger();
  EXPECT_EQ(form->FocusedFolder(), b);
  form->FocusFolder(d);
  EXPECT_FALSE(forward->isEnabled());
  const std::vector<PFolderInfo> tail(form->Navigation().History().end() - 3, form->Navigation().History().end());
  EXPECT_EQ(tail, (std::vector<PFolderInfo>{a, b, d}));

  for (int i = 0; i < 11; ++i) form->FocusFolder(i % 2 ? a : c);
  EXPECT_EQ(form->Navigation().History().size(), 10u);
  int steps = 0;
  while (back->isEnabled()) {
    back->trigger();
    ++steps;
  }
  EXPECT_EQ(steps, 9);

  // Up: from a subfolder to its parent, recorded; from a top-level folder, nothing.
  PFolderInfo sub = form->Tree().FindItemByPath(tree.Path() + "/A/sub/");
  form->FocusFolder(sub);
  form->Action(TMainAction::actNavFolderUp)->trigger();
  EXPECT_EQ(form->FocusedFolder(), a);
  EXPECT_EQ(form->Navigation().History().back(), a);
  PFolderInfo top = *form->Tree().TopLevel().begin();
  form->FocusFolder(top);
  EXPECT_FALSE(form->Action(TMainAction::actNavFolderUp)->isEnabled());
  form->Action(TMainAction::actNavFolderUp)->trigger();
  EXPECT_EQ(form->FocusedFolder(), top);
  EXPECT_TRUE(form->windowTitle().endsWith(" - /"));
}

TEST_F(MainFormTest, UnitActions) {
  auto form = Make();
  QAction* kb = form->Action(TMainAction::actSizeKB);
  kb->trigger();
  EXPECT_EQ(form->State().UnitMode(), 1);
  kb->trigger();  // the checked one again: it stays checked
  EXPECT_TRUE(kb->isChecked());
  EXPECT_EQ(form->State().UnitMode(), 1);
  form->Action(TMainAction::actSizeAuto)->trigger();
  EXPECT_EQ(form->State().UnitMode(), 5);
  EXPECT_FALSE(kb->isChecked());
  form->State().SetUnitMode(4);  // terabytes: no unit action is checked
  for (TMainAction name : {TMainAction::actSizeB, TMainAction::actSizeKB, TMainAction::actSizeMB, TMainAction::actSizeGB, TMainAction::actSizeAuto})
    EXPECT_FALSE(form->Action(name)->isChecked()) << TMainActions::Name(name).toStdString();
  form->Action(TMainAction::actSizeMB)->trigger();
  EXPECT_EQ(form->State().UnitMode(), 2);
}

// One unit is checked at any time, whatever was restored and whatever is clicked.
TEST_F(MainFormTest, OneUnitCheckedAfterARestoredUnit) {
  auto form = Make();
  form->State().SetUnitMode(5);
  form->Action(TMainAction::actSizeB)->trigger();
  int checked = 0;
  for (TMainAction name : {TMainAction::actSizeB, TMainAction::actSizeKB, TMainAction::actSizeMB, TMainAction::actSizeGB, TMainAction::actSizeAuto})
    checked += form->Action(name)->isChecked();
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(form->Action(TMainAction::actSizeB)->isChecked());
  form->State().SetUnitMode(4);
  form->Action(TMainAction::actSizeGB)->trigger();
  EXPECT_FALSE(form->Action(TMainAction::actSizeB)->isChecked());
  EXPECT_TRUE(form->Action(TMainAction::actSizeGB)->isChecked());
}

// The list and the summary follow the focused folder while a scan fills it and show the
// final figures when it ends.
TEST_F(MainFormTest, DetailsFollowAFolderBeingScanned) {
  platform::FakeFileSystem fs;
  fs.AddFile("/x/one/f", 1000);
  fs.AddFile("/x/top1", 5);
  fs.AddFile("/x/top2", 7);
  Gate gate;
  auto form = StartHeldScan(fs, gate);
  PFolderInfo x = form->Tree().FindItemByPath("/x/");
  form->FocusFolder(x);
  EXPECT_EQ(form->DetailsModel().rowCount(), 1);  // "one" so far; the files come with the end
  gate.Open();
  Settle(*form);
  EXPECT_EQ(form->DetailsModel().rowCount(), 3);
  EXPECT_EQ(form->DetailsModel().ItemAt(0), form->Tree().FindItemByPath("/x/one/"));  // sorted by size
  EXPECT_EQ(form->StatusText(1), "3 Files, 1 Folders");
}

TEST_F(MainFormTest, ExpandAllOpensTheWholeBranch) {
  tree.WriteFile("A/sub/deep/deeper/f", 1);
  auto form = Make();
  form->StartScan(Folder("A"));
  Settle(*form);
  PFolderInfo a = Item(*form, "A");
  form->FocusFolder(a);
  form->FolderTree()->collapse(form->FolderModel().IndexOf(a));
  form->Action(TMainAction::ftExpandAllSubfolders)->trigger();
  for (const char* path : {"A/", "A/sub/", "A/sub/deep/"})
    EXPECT_TRUE(form->FolderTree()->isExpanded(
        form->FolderModel().IndexOf(form->Tree().FindItemByPath(tree.Path() + "/" + path))))
        << path;

  // A chain thousands of folders deep opens whole, in one layout of the view.
  platform::FakeFileSystem fs;
  std::string deepest = "/c";
  for (int i = 0; i < 3000; ++i) deepest += "/d";
  fs.AddFile(deepest + "/f", 1);
  auto chain = Make({}, &fs);
  chain->StartScan("/c");
  Settle(*chain);
  chain->FocusFolder(chain->Tree().FindItemByPath("/c/"));
  chain->Action(TMainAction::ftExpandAllSubfolders)->trigger();
  PFolderInfo last = chain->Tree().FindItemByPath(deepest + "/");
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(chain->FolderTree()->isExpanded(chain->FolderModel().ExistingIndex(last->Parent())));
  QCoreApplication::processEvents();  // the names fitted once
}

// Display settings, pane heights and hover texts.
TEST_F(MainFormTest, SeparatorsHeightsAndHints) {
  tree.WriteFile("A/big", 1234567);
  {
    platform::IniFile ini(ToNativePath(settings.SettingsFilePath));
    ini.WriteBool("Main", "ThousandsSeparator", false);
    ini.WriteInteger("GUI", "UnitType", 0);
  }
  auto form = Make();
  StartUp(settings, *form);
  form->Action(TMainAction::actSizeOnDisk)->setChecked(false);
  form->Action(TMainAction::actSizeOnDisk)->trigger();
  form->Action(TMainAction::actSizeOnDisk)->trigger();
  ASSERT_FALSE(form->State().SizeOnDisk());
  form->StartScan(Folder("A"));
  Settle(*form);
  const QString text = form->FolderModel().IndexOf(Item(*form, "A"), 1).data().toString();
  EXPECT_TRUE(text.startsWith("1234")) << text.toStdString();
  EXPECT_FALSE(text.contains(',')) << text.toStdString();
  // The size column fits its widest text.
  const QFontMetrics metrics(form->FolderTree()->font());
  EXPECT_GE(form->FolderTree()->header()->sectionSize(1), metrics.horizontalAdvance(text));

  form->State().SetDriveInfoHeight(150);
  form->State().SetChartHeight(120);
  form->State().SetViewDriveInfo(false);
  form->State().SetViewChart(false);
  EXPECT_EQ(form->State().DriveInfoHeight(), 150);
  EXPECT_EQ(form->State().ChartHeight(), 120);

  form->show();
  QStatusTipEvent hover("Open Project...");
  QCoreApplication::sendEvent(form.get(), &hover);
  EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
  // The chart type buttons follow the chart's type, pie unless the settings say otherwise.
  EXPECT_TRUE(form->Action(TMainAction::actChartTypePie)->isChecked());
  EXPECT_FALSE(form->Action(TMainAction::actChartTypeBar)->isChecked());
}

// A deep, long name never pushes the sizes out of sight: the names take the room the
// sizes leave, elided in the middle, the whole name in the tooltip; moving to the node
// does not scroll sideways.
TEST_F(MainFormTest, TreeSizesStayInSight) {
  const std::string name(120, 'n');
  tree.WriteFile("A/sub/" + name + "/f", 1);
  auto form = Make();
  form->show();
  form->StartScan(Folder("A"));
  Settle(*form);
  PFolderInfo deep = form->Tree().FindItemByPath(tree.Path() + "/A/sub/" + name + "/");
  ASSERT_NE(deep, nullptr);
  form->FocusFolder(deep);
  QCoreApplication::processEvents();
  form->Details().FitTreeNames();
  QTreeView* view = form->FolderTree();
  const QHeaderView* header = view->header();
  const int sizeEnd = header->sectionPosition(TFolderTreeModel::ColumnSize) + header->sectionSize(TFolderTreeModel::ColumnSize);
  EXPECT_LE(sizeEnd, view->viewport()->width());
  EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
  const QModelIndex index = form->FolderModel().IndexOf(deep);
  EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QString::fromStdString(name));
}

TEST_F(MainFormTest, HelpOpensAtTheTopicOfTheFocusedControl) {
  QStringList opened;
  TMainFormEnvironment environment;
  environment.openUrl = [&](const QString& url) { opened << url; };
  TMainForm form(settings, TCommandLine{}, environment);
  EXPECT_EQ(form.HelpContextOf(form.FilesList()), 1010);
  EXPECT_EQ(form.HelpContextOf(form.FolderTree()->viewport()), 1010);
  EXPECT_EQ(form.HelpContextOf(nullptr), 1000);
  EXPECT_EQ(form.HelpContextOf(&form.ScanDialogs().FilterForm()), 1102);
  form.Action(TMainAction::actHelp)->trigger();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].endsWith("#context-1000")) << opened[0].toStdString();
  EXPECT_EQ(form.Action(TMainAction::actHelp)->shortcut(), QKeySequence(Qt::Key_F1));
  QFile page(QUrl(HelpUrl(1010)).toLocalFile());
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QByteArray html = page.readAll();
  for (const char* anchor : {"id=\"context-1000\"", "id=\"context-1010\"", "id=\"context-1011\"", "id=\"context-1102\""})
    EXPECT_TRUE(html.contains(anchor)) << anchor;

  // F1 inside the modal dialogs opens their own topics.
  form.show();
  for (QDialog* dialog : {static_cast<QDialog*>(&form.ScanDialogs().FilterForm()),
                          static_cast<QDialog*>(&form.ScanDialogs().SetupForm())}) {
    opened.clear();
    QTimer::singleShot(0, dialog, [dialog] {
      dialog->activateWindow();
      QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F1);
      dialog->reject();
    });
    dialog->exec();
    ASSERT_EQ(opened.size(), 1) << dialog->metaObject()->className();
    EXPECT_TRUE(opened[0].endsWith(dialog == &form.ScanDialogs().FilterForm() ? "#context-1102" : "#context-1011"))
        << opened[0].toStdString();
  }
}

// Back after a rescan never leads to a folder the user did not visit, nor to a freed one.
TEST_F(MainFormTest, HistoryAfterARescan) {
  auto form = Make();
  form->StartScan(Q(tree.Path()));
  Settle(*form);
  PFolderInfo a = Item(*form, "A");
  form->FocusFolder(a);
  form->FocusFolder(Item(*form, "B"));
  form->Action(TMainAction::ftRescan)->trigger();
  Settle(*form);
  PFolderInfo b = Item(*form, "B");
  EXPECT_EQ(form->FocusedFolder(), b);
  for (PFolderInfo visited : form->Navigation().History())
    EXPECT_TRUE(visited == a || visited == b || visited == form->Tree().FindItemByPath(tree.Path() + "/"));
  form->Action(TMainAction::actNavBack)->trigger();
  EXPECT_EQ(form->FocusedFolder(), a);
}

// Damaged list layouts (a few changed bytes, as a disk or an editor leaves them) never
// reach the toolkit: no crash, the list keeps a usable layout, the header still sorts.
TEST_F(MainFormTest, DamagedListLayoutsAreRefused) {
  auto form = Make();
  form->FilesList()->header()->setSectionsClickable(false);
  const QByteArray good = form->State().HeaderState(liFilesList);
  auto fresh = Make();
  ASSERT_TRUE(fresh->State().RestoreHeaderState(liFilesList, good));
  EXPECT_TRUE(fresh->FilesList()->header()->sectionsClickable());
  std::mt19937 random(12345);
  for (int attempt = 0; attempt < 300; ++attempt) {
    QByteArray damaged = good;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i)
      damaged[static_cast<qsizetype>(random() % static_cast<uint32_t>(damaged.size()))] = static_cast<char>(random());
    for (TListId list : {liFilesList, liFolderTree, liDriveInfoList}) fresh->State().RestoreHeaderState(list, damaged);
  }
  EXPECT_EQ(fresh->FilesList()->header()->count(), TDetailsListModel::ColumnTotal);
  EXPECT_TRUE(fresh->FilesList()->header()->sectionsClickable());
}

// A layout saved before a list gained its last columns still fits: the user's widths and
// order stay, and the new columns come as the list shows them at first (Reclaimable hidden).
TEST_F(MainFormTest, OlderListLayoutsKeepTheirWidths) {
  auto form = Make();
  const auto older = [](int columns) {
    QStandardItemModel model(0, columns);
    QTreeView view;
    view.setModel(&model);
    view.header()->resizeSection(0, 321);
    view.header()->moveSection(1, 0);
    return view.header()->saveState();
  };
  ASSERT_TRUE(form->State().RestoreHeaderState(liFilesList, older(TDetailsListModel::ColReclaimable)));
  QHeaderView* list = form->FilesList()->header();
  EXPECT_EQ(list->count(), TDetailsListModel::ColumnTotal);
  EXPECT_EQ(list->sectionSize(0), 321);
  EXPECT_EQ(list->visualIndex(1), 0);
  EXPECT_TRUE(list->isSectionHidden(TDetailsListModel::ColReclaimable));
  EXPECT_FALSE(list->isSectionHidden(TDetailsListModel::ColOwner));
  ASSERT_TRUE(form->State().RestoreHeaderState(liFolderTree, older(TFolderTreeModel::ColumnReclaimable)));
  EXPECT_TRUE(form->FolderTree()->header()->isSectionHidden(TFolderTreeModel::ColumnReclaimable));
  // A layout with more columns than the list has is still refused.
  EXPECT_FALSE(form->State().RestoreHeaderState(liFolderTree, older(TFolderTreeModel::ColumnChange + 2)));
}

// The drive panel lists the run's volumes once the window has painted; a double-click
// asks, checks the volume is still there, and scans it.
TEST_F(MainFormTest, DrivePanelScansADrive) {
  std::vector<std::string> mounted = {"/", tree.Path() + "/A/", "/mnt/gone/"};
  drives.volumes = [&mounted] {
    std::vector<platform::MountedVolume> volumes;
    for (const std::string& point : mounted) {
      platform::MountedVolume v;
      v.mountPoint = point;
      volumes.push_back(v);
    }
    return volumes;
  };
  drives.space = [](const platform::MountedVolume&) { return std::optional<platform::VolumeSpace>(platform::VolumeSpace{2048, 1024, 1024}); };
  auto form = Make();
  TDriveListModel& model = form->DrivePanel().Model();
  EXPECT_EQ(model.rowCount(), 0);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QCoreApplication::processEvents();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.index(0, 1).data().toString(), "2 KB");
  const auto rowOf = [&](const std::string& root) {
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.DriveAt(row)->root == root) return row;
    return -1;
  };
  confirmAnswer = false;  // "Do you want to scan the selected drive?" Cancel
  form->DrivePanel().ScanRow(rowOf(tree.Path() + "/A/"));
  EXPECT_EQ(questions.last(), "Do you want to scan the selected drive?\n\n" + Q(tree.Path()) + "/A/");
  EXPECT_TRUE(form->Tree().TopLevel().begin() == form->Tree().TopLevel().end());  // nothing scanned
  // A sort by a header click keeps the selected drive selected; the figures fit the panel.
  QTreeView* list = form->findChild<QTreeView*>("DriveInfoList");
  ASSERT_NE(list, nullptr);
  list->setCurrentIndex(model.index(rowOf(tree.Path() + "/A/"), 0));
  for (int column : {3, 0, 0}) {
    emit list->header()->sectionClicked(column);
    ASSERT_TRUE(list->currentIndex().isValid());
    EXPECT_EQ(model.DriveAt(list->currentIndex().row())->root, tree.Path() + "/A/") << column;
  }
  const int free = list->header()->sectionSize(3);
  form->State().SetFolderTreeWidth(form->State().FolderTreeWidth() + 150);
  QCoreApplication::processEvents();
  EXPECT_GT(list->header()->sectionSize(3), free);  // the figures grow with the panel
  confirmAnswer = true;
  mounted.pop_back();  // unmounted since the start
  form->DrivePanel().ScanRow(rowOf("/mnt/gone/"));
  EXPECT_EQ(messages.last(), "\"/mnt/gone/\" is no longer mounted.");
  form->DrivePanel().ScanRow(rowOf(tree.Path() + "/A/"));
  Settle(*form);
  EXPECT_NE(Item(*form, "A"), nullptr);
}

// The toolbar's icons come right after the first paint; until then blank stand-ins keep
// every button at its final size, so nothing moves when they arrive.
TEST_F(MainFormTest, ToolbarIconsComeOnceTheWindowHasPainted) {
  const auto drawn = [](const QIcon& icon) {
    const QImage image = icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
  };
  auto form = Make();
  QWidget* button = nullptr;
  for (QToolBar* bar : form->findChildren<QToolBar*>())
    if (QWidget* widget = bar->widgetForAction(form->Action(TMainAction::actFileOpen))) button = widget;
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(drawn(form->Action(TMainAction::actFileOpen)->icon()));
  const QSize before = button->sizeHint();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QCoreApplication::processEvents();
  for (TMainAction action : {TMainAction::actFileOpen, TMainAction::actScanFolder, TMainAction::actStopScan})
    EXPECT_TRUE(drawn(form->Action(action)->icon())) << TMainActions::Name(action).toStdString();
  EXPECT_EQ(button->sizeHint(), before);
}

// Folders that could not be read in full are marked as lower bounds naming the error,
// counted in the status bar and named in the log.
TEST_F(MainFormTest, UnreadableFoldersAreShown) {
  platform::FakeFileSystem fs;
  fs.AddFile("/x/locked/f", 1);
  fs.AddFile("/x/ok/f", 1);
  fs.AddFile("/x/ok/bad", 1);
  fs.SetUnlistable("/x/locked");
  fs.SetUnstatable("/x/ok/bad");
  const QString logPath = Q(data.Path()) + "/unreadable.log";
  TheLog().SetFileName(logPath);
  auto form = Make({}, &fs);
  form->StartScan("/x");
  Settle(*form);
  TheLog().SetFileName(QString());
  EXPECT_TRUE(form->StatusText(0).startsWith("2 folder(s) not read in full")) << form->StatusText(0).toStdString();
  PFolderInfo locked = form->Tree().FindItemByPath("/x/locked/");
  const QModelIndex size = form->FolderModel().IndexOf(locked, 1);
  EXPECT_TRUE(size.data().toString().startsWith(QChar(0x2265)));
  EXPECT_TRUE(size.data(Qt::ToolTipRole).toString().contains("this folder could not be read (Permission denied)"))
      << size.data(Qt::ToolTipRole).toString().toStdString();
  EXPECT_TRUE(form->FolderModel()
                  .IndexOf(form->Tree().FindItemByPath("/x/ok/"), 1)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .contains("1 of its entries could not be read (Input/output error)"));
  EXPECT_FALSE(form->FolderModel().IndexOf(form->Tree().FindItemByPath("/x/"), 1).data().toString().startsWith(QChar(0x2265)));
  QFile log(logPath);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Not read in full: \"/x/locked\""));
}

// The folder tree's width is what the user left it at, start after start; the right side
// takes what the window gains or loses.
TEST_F(MainFormTest, TheTreeKeepsItsWidthAcrossStartsAndResizes) {
  QList<int> widths;
  for (int start = 0; start < 3; ++start) {
    TSetting starting;
    auto form = Make();
    StartUp(starting, *form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    widths << form->State().FolderTreeWidth();
    if (start == 0) {
      form->State().SetFolderTreeWidth(300);
      const QSize size = form->size();
      form->resize(size.width() + 200, size.height());
      QCoreApplication::processEvents();
      EXPECT_EQ(form->State().FolderTreeWidth(), 300);
      form->resize(size);
      QCoreApplication::processEvents();
      EXPECT_EQ(form->State().FolderTreeWidth(), 300);
    }
    QString error;
    ASSERT_TRUE(ShutDown(starting, *form, &error)) << error.toStdString();
  }
  EXPECT_EQ(widths, (QList<int>{260, 300, 300}));
}
