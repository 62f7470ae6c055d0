#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/MainFormEnvironment.h"
#include "app/fileops/DesktopServices.h"
#include "app/fileops/FileCommands.h"
#include "app/fileops/FileEditLink.h"
#include "app/fileops/PropertiesForm.h"
#include "app/fileops/ShellMenuHost.h"
#include "core/Names.h"
#include "support/FakeFileSystem.h"
#include "support/Helpers.h"
#include "support/Gate.h"
#include "support/WindowFixture.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// R holds a.txt (100), b.txt (200), sub/ with c.txt (300) and d.bin (400), and other/
// with e.txt (50).
class FileCommandsTest : public WindowFixture {
 protected:
  FileCommandsTest() {
    tree.WriteFile("R/a.txt", 100);
    tree.WriteFile("R/b.txt", 200);
    tree.WriteFile("R/sub/c.txt", 300);
    tree.WriteFile("R/sub/d.bin", 400);
    tree.WriteFile("R/other/e.txt", 50);
    TMainFormEnvironment environment = Environment();
    environment.openUrl = [this](const QString& url) { opened << url; };
    form = std::make_unique<TMainForm>(settings, TCommandLine::Parse({}), environment);
    form->StartScan(Folder("R"));
    Settle(*form);
    // The program's own changes reach the result without following the disk; the
    // tests that want it on say so.
    form->Action(TMainAction::actSyncFiles)->setChecked(false);
    form->Files().ShellMenu().Show = [this](QMenu& menu, const QPoint&) {
      shown.clear();
      for (QAction* item : menu.actions())
        if (!item->isSeparator() && item->isVisible()) shown << item->objectName() + (item->isEnabled() ? "+" : "-");
      if (onMenu) onMenu(menu);
    };
  }

  TFileCommands& Files() { return form->Files(); }
  PFolderInfo Root() { return Item(*form, "R"); }
  std::string Path(const std::string& relative) const { return tree.Path() + "/R/" + relative; }
  PFolderInfo At(const std::string& relative) {
    PFolderInfo folder = form->Tree().FindItemByPath(Path(relative) + "/");
    return folder ? folder : form->Tree().FindItemByPath(Path(relative));
  }
  // The list showing a folder's contents with these rows selected.
  void SelectInList(const char* folder, const QStringList& names) {
    form->FocusFolder(folder ? At(folder) : Root());
    QItemSelectionModel* selection = form->FilesList()->selectionModel();
    selection->clearSelection();
    for (const QString& name : names) {
      const auto& rows = form->DetailsModel().Rows();
      for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row]->Name() == name)
          selection->select(form->DetailsModel().index(static_cast<int>(row), 0),
                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  bool Enabled(const char* name) { return Files().MenuItem(QString::fromLatin1(name))->isEnabled(); }

  std::unique_ptr<TMainForm> form;
  QStringList opened;
  QStringList shown;  // the last right-click menu: object name and "+" enabled / "-" disabled
  std::function<void(QMenu&)> onMenu;
};

}  // namespace

TEST_F(FileCommandsTest, RenameOnDiskThenInTheResult) {
  PFolderInfo a = At("a.txt");
  ASSERT_NE(a, nullptr);
  // The same text starts nothing; a root of the tree and the folders above the scanned
  // one are not renamed.
  EXPECT_FALSE(Files().RenameItem(a, "a.txt"));
  EXPECT_FALSE(Files().RenameItem(form->Tree().FindItemByPath("/"), "x"));
  EXPECT_FALSE(Files().RenameItem(Root()->Parent(), "elsewhere"));
  EXPECT_TRUE(Exists(tree.Path()));
  EXPECT_TRUE(messages.last().contains("lies above the scanned folders")) << messages.last().toStdString();

  // A change of case is a rename; a taken name is refused and nothing changes.
  ASSERT_TRUE(Files().RenameItem(a, "A.txt"));
  EXPECT_TRUE(Exists(Path("A.txt")));
  EXPECT_EQ(a->Name(), "A.txt");
  EXPECT_FALSE(Files().RenameItem(a, "b.txt"));
  EXPECT_TRUE(messages.last().contains("already exists"));
  EXPECT_EQ(a->Name(), "A.txt");
  EXPECT_EQ(std::ifstream(Path("b.txt"), std::ios::ate).tellg(), 200);
  // Names that are no names, and a name whose bytes are no valid UTF-8.
  for (const char* bad : {"x/y", "", ".", ".."}) EXPECT_FALSE(Files().RenameItem(a, bad)) << bad;
  const std::string odd = "caf\xe9\xff.txt";
  ASSERT_TRUE(Files().RenameItem(a, NameToText(odd)));
  EXPECT_TRUE(Exists(Path(odd)));
  EXPECT_EQ(a->NameBytes(), odd);
  // A folder too, with the totals untouched.
  const int64_t size = Root()->Size();
  ASSERT_TRUE(Files().RenameItem(At("sub"), "renamed"));
  EXPECT_TRUE(Exists(Path("renamed/c.txt")));
  EXPECT_EQ(At("renamed/c.txt")->Size(), 300);
  EXPECT_EQ(Root()->Size(), size);
}

