#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>

#include "app/sync/FileSync.h"
#include "app/commands/ProjectCommands.h"
#include "app/commands/ScanCommands.h"
#include "core/ScanControl.h"
#include "platform/ShellNotify.h"
#include "app/fileops/FileCommands.h"
#include "support/FakeFileSystem.h"
#include "support/Gate.h"
#include "support/WindowFixture.h"

namespace {

// R holds a.txt (100), sub/ with b.txt (200), and other/ (empty), scanned with
// synchronisation on, through each kernel interface (fanotify only where it may be used).
class FileSyncTest : public WindowFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  FileSyncTest() {
    qputenv("DIRTELL_NOTIFY", GetParam());
    tree.WriteFile("R/a.txt", 100);
    tree.WriteFile("R/sub/b.txt", 200);
    tree.MakeDir("R/other");
    form = Make();
    QCoreApplication::processEvents();  // switched on once the event loop runs
    form->StartScan(Folder("R"));
    Settle(*form);
  }
  ~FileSyncTest() override { qunsetenv("DIRTELL_NOTIFY"); }
  void SetUp() override {
    if (!form->Sync().Active()) GTEST_SKIP() << GetParam() << " cannot be used here";
  }

  std::string Path(const std::string& relative) const { return tree.Path() + "/R/" + relative; }
  PFolderInfo At(const std::string& relative) {
    PFolderInfo folder = form->Tree().FindItemByPath(Path(relative) + "/");
    return folder ? folder : form->Tree().FindItemByPath(Path(relative));
  }
  PFolderInfo Root() { return At(""); }
  // Waits (bounded) until the condition holds with every reported change applied.
  bool Until(const std::function<bool()>& done) {
    return QTest::qWaitFor([&] { return form->Sync().Idle() && done(); }, 5000);
  }

