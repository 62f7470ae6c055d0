// libFuzzer target for the print preview's page file. The input is the file without its
// closing SHA-1, which the harness appends, so that the fuzzer reaches the parser behind
// the checksum. Loading any file, then drawing each page it accepts, must never crash,
// hang or allocate without bound, whatever paper and images it declares.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/print/PreviewPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/pages.ppv");
  QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  file += QCryptographicHash::hash(file, QCryptographicHash::Sha1);
  {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    out.write(file);
  }
  TPreviewPages pages;
  QString error;
  if (!pages.Load(path, &error)) return 0;
  // Small pictures, as the thumbnails are: what is decoded and painted, not how big.
  const double dpi = std::min(12.0, pages.DpiForPixels(1 << 20));
  for (int page = 0; page < std::min(pages.Count(), 4); ++page) (void)pages.Render(page, dpi, {true, 20, -10});
  return 0;
}