TEST_F(FileCommandsTest, EditorRefusesForbiddenCharactersPerPathStyle) {
  const struct {
    PathStyle style;
    const char* typed;
    const char* held;
    bool hint;
  } cases[] = {{PathStyle::Posix, "a:b\\c", "a:b\\c", false},
               {PathStyle::Posix, "a/b", "ab", true},
               {PathStyle::Windows, "a:b*c", "abc", true},
               {PathStyle::Windows, "a b.c", "a b.c", false}};
  for (const auto& c : cases) {
    TFileEditLink edit(c.style, nullptr);
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text(), c.held) << c.typed;
    EXPECT_EQ(!edit.HintShown().isEmpty(), c.hint) << c.typed;
  }
  EXPECT_EQ(InvalidCharsHint(PathStyle::Posix), " A file name can't contain any of the following characters: \n\r / ");
  EXPECT_EQ(InvalidCharsHint(PathStyle::Windows),
            " A file name can't contain any of the following characters: \n\r / \\ : * ? \" < > | ");

  // Pasting: a text with forbidden characters replaces the whole text, cleaned; one
  // without is inserted at the caret.
  TFileEditLink edit(PathStyle::Windows, nullptr);
  edit.setText("old");
  QGuiApplication::clipboard()->setText("x:y?z");
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), "xyz");
  EXPECT_FALSE(edit.HintShown().isEmpty());
  edit.setCursorPosition(1);
  QGuiApplication::clipboard()->setText("--");
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), "x--yz");
}

TEST_F(FileCommandsTest, F2EditsTheFocusedViewAndCommitsOnEnter) {
  form->show();
  SelectInList(nullptr, {"b.txt"});
  QTreeView* list = form->FilesList();
  list->setFocus();
  Files().StartRename(list);
  auto* edit = list->findChild<TFileEditLink*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "b.txt");
  edit->setText("beta.txt");
  QTest::keyClick(edit, Qt::Key_Return);
  QCoreApplication::processEvents();  // the view commits on a queued call
  EXPECT_TRUE(Exists(Path("beta.txt")));
  EXPECT_NE(At("beta.txt"), nullptr);
  // The Return that confirmed the name opens nothing.
  EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
}

TEST_F(FileCommandsTest, TrashLeavesTheTotalsOfAFreshScan) {
  SelectInList(nullptr, {"a.txt", "sub"});
  askAnswer = 1;  // Cancel
  Files().DeleteSelectedDetailsItems();
  Settle(*form);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions.last(), "Move the 2 selected items to the trash?");
  EXPECT_EQ(asked.last(), (QStringList{"Move to Trash", "Cancel"}));
  EXPECT_TRUE(Exists(Path("a.txt")));

  askAnswer = 0;
  Files().DeleteSelectedDetailsItems();
  Settle(*form);
  EXPECT_FALSE(Exists(Path("a.txt")));
  EXPECT_FALSE(Exists(Path("sub")));
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/";
  EXPECT_TRUE(Exists(trash + "files/sub/c.txt"));
  EXPECT_TRUE(Exists(trash + "info/a.txt.trashinfo") || Exists(trash + "info/a.2.txt.trashinfo"));
  EXPECT_EQ(At("a.txt"), nullptr);
  EXPECT_EQ(At("sub"), nullptr);
  EXPECT_EQ(form->DetailsModel().rowCount(), 2);  // b.txt and other

  auto fresh = Make();
  fresh->StartScan(Folder("R"));
  Settle(*fresh);
  PFolderInfo again = Item(*fresh, "R");
  EXPECT_EQ(Root()->Size(), again->Size());
  EXPECT_EQ(Root()->AllocatedSize(), again->AllocatedSize());
  EXPECT_EQ(Root()->FileCount(), again->FileCount());
  EXPECT_EQ(Root()->FolderCount(), again->FolderCount());
  EXPECT_EQ(Root()->Parent()->Size(), again->Parent()->Size());  // up the chain too

  // Roots of the tree and the folders above the scanned one are never deleted.
  questions.clear();
  Files().DeleteItems({"/"});
  Settle(*form);
  Files().DeleteItems({tree.Path()});
  Settle(*form);
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(messages.last().contains("lies above the scanned folders"));
}

