/*
 * Checks the treemap from the layout of one folder's cells to the painted pixels. LayoutChildren
 * is tested on flat folders for area, overlap and order. MapRectOf and MapItemAt are then played
 * against each other on a nested tree, one giving an item's rectangle and the other the item at a
 * point in it. Painting is checked at a pixel inside such a rectangle, and the shares against the
 * sizes put into the tree. No test shares a tree with another.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <cmath>

#include "support/Helpers.h"
#include "views/map/FileKinds.h"
#include "views/map/TreemapLayout.h"
#include "views/map/TreemapPainter.h"

namespace {

// The common area of two rectangles. Both extents must be positive before they are multiplied:
// rectangles apart in both directions have two negative ones, whose product would look like an
// overlap. Touching edges give 0.
double Overlap(const TMapRect& a, const TMapRect& b) {
  const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The slack takes up the rounding of edges computed as doubles; without it a cell flush with the
// folder's edge could fail.
bool Inside(const TMapRect& inner, const TMapRect& outer) {
  constexpr double e = 1e-6;
  return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.x + inner.w <= outer.x + outer.w + e &&
         inner.y + inner.h <= outer.y + outer.h + e;
}

// Whether a pixel is of a kind's colour, lit or shaded: the same hue.
bool OfColour(QRgb pixel, QRgb colour) {
  // Hue is an angle, so the distance is taken the shorter way round: 356 and 2 are 354 apart by
  // subtraction but 6 on the circle. The saturation bound turns away greys, whose hue says
  // nothing.
  const int hue = QColor::fromRgb(pixel).hsvHue(), wanted = QColor::fromRgb(colour).hsvHue();
  const int apart = std::abs(hue - wanted);
  return std::min(apart, 360 - apart) <= 8 && QColor::fromRgb(pixel).hsvSaturation() > 60;
}

struct TLayoutCase {
  const char* what;
  std::vector<int64_t> sizes;
  TMapRect rect;
  double maxAspect;  // 0: not checked
};

}  // namespace

// A folder's cells: areas in proportion, inside the folder, no overlap, the whole area
// covered, near-square cells for equal sizes, nothing for empty items or folders.
TEST(Treemap, LayoutTable) {
  // Over 100 x 100 pixels, one byte of 1,001,000 gets about 0.01 of a square pixel, far too little
  // for a cell of its own.
  std::vector<int64_t> thousandSmall(1000, 1);
  thousandSmall.push_back(1000000);
  const std::vector<TLayoutCase> cases = {
      {"equal sizes in a square", std::vector<int64_t>(16, 100), {0, 0, 400, 400}, 1.01},
      {"equal sizes in a wide area", std::vector<int64_t>(12, 7), {10, 20, 900, 300}, 1.6},
      {"one large, many small", {5000, 10, 20, 30, 40, 50, 60, 70}, {0, 0, 640, 480}, 0},
      {"sizes of no bytes get no cell", {0, 300, 0, 100}, {0, 0, 200, 100}, 0},
      {"cells below a pixel go to the rest", thousandSmall, {0, 0, 100, 100}, 0},
      {"an empty folder", {}, {0, 0, 100, 100}, 0},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    TResultTree tree;
    TFolderItem* folder = AddDir(tree, nullptr, "/");
    int64_t total = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      AddTestFile(folder, "f" + std::to_string(i), c.sizes[i]);
      total += c.sizes[i];
    }
    std::vector<TMapCell> cells;
    LayoutChildren(folder, c.rect, false, cells);
    // The empty folder ends here, as the shares below divide by the total.
    if (total == 0) {
      EXPECT_TRUE(cells.empty());
      continue;
    }
    double covered = 0;
    const double area = c.rect.Area();
    for (size_t i = 0; i < cells.size(); ++i) {
      const TMapCell& cell = cells[i];
      EXPECT_GT(cell.size, 0);
      EXPECT_TRUE(Inside(cell.rect, c.rect)) << i;
      // A cell's area is its part of the total: 300 of 400 bytes in 200 x 100 pixels must get
      // 15,000. The tolerance grows with the folder's area.
      EXPECT_NEAR(cell.rect.Area(), area * static_cast<double>(cell.size) / static_cast<double>(total), 1e-6 * area) << i;
      if (c.maxAspect > 0) {
        const double aspect = std::max(cell.rect.w / cell.rect.h, cell.rect.h / cell.rect.w);
        EXPECT_LE(aspect, c.maxAspect) << i;
      }
      for (size_t j = i + 1; j < cells.size(); ++j) EXPECT_LT(Overlap(cell.rect, cells[j].rect), 1e-6) << i << " " << j;
      covered += cell.rect.Area();
    }
    // Cells that stay inside the folder and do not overlap can only add up to its area if they
    // leave no gap.
    EXPECT_NEAR(covered, area, 1e-6 * area);
    // Files of size 0 get no cell, so only the others are counted against the cells.
    const size_t sized = static_cast<size_t>(std::count_if(c.sizes.begin(), c.sizes.end(), [](int64_t s) { return s > 0; }));
    // A cell without an item is the one standing for the files too small to draw.
    const bool hasRest = std::any_of(cells.begin(), cells.end(), [](const TMapCell& cell) { return !cell.item; });
    if (c.sizes == thousandSmall) {
      // The large file keeps its place; the thousand bytes share one cell of the folder.
      ASSERT_EQ(cells.size(), 2u);
      EXPECT_TRUE(hasRest);
      // Cells come largest first, so the rest follows the large file, with the sizes of its
      // thousand files summed.
      EXPECT_EQ(cells[1].size, 1000);
    } else {
      EXPECT_FALSE(hasRest);
      EXPECT_EQ(cells.size(), sized);
    }
    // Largest first.
    EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end(), [](const TMapCell& a, const TMapCell& b) { return a.size > b.size; }));
  }
}

// The item under a point is the one drawn there, at any depth; the outline's rectangle is
// the one the hit finds; nothing outside the map or outside the root.
TEST(Treemap, HitTestingWalksTheLayoutAgain) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* sub = AddDir(tree, root, "sub");
  TFolderItem* deep = AddDir(tree, sub, "deep");
  // A second top folder in the same tree, so its file is a real item that the map of root does not
  // hold.
  TFolderItem* other = AddDir(tree, nullptr, "/elsewhere");
  const std::vector<PFolderInfo> files = {AddTestFile(root, "big.mp4", 6000), AddTestFile(sub, "a.zip", 2500),
                                          AddTestFile(sub, "b.txt", 900), AddTestFile(deep, "c.png", 600)};
  PFolderInfo outside = AddTestFile(other, "x.png", 10);
  const TMapRect bounds{0, 0, 300, 200};
  for (PFolderInfo file : files) {
    SCOPED_TRACE(file->Name().toStdString());
    TMapRect place;
    ASSERT_TRUE(MapRectOf(root, bounds, false, file, &place));
    EXPECT_TRUE(Inside(place, bounds));
    // The middle of the rectangle is clear of the borders shared with neighbours, where rounding
    // could pick either cell.
    const TMapHit hit = MapItemAt(root, bounds, false, QPointF(place.x + place.w / 2, place.y + place.h / 2));
    EXPECT_EQ(hit.item, file);
    EXPECT_NEAR(hit.rect.x, place.x, 1e-9);
    EXPECT_NEAR(hit.rect.w, place.w, 1e-9);
  }
  TMapRect subPlace, deepPlace;
  ASSERT_TRUE(MapRectOf(root, bounds, false, sub, &subPlace));
  ASSERT_TRUE(MapRectOf(root, bounds, false, deep, &deepPlace));
  EXPECT_TRUE(Inside(deepPlace, subPlace));
  EXPECT_EQ(MapItemAt(root, bounds, false, QPointF(-1, 5)).item, nullptr);
  // The right edge is already outside: a map 300 wide answers for x from 0 up to but not including
  // 300.
  EXPECT_EQ(MapItemAt(root, bounds, false, QPointF(300, 5)).item, nullptr);
  TMapRect none;
  EXPECT_FALSE(MapRectOf(root, bounds, false, outside, &none));
  // A folder too small to split is hit whole.
  EXPECT_EQ(MapItemAt(sub, {0, 0, 1, 1}, false, QPointF(0.5, 0.5)).item, sub);
}

// The last extension decides, in any case of letters, so a.png.part is no image, yet libc.so.6 is
// still a program. A leading dot starts no extension, and a name that is not UTF-8 is still read
// for its ending.
TEST(Treemap, KindsByExtension) {
  const std::pair<const char*, TFileKind> cases[] = {
      {"a.ZIP", fkArchive},      {"backup.tar.gz", fkArchive}, {"photo.jpeg", fkImage},  {"movie.MKV", fkVideo},
      {"song.flac", fkAudio},    {"paper.pdf", fkDocument},    {"main.cpp", fkCode},     {"libc.so.6", fkProgram},
      {"setup.exe", fkProgram},  {"Makefile", fkOther},        {".bashrc", fkOther},     {"trailing.", fkOther},
      {"x.averyverylongextension", fkOther}, {"\xff\xfe.png", fkImage}, {"a.png.part", fkOther},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(KindOfName(name), kind) << name;
  for (int a = 0; a < fkKindCount; ++a)
    for (int b = a + 1; b < fkKindCount; ++b)
      EXPECT_NE(KindColour(static_cast<TFileKind>(a)), KindColour(static_cast<TFileKind>(b)));
}

// Files drawn in their kind's colour, the folder's own bytes neutral, the legend's shares
// from every file below; a cancelled drawing says so.
TEST(Treemap, PaintsKindsAndStopsWhenCancelled) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* sub = AddDir(tree, root, "sub");
  AddTestFile(root, "huge.png", 7000);
  AddTestFile(sub, "song.mp3", 2000);
  // 200 files of 5 bytes make the 1000 expected of the documents below; with the other two files
  // the tree holds 10,000 bytes.
  for (int i = 0; i < 200; ++i) AddTestFile(sub, "t" + std::to_string(i) + ".txt", 5);
  const TMapRequest request{root, QSize(200, 100), false};
  QImage image(request.size, QImage::Format_RGB32);
  TMapStats stats;
  ASSERT_TRUE(PaintMap(request, &image, nullptr, &stats));
  TMapRect place;
  ASSERT_TRUE(MapRectOf(root, {0, 0, 200, 100}, false, root->FindFile("huge.png"), &place));
  EXPECT_TRUE(OfColour(image.pixel(static_cast<int>(place.x + place.w / 3), static_cast<int>(place.y + place.h / 3)),
                       KindColour(fkImage)));
  EXPECT_GT(stats.rects, 3);
  TMapStats counted;
  // Without an image the map is only counted, and the count must equal that of the real drawing.
  ASSERT_TRUE(PaintMap(request, nullptr, nullptr, &counted));
  EXPECT_EQ(counted.rects, stats.rects);

  TKindShares shares;
  ASSERT_TRUE(MapKindShares(root, false, nullptr, &shares));
  EXPECT_EQ(shares[fkImage], 7000);
  EXPECT_EQ(shares[fkAudio], 2000);
  EXPECT_EQ(shares[fkDocument], 1000);

  int asked = 0;
  // The callback asks for a stop at its first call; the counter proves that it was consulted at
  // all, not just that painting failed.
  EXPECT_FALSE(PaintMap(request, &image, [&] { return ++asked > 0; }, nullptr));
  EXPECT_GT(asked, 0);
  EXPECT_FALSE(MapKindShares(root, false, [] { return true; }, &shares));
}

// A chain of folders deeper than any stack would hold is drawn without recursion.
TEST(Treemap, DeepChains) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  // Each level lies inside the one before, so a walk that called itself per folder would need
  // 20,000 nested calls.
  AddChain(root, 20000);
  QImage image(64, 64, QImage::Format_RGB32);
  TMapStats stats;
  EXPECT_TRUE(PaintMap({root, image.size(), false}, &image, nullptr, &stats));
  EXPECT_GT(stats.rects, 0);
}
