#pragma once
// The pages of the print preview. A page built from a view is only the rectangle of the
// view's picture it shows and is painted when needed, so memory does not grow with the
// number of pages; a page loaded from a page file keeps its compressed image.
//
// Geometry is in thousandths of an inch, as the page setup gives it.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TViewPicture;

struct TGrayscale {
  bool on = false;
  int contrast = 0;    // -100 .. 100
  int brightness = 0;  // -100 .. 100
};

// Grey levels with contrast and brightness applied, in place.
void ApplyGrayscale(QImage& image, const TGrayscale& gray);

// Called after each page of long work with (done, total); false cancels.
using TPageProgress = std::function<bool(int done, int total)>;

class TPreviewPages {
 public:
  // Pages cut from `picture` at `slices`, each stretched onto `pageRect` of `paper`.
  void Build(std::shared_ptr<const TViewPicture> picture, const std::vector<QRect>& slices, QSizeF paper, QRectF pageRect);
  void Clear();

  int Count() const { return int(pages_.size()); }
  QSizeF Paper() const { return paper_; }
  void Move(int from, int to);
  void Remove(int page);

  // Paints the whole sheet of `page` with the painter in thousandths of an inch.
  void Paint(QPainter& painter, int page) const;
  // The sheet as an image at `dpi`, grey when asked.
  // None (a null image) when the page at that resolution would take more than
  // kMaxRenderPixels: a page file may declare large paper.
  QImage Render(int page, double dpi, const TGrayscale& gray = {}) const;
  static constexpr double kMaxRenderPixels = 256.0 * 1024 * 1024;
  // The highest resolution at which the page takes at most `pixels`.
  double DpiForPixels(double pixels) const;
  // The largest paper side a page file may declare, in thousandths of an inch (ten feet:
  // more than any roll plotter takes).
  static constexpr quint32 kMaxPaperSide = 120000;

  // The page file: every page as an image at `dpi`. False with a message on failure; a
  // failed load leaves the pages as they were.
  bool Save(const QString& path, double dpi, QString* error, const TPageProgress& progress = {}) const;
  bool Load(const QString& path, QString* error);

 private:
  struct Page {
    QRect slice;     // of the picture, when built from a view
    QByteArray png;  // when loaded from a page file
  };
  std::shared_ptr<const TViewPicture> picture_;
  std::vector<Page> pages_;
  QSizeF paper_{8500, 11000};
  QRectF pageRect_{500, 500, 7500, 10000};
};
