#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QTreeView>
#include <QTest>
#include <gtest/gtest.h>

#include "app/dialogs/AboutForm.h"
#include "app/dialogs/FilterForm.h"
#include "app/dialogs/MessageDlg.h"
#include "app/dialogs/SettingsForm.h"
#include "store/Log.h"
#include "views/DetailsListModel.h"
#include "support/Printers.h"
#include "support/WindowFixture.h"

class OptionsTest : public WindowFixture {};

// The options: the stored state shown, every column hidden from the
// details list only, Cancel changing nothing, the separator showing at once.
TEST_F(OptionsTest, OptionsApplyOnOkOnly) {
  tree.WriteFile("A/big", 1234567);
  settings.ListFloppy = true;
  auto form = Make();
  form->StartScan(Folder("A"));
  Settle(*form);
  form->FocusFolder(Item(*form, "A"));
  TSettingsForm& options = form->SettingsForm();
  options.LoadSettings();
  EXPECT_TRUE(options.cbListFloppy->isChecked());
  EXPECT_EQ(options.lbColumns->count(), TDetailsListModel::ColumnTotal);

  // Cancel: nothing changes.
  runDialog = [&](QDialog&) {
    options.cmbPriority->setCurrentIndex(0);
    return int(QDialog::Rejected);
  };
  form->Action(TMainAction::actSettings)->trigger();
  EXPECT_EQ(settings.ThreadPriority, 3);

  // OK: every column unchecked hides every column of the details list, not of the reports;
  // the thousands separator shows at once.
  form->State().SetUnitMode(0);
  const QString before = form->FolderModel().IndexOf(Item(*form, "A"), 1).data().toString();
  EXPECT_TRUE(before.contains(',')) << before.toStdString();
  runDialog = [&](QDialog&) {
    for (int i = 0; i < options.lbColumns->count(); ++i) options.lbColumns->item(i)->setCheckState(Qt::Unchecked);
    options.cbThousandsSeparator->setChecked(false);
    options.edExportDepth->setValue(3);
    options.cmbReportDate->setCurrentIndex(1);
    EXPECT_EQ(options.edDuplicatesMinSize->value(), 1024);  // the default, 1 MB
    options.edDuplicatesMinSize->setValue(0);  // every file that is not empty
    options.accept();
    return int(QDialog::Accepted);
  };
  form->Action(TMainAction::actSettings)->trigger();
  for (int column = 0; column < 12; ++column) EXPECT_TRUE(form->FilesList()->isColumnHidden(column)) << column;
  EXPECT_FALSE(form->ReportsList()->isColumnHidden(0));
  EXPECT_FALSE(form->FolderModel().IndexOf(Item(*form, "A"), 1).data().toString().contains(','));
  EXPECT_EQ(settings.Levels, 3);
  EXPECT_EQ(settings.ReportDate, 1);
  EXPECT_EQ(settings.DuplicatesMinSize, 1);
}

TEST_F(OptionsTest, AboutBox) {
  const QStringList lines = TAboutForm::InfoLines();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], WindowTitle());
  EXPECT_TRUE(lines[1].startsWith("For "));
  EXPECT_EQ(lines[4], "All Rights Reserved.");
  auto form = Make();
  // The logo, from the program's resources, once the window has painted.
  EXPECT_TRUE(form->windowIcon().isNull());
  form->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->windowIcon().isNull(); }, 5000));
  bool shown = false;
  runDialog = [&](QDialog& dialog) {
    shown = dialog.windowTitle() == "About";
    return int(QDialog::Rejected);
  };
  form->Action(TMainAction::actAbout)->trigger();
  EXPECT_TRUE(shown);
}

// Enter presses OK in the options and in the filter, at the first showing and after
// Cancel was clicked at an earlier one; never Reset or Cancel.
TEST_F(OptionsTest, EnterPressesOk) {
  auto form = Make();
  TSettingsForm& options = form->SettingsForm();
  TDTFilter filter;
  TFilterForm filterForm(filter, [](const QString&) {});
  for (QDialog* dialog : {static_cast<QDialog*>(&options), static_cast<QDialog*>(&filterForm)}) {
    for (int showing = 0; showing < 2; ++showing) {
      SCOPED_TRACE(std::string(dialog->metaObject()->className()) + (showing ? " again" : " first"));
      int result = -1;
      QTimer::singleShot(0, dialog, [&] {
        dialog->activateWindow();
        QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(focus, Qt::Key_Return);
        if (dialog->isVisible()) dialog->reject();  // Enter did nothing
      });
      result = dialog->exec();
      EXPECT_EQ(result, QDialog::Accepted);
      // Cancel clicked, for the next showing.
      QTimer::singleShot(0, dialog, [&] {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
          if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
      });
      dialog->exec();
    }
  }
}

// A message with "Don't show this message again" ticked is not shown again; its answer
// is kept (Cancel kept as OK).
TEST(MessageDialog, RemembersTheTickedBox) {
  TempDir data;
  const QString ini = Q(data.Path()) + "/settings.ini";
  int shown = 0;
  auto ask = [&] {
    TMessageDlg dialog;
    dialog.Answer = [&](const QString&) {
      ++shown;
      return std::make_pair(int(mrCancel), true);
    };
    dialog.Store.IniFile = ini;
    dialog.Store.IniSection = "Messages";
    dialog.Store.SetIniItem("MSGWarnNotAdminAccount");
    dialog.Store.OnCancelStoredResult = mrOk;
    return dialog.Execute("Do you want to start the scan?", mtWarning, mbOK | mbCancel);
  };
  EXPECT_EQ(ask(), mrCancel);  // this time: Cancel
  EXPECT_EQ(ask(), mrOk);      // never asked again; the stored answer is OK
  EXPECT_EQ(shown, 1);
}