TEST_F(FileCommandsTest, RemoveFromListAsksAndSubtractsUpTheChain) {
  form->FocusFolder(At("sub"));
  form->FocusFolder(Root());
  ASSERT_TRUE(form->Action(TMainAction::actNavBack)->isEnabled());
  const int64_t rootSize = Root()->Size(), topSize = Root()->Parent()->Size();
  SelectInList(nullptr, {"sub"});
  askAnswer = 1;
  Files().RemoveFromList(form->FilesList());
  EXPECT_EQ(questions.last(), "The selected node will be removed from the list!\n\rAre you sure?");
  EXPECT_EQ(asked.last(), (QStringList{"Yes", "Cancel"}));
  EXPECT_NE(At("sub"), nullptr);

  askAnswer = 0;
  SelectInList(nullptr, {"a.txt", "b.txt", "sub"});
  Files().RemoveFromList(form->FilesList());
  EXPECT_EQ(questions.last(), "The selected 3 nodes will be removed from the list!\n\rAre you sure?");
  EXPECT_EQ(At("sub"), nullptr);
  EXPECT_EQ(At("a.txt"), nullptr);
  EXPECT_TRUE(Exists(Path("sub/c.txt")));  // the disk is left alone
  EXPECT_EQ(Root()->Size(), rootSize - 1000);
  EXPECT_EQ(Root()->Parent()->Size(), topSize - 1000);
  EXPECT_EQ(Root()->FileCount(), 1);
  EXPECT_EQ(Root()->FolderCount(), 1);
  EXPECT_FALSE(form->Action(TMainAction::actNavBack)->isEnabled());
  EXPECT_EQ(form->DetailsModel().rowCount(), 1);
}

