#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>

#include "app/fileops/DuplicateActions.h"
#include "core/Names.h"
#include "platform/FileContents.h"
#include "support/ReflinkVolume.h"
#include "support/WindowFixture.h"
#include "text/SizeText.h"
#include "views/reports/ReportBuilder.h"
#include "views/reports/ReportListModel.h"

namespace {

void Write(const std::string& path, const std::string& bytes, time_t modified) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string Noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class DuplicateActionsTest : public WindowFixture {
 protected:
  // Scans the folder, shows its duplicates and puts the current row on the first copy.
  void ShowDuplicates(const QString& folder) {
    settings.DuplicatesMinSize = 1;
    form = Make();
    form->StartScan(folder);
    Settle(*form);
    form->Action(TMainAction::actSyncFiles)->setChecked(false);
    form->ReportMenu().Choose(kDuplicatesReport);
    Wait();
  }
  // Until the search ends, with the current row on the first copy.
  void Wait() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->StatusText(0).startsWith("Looking"); }, 20000));
    if (form->ReportsModel().rowCount() > 0) form->ReportsList()->setCurrentIndex(form->ReportsModel().index(0, 0));
  }
  // The dialog keeps the copy it offers and presses the button.
  void Press(const char* button) {
    runDialog = [button](QDialog& dialog) {
      dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
      return dialog.result();
    };
  }
  QStringList Rows() {
    QStringList names;
    for (PFolderInfo item : form->ReportsModel().Rows()) names << NameToText(item->NameBytes());
    names.sort();
    return names;
  }

  std::unique_ptr<TMainForm> form;
};

}  // namespace

// Keep the oldest, trash the others: after the question that names what it frees; never
// when the copy to keep is no longer what was found.
TEST_F(DuplicateActionsTest, TrashesTheOtherCopies) {
  const std::string bytes = Noise(50000);
  tree.MakeDir("D/a");
  tree.MakeDir("D/b");
  Write(tree.Path() + "/D/b/newer", bytes, 1700000000);
  Write(tree.Path() + "/D/a/oldest", bytes, 1500000000);
  Write(tree.Path() + "/D/b/third", bytes, 1600000000);
  ShowDuplicates(Folder("D"));
  ASSERT_EQ(Rows(), (QStringList{"newer", "oldest", "third"}));
  TDuplicateActions& actions = form->Duplicates();
  actions.UpdateState();
  EXPECT_TRUE(actions.Action()->isEnabled());
  EXPECT_EQ(NameToText(TDuplicateActions::Oldest(actions.GroupOf(form->ReportsModel().Rows().front()))->NameBytes()), "oldest");

  // The copy to keep changed on disk since the search: nothing is asked or moved.
  Write(tree.Path() + "/D/a/oldest", bytes + "more", 1500000000);
  Press("btnTrashOthers");
  actions.ResolveSelected();
  Settle(*form);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.last().contains("no longer there as it was found")) << messages.last().toStdString();
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(Exists(tree.Path() + "/D/b/newer"));

  Write(tree.Path() + "/D/a/oldest", bytes, 1500000000);
  askAnswer = 0;
  actions.ResolveSelected();
  Settle(*form);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.last().startsWith("Keep \"" + Q(tree.Path()) + "/D/a/oldest\" and move the 2 other copies"))
      << questions.last().toStdString();
  EXPECT_TRUE(questions.last().contains("This frees " + FormatSizeAuto(2 * 50000) + " once the trash is emptied"))
      << questions.last().toStdString();
  EXPECT_TRUE(Exists(tree.Path() + "/D/a/oldest"));
  EXPECT_FALSE(Exists(tree.Path() + "/D/b/newer"));
  EXPECT_FALSE(Exists(tree.Path() + "/D/b/third"));
  EXPECT_EQ(form->Tree().FindItemByPath(tree.Path() + "/D/b/newer"), nullptr);
  Wait();
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_TRUE(form->StatusText(0).startsWith("No duplicate files")) << form->StatusText(0).toStdString();
}

// On a file system that shares blocks: the others become clones of the kept copy, every
// name stays, the space comes back, and the report then shows them sharing blocks.
TEST_F(DuplicateActionsTest, SharesTheBlocksOfTheKeptCopy) {
  ReflinkVolume volume;
  if (volume.Path().empty()) GTEST_SKIP() << volume.Why();
  const std::string bytes = Noise(4 << 20);
  Write(volume.Path() + "/one", bytes, 1500000000);
  Write(volume.Path() + "/two", bytes, 1600000000);
  Write(volume.Path() + "/three", bytes, 1700000000);
  ShowDuplicates(Q(volume.Path()));
  ASSERT_EQ(Rows(), (QStringList{"one", "three", "two"}));
  Press("btnShareBlocks");
  askAnswer = 0;
  form->Duplicates().ResolveSelected();
  Settle(*form);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.last().startsWith("Replace the 2 other copies of \"" + Q(volume.Path()) + "/one\""))
      << questions.last().toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  Wait();
  ASSERT_EQ(Rows(), (QStringList{"one", "three", "two"}));  // every name stays
  TReportListModel& list = form->ReportsModel();
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list.CellText(row, list.ColumnOf(TItemColumn::Copies)), "3, shares blocks");
    EXPECT_EQ(list.CopyMarkOf(list.ItemAt(row))->wasted, 0);
  }
  for (const char* name : {"/one", "/two", "/three"}) {
    std::ifstream in(volume.Path() + name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
}