  std::unique_ptr<TMainForm> form;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, FileSyncTest, ::testing::Values("inotify", "fanotify"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(FileSyncTest, CreateWriteDeleteFollowUpTheChain) {
  ASSERT_TRUE(form->Sync().Active());
  ASSERT_TRUE(form->Action(TMainAction::actSyncFiles)->isEnabled());
  const int64_t top = Root()->Parent()->Size();
  form->FocusFolder(At("sub"));
  // Created empty, then written to 1 MB: the file ends with its real size.
  FILE* file = fopen(Path("sub/new.bin").c_str(), "w");
  ASSERT_TRUE(Until([&] { return At("sub/new.bin") != nullptr; }));
  // The list shows it once the views catch up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->DetailsModel().RowOf(At("sub/new.bin")) >= 0; }, 5000));
  EXPECT_EQ(At("sub/new.bin")->Size(), 0);
  const std::string megabyte(1 << 20, 'x');
  fwrite(megabyte.data(), 1, megabyte.size(), file);
  fclose(file);
  ASSERT_TRUE(Until([&] { return At("sub/new.bin")->Size() == (1 << 20); }));
  EXPECT_EQ(At("sub")->Size(), 200 + (1 << 20));
  EXPECT_EQ(Root()->FileCount(), 3);
  EXPECT_EQ(Root()->Parent()->Size(), top + (1 << 20));
  // A truncation is a change of size too.
  ASSERT_EQ(truncate(Path("sub/new.bin").c_str(), 10), 0);
  ASSERT_TRUE(Until([&] { return At("sub/new.bin")->Size() == 10; }));

  unlink(Path("sub/new.bin").c_str());
  ASSERT_TRUE(Until([&] { return At("sub/new.bin") == nullptr; }));
  EXPECT_EQ(form->DetailsModel().rowCount(), 1);  // b.txt
  EXPECT_EQ(Root()->FileCount(), 2);
  EXPECT_EQ(Root()->Parent()->Size(), top);

  // Synchronisation off: nothing follows, and nothing is caught up later.
  form->Action(TMainAction::actSyncFiles)->setChecked(false);
  EXPECT_FALSE(form->Sync().Active());
  tree.WriteFile("R/unseen.txt", 5);
  form->Action(TMainAction::actSyncFiles)->setChecked(true);
  tree.WriteFile("R/seen.txt", 6);
  ASSERT_TRUE(Until([&] { return At("seen.txt") != nullptr; }));
  EXPECT_EQ(At("unseen.txt"), nullptr);
}

TEST_P(FileSyncTest, FoldersAreWalkedQuietlyRenamedAndMovedWithTheirTotals) {
  // A new folder with files: a quiet walk, the scanning state untouched.
  ASSERT_EQ(mkdir(Path("made").c_str(), 0755), 0);
  tree.WriteFile("R/made/x.txt", 30);
  ASSERT_TRUE(Until([&] { return At("made/x.txt") != nullptr; }));
  EXPECT_EQ(form->ScanControl().RunningCount(), 0);
  EXPECT_TRUE(form->Action(TMainAction::actScanFolder)->isEnabled());
  EXPECT_EQ(At("made")->Size(), 30);
  // The new folder is watched like the others.
  tree.WriteFile("R/made/y.txt", 40);
  ASSERT_TRUE(Until([&] { return At("made/y.txt") != nullptr; }));

  // Renamed in place: contents and totals kept.
  PFolderInfo sub = At("sub");
  ASSERT_EQ(rename(Path("sub").c_str(), Path("renamed").c_str()), 0);
  ASSERT_TRUE(Until([&] { return At("renamed") != nullptr; }));
  EXPECT_EQ(At("renamed"), sub);
  EXPECT_EQ(At("renamed/b.txt")->Size(), 200);

  // Moved into another folder: the item goes there with its totals.
  const int64_t rootSize = Root()->Size();
  ASSERT_EQ(rename(Path("renamed").c_str(), Path("other/moved").c_str()), 0);
  ASSERT_TRUE(Until([&] { return At("other/moved") != nullptr; }));
  EXPECT_EQ(At("other/moved"), sub);
  EXPECT_EQ(At("other")->Size(), 200);
  EXPECT_EQ(At("other")->FolderCount(), 1);
  EXPECT_EQ(Root()->Size(), rootSize);
  // Still watched where it is now.
  tree.WriteFile("R/other/moved/c.txt", 7);
  ASSERT_TRUE(Until([&] { return At("other/moved/c.txt") != nullptr; }));
  EXPECT_EQ(At("other")->Size(), 207);

  // A file renamed onto an existing name replaces it: counted once.
  ASSERT_EQ(rename(Path("made/x.txt").c_str(), Path("made/y.txt").c_str()), 0);
  ASSERT_TRUE(Until([&] { return At("made/x.txt") == nullptr; }));
  EXPECT_EQ(At("made")->FileCount(), 1);
  EXPECT_EQ(At("made")->Size(), 30);

  // A folder removed, and the scanned folder itself.
  ASSERT_EQ(system(("rm -r '" + Path("other") + "'").c_str()), 0);
  ASSERT_TRUE(Until([&] { return At("other") == nullptr; }));
  EXPECT_EQ(Root()->Size(), 100 + 30);
  ASSERT_EQ(system(("rm -r '" + Path("") + "'").c_str()), 0);
  ASSERT_TRUE(Until([&] { return Root() == nullptr; }));
}

TEST_P(FileSyncTest, ABurstEndsExact) {
  ASSERT_EQ(mkdir(Path("burst").c_str(), 0755), 0);
  ASSERT_TRUE(Until([&] { return At("burst") != nullptr; }));
  for (int i = 0; i < 10000; ++i) close(open(Path("burst/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
  for (int i = 0; i < 10000; i += 2) truncate(Path("burst/f" + std::to_string(i)).c_str(), 3);
  ASSERT_TRUE(Until([&] { return At("burst")->FileCount() == 10000 && At("burst")->Size() == 15000; }))
      << At("burst")->FileCount() << " " << At("burst")->Size();
  EXPECT_FALSE(form->Sync().Overflowed());
  // Removing the folder from the result drops its watches.
  const size_t watches = form->Sync().ShellNotify().WatchCount();
  form->ScanControl().RemoveFolderNode(At("burst"));
  EXPECT_EQ(form->Sync().ShellNotify().WatchCount(), watches - 1);
}

// Changes inside a root that a walk has not finished wait for it, then apply.
TEST_F(WindowFixture, ChangesWaitForTheWalkOfTheirRoot) {
  platform::FakeFileSystem fs;
  fs.AddFolder("/w");
  fs.AddFolder("/w/held");
  fs.AddFile("/w/held/f", 10);
  Gate gate;
  fs.SetOnRead([&](const std::string& path) {
    if (path == "/w/held") gate.Arrive();
  });
  auto form = Make({}, &fs);
  QCoreApplication::processEvents();
  form->StartScan("/w");
  gate.WaitForArrivals(1);
  PFolderInfo w = form->Tree().FindItemByPath("/w/");
  ASSERT_NE(w, nullptr);
  fs.AddFile("/w/late", 5);
  form->Sync().ShellNotifyNotify({platform::neCreate, reinterpret_cast<uint64_t>(w), "late"});
  EXPECT_EQ(form->Sync().Deferred(), 1u);
  EXPECT_EQ(w->FindFile("late"), nullptr);
  gate.Open();
  form->ScanControl().WaitForAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->Sync().Deferred(), 0u);
  ASSERT_NE(w->FindFile("late"), nullptr);
  EXPECT_EQ(w->Size(), 15);
  EXPECT_EQ(w->FileCount(), 2);
}

TEST_F(WindowFixture, RootsOnVolumesThatReportNoChangesAreNamed) {
  tree.WriteFile("N/f", 1);
  drives.volumes = [this] {
    return std::vector<platform::MountedVolume>{{"/", "/dev/vda", "ext4", ""}, {tree.Path() + "/", "host:/x", "fuse.sshfs", ""}};
  };
  drives.space = [](const platform::MountedVolume&) { return std::optional<platform::VolumeSpace>(); };
  auto form = Make();
  QCoreApplication::processEvents();
  form->StartScan(Folder("N"));
  Settle(*form);
  EXPECT_TRUE(form->StatusText(0).contains("are not followed")) << form->StatusText(0).toStdString();
  EXPECT_TRUE(form->StatusText(0).contains("fuse.sshfs"));
}

// A quiet walk (a folder that sync found, or a paste) still running when a change or a
// command reaches its folder: nothing is freed or renamed under it.
TEST_F(WindowFixture, WalksAndChangesMeetSafely) {
  const auto key = [](PFolderInfo item) { return reinterpret_cast<uint64_t>(item); };
  enum What { RemovedOnDisk, RenamedOnDisk, ParentRemovedOnDisk, NewProject, RescanAbove };
  for (What what : {RemovedOnDisk, RenamedOnDisk, ParentRemovedOnDisk, NewProject, RescanAbove}) {
    SCOPED_TRACE(what);
    platform::FakeFileSystem fs;
    fs.AddFile("/w/p/f", 1);
    auto form = Make({}, &fs);
    form->StartScan("/w");
    Settle(*form);
    fs.AddFile("/w/p/new/deep/g", 7);
    Gate gate;
    fs.SetOnRead([&](const std::string& path) {
      if (path == "/w/p/new/deep") gate.Arrive();
    });
    ASSERT_NE(form->ScanControl().AddScanThread("/w/p/new", true), nullptr);
    gate.WaitForArrivals(1);
    PFolderInfo p = form->Tree().FindItemByPath("/w/p/");
    form->FocusFolder(form->Tree().FindItemByPath("/w/p/new/"));
    switch (what) {
      case RemovedOnDisk:  // mkdir new; rm -rf new
        form->Sync().ShellNotifyNotify({platform::neRmDir, key(p), "new"});
        EXPECT_EQ(form->Tree().FindItemByPath("/w/p/new/"), nullptr);
        EXPECT_FALSE(form->ScanControl().HasWorkers());
        break;
      case RenamedOnDisk:  // waits for the walk, then renames
        form->Sync().ShellNotifyNotify({platform::neRenameFolder, key(p), "new", key(p), "old"});
        EXPECT_EQ(form->Sync().Deferred(), 1u);
        EXPECT_NE(form->Tree().FindItemByPath("/w/p/new/"), nullptr);
        gate.Open();
        Settle(*form);
        ASSERT_NE(form->Tree().FindItemByPath("/w/p/old/"), nullptr);
        EXPECT_EQ(form->Tree().FindItemByPath("/w/p/old/")->Size(), 7);
        break;
      case ParentRemovedOnDisk:
        form->Sync().ShellNotifyNotify({platform::neRmDir, key(p->Parent()), "p"});
        EXPECT_EQ(form->Tree().FindItemByPath("/w/p/"), nullptr);
        EXPECT_FALSE(form->ScanControl().HasWorkers());
        EXPECT_EQ(form->Tree().FindItemByPath("/w/")->Size(), 0);
        break;
      case NewProject:
        form->Projects().FileNew();
        EXPECT_FALSE(form->ScanControl().HasWorkers());
        EXPECT_EQ(form->Tree().FindItemByPath("/w/"), nullptr);
        break;
      case RescanAbove:  // the walk's folder is read again by the user's scan
        form->FocusFolder(p);
        form->Scans().Rescan();
        EXPECT_EQ(form->ScanControl().RunningCount(), 1);
        gate.Open();  // the new scan reads that folder too
        Settle(*form);
        ASSERT_NE(form->Tree().FindItemByPath("/w/p/new/deep/g"), nullptr);
        EXPECT_EQ(form->Tree().FindItemByPath("/w/p/")->Size(), 8);
        break;
    }
    gate.Open();
    Settle(*form);
    EXPECT_EQ(fs.OpenHandles(), 0);
  }
}

// The print preview paints from the view's rows: changes from the disk wait until it
// closes, and its status bar says so.
TEST_F(WindowFixture, ChangesWaitWhileThePrintPreviewIsOpen) {
  tree.WriteFile("P/gone.txt", 10);
  tree.WriteFile("P/kept.txt", 20);
  auto form = Make();
  QCoreApplication::processEvents();
  if (!form->Sync().Active()) GTEST_SKIP() << "changes cannot be followed here";
  form->StartScan(Folder("P"));
  Settle(*form);
  const std::string gone = tree.Path() + "/P/gone.txt";
  bool held = false;
  QString note;
  runDialog = [&](QDialog& dialog) {
    if (auto* label = dialog.findChild<QLabel*>("NotePanel")) note = label->text();
    unlink(gone.c_str());
    // Reported by the kernel, taken, and still not applied.
    const bool reported = QTest::qWaitFor([&] { return !form->Sync().Idle(); }, 5000);
    form->Sync().ProcessPending();
    QCoreApplication::processEvents();
    held = reported && form->Tree().FindItemByPath(gone) != nullptr;
    return int(QDialog::Rejected);
  };
  form->ShowPrintPreview(form->FilesList());
  EXPECT_TRUE(held);
  EXPECT_EQ(note, "Changes on disk are applied when the preview closes.");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->Sync().Idle() && !form->Tree().FindItemByPath(gone); }, 5000));
}

// The reading of the kernel's queue failed: the window says that the result no longer
// follows the disk, instead of going on as if it did.
TEST_F(WindowFixture, AFailedNotifierIsNamed) {
  auto form = Make();
  QCoreApplication::processEvents();
  platform::TNotifyChange failure;
  failure.overflow = true;
  failure.failed = true;
  form->Sync().ShellNotifyNotify(failure);
  EXPECT_TRUE(form->StatusText(0).contains("no longer followed")) << form->StatusText(0).toStdString();
  EXPECT_TRUE(form->Sync().Overflowed());
}

// A large folder moved in and out again at once: its quiet walk is still reading it when
// it leaves, and is stopped and joined before its folder is freed.
TEST_P(FileSyncTest, AFolderMovedInAndOutAgainWhileWalked) {
  for (int i = 0; i < 1500; ++i) tree.WriteFile("outside/big/d" + std::to_string(i) + "/f", 1);
  const int64_t before = Root()->Size();
  ASSERT_EQ(rename((tree.Path() + "/outside/big").c_str(), Path("big").c_str()), 0);
  // Its walk has begun (most often it is still reading when the folder leaves).
  ASSERT_TRUE(QTest::qWaitFor([&] { return At("big") != nullptr; }, 5000));
  ASSERT_EQ(rename(Path("big").c_str(), (tree.Path() + "/outside/big").c_str()), 0);
  ASSERT_TRUE(Until([&] { return At("big") == nullptr; }));
  EXPECT_EQ(Root()->Size(), before);
  EXPECT_FALSE(form->ScanControl().HasWorkers());
}

// A burst of deletions is applied in slices with events between them: a list filled again
// in between (the folder shown anew) never keeps a row whose item a later slice frees.
TEST_P(FileSyncTest, ListsFilledBetweenSlicesLoseTheRowsOfLaterOnes) {
  for (int i = 0; i < 300; ++i) tree.WriteFile("R/many/f" + std::to_string(i), 1);
  ASSERT_TRUE(Until([&] { return At("many/f299") != nullptr; }));
  form->Sync().SetSliceMs(0);
  form->FocusFolder(At("many"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->DetailsModel().RowCount() == 300; }, 5000));
  // Every deletion read from the kernel before any is applied (no event is taken while
  // this waits), so that they make one batch.
  const uint64_t read = form->Sync().ShellNotify().EventsRead();
  for (int i = 0; i < 300; ++i) unlink(Path("many/f" + std::to_string(i)).c_str());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (form->Sync().ShellNotify().EventsRead() < read + 300 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_GE(form->Sync().ShellNotify().EventsRead(), read + 300);
  // Applied a slice a turn; the list is shown anew between them.
  for (int turn = 0; turn < 10000 && !(form->Sync().Idle() && At("many")->DirectFileCount() == 0); ++turn) {
    form->FocusFolder(Root());
    form->FocusFolder(At("many"));
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(At("many")->DirectFileCount(), 0);
  // Not shown anew since the last slice: what it freed left the list with it.
  EXPECT_EQ(form->DetailsModel().RowCount(), 0);
  EXPECT_EQ(At("many")->Size(), 0);
}

// Folders renamed one at a time, in the program or outside it, stay in the result with
// their contents: the renamed folder's own watch telling that it moved is no removal.
TEST_P(FileSyncTest, RenamedFoldersStay) {
  for (int i = 0; i < 3; ++i) tree.WriteFile("R/d" + std::to_string(i) + "/f.txt", 10);
  ASSERT_TRUE(Until([&] { return At("d2/f.txt") != nullptr; }));
  const int64_t size = Root()->Size();
  // A marker written after each rename: once it is seen, every earlier event was too.
  for (int i = 0; i < 3; ++i) {
    const std::string from = "d" + std::to_string(i), to = "e" + std::to_string(i);
    if (i == 1) {
      ASSERT_TRUE(form->Files().RenameItem(At(from), QString::fromStdString(to)));
    } else {
      ASSERT_EQ(rename(Path(from).c_str(), Path(to).c_str()), 0);
    }
    tree.WriteFile("R/marker" + std::to_string(i), 1);
    ASSERT_TRUE(Until([&] { return At("marker" + std::to_string(i)) != nullptr; }));
    EXPECT_NE(At(to + "/f.txt"), nullptr) << to;
    EXPECT_EQ(At(from), nullptr) << from;
  }
  EXPECT_EQ(Root()->Size(), size + 3);
  // Still watched under the new names.
  tree.WriteFile("R/e0/g.txt", 5);
  ASSERT_TRUE(Until([&] { return At("e0/g.txt") != nullptr; }));
}

// The folder the user chose, renamed in its place, is renamed in the result; moved out of
// every watched folder, it leaves the result.
TEST_P(FileSyncTest, TheChosenFolderRenamedOrMovedAway) {
  PFolderInfo root = Root();
  const int64_t size = root->Size();
  const std::string renamed = tree.Path() + "/R2";
  ASSERT_EQ(rename(Path("").c_str(), renamed.c_str()), 0);
  tree.WriteFile("R2/new.txt", 5);
  ASSERT_TRUE(Until([&] { return form->Tree().FindItemByPath(renamed + "/new.txt") != nullptr; }));
  EXPECT_EQ(form->Tree().FindItemByPath(renamed + "/"), root);
  EXPECT_EQ(root->Size(), size + 5);
  tree.MakeDir("away");
  ASSERT_EQ(rename(renamed.c_str(), (tree.Path() + "/away/R2").c_str()), 0);
  ASSERT_TRUE(Until([&] { return form->Tree().FindItemByPath(renamed + "/") == nullptr; }));
}

// Switched off and on again: what changed meanwhile is not caught up with, and the status
// bar says so.
TEST_P(FileSyncTest, SwitchedOffAndOnSaysTheResultsMayBeOld) {
  form->Action(TMainAction::actSyncFiles)->setChecked(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Sync().Active(); }, 5000));
  tree.WriteFile("R/meanwhile.txt", 3);
  form->Action(TMainAction::actSyncFiles)->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Sync().Active(); }, 5000));
  EXPECT_TRUE(form->StatusText(0).contains("were not followed")) << form->StatusText(0).toStdString();
  EXPECT_TRUE(form->StatusText(0).contains("Rescan"));
  EXPECT_EQ(At("meanwhile.txt"), nullptr);
}