TEST_F(FileCommandsTest, ClipboardCopyCutAndPasteWithAClash) {
  Files().CopyPath(Path("a.txt"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(Path("a.txt")));

  // A name with a byte that is no UTF-8 travels percent-encoded.
  const std::string odd = Path("other/\xff.txt");
  std::ofstream(odd) << "x";
  Files().CopyOrCutItems({Path("a.txt"), odd}, false);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + FileUri(Path("a.txt")) + "\n" + FileUri(odd));
  EXPECT_TRUE(data->data("text/uri-list").contains("/other/%FF.txt"));
  EXPECT_EQ(data->data("application/x-kde-cutselection"), "0");
  bool cut = true;
  EXPECT_EQ(ItemsOnClipboard(data, &cut), (std::vector<std::string>{Path("a.txt"), odd}));
  EXPECT_FALSE(cut);

  // Pasted into "other", which holds a file of that name already: keep both.
  std::ofstream(Path("other/a.txt")) << "older";
  askAnswer = 1;
  Files().PasteInto(Path("other"));
  Settle(*form);
  EXPECT_EQ(asked.last(), (QStringList{"Replace", "Keep Both", "Skip", "Cancel"}));
  EXPECT_TRUE(Exists(Path("other/a (2).txt")));
  EXPECT_EQ(std::ifstream(Path("other/a.txt"), std::ios::ate).tellg(), 5);
  ASSERT_NE(At("other/a (2).txt"), nullptr);

  // Cut: the rows grey until the clipboard changes; the paste moves.
  form->FocusFolder(At("sub"));
  Files().CopyOrCutItems({Path("sub/c.txt")}, true);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-special/gnome-copied-files"), "cut\n" + FileUri(Path("sub/c.txt")));
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("application/x-kde-cutselection"), "1");
  const int row = form->DetailsModel().RowOf(At("sub/c.txt"));
  EXPECT_EQ(form->DetailsModel().index(row, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
  Files().PasteInto(Path("other"));
  Settle(*form);
  EXPECT_FALSE(Exists(Path("sub/c.txt")));
  EXPECT_TRUE(Exists(Path("other/c.txt")));
  EXPECT_EQ(At("sub/c.txt"), nullptr);
  EXPECT_NE(At("other/c.txt"), nullptr);
  EXPECT_EQ(At("sub")->Size(), 400);
  EXPECT_EQ(At("other")->FileCount(), 4);  // e, "a (2)", c, and "\xff (2)" (copied into its own folder)

  // A folder into itself is refused; a folder copy is walked into the result.
  Files().CopyOrCutItems({Path("sub")}, false);
  Files().PasteInto(Path("sub"));
  Settle(*form);
  EXPECT_TRUE(messages.last().contains("itself")) << messages.last().toStdString();
  Files().PasteInto(Path("other"));
  Settle(*form);
  ASSERT_NE(At("other/sub/d.bin"), nullptr);
  EXPECT_EQ(At("other/sub")->Size(), 400);

  // Only local files paste.
  auto* remote = new QMimeData;
  remote->setData("text/uri-list", "sftp://host/etc/passwd\r\n");
  QGuiApplication::clipboard()->setMimeData(remote);
  Files().PasteInto(Path("other"));
  Settle(*form);
  EXPECT_EQ(messages.last(), "Only local files can be pasted.");
}

TEST_F(FileCommandsTest, MenuStates) {
  form->Action(TMainAction::actSyncFiles)->setChecked(true);
  // Two rows: the single-item commands are off, Delete is on.
  SelectInList(nullptr, {"a.txt", "b.txt"});
  Files().UpdateFilesListPopupMenuStates();
  for (const char* name : {"flLocateInExplorer", "flShowProperties", "flCopyPath"}) EXPECT_FALSE(Enabled(name)) << name;
  for (const char* name : {"flRemoveFromList", "flDelete"}) EXPECT_TRUE(Enabled(name)) << name;
  // A root of the tree: Delete off, Remove on; a folder below it: both on.
  form->FocusFolder(form->Tree().FindItemByPath("/"));
  Files().UpdateFolderListPopupStates();
  EXPECT_FALSE(Enabled("ftDelete"));
  EXPECT_TRUE(Enabled("ftRemoveFromList"));
  form->FocusFolder(Root());
  Files().UpdateFolderListPopupStates();
  EXPECT_TRUE(Enabled("ftDelete"));
  // While a scan runs, nothing that changes the result or the disk.
  form->ScanControl().SetRunningCount(1);
  Files().UpdateFolderListPopupStates();
  for (const char* name : {"ftRemoveFromList", "ftDelete", "ftRescan"}) EXPECT_FALSE(Enabled(name)) << name;
  EXPECT_TRUE(Enabled("ftCopyPath"));
  form->ScanControl().SetRunningCount(0);

  // The right-click menu: the program's commands on top, then the desktop's.
  SelectInList(nullptr, {"a.txt"});
  Files().ContextPopup(form->FilesList(), {});
  EXPECT_EQ(shown.mid(0, 5), (QStringList{"flLocateInExplorer+", "flShowProperties+", "flCopyPath+", "flRemoveFromList+", "flDelete+"}));
  EXPECT_TRUE(shown.contains("shMoveToTrash+"));
  EXPECT_TRUE(shown.contains("shRename+"));
  EXPECT_TRUE(shown.contains("shOpen+"));
  // Synchronisation off: the desktop's commands are shown disabled, ours keep their states.
  form->Action(TMainAction::actSyncFiles)->setChecked(false);
  Files().ContextPopup(form->FilesList(), {});
  EXPECT_TRUE(shown.contains("shMoveToTrash-"));
  EXPECT_TRUE(shown.contains("shOpen-"));
  EXPECT_TRUE(shown.contains("flDelete+"));
  form->Action(TMainAction::actSyncFiles)->setChecked(true);
  // A file gone from disk: the program's menu alone.
  unlink(Path("a.txt").c_str());
  Files().ContextPopup(form->FilesList(), {});
  EXPECT_EQ(shown.size(), 5);
  // Empty space: the background menu of the tree's folder, or the error when it is gone.
  form->FilesList()->clearSelection();
  Files().ContextPopup(form->FilesList(), {});
  EXPECT_TRUE(shown.contains("shPaste-"));
  EXPECT_EQ(shown.first(), "ftLocateInExplorer+");
  form->FocusFolder(At("other"));
  ASSERT_EQ(system(("rm -r '" + Path("other") + "'").c_str()), 0);
  Files().ContextPopup(form->FilesList(), {});
  EXPECT_EQ(messages.last(), "Folder does not exist!");

  // Rename from the desktop part opens the program's editor on the first selected row.
  form->show();
  SelectInList(nullptr, {"b.txt"});
  onMenu = [](QMenu& menu) {
    for (QAction* item : menu.actions())
      if (item->objectName() == "shRename") item->trigger();
  };
  Files().ContextPopup(form->FilesList(), {});
  auto* edit = form->FilesList()->findChild<TFileEditLink*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "b.txt");
}

