/*
 * Writes the preview's pages to a paged paint device, a PDF or a multi-page TIFF. PaintPages draws
 * on whatever device it is given; WritePdf hands it a PDF writer on a temporary file, has
 * SetPdfInfo append the document information once that writer is closed, and commits the file
 * last. WriteTiff uses a libtiff loaded at run time and sends rendered rows to a temporary file of
 * the same kind. On failure or cancel both return before the commit, with the reason in the
 * caller's error string.
 */
#include "app/print/PageWriters.h"

#include <tiffio.h>

#include <QDateTime>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <cstring>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

#include "platform/LazyLibrary.h"
#include "core/Names.h"
#include "platform/Platform.h"

namespace {

bool CommitWholeFile(platform::TWholeFile& file, QString* error) {
  std::string why;
  if (file.Commit(&why)) return true;
  *error = NameForDisplay(why);
  return false;
}

// libtiff, loaded when a TIFF is first written: linked, it and the image libraries it
// needs cost every start some 2 ms.
struct TTiff {
  decltype(&::TIFFOpen) open = nullptr;
  decltype(&::TIFFClose) close = nullptr;
  decltype(&::TIFFSetField) setField = nullptr;
  decltype(&::TIFFDefaultStripSize) defaultStripSize = nullptr;
  decltype(&::TIFFWriteScanline) writeScanline = nullptr;
  decltype(&::TIFFWriteDirectory) writeDirectory = nullptr;
};

// Null where the library or one of its functions is missing.
const TTiff* Tiff() {
  // Runs once, on the first call, and its result is kept for the rest of the run, a failure
  // included: a missing library is not looked for again.
  static const TTiff* const tiff = []() -> const TTiff* {
    // libtiff 4.5 and later, then earlier.
    void* library = platform::LoadLibraryForGood("tiff", {6, 5});
    if (!library) return nullptr;
    static TTiff functions;
    using platform::Resolve;
    const bool complete = Resolve(library, functions.open, "TIFFOpen") &&
                          Resolve(library, functions.close, "TIFFClose") &&
                          Resolve(library, functions.setField, "TIFFSetField") &&
                          Resolve(library, functions.defaultStripSize, "TIFFDefaultStripSize") &&
                          Resolve(library, functions.writeScanline, "TIFFWriteScanline") &&
                          Resolve(library, functions.writeDirectory, "TIFFWriteDirectory");
    return complete ? &functions : nullptr;
  }();
  return tiff;
}

// Grey pages are painted as images at this resolution.
constexpr double kGrayDpi = 200;
// How much of a PDF's end is read to find its trailer (a few hundred bytes as Qt writes it).
constexpr qint64 kTailBytes = 64 * 1024;

// Escapes bytes rather than characters, since either half of a UTF-16 unit can equal a delimiter.
// "A(" gives FE FF 00 41 00 5C 28 between the brackets, and in U+2829 both bytes, 28 and 29, get a
// backslash.
QByteArray PdfString(const QString& text) {
  // UTF-16BE with its byte-order mark: any text, with the delimiters escaped.
  QByteArray out("(\xfe\xff", 3);
  for (QChar c : text) {
    for (char byte : {char(c.unicode() >> 8), char(c.unicode() & 0xff)}) {
      if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
      out += byte;
    }
  }
  return out + ')';
}
}  // namespace

bool PaintPages(const TPreviewPages& pages, QPagedPaintDevice& device, const TGrayscale& gray,
                const TPageProgress& progress, int only) {
  QPainter painter;
  if (!painter.begin(&device)) return false;
  // Thousandths of an inch to device units: 1.2 at the 1200 dpi WritePdf sets, so a width of 8500
  // becomes 10200.
  const double scale = device.logicalDpiX() / 1000.0;
  const int first = only >= 0 ? only : 0;
  const int end = only >= 0 ? std::min(only + 1, pages.Count()) : pages.Count();
  for (int i = first; i < end; ++i) {
    // The device starts on its first page, so a new one is asked for only between pages; asking
    // before the first would leave a blank sheet in front.
    if (i > first && !device.newPage()) return false;
    painter.save();
    if (gray.on) {
      // Contrast and brightness work on pixels, so a grey page goes out as an image instead of
      // drawing commands. Paper of 8500 by 11000 comes to 1700 by 2200 pixels, stretched over the
      // rectangle the vectors would fill.
      const QImage image = pages.Render(i, std::min(kGrayDpi, pages.DpiForPixels(TPreviewPages::kMaxRenderPixels)), gray);
      painter.drawImage(QRectF(0, 0, pages.Paper().width() * scale, pages.Paper().height() * scale), image);
    } else {
      painter.scale(scale, scale);
      pages.Paint(painter, i);
    }
    painter.restore();
    if (progress && !progress(i + 1 - first, end - first)) {
      painter.end();
      return false;
    }
  }
  return painter.end();
}

