/*
 * Holds the preview's pages and turns them into painted sheets, images and a page file. A page is
 * either a rectangle of one shared view picture or a PNG of a whole sheet, and Paint tells them
 * apart by whether the PNG is empty. Render draws through Paint, and Save renders only the pages
 * that have no PNG yet. Build and Load each replace the pages together with their geometry, Load
 * only after the whole file has passed its checks.
 */
#include "app/print/PreviewPages.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "app/print/ViewPicture.h"
#include "store/TextOut.h"

namespace {
// The page file: magic, version, page count, paper size (thousandths of an inch), then
// per page the length and bytes of a PNG image of the whole sheet, and at the end the
// SHA-1 of everything before it. Integers are big-endian.
constexpr char kMagic[8] = {'D', 'T', 'P', 'P', 'V', '\x1a', '\n', '\0'};
constexpr quint32 kVersion = 1;
// Bounds the memory Load reserves from the header's count before it has read a page.
constexpr quint32 kMaxPages = 1000000;
constexpr int kHashSize = 20;

int Clamp255(double value) { return std::clamp(int(std::lround(value)), 0, 255); }
}  // namespace

void ApplyGrayscale(QImage& image, const TGrayscale& gray) {
  if (!gray.on) return;
  image = image.convertToFormat(QImage::Format_RGB32);
  // One table for the 256 grey levels: contrast around the middle, then brightness.
  const double factor = 1.0 + gray.contrast / 100.0;
  uchar table[256];
  for (int level = 0; level < 256; ++level)
    table[level] = uchar(Clamp255((level - 127.5) * factor + 127.5 + gray.brightness * 2.55));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int g = table[qGray(line[x])];
      line[x] = qRgb(g, g, g);
    }
  }
}

void TPreviewPages::Build(std::shared_ptr<const TViewPicture> picture, const std::vector<QRect>& slices, QSizeF paper,
                          QRectF pageRect) {
  picture_ = std::move(picture);
  paper_ = paper;
  pageRect_ = pageRect;
  pages_.clear();
  pages_.reserve(slices.size());
  for (const QRect& slice : slices) pages_.push_back({slice, {}});
}

// The paper and page rectangle stay, so Paper() still gives a usable size to those who scale by
// it.
void TPreviewPages::Clear() {
  pages_.clear();
  picture_.reset();
}

// `to` is the index the page ends up at, counted after its removal: moving 0 to 2 in A B C D gives
// B C A D. An index out of range changes nothing.
void TPreviewPages::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  Page page = std::move(pages_[size_t(from)]);
  pages_.erase(pages_.begin() + from);
  pages_.insert(pages_.begin() + to, std::move(page));
}

void TPreviewPages::Remove(int page) {
  if (page >= 0 && page < Count()) pages_.erase(pages_.begin() + page);
}

void TPreviewPages::Paint(QPainter& painter, int index) const {
  if (index < 0 || index >= Count()) return;
  const Page& page = pages_[size_t(index)];
  painter.save();
  painter.fillRect(QRectF(QPointF(0, 0), paper_), Qt::white);
  if (!page.png.isEmpty()) {
    QImage image;
    image.loadFromData(page.png, "PNG");
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), paper_), image);
  } else if (picture_ && !page.slice.isEmpty()) {
    // Points pass through these steps from the last to the first. With a slice of 750 by 1000 at
    // (0, 1000) and the default page rectangle, (75, 1100) goes to (75, 100), is scaled by 10 to
    // (750, 1000) and lands at (1250, 1500).
    painter.translate(pageRect_.topLeft());
    painter.scale(pageRect_.width() / page.slice.width(), pageRect_.height() / page.slice.height());
    painter.translate(-page.slice.topLeft());
    // Set after the transforms, so it is in the picture's coordinates; it keeps items that cross
    // the slice's edge out of the margins.
    painter.setClipRect(page.slice);
    picture_->Paint(painter, page.slice);
  }
  painter.restore();
}

// Paper of 8500 by 11000 is 93.5 square inches, so kMaxRenderPixels allows about 1694 dpi. Paper
// without an area gets 96 instead of a division by zero.
double TPreviewPages::DpiForPixels(double pixels) const {
  const double square = paper_.width() / 1000 * paper_.height() / 1000;  // inches
  return square > 0 ? std::sqrt(pixels / square) : 96;
}

