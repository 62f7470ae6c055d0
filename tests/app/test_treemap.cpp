#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/charts/FrameCharts.h"
#include "app/charts/MapCommands.h"
#include "app/charts/TreemapView.h"
#include "app/fileops/FileCommands.h"
#include "app/fileops/ShellMenuHost.h"
#include "support/WindowFixture.h"
#include "views/ItemListModel.h"
#include "views/map/TreemapLayout.h"

namespace {

// R holds big.mp4, sub/ (x.zip, y.txt) and small.png.
class MapTest : public WindowFixture {
 protected:
  void MakeWindow() {
    tree.WriteFile("R/big.mp4", 400000);
    tree.WriteFile("R/sub/x.zip", 300000);
    tree.WriteFile("R/sub/y.txt", 1000);
    tree.WriteFile("R/small.png", 100000);
    form = Make();
    form->Action(TMainAction::actSyncFiles)->setChecked(false);
    form->resize(1000, 700);
    form->show();
    form->StartScan(Folder("R"));
    Settle(*form);
    form->FocusFolder(Item(*form, "R"));
    form->Action(TMainAction::actChartTypeMap)->trigger();
  }
  TTreemapView& Map() { return form->Maps().SmallMap(); }
  // Draws the shown maps now and waits for the picture.
  void Draw(TTreemapView& map) {
    QSignalSpy drawn(&map, &TTreemapView::Drawn);
    form->Maps().Update();
    ASSERT_TRUE(drawn.wait(20000));
  }
  // The middle of where an item is drawn, in the view's pixels.
  QPoint Centre(TTreemapView& map, PFolderInfo item) {
    const QImage& image = map.Picture().image;
    TMapRect place;
    if (!MapRectOf(map.Root(), {0, 0, double(image.width()), double(image.height())}, map.OnDisk(), item, &place))
      return {-1, -1};
    const QRect area = map.MapArea();
    return {area.x() + int((place.x + place.w / 2) * area.width() / image.width()),
            area.y() + int((place.y + place.h / 2) * area.height() / image.height())};
  }
  PFolderInfo ListCurrent() {
    QTreeView* list = form->Details().CurrentList();
    const QModelIndex current = list->selectionModel()->currentIndex();
    return current.isValid() ? form->Details().CurrentModel().ItemAt(current.row()) : nullptr;
  }
  std::unique_ptr<TMainForm> form;
};

}  // namespace