// A file with two names in two folders, written through one: the other name shows the
// new size too.
TEST_P(FileSyncTest, EveryNameOfAFileFollowsAWrite) {
  ASSERT_EQ(link(Path("a.txt").c_str(), Path("other/second.txt").c_str()), 0);
  ASSERT_TRUE(Until([&] { return At("other/second.txt") != nullptr; }));
  const int64_t otherBefore = At("other")->Size();
  {
    std::ofstream out(Path("a.txt"), std::ios::app);
    out << std::string(50, 'x');
  }
  ASSERT_TRUE(Until([&] { return At("a.txt")->Size() == 150; }));
  ASSERT_TRUE(Until([&] { return At("other/second.txt")->Size() == 150; }));
  EXPECT_EQ(At("other")->Size(), otherBefore + 50);
  // Names found by a scan are known too.
  tree.WriteFile("S/x", 10);
  ASSERT_EQ(link((tree.Path() + "/S/x").c_str(), (tree.Path() + "/S/y").c_str()), 0);
  form->StartScan(Folder("S"));
  Settle(*form);
  {
    std::ofstream out(tree.Path() + "/S/x", std::ios::app);
    out << "yy";
  }
  ASSERT_TRUE(Until([&] {
    PFolderInfo y = form->Tree().FindItemByPath(tree.Path() + "/S/y");
    return y && y->Size() == 12;
  }));
}

// A file pasted while sync follows the disk is counted once, whether files are listed or
// only counted: the paste and the watch add it the same way.
TEST_P(FileSyncTest, APastedFileIsCountedOnce) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "counted only");
    settings.DoNotListFiles = !listed;
    const std::string name = listed ? "one.txt" : "two.txt";
    tree.WriteFile("src/" + name, 70);
    const int32_t files = At("other")->FileCount();
    const int64_t size = At("other")->Size();
    form->Files().CopyOrCutItems({tree.Path() + "/src/" + name}, false);
    form->Files().PasteInto(Path("other"));
    Settle(*form);
    tree.WriteFile("R/other/marker-" + name, 1);
    ASSERT_TRUE(Until([&] { return At("other")->FileCount() == files + 2 && At("other")->Size() == size + 71; }))
        << At("other")->FileCount() << " " << At("other")->Size();
    // Once more, so that anything still under way would show.
    tree.WriteFile("R/other/again-" + name, 1);
    ASSERT_TRUE(Until([&] { return At("other")->FileCount() == files + 3; }));
    EXPECT_EQ(At("other")->Size(), size + 72);
    if (listed) { EXPECT_NE(At("other/" + name), nullptr); }
  }
}
