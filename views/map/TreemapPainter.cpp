#include "views/map/TreemapPainter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "views/map/TreemapLayout.h"

namespace {

// Cushions after van Wijk and van de Wetering: each level adds a ridge across its
// rectangle, lower the deeper it lies, and the light falls from the top left.
constexpr double kRidgeHeight = 0.5;
constexpr double kRidgeFalloff = 0.75;
constexpr double kAmbient = 0.3;
constexpr double kDiffuse = 0.8;
const double kLightX = -1.0 / std::sqrt(1.0 + 4.0 + 100.0);
const double kLightY = -2.0 / std::sqrt(1.0 + 4.0 + 100.0);
const double kLightZ = 10.0 / std::sqrt(1.0 + 4.0 + 100.0);
// Folders at least this wide and high get a frame.
constexpr int kFrameMinSide = 6;
constexpr int kFrameShade = 140;  // of 256: how much of the colour a frame keeps

struct Surface {
  double a = 0, b = 0, c = 0, d = 0;  // z = a x^2 + b x + c y^2 + d y

  Surface WithRidge(const TMapRect& r, double height) const {
    Surface s = *this;
    if (r.w > 0) {
      s.a -= 4 * height / r.w;
      s.b += 4 * height * (2 * r.x + r.w) / r.w;
    }
    if (r.h > 0) {
      s.c -= 4 * height / r.h;
      s.d += 4 * height * (2 * r.y + r.h) / r.h;
    }
    return s;
  }
};

struct PixelSpan {
  int x0, x1, y0, y1;
};

PixelSpan SpanOf(const TMapRect& r, const QImage& image) {
  const auto clampTo = [](double v, int high) { return std::clamp(static_cast<int>(std::lround(v)), 0, high); };
  return {clampTo(r.x, image.width()), clampTo(r.x + r.w, image.width()), clampTo(r.y, image.height()),
          clampTo(r.y + r.h, image.height())};
}

void PaintCushion(QImage& image, const TMapRect& r, const Surface& s, QRgb colour) {
  const PixelSpan span = SpanOf(r, image);
  const double red = qRed(colour), green = qGreen(colour), blue = qBlue(colour);
  for (int y = span.y0; y < span.y1; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const double ny = -(2 * s.c * (y + 0.5) + s.d);
    const double lightY = ny * kLightY + kLightZ;
    const double ny2 = ny * ny + 1;
    for (int x = span.x0; x < span.x1; ++x) {
      const double nx = -(2 * s.a * (x + 0.5) + s.b);
      const double cosine = (nx * kLightX + lightY) / std::sqrt(nx * nx + ny2);
      const double light = kAmbient + kDiffuse * std::max(0.0, cosine);
      line[x] = qRgb(std::min(255, static_cast<int>(red * light)), std::min(255, static_cast<int>(green * light)),
                     std::min(255, static_cast<int>(blue * light)));
    }
  }
}

QRgb Darker(QRgb p) {
  return qRgb(qRed(p) * kFrameShade >> 8, qGreen(p) * kFrameShade >> 8, qBlue(p) * kFrameShade >> 8);
}

void PaintFrame(QImage& image, const TMapRect& r) {
  const PixelSpan span = SpanOf(r, image);
  if (span.x1 - span.x0 < kFrameMinSide || span.y1 - span.y0 < kFrameMinSide) return;
  auto* top = reinterpret_cast<QRgb*>(image.scanLine(span.y0));
  auto* bottom = reinterpret_cast<QRgb*>(image.scanLine(span.y1 - 1));
  for (int x = span.x0; x < span.x1; ++x) {
    top[x] = Darker(top[x]);
    bottom[x] = Darker(bottom[x]);
  }
  for (int y = span.y0 + 1; y < span.y1 - 1; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    line[span.x0] = Darker(line[span.x0]);
    line[span.x1 - 1] = Darker(line[span.x1 - 1]);
  }
}

struct Frame {
  PFolderInfo folder = nullptr;
  TMapRect rect;
  Surface surface;
  double height = 0;  // of the ridges of this folder's children
  std::vector<TMapCell> cells;
  size_t next = 0;
};

}  // namespace