TPdfInfo DirtellPdfInfo() {
  return {QStringLiteral("Dirtell"), QStringLiteral("Dirtell"), QStringLiteral("Auto generated pages"),
          QStringLiteral("Brakvell, Dirtell"), QStringLiteral("Dirtell"), QStringLiteral("Brakvell, Dirtell")};
}

bool WritePdf(const TPreviewPages& pages, const QString& path, const TGrayscale& gray, QString* error,
              const TPageProgress& progress, int only) {
  const TPdfInfo info = DirtellPdfInfo();
  // Written beside the target and put in its place when complete: an earlier file of the
  // name survives a full disk or a cancel.
  platform::TWholeFile file(ToNativePath(path));
  if (file.Temp().empty()) {
    *error = NameForDisplay(file.Error());
    return false;
  }
  const QString temp = FromNativePath(file.Temp());
  {
    // The block ends the writer, and with it the file, before SetPdfInfo opens the same path and
    // looks for the trailer.
    QPdfWriter writer(temp);
    writer.setResolution(1200);
    writer.setTitle(info.title);
    writer.setCreator(info.creator);
    writer.setPageLayout(QPageLayout(QPageSize(pages.Paper() / 1000.0, QPageSize::Inch), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    if (!PaintPages(pages, writer, gray, progress, only)) {
      *error = progress ? QStringLiteral("Cancelled or cannot write \"%1\".").arg(path)
                        : QStringLiteral("Cannot write \"%1\".").arg(path);
      return false;
    }
  }
  if (!SetPdfInfo(temp, info, error)) {
    // The message names the temporary file, which means nothing to the user.
    error->replace(temp, path);
    return false;
  }
  return CommitWholeFile(file, error);
}

// Needs a file whose end holds a plain trailer dictionary; one with only a cross-reference stream
// lacks that keyword and is refused. The update is appended in place, so WritePdf calls this
// before its commit.
bool SetPdfInfo(const QString& path, const TPdfInfo& info, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) {
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  // The last trailer, at the end of the file, names the catalogue and the object count;
  // the last startxref where the previous cross-reference section starts. Only the end is
  // read: the document itself may be large.
  const qint64 end = file.size();
  if (!file.seek(std::max<qint64>(0, end - kTailBytes))) {
    *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  const QByteArray last = file.read(kTailBytes);
  const qsizetype trailerAt = last.lastIndexOf("trailer");
  // Earlier updates leave their own trailers, so the last one counts. Without one the tail is
  // empty, no pattern matches and the file is refused.
  const QByteArray tail = trailerAt >= 0 ? last.mid(trailerAt) : QByteArray();
  const auto root = QRegularExpression(QStringLiteral(R"(/Root\s+(\d+)\s+(\d+)\s+R)")).match(QString::fromLatin1(tail));
  const auto size = QRegularExpression(QStringLiteral(R"(/Size\s+(\d+))")).match(QString::fromLatin1(tail));
  const auto start = QRegularExpression(QStringLiteral(R"(startxref\s+(\d+))")).match(QString::fromLatin1(tail));
  if (!root.hasMatch() || !size.hasMatch() || !start.hasMatch()) {
    *error = QStringLiteral("\"%1\" is not a PDF this program can complete.").arg(path);
    return false;
  }
  // /Size is one more than the highest object number and so the first free one: with /Size 12 the
  // new object is 12 and the new /Size 13.
  const qint64 object = size.captured(1).toLongLong();
  QByteArray update = "\n";
  // Offsets count from the start of the file, with the leading newline included: in a file of 5000
  // bytes the object lands at 5001.
  const qint64 objectAt = end + update.size();
  const QByteArray date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toLatin1();
  update += QByteArray::number(object) + " 0 obj\n<<\n/Title " + PdfString(info.title) + "\n/Author " +
            PdfString(info.author) + "\n/Subject " + PdfString(info.subject) + "\n/Keywords " +
            PdfString(info.keywords) + "\n/Creator " + PdfString(info.creator) + "\n/Producer " +
            PdfString(info.producer) + "\n/CreationDate (" + date + ")\n>>\nendobj\n";
  // Measured before the table is appended, as startxref must point at the word xref.
  const qint64 xrefAt = end + update.size();
  // An entry has to be exactly 20 bytes, hence the padding to ten digits and the blank before the
  // newline: 5001 becomes 0000005001.
  update += "xref\n" + QByteArray::number(object) + " 1\n" +
            QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
  // /Prev leads to the older table, through which a reader still finds the objects not listed
  // here.
  update += "trailer\n<<\n/Size " + QByteArray::number(object + 1) + "\n/Root " + root.captured(1).toLatin1() + ' ' +
            root.captured(2).toLatin1() + " R\n/Info " + QByteArray::number(object) + " 0 R\n/Prev " +
            start.captured(1).toLatin1() + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
  if (!file.seek(end) || file.write(update) != update.size() || !file.flush()) {
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool WriteTiff(const TPreviewPages& pages, const QString& path, double dpi, const TGrayscale& gray, QString* error,
               const TPageProgress& progress) {
  const TTiff* lib = Tiff();
  if (!lib) {
    *error = QStringLiteral("Cannot write \"%1\": libtiff could not be loaded.").arg(path);
    return false;
  }
  platform::TWholeFile file(ToNativePath(path));
  if (file.Temp().empty()) {
    *error = NameForDisplay(file.Error());
    return false;
  }
  // Declared after the file object, so an early return closes the TIFF before that object is
  // destroyed.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(lib->open(file.Temp().c_str(), "w"), lib->close);
  if (!tiff) {
    *error = QStringLiteral("Cannot write \"%1\".").arg(path);
    return false;
  }
  bool ok = true;
  for (int i = 0; ok && i < pages.Count(); ++i) {
    // Grey pages take one sample a pixel instead of three.
    QImage image = pages.Render(i, dpi, gray);
    // The dpi is not lowered for large paper here, unlike in TPreviewPages::Save; such a page ends
    // the export.
    if (image.isNull()) {
      *error = QStringLiteral("Cannot write \"%1\": page %2 is too large to be drawn at %3 dpi.").arg(path).arg(i + 1).arg(dpi);
      return false;
    }
    // Both formats are packed bytes in the order the tags below declare; the 32-bit pixels Render
    // returns would not match three samples.
    image = image.convertToFormat(gray.on ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    TIFF* t = tiff.get();
    lib->setField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // setField is variadic, so nothing converts its arguments: the casts must give the type
    // libtiff reads for each tag.
    lib->setField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    lib->setField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    lib->setField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    lib->setField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(gray.on ? 1 : 3));
    lib->setField(t, TIFFTAG_PHOTOMETRIC, gray.on ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    lib->setField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    lib->setField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor belongs to the LZW codec and is known only once the compression is set.
    lib->setField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default strip size is worked out from the width, samples and bits, so those tags come
    // first.
    lib->setField(t, TIFFTAG_ROWSPERSTRIP, lib->defaultStripSize(t, 0));
    lib->setField(t, TIFFTAG_XRESOLUTION, float(dpi));
    lib->setField(t, TIFFTAG_YRESOLUTION, float(dpi));
    lib->setField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    lib->setField(t, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(pages.Count()));
    lib->setField(t, TIFFTAG_SOFTWARE, "Dirtell");
    for (int y = 0; ok && y < image.height(); ++y)
      ok = lib->writeScanline(t, image.scanLine(y), uint32_t(y), 0) >= 0;
    // Ends this page and starts an empty directory, which is why the tags are set again for each
    // page.
    ok = ok && lib->writeDirectory(t);
    if (ok && progress && !progress(i + 1, pages.Count())) {
      *error = QStringLiteral("Cancelled.");
      return false;
    }
  }
  // Closing writes what is left; a full disk shows there too.
  tiff.reset();
  if (!ok) {
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  return CommitWholeFile(file, error);
}
