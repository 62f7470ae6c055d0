#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QIcon>
#include <gtest/gtest.h>

#include "app/dialogs/AddPathsForm.h"
#include "app/dialogs/FilterForm.h"
#include "app/dialogs/ScanSetupForm.h"
#include "core/DTFilter.h"
#include "core/Names.h"
#include "support/Printers.h"
#include "support/WindowFixture.h"

// Pasted lines become folders as NormalizePath gives them, once each; what cannot be a
// path is named in one warning, the rest still added.
TEST(ScanDialogs, PastedPaths) {
  struct Case {
    const char* text;
    QStringList folders;
    const char* warns;  // a piece of the warning, or "" for none
  } cases[] = {
      {"/data//photos/\n\n/srv///www", {"/data/photos/", "/srv/www"}, ""},
      {"/home/bob\n/home/bob\n/home/BOB", {"/home/bob", "/home/BOB"}, ""},  // POSIX: letter case counts
      {"C:\\Data\nc:\\data\\", {"C:\\Data"}, ""},                           // Windows: it does not
      {"/a|b:c\nC:\\bad|name\n/ok", {"/a|b:c", "/ok"}, "ignored due to invalid characters:\n\rC:\\bad|name\n\r"},
      {"relative/path\n/abs", {"/abs"}, "not full paths:\n\rrelative/path"},
      // A POSIX name may end (or go on) with blanks: only the line end goes.
      {"/data/trailing \r\n  /indented\n \n", {"/data/trailing ", "/indented"}, ""},
  };
  for (const Case& k : cases) {
    QStringList folders;
    const QString warning = AddPastedPaths(folders, QString::fromUtf8(k.text));
    EXPECT_EQ(folders, k.folders) << k.text;
    if (*k.warns)
      EXPECT_TRUE(warning.contains(QString::fromUtf8(k.warns))) << warning.toStdString();
    else
      EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
  }
}

TEST(ScanDialogs, FilterDialog) {
  TDTFilter filter;
  QStringList messages;
  TFilterForm form(filter, [&](const QString& text) { messages << text; });
  // 2 Megabytes is kept as bytes and shown as 2 again.
  form.cmbSizeCheckType->setCurrentIndex(TDTFilter::scGreater);
  form.edSizeLow->setText("2");
  form.cmbSizeLowUnits->setCurrentIndex(2);
  form.rbExclude->setChecked(true);
  form.edFilterName->setText("*.log");
  ASSERT_TRUE(form.ApplySettings());
  EXPECT_EQ(filter.SizeLow, 2097152);
  EXPECT_FALSE(filter.IncludeMatches);
  EXPECT_EQ(filter.Masks, QStringList{"*.log"});
  form.edSizeLow->setText("99");
  form.LoadSettings();
  EXPECT_EQ(form.edSizeLow->text(), "2");
  EXPECT_FALSE(form.edSizeHigh->isEnabled());  // only "Between" uses the second limit

  // Bad input: a message, and the filter as it was.
  struct Bad {
    int check;
    const char* low;
    const char* high;
    int unit;
  } bad[] = {{TDTFilter::scEqual, "12.5", "0", 0}, {TDTFilter::scEqual, "9999999999", "0", 3},
             {TDTFilter::scBetween, "10", "5", 0}, {TDTFilter::scSmaller, "-1", "0", 0}};
  for (const Bad& b : bad) {
    messages.clear();
    form.cmbSizeCheckType->setCurrentIndex(b.check);
    form.edSizeLow->setText(b.low);
    form.edSizeHigh->setText(b.high);
    form.cmbSizeLowUnits->setCurrentIndex(b.unit);
    EXPECT_FALSE(form.ApplySettings()) << b.low;
    EXPECT_EQ(messages.size(), 1) << b.low;
    EXPECT_EQ(filter.SizeLow, 2097152);
  }
  form.cmbSizeCheckType->setCurrentIndex(0);
  form.cmbDateScanMode->setCurrentIndex(TDTFilter::dcBetween);
  form.dtStartDate->setDate(QDate(2024, 5, 2));
  form.dtEndDate->setDate(QDate(2024, 5, 1));
  EXPECT_FALSE(form.ApplySettings());

  // Match Files and Match Folders are never both off.
  form.cbMatchFolders->setChecked(false);
  form.cbMatchFiles->setChecked(false);
  EXPECT_TRUE(form.cbMatchFiles->isChecked());
  form.ResetSettings();
  EXPECT_EQ(form.edFilterName->text(), "*");
  EXPECT_TRUE(form.rbInclude->isChecked());
}

