#include <QRegularExpression>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

#include "app/window/ReportMenu.h"
#include "app/charts/ChartCommands.h"
#include "app/charts/ChartPage.h"
#include "app/charts/FrameCharts.h"
#include "support/WindowFixture.h"
#include "text/SizeText.h"
#include "views/ItemListModel.h"
#include "views/reports/ReportBuilder.h"

namespace {

std::vector<std::string> Names(const std::vector<PFolderInfo>& items) {
  std::vector<std::string> names;
  for (PFolderInfo item : items) names.emplace_back(item->NameBytes());
  return names;
}

// R holds big.bin, sub/ (one file), mid.bin and small.bin, largest first.
class ChartTest : public WindowFixture {
 protected:
  void MakeWindow(const std::string& largest = "big.bin", const std::function<void()>& beforeShow = {}) {
    tree.WriteFile("R/" + largest, 400000);
    tree.WriteFile("R/sub/x.bin", 300000);
    tree.WriteFile("R/mid.bin", 200000);
    tree.WriteFile("R/small.bin", 100);
    form = std::make_unique<TMainForm>(settings, TCommandLine::Parse({}), Environment());
    form->Action(TMainAction::actSyncFiles)->setChecked(false);
    if (beforeShow) beforeShow();
    form->show();
    form->StartScan(Folder("R"));
    Settle(*form);
    form->FocusFolder(Item(*form, "R"));
    form->Charts().UpdateChart();
  }
  TFrameCharts& Frame() { return form->FrameCharts(); }
  std::unique_ptr<TMainForm> form;
};

}  // namespace

// The chart follows the current list; a click on a folder moves the tree's focus there,
// on a file selects its row; "Others", a bad position or a click on older data does nothing.
TEST_F(ChartTest, FollowsTheListAndClicksChoose) {
  MakeWindow();
  EXPECT_EQ(Names(Frame().ChartItems()), (std::vector<std::string>{"big.bin", "sub", "mid.bin", "small.bin"}));
  EXPECT_TRUE(Frame().ChartData().startsWith(QStringLiteral("data = [{name : 'big.bin',value : ")));
  EXPECT_TRUE(Frame().ChartData().contains(QStringLiteral("{name : '[ sub ]'")));
  // Screen readers are given what the picture shows: each slice's name and share.
  const QStringList described = Frame().accessibleDescription().split(u'\n');
  ASSERT_EQ(described.size(), 4);
  EXPECT_TRUE(described[0].startsWith("big.bin: ")) << described[0].toStdString();
  EXPECT_TRUE(described[0].endsWith("%"));
  EXPECT_TRUE(described[1].startsWith("sub: "));

  const int old = Frame().Generation();
  form->FilesList()->setFocus();
  Frame().SelectChartItem(1, old);
  EXPECT_EQ(form->FocusedFolder(), Item(*form, "R/sub"));
  EXPECT_TRUE(form->FolderTree()->hasFocus() || !QApplication::focusWindow());
  // The focus change charted sub's contents: the old data's positions mean nothing now.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Names(Frame().ChartItems()) == std::vector<std::string>{"x.bin"}; }, 5000));
  Frame().SelectChartItem(0, old);
  EXPECT_EQ(form->FocusedFolder(), Item(*form, "R/sub"));

  form->FocusFolder(Item(*form, "R"));
  form->Charts().UpdateChart();
  const int now = Frame().Generation();
  for (int position : {-1, 4, 6}) Frame().SelectChartItem(position, now);
  EXPECT_EQ(form->FocusedFolder(), Item(*form, "R"));
  EXPECT_TRUE(form->FilesList()->selectionModel()->selectedRows().isEmpty());
  Frame().SelectChartItem(2, now);
  const QModelIndexList selected = form->FilesList()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(form->DetailsModel().ItemAt(selected.first().row())->NameBytes(), "mid.bin");
}

// Units, the chart type and a report refresh it; rows leaving the list take their items
// out of reach at once; a hidden chart is not rebuilt.
TEST_F(ChartTest, RefreshesAndForgets) {
  MakeWindow();
  form->Action(TMainAction::actSizeB)->trigger();
  const QString bytes = FormatSize(form->Tree().FindItemByPath(tree.Path() + "/R/big.bin")->AllocatedSize(), suB, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().ChartData().contains("% (" + bytes + ")"); }, 5000))
      << Frame().ChartData().toStdString();
  form->Action(TMainAction::actChartTypeBar)->trigger();
  EXPECT_EQ(Frame().ChartType(), 1);
  EXPECT_EQ(form->State().ChartType(), 1);

  // A report of the largest files: shares of the focused folder, sub's file among them.
  form->ReportMenu().Choose(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().ChartItems().size() == 4 &&
                                           Frame().ChartItems()[1]->NameBytes() == "x.bin"; }, 5000))
      << form->Details().Report() << " " << Frame().ChartData().toStdString();

  std::unordered_set<PFolderInfo> gone = {Frame().ChartItems()[0]};
  form->Details().DropItems(gone);
  for (PFolderInfo item : Frame().ChartItems()) EXPECT_FALSE(gone.count(item));

  const int generation = Frame().Generation();
  form->Action(TMainAction::actViewChart)->trigger();
  ASSERT_FALSE(Frame().isVisible());
  form->Charts().UpdateChart();
  EXPECT_EQ(Frame().Generation(), generation);
}

