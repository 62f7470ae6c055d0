/*
 * Divides a rectangle among a folder's children by size, and finds items again in that division.
 * LayoutChildren gathers, filters and sorts the cells, then scales their sizes to areas for
 * Squarify, which places them. MapItemAt and MapRectOf call LayoutChildren once per level from the
 * root down, the rectangle found at one level being divided at the next. Their answers match a
 * drawn picture only with the same root, bounds and `onDisk`, and unchanged sizes.
 */
#include "views/map/TreemapLayout.h"

#include <algorithm>
#include <limits>

void Squarify(const double* areas, size_t n, const TMapRect& rect, TMapRect* out) {
  TMapRect left = rect;
  size_t i = 0;
  while (i < n) {
    const double side = std::min(left.w, left.h);
    // Rounding can use up the rectangle before the items. Those left get empty places at its
    // corner, and the divisions by `side` below stay defined.
    if (side <= 0) {
      for (; i < n; ++i) out[i] = {left.x, left.y, 0, 0};
      return;
    }
    // The row takes items while its worst aspect ratio does not grow.
    const double side2 = side * side;
    size_t j = i;
    double sum = 0, smallest = std::numeric_limits<double>::max(), largest = 0;
    double worst = std::numeric_limits<double>::max();
    while (j < n) {
      const double area = areas[j];
      const double sum2 = sum + area;
      const double lo = std::min(smallest, area), hi = std::max(largest, area);
      // In a row sum/side thick an item is area*side/sum long, so the largest and the smallest
      // item give the extreme ratios. Areas 6, 3, 3 in a rectangle 4 by 3: 6 alone gives 1.5,
      // adding a 3 gives 3, so the row closes and 6 is placed 2 wide and 3 high.
      const double ratio = std::max(side2 * hi / (sum2 * sum2), sum2 * sum2 / (side2 * lo));
      // The first item is taken whatever its ratio, so each row places at least one and the outer
      // loop ends.
      if (j > i && ratio > worst) break;
      worst = ratio;
      sum = sum2;
      smallest = lo;
      largest = hi;
      ++j;
    }
    const bool last = j == n;
    // Along the shorter side; the last row takes what is left, so rounding leaves no gap.
    if (left.w >= left.h) {
      const double thick = last ? left.w : std::min(left.w, sum / side);
      double y = left.y;
      for (size_t k = i; k < j; ++k) {
        // The last item of the row runs to the edge, taking up the rounding of the shares before
        // it.
        const double h = k + 1 == j ? left.y + left.h - y : (sum > 0 ? areas[k] / sum * left.h : 0);
        out[k] = {left.x, y, thick, h};
        y += h;
      }
      left.x += thick;
      left.w -= thick;
    } else {
      const double thick = last ? left.h : std::min(left.h, sum / side);
      double x = left.x;
      for (size_t k = i; k < j; ++k) {
        const double w = k + 1 == j ? left.x + left.w - x : (sum > 0 ? areas[k] / sum * left.w : 0);
        out[k] = {x, left.y, w, thick};
        x += w;
      }
      left.y += thick;
      left.h -= thick;
    }
    i = j;
  }
}

void LayoutChildren(PFolderInfo folder, const TMapRect& rect, bool onDisk, std::vector<TMapCell>& cells) {
  cells.clear();
  if (!folder || !folder->IsFolderItem()) return;
  int64_t sum = 0;
  for (PFolderInfo child : folder->Subfolders())
    if (const int64_t size = child->GetSize(onDisk); size > 0) {
      cells.push_back({child, size, {}});
      sum += size;
    }
  for (PFolderInfo child : folder->Files())
    if (const int64_t size = child->GetSize(onDisk); size > 0) {
      cells.push_back({child, size, {}});
      sum += size;
    }
  // While a scan runs the totals grow as they are read: the larger of the two holds all.
  const int64_t total = std::max(sum, folder->GetSize(onDisk));
  const double area = rect.Area();
  if (total <= 0 || area <= 0) {
    cells.clear();
    return;
  }
  // What would get less than a pixel goes to the rest, without being sorted.
  const double minSize = kMapMinCellArea * static_cast<double>(total) / area;
  const auto small = std::partition(cells.begin(), cells.end(),
                                    [minSize](const TMapCell& c) { return static_cast<double>(c.size) >= minSize; });
  cells.erase(small, cells.end());
  int64_t shown = 0;
  for (const TMapCell& c : cells) shown += c.size;
  // The dropped children's bytes and those no child accounts for. With this cell the areas add up
  // to the rectangle, as Squarify expects. It is sorted by size like the others, so it can come
  // first.
  if (total > shown) cells.push_back({nullptr, total - shown, {}});
  // Equal sizes keep one order from call to call, so a hit finds what was drawn.
  std::sort(cells.begin(), cells.end(), [](const TMapCell& a, const TMapCell& b) {
    if (a.size != b.size) return a.size > b.size;
    return std::less<PFolderInfo>()(a.item, b.item);
  });
  // One pair per thread: calls on different threads do not disturb each other, and repeated calls
  // reuse the memory.
  thread_local std::vector<double> areas;
  thread_local std::vector<TMapRect> places;
  areas.resize(cells.size());
  places.resize(cells.size());
  const double scale = area / static_cast<double>(total);
  for (size_t i = 0; i < cells.size(); ++i) areas[i] = static_cast<double>(cells[i].size) * scale;
  Squarify(areas.data(), cells.size(), rect, places.data());
  for (size_t i = 0; i < cells.size(); ++i) cells[i].rect = places[i];
}

TMapHit MapItemAt(PFolderInfo root, const TMapRect& bounds, bool onDisk, QPointF point) {
  if (!root || !bounds.Contains(point.x(), point.y())) return {};
  TMapHit hit{root, bounds};
  std::vector<TMapCell> cells;
  while (hit.item->IsFolderItem() && MapSplits(hit.rect)) {
    LayoutChildren(hit.item, hit.rect, onDisk, cells);
    const auto under = std::find_if(cells.begin(), cells.end(),
                                    [&](const TMapCell& c) { return c.rect.Contains(point.x(), point.y()); });
    if (under == cells.end() || !under->item) break;  // the folder's own area
    // Both values are copied out of `cells`, which the next round clears.
    hit = {under->item, under->rect};
  }
  return hit;
}

bool MapRectOf(PFolderInfo root, const TMapRect& bounds, bool onDisk, PFolderInfo item, TMapRect* rect) {
  if (!root || !item) return false;
  std::vector<PFolderInfo> path;  // from the item up to the root's child
  // Reaching the top without meeting `root` means the item lies outside it. For the root itself
  // the path stays empty and the result is `bounds`.
  for (PFolderInfo at = item; at != root; at = at->Parent()) {
    if (!at) return false;
    path.push_back(at);
  }
  TMapRect place = bounds;
  PFolderInfo folder = root;
  std::vector<TMapCell> cells;
  for (auto next = path.rbegin(); next != path.rend(); ++next) {
    if (!MapSplits(place)) return false;
    LayoutChildren(folder, place, onDisk, cells);
    const auto cell = std::find_if(cells.begin(), cells.end(), [&](const TMapCell& c) { return c.item == *next; });
    // The item has no size or went into the folder's rest. `*rect` is written only on success.
    if (cell == cells.end()) return false;
    place = cell->rect;
    folder = *next;
  }
  *rect = place;
  return true;
}
