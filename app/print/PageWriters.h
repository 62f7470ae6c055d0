#pragma once
// Where the preview's pages go: a printer or a PDF (both painted page by page, as
// vectors unless grey is asked), and a multi-frame TIFF (one directory per page). Pages
// are painted one at a time, so memory stays that of one page whatever their number.
#include <QString>

#include "app/print/PreviewPages.h"

class QPagedPaintDevice;

// Paints every page on `device` (a printer or a PDF writer whose page is the paper).
// `only` limits it to one page.
bool PaintPages(const TPreviewPages& pages, QPagedPaintDevice& device, const TGrayscale& gray,
                const TPageProgress& progress, int only = -1);

// The document information of our PDFs.
struct TPdfInfo {
  QString title, author, subject, keywords, creator, producer;
};
TPdfInfo DirtellPdfInfo();

bool WritePdf(const TPreviewPages& pages, const QString& path, const TGrayscale& gray, QString* error,
              const TPageProgress& progress = {}, int only = -1);
// Replaces the document information of a finished PDF by appending an update section
// (the standard incremental update), which every reader honours.
bool SetPdfInfo(const QString& path, const TPdfInfo& info, QString* error);

bool WriteTiff(const TPreviewPages& pages, const QString& path, double dpi, const TGrayscale& gray, QString* error,
               const TPageProgress& progress = {});