bool PaintMap(const TMapRequest& request, QImage* image, const std::function<bool()>& cancelled, TMapStats* stats) {
  TMapStats counted;
  if (image) image->fill(kMapBackground);
  const TMapRect bounds{0, 0, static_cast<double>(request.size.width()), static_cast<double>(request.size.height())};
  const auto leaf = [&](const TMapRect& r, const Surface& s, QRgb colour) {
    ++counted.rects;
    if (image) PaintCushion(*image, r, s, colour);
  };
  // An explicit stack: a chain of folders one inside the next may be thousands deep.
  std::vector<Frame> stack;
  size_t depth = 0;
  size_t cellBytes = 0, widest = 0;
  const auto open = [&](PFolderInfo folder, const TMapRect& r, const Surface& s, double height) {
    if (stack.size() <= depth) stack.emplace_back();
    Frame& frame = stack[depth];
    frame.folder = folder;
    frame.rect = r;
    frame.surface = s;
    frame.height = height * kRidgeFalloff;
    frame.next = 0;
    const size_t before = frame.cells.capacity();
    LayoutChildren(folder, r, request.onDisk, frame.cells);
    // Frames are kept for reuse and their lists never shrink: what they hold only grows.
    cellBytes += (frame.cells.capacity() - before) * sizeof(TMapCell);
    widest = std::max(widest, frame.cells.capacity());
    if (frame.cells.empty()) return false;
    ++counted.rects;
    ++depth;
    return true;
  };
  if (request.root && request.size.width() > 0 && request.size.height() > 0) {
    const Surface rootSurface = Surface().WithRidge(bounds, kRidgeHeight);
    if (!request.root->IsFolderItem())
      leaf(bounds, rootSurface, KindColour(KindOfName(request.root->NameBytes())));
    else if (!MapSplits(bounds) || !open(request.root, bounds, rootSurface, kRidgeHeight))
      leaf(bounds, rootSurface, kMapFolderColour);
  }
  while (depth > 0) {
    Frame& frame = stack[depth - 1];
    if (frame.next == frame.cells.size()) {
      if (image && depth > 1) PaintFrame(*image, frame.rect);
      --depth;
      continue;
    }
    const TMapCell& cell = frame.cells[frame.next++];
    const Surface s = frame.surface.WithRidge(cell.rect, frame.height);
    if (!cell.item) {
      leaf(cell.rect, s, kMapFolderColour);
    } else if (!cell.item->IsFolderItem()) {
      leaf(cell.rect, s, KindColour(KindOfName(cell.item->NameBytes())));
    } else {
      if (cancelled && cancelled()) return false;
      // `frame` may move when the stack grows: what it gives is copied first.
      const double height = frame.height;
      const TMapRect r = cell.rect;
      PFolderInfo folder = cell.item;
      if (!MapSplits(r) || !open(folder, r, s, height)) leaf(r, s, kMapFolderColour);
    }
  }
  // The layout's own buffers hold an area and a place per cell of the widest folder.
  counted.heapBytes = cellBytes + stack.capacity() * sizeof(Frame) + widest * (sizeof(double) + sizeof(TMapRect));
  if (stats) *stats = counted;
  return !(cancelled && cancelled());
}

bool MapKindShares(PFolderInfo root, bool onDisk, const std::function<bool()>& cancelled, TKindShares* shares) {
  shares->fill(0);
  if (!root) return true;
  if (!root->IsFolderItem()) {
    (*shares)[KindOfName(root->NameBytes())] += root->GetSize(onDisk);
    return true;
  }
  std::vector<PFolderInfo> folders{root};
  while (!folders.empty()) {
    if (cancelled && cancelled()) return false;
    PFolderInfo folder = folders.back();
    folders.pop_back();
    for (PFolderInfo file : folder->Files()) (*shares)[KindOfName(file->NameBytes())] += file->GetSize(onDisk);
    for (PFolderInfo sub : folder->Subfolders()) folders.push_back(sub);
  }
  return true;
}