// The dialog lists the drives mounted when it fills its list, and sorts them as the drive
// panel does, column for column: the root letter case aside (never the label), or a figure.
TEST(ScanDialogs, TheDialogAndThePanelSortDrivesAlike) {
  std::vector<platform::MountedVolume> mounted(4);
  mounted[0].mountPoint = "/";
  mounted[1].mountPoint = "/Media/";
  mounted[1].label = "aaa";
  mounted[2].mountPoint = "/data/";
  mounted[3].mountPoint = "/mnt/b/";
  TDriveSource drives;
  drives.volumes = [&mounted] { return mounted; };
  drives.space = [](const platform::MountedVolume& volume) {
    const int64_t n = static_cast<int64_t>(volume.mountPoint.size());
    return std::optional<platform::VolumeSpace>(platform::VolumeSpace{100 * n, 70 - n, 90 - 2 * n});
  };
  TScanSetupForm form(drives, TScanSetupEnvironment{});
  TDriveListModel panel;
  panel.ShowDrives(TDrivesInfo::Snapshot(drives).Drives());
  QAbstractItemModel* dialog = form.DriveInfoList->model();
  const auto rootsOf = [](QAbstractItemModel* model, auto rootAt) {
    std::vector<std::string> roots;
    for (int row = 0; row < model->rowCount(); ++row) roots.push_back(rootAt(row));
    return roots;
  };
  // Dialog column, panel column: Drive, Size, Used, Free.
  for (const auto& [dialogColumn, panelColumn] : {std::pair{1, 0}, {2, 1}, {4, 2}, {5, 3}})
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      dialog->sort(dialogColumn, order);
      panel.sort(panelColumn, order);
      const auto shown = rootsOf(dialog, [&](int row) {
        return TextToName(dialog->index(row, 1).data().toString().section(u' ', 0, 0));
      });
      EXPECT_EQ(shown, rootsOf(&panel, [&](int row) { return panel.DriveAt(row)->root; }))
          << dialogColumn << " " << order;
    }
  dialog->sort(1, Qt::AscendingOrder);
  EXPECT_EQ(dialog->index(2, 1).data().toString().section(u' ', 0, 0), QString("/Media/"));  // by root, not "aaa"

  // Filled again, it lists what is mounted now.
  mounted.pop_back();
  form.FillDrives();
  EXPECT_EQ(dialog->rowCount(), 3);
}

TEST(ScanDialogs, LocationDialog) {
  TDriveSource drives;
  drives.volumes = [] {
    std::vector<platform::MountedVolume> volumes(2);
    volumes[0].mountPoint = "/";
    volumes[1].mountPoint = "/data/";
    return volumes;
  };
  drives.space = [](const platform::MountedVolume&) { return std::optional<platform::VolumeSpace>(platform::VolumeSpace{100, 25, 25}); };
  QStringList messages;
  bool answer = true;
  TScanSetupEnvironment environment;
  environment.showMessage = [&](const QString& text) { messages << text; };
  environment.confirm = [&](const QString&) { return answer; };
  environment.promptFolders = [](const QString&) { return QStringList{"/one", "/two"}; };
  QString pasted;
  environment.runDialog = [&](QDialog& dialog) {
    static_cast<TfrmAddPaths&>(dialog).memoFolders->setPlainText(pasted);
    return int(QDialog::Accepted);
  };
  QString pickerCaption;
  environment.promptFolders = [&](const QString& caption) {
    pickerCaption = caption;
    return QStringList{"/one", "/two"};
  };
  TScanSetupForm form(drives, environment);
  EXPECT_EQ(form.DriveInfoList->model()->rowCount(), 2);
  // Each drive shows its icon.
  EXPECT_FALSE(form.DriveInfoList->model()->index(0, 1).data(Qt::DecorationRole).value<QIcon>().isNull());
  form.accept();  // nothing checked: a message, and the dialog stays
  EXPECT_EQ(messages.size(), 1);
  EXPECT_NE(form.result(), QDialog::Accepted);
  form.CheckAllDrives(true);
  EXPECT_EQ(form.GetLocations(), (QStringList{"/", "/data/"}));
  form.CheckAllDrives(false);
  EXPECT_FALSE(form.AnyDriveChecked());
  form.CheckDrive(1, true);
  EXPECT_EQ(form.GetLocations(), QStringList{"/data/"});

  form.AddFolder();
  EXPECT_EQ(pickerCaption, "Select Directory");
  pasted = "/three\n/one";  // /one is there already
  form.AddPaths();
  EXPECT_TRUE(form.rbFolder->isChecked());
  EXPECT_EQ(form.GetLocations(), (QStringList{"/one", "/two", "/three"}));  // folders, though a drive is checked
  messages.clear();
  form.RemoveSelected();
  EXPECT_EQ(messages, QStringList{"Please select an item to remove it!"});
  form.FolderInfoList->topLevelItem(1)->setSelected(true);
  form.RemoveSelected();
  EXPECT_EQ(form.Folders(), (QStringList{"/one", "/three"}));
  EXPECT_EQ(form.FolderInfoList->topLevelItemCount(), 2);
  answer = false;
  form.ClearAll();
  EXPECT_TRUE(form.HasFolders());
  answer = true;
  form.ClearAll();
  EXPECT_FALSE(form.HasFolders());
}