QImage TPreviewPages::Render(int page, double dpi, const TGrayscale& gray) const {
  const double width = std::max(1.0, std::round(paper_.width() * dpi / 1000));
  const double height = std::max(1.0, std::round(paper_.height() * dpi / 1000));
  // Compared as doubles before the casts, since the product could overflow an int.
  if (!(width * height <= kMaxRenderPixels)) return QImage();
  const QSize size{static_cast<int>(width), static_cast<int>(height)};
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  const int dotsPerMeter = int(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(dpi / 1000, dpi / 1000);
    Paint(painter, page);
  }
  ApplyGrayscale(image, gray);
  return image;
}

bool TPreviewPages::Save(const QString& path, double dpi, QString* error, const TPageProgress& progress) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  QCryptographicHash hash(QCryptographicHash::Sha1);
  int failure = 0;  // the system's reason for a failed write
  // Hashes the same bytes it writes, so the hash covers the file up to its own place; the hash
  // itself is written without this helper.
  const auto write = [&](const QByteArray& bytes) {
    hash.addData(bytes);
    if (file.write(bytes) == bytes.size()) return true;
    failure = errno;
    return false;
  };
  QByteArray head(kMagic, sizeof kMagic);
  {
    QDataStream out(&head, QIODevice::Append);
    out << kVersion << quint32(Count()) << quint32(std::lround(paper_.width())) << quint32(std::lround(paper_.height()));
  }
  bool ok = write(head);
  for (int i = 0; ok && i < Count(); ++i) {
    // A loaded page goes out again byte for byte, whatever `dpi` says, and so loses nothing by
    // another encoding.
    QByteArray png = pages_[size_t(i)].png;
    if (png.isEmpty()) {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      Render(i, std::min(dpi, DpiForPixels(kMaxRenderPixels))).convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG");
    }
    QByteArray length;
    QDataStream(&length, QIODevice::WriteOnly) << quint32(png.size());
    ok = write(length) && write(png);
    if (ok && progress && !progress(i + 1, Count())) {
      file.cancelWriting();
      *error = QStringLiteral("Cancelled.");
      return false;
    }
  }
  if (ok && file.write(hash.result()) != kHashSize) {
    ok = false;
    failure = errno;
  }
  if (ok && !file.commit()) failure = errno;
  if (!ok || failure != 0) {
    if (ok) file.cancelWriting();
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, WriteErrorText(file, failure));
    return false;
  }
  return true;
}

bool TPreviewPages::Load(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  const QByteArray data = file.readAll();
  const QString damaged = QStringLiteral("\"%1\" is not a page file or is damaged.").arg(path);
  // The least size is 8 + 16 + 20 = 44 bytes, a file of no pages. The size is tested first and the
  // hash before the header's numbers are used.
  if (data.size() < qsizetype(sizeof kMagic) + 16 + kHashSize || !data.startsWith(QByteArray(kMagic, sizeof kMagic)) ||
      QCryptographicHash::hash(data.left(data.size() - kHashSize), QCryptographicHash::Sha1) != data.right(kHashSize)) {
    *error = damaged;
    return false;
  }
  const QByteArray body = data.left(data.size() - kHashSize);
  QDataStream in(body);
  in.skipRawData(sizeof kMagic);
  quint32 version = 0, count = 0, width = 0, height = 0;
  in >> version >> count >> width >> height;
  // A side of zero is refused because the zoom and thumbnail sizes divide by the paper's sides.
  if (version != kVersion || count > kMaxPages || width == 0 || height == 0 || width > kMaxPaperSide ||
      height > kMaxPaperSide) {
    *error = damaged;
    return false;
  }
  std::vector<Page> pages;
  pages.reserve(count);
  for (quint32 i = 0; i < count; ++i) {
    quint32 length = 0;
    in >> length;
    // The length is held against the bytes left before it is used to copy and to skip.
    if (in.status() != QDataStream::Ok || length > body.size() - in.device()->pos()) {
      *error = damaged;
      return false;
    }
    QByteArray png = body.mid(in.device()->pos(), length);
    in.skipRawData(int(length));
    QBuffer buffer(&png);
    // Asks only for the picture's size; the pixels are decoded when Paint needs them.
    QImageReader reader(&buffer, "PNG");
    if (!reader.canRead() || !reader.size().isValid()) {
      *error = damaged;
      return false;
    }
    pages.push_back({QRect(), std::move(png)});
  }
  // Bytes left over after the last page make the file count as damaged.
  if (in.device()->pos() != body.size()) {
    *error = damaged;
    return false;
  }
  pages_ = std::move(pages);
  picture_.reset();
  paper_ = QSizeF(width, height);
  // The stored images show the whole sheet, margins included, so the page rectangle is the paper
  // itself.
  pageRect_ = QRectF(QPointF(0, 0), paper_);
  return true;
}