TEST_F(FileCommandsTest, CommandShortcutsActInTheFocusedView) {
  // Ctrl+E is in both command menus: the focused view's fires, and only it; while the
  // rename editor is open, none does.
  form->show();
  QApplication::setActiveWindow(form.get());
  SelectInList(nullptr, {"a.txt"});
  QSignalSpy list(Files().MenuItem("flLocateInExplorer"), &QAction::triggered);
  QSignalSpy folders(Files().MenuItem("ftLocateInExplorer"), &QAction::triggered);
  form->FilesList()->setFocus();
  QTest::keyClick(form->FilesList(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(list.size(), 1);
  EXPECT_EQ(folders.size(), 0);
  form->FolderTree()->setFocus();
  QTest::keyClick(form->FolderTree(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(list.size(), 1);
  EXPECT_EQ(folders.size(), 1);
  Files().StartRename(form->FilesList());
  auto* edit = form->FilesList()->findChild<TFileEditLink*>();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_F5);  // Rescan, everywhere else
  EXPECT_EQ(list.size(), 1);
  EXPECT_FALSE(form->ScanControl().HasWorkers());
}

namespace {

class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList calls;
  bool slow = false;  // answers when told (Answer), as one started by the call itself
  void Answer() { QDBusConnection(connection_).send(held_.createReply()); }

 public slots:
  void ShowItems(const QStringList& uris, const QString&) { calls << "ShowItems " + uris.join(','); }
  void ShowItemProperties(const QStringList& uris, const QString&) {
    calls << "ShowItemProperties " + uris.join(',');
    if (!slow) return;
    setDelayedReply(true);
    held_ = message();
    connection_ = connection().name();
  }

 private:
  QDBusMessage held_;
  QString connection_;
};

}  // namespace

TEST_F(FileCommandsTest, LocateAndPropertiesThroughTheFileManagerOrOurOwn) {
  // No file manager at all (the tests' session has no bus): the parent folder opens, and
  // our own properties dialog shows.
  Files().LocateInExplorer(Path("sub/c.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
  EXPECT_EQ(opened.last(), QString::fromLatin1(FileUri(Path("sub"))));
  QString size, contains;
  runDialog = [&](QDialog& dialog) {
    auto* properties = qobject_cast<TPropertiesForm*>(&dialog);
    if (properties) {
      size = properties->Value("Size");
      contains = properties->Value("Contains");
    }
    return int(QDialog::Rejected);
  };
  Files().ShowProperties(Path("sub"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !size.isEmpty(); }, 5000));
  EXPECT_TRUE(size.contains("(700 bytes)")) << size.toStdString();
  EXPECT_EQ(contains, "2 Files, 0 Folders");

  // A private session bus with a file manager on it.
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000));
  const QString address = QString::fromLatin1(daemon.readLine()).trimmed();
  {
    QDBusConnection service = QDBusConnection::connectToBus(address, "dirtell-test-service");
    QDBusConnection client = QDBusConnection::connectToBus(address, "dirtell-test-client");
    ASSERT_TRUE(service.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    Files().SetBus(client);
    opened.clear();
    Files().LocateInExplorer(Path("a b.txt"));
    Files().ShowProperties(Path("sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.calls.size() == 2; }, 5000));
    EXPECT_EQ(manager.calls[0], "ShowItems " + QString::fromLatin1(FileUri(Path("a b.txt"))));
    EXPECT_TRUE(manager.calls[0].endsWith("/R/a%20b.txt"));
    EXPECT_EQ(manager.calls[1], "ShowItemProperties " + QString::fromLatin1(FileUri(Path("sub"))));
    EXPECT_TRUE(opened.isEmpty());
    // A slow answer: the busy cursor meanwhile, and no window of ours after it.
    manager.slow = true;
    bool ours = false;
    runDialog = [&](QDialog&) {
      ours = true;
      return int(QDialog::Rejected);
    };
    Files().ShowProperties(Path("sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.calls.size() == 3; }, 5000));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    manager.Answer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::overrideCursor() == nullptr; }, 5000));
    EXPECT_FALSE(ours);
    service.unregisterService("org.freedesktop.FileManager1");
    // Gone from the bus: the fallback again.
    Files().LocateInExplorer(Path("sub/c.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    Files().SetBus(QDBusConnection(QString()));
  }
  QDBusConnection::disconnectFromBus("dirtell-test-service");
  QDBusConnection::disconnectFromBus("dirtell-test-client");
  daemon.kill();
  daemon.waitForFinished();
}

#include "test_file_commands.moc"

// F2 is refused while a scan runs, as the menu's Rename is: the walk reads the names.
TEST_F(WindowFixture, RenameWaitsForTheScan) {
  platform::FakeFileSystem fs;
  fs.AddFile("/x/one/f", 1);
  fs.AddFile("/x/two/f", 1);
  Gate gate;
  fs.SetOnRead([&gate](const std::string& path) {
    if (path == "/x/two") gate.Arrive();
  });
  auto form = Make({}, &fs);
  form->StartScan("/x");
  gate.WaitForArrivals(1);
  PFolderInfo one = form->Tree().FindItemByPath("/x/one/");
  ASSERT_NE(one, nullptr);
  EXPECT_FALSE(form->Files().RenameItem(one, "renamed"));
  EXPECT_EQ(one->Name(), "one");
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.back(), "Items cannot be renamed while a scan runs.");
  gate.Open();
  Settle(*form);
}

// What reaches outside the scanned folder: a pasted link is a link, a folder swapped for
// a link while the question shows redirects nothing, names from a project that no file
// can have are never acted on, and nothing is pasted above the scanned folders.
TEST_F(FileCommandsTest, NothingReachesOutsideTheScannedFolder) {
  const std::string outside = tree.MakeDir("outside/precious");
  std::ofstream(outside + "/victim.txt") << "keep";
  ASSERT_EQ(symlink(outside.c_str(), Path("link").c_str()), 0);
  // Pasted, the link stays a link: an item of its own size, with nothing below it.
  Files().CopyOrCutItems({Path("link")}, false);
  Files().PasteInto(Path("other"));
  Settle(*form);
  PFolderInfo pasted = At("other/link");
  ASSERT_NE(pasted, nullptr);
  EXPECT_FALSE(pasted->IsFolderItem());
  EXPECT_EQ(pasted->Size(), static_cast<int64_t>(outside.size()));
  EXPECT_EQ(std::ifstream(outside + "/victim.txt", std::ios::ate).tellg(), 4);

  // The folder of the chosen file becomes a link to another one while the user is asked.
  const std::string elsewhere = tree.MakeDir("V");
  std::ofstream(elsewhere + "/c.txt") << "elsewhere";
  whileAsked = [&](const QString&) {
    whileAsked = nullptr;
    ASSERT_EQ(rename(Path("sub").c_str(), Path("sub-away").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), Path("sub").c_str()), 0);
  };
  askAnswer = 0;
  Files().DeleteItems({Path("sub/c.txt")});
  Settle(*form);
  EXPECT_TRUE(messages.last().contains("is a symbolic link")) << messages.last().toStdString();
  EXPECT_TRUE(Exists(elsewhere + "/c.txt"));
  EXPECT_TRUE(Exists(Path("sub-away/c.txt")));

  // Names a project may hold that no file can have.
  for (const std::string& name : {std::string("../../outside/precious/victim.txt"), std::string(), std::string(".."),
                                  std::string("..\0 report.pdf", 14)}) {
    PFolderInfo crafted = AddTestFile(At("other"), name, 1);
    form->FocusFolder(Root());  // the list is filled again with the new row
    SelectInList("other", {crafted->Name()});
    ASSERT_EQ(Files().GetSelectedPathsDetailsView().size(), 1u);
    messages.clear();
    Files().DeleteSelectedDetailsItems();
    Settle(*form);
    EXPECT_FALSE(Files().RenameItem(crafted, "x"));
    ASSERT_EQ(messages.size(), 2);
    for (const QString& message : messages)
      EXPECT_TRUE(message.contains("cannot exist on this system")) << message.toStdString();
  }
  EXPECT_TRUE(Exists(outside + "/victim.txt"));
  EXPECT_TRUE(Exists(Path("other/e.txt")));

  // Above the scanned folder: Paste is refused as Delete is, and neither is offered.
  Files().CopyOrCutItems({Path("a.txt")}, false);
  Files().PasteInto(tree.Path());
  Settle(*form);
  EXPECT_TRUE(messages.last().contains("lies above the scanned folders")) << messages.last().toStdString();
  EXPECT_FALSE(Exists(tree.Path() + "/a.txt"));
  form->Action(TMainAction::actSyncFiles)->setChecked(true);
  form->FocusFolder(Root()->Parent());
  Files().UpdateFolderListPopupStates();
  EXPECT_FALSE(Enabled("ftDelete"));
  Files().ContextPopup(form->FolderTree(), QPoint());
  EXPECT_TRUE(shown.contains("shPaste-")) << shown.join(' ').toStdString();
  EXPECT_TRUE(shown.contains("shMoveToTrash-")) << shown.join(' ').toStdString();
}

// Names are shown as they are, never as markup; a long path lets its message box keep a
// readable width.
TEST_F(FileCommandsTest, NamesAreTextAndPathsWrap) {
  const std::string odd = Path("<b>bold.txt");
  std::ofstream(odd) << "x";
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  runDialog = [&](QDialog& dialog) {
    if (auto* name = dialog.findChild<QLabel*>("Name")) {
      format = name->textFormat();
      text = name->text();
    }
    return int(QDialog::Rejected);
  };
  Files().ShowProperties(odd);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 5000));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(text, "<b>bold.txt");

  const QString path = "/" + QString("folder/").repeated(30) + "file.txt";
  const QString shown = WrappableText("Could not delete \"" + path + "\": denied");
  EXPECT_GT(shown.count(QChar(0x200B)), 3);
  EXPECT_EQ(QString(shown).remove(QChar(0x200B)), "Could not delete \"" + path + "\": denied");
  EXPECT_EQ(WrappableText("short words stay as they are"), "short words stay as they are");
}

// Without a program to open files with, Open says so rather than nothing.
TEST(DesktopOpen, NoLauncherIsNamed) {
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "/nonexistent");
  QWidget parent;
  QStringList messages;
  TMainFormEnvironment environment;
  environment.showMessage = [&](const QString& text) { messages << text; };
  environment.FillDefaults(&parent);
  environment.openUrl("file:///tmp/some%20file.txt");
  qputenv("PATH", path);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("/tmp/some file.txt")) << messages[0].toStdString();
}

// A question of an operation is never covered by its progress box, however long it is
// left open.
TEST_F(FileCommandsTest, ProgressStaysOffTheQuestions) {
  std::ofstream(Path("other/a.txt")) << "older";
  Files().CopyOrCutItems({Path("a.txt")}, false);
  bool covered = false;
  whileAsked = [&](const QString&) {
    QTest::qWait(800);  // past the moment the progress box would show itself
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog*>(top) && top->isVisible()) covered = true;
    for (QProgressDialog* box : form->findChildren<QProgressDialog*>())
      if (box->isVisible()) covered = true;
  };
  askAnswer = 2;  // Skip
  Files().PasteInto(Path("other"));
  Settle(*form);
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.last().first(), "Replace");
  EXPECT_FALSE(covered);
}