// "Export Chart Image": ".jpg" added unless the name ends so; the replace question is
// asked for the name written; a failed write says so.
TEST_F(ChartTest, ExportImage) {
  MakeWindow();
  const QString dir = Q(tree.Path());
  chosenFile = dir + "/chart.JPG";
  form->Action(TMainAction::actExportChartImage)->trigger();
  const QByteArray jpeg = ReadAll(dir + "/chart.JPG.jpg");
  ASSERT_GT(jpeg.size(), 100);
  EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
  EXPECT_TRUE(questions.isEmpty());

  ASSERT_TRUE(WriteAll(dir + "/kept.jpg", "mine"));
  chosenFile = dir + "/kept";
  confirmAnswer = false;
  form->Action(TMainAction::actExportChartImage)->trigger();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.first().startsWith(dir + "/kept.jpg already exists."));
  EXPECT_EQ(ReadAll(dir + "/kept.jpg"), QByteArray("mine"));

  chosenFile = dir + "/no/such/folder/c.jpg";
  form->Action(TMainAction::actExportChartImage)->trigger();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.first().startsWith(QStringLiteral("The chart image could not be saved to ")));
}

// The real page: it loads, draws the data (a hostile name among it does not break the
// script), a click from the page's own script comes back through window.external, and a
// folder dropped on the page is scanned, as one dropped anywhere on the window.
TEST_F(ChartTest, WebPageDrawsAndAnswersClicks) {
  chartPage = true;
  MakeWindow("a\\');alert(1)//<img src=x onerror=alert(2)>");
  QSignalSpy ready(&Frame(), &TFrameCharts::PageReady);
  // Before the page has drawn there is no picture to save, and the user is told so.
  chosenFile = Q(tree.Path()) + "/early.jpg";
  form->Action(TMainAction::actExportChartImage)->trigger();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.last().contains("There is no chart yet")) << messages.last().toStdString();
  EXPECT_FALSE(QFile::exists(chosenFile));
  ASSERT_TRUE(ready.wait(60000));
  ASSERT_NE(Frame().Page(), nullptr);
  // Something of the first slice's colour appears.
  const auto drawn = [&] {
    const QImage image = Frame().Page()->Grab();
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2)
        if (image.pixelColor(x, y) == QColor(0x45, 0x72, 0xa7)) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(drawn, 30000));
  EXPECT_TRUE(QFile::exists(settings.ChartFolder + "index.html"));
  form->Action(TMainAction::actExportChartImage)->trigger();
  EXPECT_TRUE(ReadAll(chosenFile).startsWith("\xFF\xD8"));
  Frame().Page()->Run(QStringLiteral("window.external.ChartClicked(1, drawnGeneration);"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->FocusedFolder() == Item(*form, "R/sub"); }, 30000));

  QWindow* page = nullptr;
  for (QWindow* window : QGuiApplication::allWindows())
    if (window->inherits("QQuickWindow")) page = window;
  ASSERT_NE(page, nullptr);
  tree.WriteFile("D/f", 1);
  QMimeData dragged;
  dragged.setUrls({QUrl::fromLocalFile(Folder("D"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(page, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(page, &drop);
  Settle(*form);
  EXPECT_NE(Item(*form, "D"), nullptr);
}

// While a scan runs the engine is not started, and a page whose engine was loading when
// one began is not made; once none runs, the page comes.
TEST_F(ChartTest, TheEngineWaitsWhileScansRun) {
  chartPage = true;
  bool busy = true;
  MakeWindow("big.bin", [&] { Frame().SetBusyTest([&busy] { return busy; }); });
  busy = false;
  form->Charts().UpdateChart();
  QCoreApplication::processEvents();  // the engine's libraries start loading
  busy = true;
  // Whatever loading was asked for has ended, and what waited on it has run.
  bool prepared = false;
  TChartPage::Prepare(form.get(), [&prepared] { prepared = true; });
  ASSERT_TRUE(QTest::qWaitFor([&prepared] { return prepared; }, 60000));
  QCoreApplication::processEvents();
  EXPECT_EQ(Frame().Page(), nullptr);

  busy = false;
  QSignalSpy ready(&Frame(), &TFrameCharts::PageReady);
  form->Charts().UpdateChart();
  ASSERT_TRUE(ready.wait(60000));
  EXPECT_NE(Frame().Page(), nullptr);
}

// The largest folders hold items below each other: their shares are of the focused
// folder. Every other list's are of the sum of its rows, so its slices add up to the
// whole and none stands for more than it is.
TEST_F(ChartTest, SharesOfTheFolderOnlyWhereRowsOverlap) {
  MakeWindow();
  const auto shares = [&] {
    std::vector<double> found;
    const QRegularExpression value(QStringLiteral("value : ([0-9.]+)"));
    for (auto match = value.globalMatch(Frame().ChartData()); match.hasNext();) found.push_back(match.next().captured(1).toDouble());
    return found;
  };
  const double folder = Item(*form, "R")->AllocatedSize();
  for (const int report : {kLongPathsReport, kLargestFilesReport, kLargestFoldersReport}) {
    SCOPED_TRACE(report);
    form->ReportMenu().Choose(report);
    form->Charts().UpdateChart();
    const std::vector<PFolderInfo> items = Frame().ChartItems();
    ASSERT_FALSE(items.empty());
    const std::vector<double> found = shares();
    double sum = 0;
    int64_t rows = 0;
    for (PFolderInfo item : form->Details().CurrentModel().Rows()) rows += item->AllocatedSize();
    for (size_t i = 0; i < items.size(); ++i) {
      const double whole = report == 1 ? folder : static_cast<double>(rows);
      EXPECT_NEAR(found[i], 100.0 * items[i]->AllocatedSize() / whole, 0.01) << i;
      sum += found[i];
    }
    if (report != 1) { EXPECT_LE(sum, 100.01); }
  }
}