// The map shows the focused folder; a click picks the item (its folder focused, its row
// chosen) and leaves the map where it is; a double click goes one level in; the large
// map takes the details list's place and gives it back.
TEST_F(MapTest, FollowsTheFocusAndClicksChoose) {
  MakeWindow();
  ASSERT_TRUE(form->FrameCharts().ShowsMap());
  ASSERT_TRUE(Map().isVisible());
  Draw(Map());
  PFolderInfo r = Item(*form, "R");
  PFolderInfo sub = Item(*form, "sub/");
  if (!sub) sub = form->Tree().FindItemByPath(tree.Path() + "/R/sub/");
  ASSERT_NE(sub, nullptr);
  PFolderInfo zip = sub->FindFile("x.zip");
  PFolderInfo big = r->FindFile("big.mp4");
  EXPECT_EQ(Map().Root(), r);
  EXPECT_FALSE(Map().Picture().image.isNull());
  EXPECT_EQ(Map().ItemAt(Centre(Map(), big)), big);

  // A click on a file below a subfolder.
  const QPoint atZip = Centre(Map(), zip);
  ASSERT_EQ(Map().ItemAt(atZip), zip);
  QTest::mouseClick(&Map(), Qt::LeftButton, {}, atZip);
  EXPECT_EQ(form->FocusedFolder(), sub);
  EXPECT_EQ(ListCurrent(), zip);
  EXPECT_EQ(Map().Selected(), zip);
  EXPECT_EQ(form->Maps().Root(), r);  // the map stays

  // Choosing in the list outlines there.
  QTreeView* list = form->Details().CurrentList();
  const int yRow = form->Details().CurrentModel().RowOf(sub->FindFile("y.txt"));
  list->selectionModel()->setCurrentIndex(list->model()->index(yRow, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(Map().Selected(), sub->FindFile("y.txt"));

  // The right button picks the item and opens the list's menu for it.
  QString menuFor;
  form->Files().ShellMenu().Show = [&](QMenu&, const QPoint&) { menuFor = form->Details().CurrentModel().ItemAt(
                                        form->Details().CurrentList()->currentIndex().row())->Name(); };
  QTest::mouseClick(&Map(), Qt::RightButton, {}, Centre(Map(), big));
  EXPECT_EQ(ListCurrent(), big);
  EXPECT_EQ(menuFor, "big.mp4");

  // A double click on the zip goes into sub, the folder below the map's root.
  QTest::mouseDClick(&Map(), Qt::LeftButton, {}, atZip);
  EXPECT_EQ(form->Maps().Root(), sub);
  EXPECT_EQ(form->FocusedFolder(), sub);
  Draw(Map());
  EXPECT_EQ(Map().Root(), sub);

  QAction* large = form->Action(TMainAction::actViewLargeMap);
  large->trigger();
  EXPECT_TRUE(form->Maps().LargeMap().isVisible());
  EXPECT_FALSE(form->Details().CurrentList()->isVisible());
  Draw(form->Maps().LargeMap());
  EXPECT_EQ(form->Maps().LargeMap().Root(), sub);
  large->trigger();
  EXPECT_FALSE(form->Maps().LargeMap().isVisible());
  EXPECT_TRUE(form->Details().CurrentList()->isVisible());
}

// Taking the mapped folder out of the result clears the map; a drawing stopped before it
// ends leaves the earlier picture on screen.
TEST_F(MapTest, RemovalsAndCancelledDrawings) {
  MakeWindow();
  PFolderInfo sub = form->Tree().FindItemByPath(tree.Path() + "/R/sub/");
  ASSERT_NE(sub, nullptr);
  form->FocusFolder(sub);
  Draw(Map());
  const qint64 earlier = Map().Picture().image.cacheKey();
  ASSERT_FALSE(Map().Picture().image.isNull());
  Map().ShowMap(sub, true);
  Map().Renderer().Cancel();
  while (Map().Renderer().Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(Map().Picture().image.cacheKey(), earlier);

  // Another folder asked for: sub's picture stays meanwhile, and pointing finds its items.
  PFolderInfo zip = sub->FindFile("x.zip");
  const QPoint atZip = Centre(Map(), zip);
  Map().ShowMap(sub->Parent(), true);
  Map().Renderer().Cancel();
  EXPECT_EQ(Map().PictureRoot(), sub);
  EXPECT_EQ(Map().ItemAt(atZip), zip);
  // It goes with the folder.
  form->ScanControl().RemoveFolderNode(sub);
  EXPECT_EQ(Map().PictureRoot(), nullptr);
  EXPECT_EQ(Map().ItemAt(atZip), nullptr);
  EXPECT_NE(form->Maps().Root(), sub);
  QCoreApplication::processEvents();
  Draw(Map());  // the focus moved up: the map follows it
  EXPECT_EQ(Map().Root(), form->FocusedFolder());
}

// "-exp map.png@WxH" writes the map of the scanned folder at that size; the largest file
// is drawn in its kind's colour. A bad size is refused and said.
TEST(MapExport, UnattendedImage) {
  TempDir tree, out, data;
  tree.WriteFile("r/film.mp4", 900000);
  tree.WriteFile("r/notes.txt", 20000);
  tree.WriteFile("r/d/code.cpp", 30000);
  const QString root = Q(tree.Path()) + "/r";
  const auto [code, errors] = RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY),
                                                {"-scan", root, "-exp", "map.png@320x200;m.jpg", "-s"},
                                                Q(data.Path()), Q(out.Path()));
  EXPECT_EQ(code, 0) << errors.toStdString();
  const QImage image(Q(out.Path()) + "/map.png");
  ASSERT_EQ(image.size(), QSize(320, 200));
  // The film takes nine tenths, first, along the left: its middle is video's purple.
  const QColor pixel = image.pixelColor(140, 100);
  EXPECT_NEAR(pixel.hsvHue(), QColor::fromRgb(KindColour(fkVideo)).hsvHue(), 8);
  EXPECT_EQ(QImage(Q(out.Path()) + "/m.jpg").size(), QSize(1600, 1000));

  const auto [badCode, badErrors] = RunWithoutDisplay(QStringLiteral(DIRTELL_BINARY),
                                                      {"-scan", root, "-exp", "bad.png@0x10", "-s"}, Q(data.Path()),
                                                      Q(out.Path()));
  EXPECT_NE(badCode, 0);
  EXPECT_TRUE(badErrors.contains("the size after @ is not valid")) << badErrors.toStdString();
  EXPECT_FALSE(QFile::exists(Q(out.Path()) + "/bad.png"));
}