// Where files are counted only, a file that a paste replaces was counted without an item:
// the folder is read again rather than the new file counted beside the old one.
TEST_F(FileCommandsTest, APasteThatReplacesACountedFileCountsItOnce) {
  std::ofstream(Path("other/a.txt")) << "older";
  settings.DoNotListFiles = true;
  auto counted = Make();
  counted->StartScan(Folder("R"));
  Settle(*counted);
  counted->Action(TMainAction::actSyncFiles)->setChecked(false);
  const auto other = [&] { return counted->Tree().FindItemByPath(Path("other") + "/"); };
  ASSERT_EQ(other()->FileCount(), 2);
  counted->Files().CopyOrCutItems({Path("a.txt")}, false);
  askAnswer = 0;  // Replace
  counted->Files().PasteInto(Path("other"));
  Settle(*counted);
  ASSERT_EQ(asked.last().first(), "Replace");
  EXPECT_EQ(other()->FileCount(), 2);
  EXPECT_EQ(other()->Size(), 50 + 100);
}

// An operation runs as a job: the command returns at once, and until its end is handled
// nothing that conflicts starts (scans, another operation, a rename, the commands that
// replace the result). Closing the window cancels it without asking its question.
TEST_F(FileCommandsTest, AnOperationHoldsOffWhatConflictsUntilItsEnd) {
  std::ofstream(Path("other/a.txt")) << "older";
  Files().CopyOrCutItems({Path("a.txt")}, false);
  const auto enabled = [&](TMainAction action) { return form->Action(action)->isEnabled(); };
  const bool couldSave = enabled(TMainAction::actFileSave);
  askAnswer = 1;  // Keep Both
  Files().PasteInto(Path("other"));
  // Its end is handled by the window's event loop, which has not run since.
  ASSERT_TRUE(Files().Operation().Running());
  EXPECT_TRUE(questions.isEmpty());
  for (TMainAction action : {TMainAction::actScanFolder, TMainAction::actFileOpen, TMainAction::actFileNew})
    EXPECT_FALSE(enabled(action)) << TMainActions::Name(action).toStdString();
  messages.clear();
  Files().PasteInto(Path("sub"));
  form->StartScan(Folder("R"));
  EXPECT_FALSE(Files().RenameItem(At("b.txt"), "beta.txt"));
  ASSERT_EQ(messages.size(), 3);
  EXPECT_EQ(messages[0], "Files cannot be pasted while another file operation runs.");
  EXPECT_TRUE(messages[1].contains("cannot be scanned while files are being copied")) << messages[1].toStdString();
  EXPECT_EQ(messages[2], "Items cannot be renamed while a file operation runs.");
  Files().DeleteItems({Path("b.txt")});
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_FALSE(form->ScanControl().RunningCount());

  Settle(*form);
  EXPECT_FALSE(Files().Operation().Running());
  EXPECT_EQ(asked.last(), (QStringList{"Replace", "Keep Both", "Skip", "Cancel"}));
  EXPECT_NE(At("other/a (2).txt"), nullptr);
  EXPECT_FALSE(Exists(Path("sub/a.txt")));
  EXPECT_TRUE(Exists(Path("b.txt")));
  EXPECT_TRUE(enabled(TMainAction::actScanFolder));
  EXPECT_EQ(enabled(TMainAction::actFileSave), couldSave);

  // Closed with the operation waiting for its question: nothing is asked, and the copy
  // leaves nothing half made.
  questions.clear();
  Files().PasteInto(Path("other"));
  ASSERT_TRUE(Files().Operation().Running());
  form->close();
  EXPECT_FALSE(Files().Operation().Running());
  form.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(questions.isEmpty());
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Path("other"))) entries += !entry.path().empty();
  EXPECT_EQ(entries, 3);  // e.txt, a.txt, "a (2).txt"
}

