#pragma once
// The treemap's layout: each folder's area split among its subfolders and files in
// proportion to their sizes, squarified (Bruls, Huizing and van Wijk) so that the
// rectangles come out close to square, largest first from the top left.
//
// Nothing is kept between calls: the renderer walks the layout down the whole tree, and
// hit-testing and the outline walk it again down one path, with the same rule, so no
// object per rectangle outlives a call. Items that would get less than a pixel are
// merged into one cell of their folder's own ("rest"), which also takes the folder's
// bytes that no child shows.
#include <QPointF>
#include <cstdint>
#include <vector>

#include "core/FolderInfo.h"

struct TMapRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool Contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  double Area() const { return w * h; }
};

struct TMapCell {
  PFolderInfo item = nullptr;  // none: the folder's own rest
  int64_t size = 0;
  TMapRect rect;
};

// A folder is split only when its rectangle is at least this wide and high; smaller, it
// is drawn whole, in the folder's neutral shade.
constexpr double kMapMinFolderSide = 2.0;
// Children below this area (square pixels) go into the folder's rest.
constexpr double kMapMinCellArea = 1.0;

// Places `n` areas, largest first, that add up to the rectangle's area.
void Squarify(const double* areas, size_t n, const TMapRect& rect, TMapRect* out);

// The cells of a folder's area `rect`: its children by size, largest first (equal sizes
// in a fixed order), and the rest when it has any. Children of no size get no cell.
void LayoutChildren(PFolderInfo folder, const TMapRect& rect, bool onDisk, std::vector<TMapCell>& cells);

// Whether a folder's area is split among its children.
inline bool MapSplits(const TMapRect& rect) { return rect.w >= kMapMinFolderSide && rect.h >= kMapMinFolderSide; }

struct TMapHit {
  PFolderInfo item = nullptr;  // the deepest item shown under the point; none outside
  TMapRect rect;
};
// When `root` fills `bounds`.
TMapHit MapItemAt(PFolderInfo root, const TMapRect& bounds, bool onDisk, QPointF point);
// Where `item` is drawn when `root` fills `bounds`; false when it lies outside `root` or
// is too small to have a place of its own.
bool MapRectOf(PFolderInfo root, const TMapRect& bounds, bool onDisk, PFolderInfo item, TMapRect* rect);