class ScanDialogsWindow : public WindowFixture {};

// Through the window: the filter leaves "*.log" out of a real scan; Cancel leaves it off;
// Select Locations scans the folders it names and says which are none.
TEST_F(ScanDialogsWindow, FilterAndLocationsDriveTheScans) {
  tree.WriteFile("A/keep.txt", 10);
  tree.WriteFile("A/drop.log", 20);
  tree.WriteFile("B/other.log", 5);
  auto form = Make();
  runDialog = [](QDialog& dialog) {
    auto& filter = static_cast<TFilterForm&>(dialog);
    filter.rbExclude->setChecked(true);
    filter.edFilterName->setText("*.log");
    return filter.ApplySettings() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  };
  form->Action(TMainAction::actFilter)->trigger();
  EXPECT_TRUE(form->Filter().Active);
  form->StartScan(Folder("A"));
  Settle(*form);
  EXPECT_EQ(Item(*form, "A")->FileCount(), 1);
  EXPECT_EQ(Item(*form, "A")->Size(), 10);

  runDialog = nullptr;  // Cancel
  form->Action(TMainAction::actFilter)->trigger();  // off
  form->Action(TMainAction::actFilter)->trigger();  // on again, cancelled
  EXPECT_FALSE(form->Action(TMainAction::actFilter)->isChecked());
  EXPECT_FALSE(form->Filter().Active);

  runDialog = [&](QDialog& dialog) {
    if (auto* paste = qobject_cast<TfrmAddPaths*>(&dialog)) {
      paste->memoFolders->setPlainText(Folder("B") + "\n" + Folder("missing"));
      return int(QDialog::Accepted);
    }
    auto& setup = static_cast<TScanSetupForm&>(dialog);
    setup.AddPaths();
    return int(QDialog::Accepted);
  };
  form->Action(TMainAction::actScanMultiple)->trigger();
  Settle(*form);
  EXPECT_EQ(Item(*form, "B")->FileCount(), 1);
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.last().startsWith("These locations are not folders and were not scanned:"));
  EXPECT_TRUE(messages.last().contains(Folder("missing")));

  // The dialog keeps its drive checks from one showing to the next.
  int checkedAtShowing = -1;
  int showing = 0;
  runDialog = [&](QDialog& dialog) {
    auto& setup = static_cast<TScanSetupForm&>(dialog);
    if (showing++ == 0) {
      setup.CheckDrive(0, true);
    } else {
      checkedAtShowing = setup.AnyDriveChecked() ? 1 : 0;
    }
    return int(QDialog::Rejected);
  };
  form->Action(TMainAction::actScanMultiple)->trigger();
  form->Action(TMainAction::actScanMultiple)->trigger();
  EXPECT_EQ(checkedAtShowing, 1);
}