// The keyboard reaches every command: menus with access keys, the toolbar-only commands
// in the menus, Shift+F10 for an item's menu; screen readers get names for the controls.
TEST_F(FileCommandsTest, KeyboardAndScreenReaders) {
  QStringList titles;
  for (QAction* menu : form->menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Scan", "&View", "&Help"}));
  const auto inMenus = [&](TMainAction action) {
    for (QAction* menu : form->menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (item == form->Action(action) || (item->menu() && item->menu()->actions().contains(form->Action(action))))
          return true;
    return false;
  };
  for (TMainAction action : {TMainAction::actScanMultiple, TMainAction::actSizeOnDisk, TMainAction::actSyncFiles})
    EXPECT_TRUE(inMenus(action)) << TMainActions::Name(action).toStdString();

  form->Action(TMainAction::actSyncFiles)->setChecked(true);
  SelectInList(nullptr, {"a.txt"});
  shown.clear();
  QKeyEvent shiftF10(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(Files().HandleKey(form->FilesList(), shiftF10));
  EXPECT_TRUE(shown.contains("shMoveToTrash+")) << shown.join(' ').toStdString();

  for (QWidget* control : {static_cast<QWidget*>(form->FolderTree()), static_cast<QWidget*>(form->FilesList())})
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

// The window's title follows the focused folder when it is renamed or deleted.
TEST_F(FileCommandsTest, TheTitleFollowsARenameAndADelete) {
  form->FocusFolder(At("sub"));
  ASSERT_TRUE(form->windowTitle().endsWith("/R/sub")) << form->windowTitle().toStdString();
  ASSERT_TRUE(Files().RenameItem(At("sub"), "renamed"));
  EXPECT_TRUE(form->windowTitle().endsWith("/R/renamed")) << form->windowTitle().toStdString();
  askAnswer = 0;
  Files().DeleteItems({Path("renamed")});
  Settle(*form);
  EXPECT_FALSE(form->windowTitle().contains("renamed")) << form->windowTitle().toStdString();
}
