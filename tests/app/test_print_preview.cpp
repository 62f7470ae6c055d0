#include <tiffio.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/print/PageSlicing.h"
#include "app/print/PageView.h"
#include "app/print/PageWriters.h"
#include "app/print/PreviewPages.h"
#include "app/print/PrintPreviewForm.h"
#include "support/WindowFixture.h"

namespace {
// A page rectangle of 7000 × 10000 thousandths at a ratio of 10 takes slices of 700 × 1000.
constexpr double kRatio = 10;
const QSizeF kPageRect(7000, 10000);

struct SliceCase {
  const char* what;
  QSize picture;
  bool onePageAcross;
  int pages;
  int perBand;
};

QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

int TiffDirectories(const QString& path) {
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tiff) return -1;
  const int count = TIFFNumberOfDirectories(tiff);
  TIFFClose(tiff);
  return count;
}

// A list view of `rows` rows and three columns, shown so its header has its height.
struct ListView {
  explicit ListView(int rows) {
    model.setColumnCount(3);
    model.setHorizontalHeaderLabels({"Name", "Size", "Path"});
    for (int row = 0; row < rows; ++row)
      model.appendRow({new QStandardItem(QStringLiteral("file %1").arg(row)), new QStandardItem(QString::number(row * 1000)),
                       new QStandardItem(QStringLiteral("/some/where/%1").arg(row))});
    view.setModel(&model);
    view.resize(600, 400);
    view.show();
  }
  QStandardItemModel model;
  QTreeView view;
};
}  // namespace

TEST(PageSlicing, BandsAndSlices) {
  const SliceCase cases[] = {
      {"fits one page", {300, 200}, false, 1, 1},
      {"exactly two slices wide", {1400, 500}, false, 2, 2},
      {"a pixel more than two wide", {1401, 500}, false, 3, 3},
      {"two bands of two", {1400, 1001}, false, 4, 2},
      {"one page across keeps the left slice", {2500, 2500}, true, 3, 1},
      {"empty picture still one page", {0, 0}, false, 1, 1},
  };
  for (const SliceCase& c : cases) {
    const std::vector<QRect> slices = ComputePageSlices(c.picture, kPageRect, kRatio, c.onePageAcross);
    ASSERT_EQ(int(slices.size()), c.pages) << c.what;
    EXPECT_EQ(slices[0], QRect(0, 0, 700, 1000)) << c.what;
    const int perBand = int(std::count_if(slices.begin(), slices.end(), [](const QRect& s) { return s.y() == 0; }));
    EXPECT_EQ(perBand, c.perBand) << c.what;
  }
  // The ratio follows the resolutions: a thousandth-of-an-inch canvas against a 96 dpi view.
  EXPECT_NEAR(TjHeightRatio(QFont(QStringLiteral("DejaVu Sans"), 10), 1000, 96), 1000.0 / 96, 1.0);
}

class PrintPreviewTest : public WindowFixture {};

// Header shown or hidden, margins changed, one page across: the pages follow.
TEST_F(PrintPreviewTest, PagesFollowHeaderMarginsAndOnePageAcross) {
  TMainFormEnvironment environment = Environment();
  ListView list(300);
  TPrintPreviewForm preview(environment);
  preview.SetView(&list.view);
  preview.PrintView(true, false);
  const int withHeader = preview.Pages().Count();
  EXPECT_GT(withHeader, 1);

  // Without a header the first page starts with the first row.
  QImage headed = preview.Pages().Render(0, 96);
  list.view.header()->hide();
  preview.PrintView(true, false);
  QImage plain = preview.Pages().Render(0, 96);
  EXPECT_NE(headed, plain);
  list.view.header()->show();

  // Wider margins: smaller slices, more pages.
  QPageLayout layout = preview.PageLayout();
  layout.setUnits(QPageLayout::Millimeter);
  layout.setMargins(QMarginsF(60, 60, 60, 60));
  preview.SetPageLayout(layout);
  EXPECT_GT(preview.Pages().Count(), withHeader);
  EXPECT_LT(preview.PageRect().width(), 6000);

  // A view wider than a page: two pages per band, or one with one page across.
  list.view.header()->resizeSection(2, 3000);
  preview.PrintView(true, false);
  const int wide = preview.Pages().Count();
  preview.PrintView(true, true);
  const int one = preview.Pages().Count();
  EXPECT_GE(wide / one, 2);
  EXPECT_EQ(wide % one, 0);
}

// The print command builds the pages of the tree; they are written as a PDF with our
// document information, a TIFF of one directory per page, and a page file that loads back;
// a damaged page file is refused and the pages stay as they were.
TEST_F(PrintPreviewTest, PrintFolderTreeToPdfTiffAndPageFile) {
  for (int i = 0; i < 120; ++i) tree.WriteFile(QStringLiteral("A/d%1/f").arg(i).toStdString(), 1000 + i);
  auto form = Make();
  form->StartScan(Folder("A"));
  Settle(*form);
  int pages = 0;
  runDialog = [&](QDialog& dialog) {
    auto* preview = qobject_cast<TPrintPreviewForm*>(&dialog);
    if (!preview) return int(QDialog::Rejected);
    preview->show();  // the first showing builds the pages
    pages = preview->Pages().Count();
    EXPECT_EQ(preview->findChild<QToolButton*>("btnPrint")->isEnabled(), TPrintPreviewForm::HasPrinter());
    EXPECT_TRUE(preview->findChild<QToolButton*>("btnSavePDF")->isEnabled());

    const QString pdf = Q(tree.Path()) + "/tree.pdf";
    EXPECT_TRUE(preview->SavePdf(pdf));
    const QString info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) << info.toStdString();
    for (const char* field : {"Author:\\s+Dirtell", "Subject:\\s+Auto generated pages", "Keywords:\\s+Brakvell, Dirtell",
                              "Producer:\\s+Brakvell, Dirtell", "Title:\\s+Dirtell", "Creator:\\s+Dirtell"})
      EXPECT_TRUE(info.contains(QRegularExpression(QString::fromLatin1(field)))) << field << info.toStdString();
    // Header and rows printed at the same text size (the page device's resolution must not
    // enlarge either): the first word is the header's, the first on another line a row's.
    const QString words = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    const char* pattern = R"re(<word xMin="[^"]+" yMin="([^"]+)" xMax="[^"]+" yMax="([^"]+)">)re";
    QList<std::pair<double, double>> lines;  // top and height
    for (auto it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(words); it.hasNext();) {
      const auto match = it.next();
      const double top = match.captured(1).toDouble();
      if (lines.isEmpty() || lines.back().first != top) lines.append({top, match.captured(2).toDouble() - top});
    }
    EXPECT_GE(lines.size(), 2) << words.toStdString();
    if (lines.size() >= 2) {
      EXPECT_LT(lines[0].second, lines[1].second * 1.5);
      EXPECT_LT(lines[1].second, lines[0].second * 1.5);
    }
    RunTool("pdftoppm", {"-r", "30", "-f", "1", "-l", "1", "-png", pdf, Q(tree.Path()) + "/page"});
    QImage first(Q(tree.Path()) + "/page-1.png");
    if (first.isNull()) first.load(Q(tree.Path()) + "/page-01.png");
    EXPECT_FALSE(first.isNull());
    bool inked = false;
    for (int y = 0; y < first.height() && !inked; ++y)
      for (int x = 0; x < first.width() && !inked; ++x) inked = qGray(first.pixel(x, y)) < 128;
    EXPECT_TRUE(inked);

    const QString tif = Q(tree.Path()) + "/tree.tif";
    preview->SetTiffDpi(50);
    EXPECT_TRUE(preview->SaveTiff(tif));
    EXPECT_EQ(TiffDirectories(tif), pages);

    const QString ppv = Q(tree.Path()) + "/tree.ppv";
    EXPECT_TRUE(preview->SavePages(ppv));
    preview->findChild<QToolButton*>("btnLastPage")->click();
    EXPECT_EQ(preview->CurrentPage(), pages - 1);
    EXPECT_TRUE(preview->LoadPages(ppv));
    EXPECT_EQ(preview->Pages().Count(), pages);
    EXPECT_EQ(preview->CurrentPage(), 0);

    QByteArray bytes = ReadAll(Q(tree.Path()) + "/tree.ppv");
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    WriteAll(Q(tree.Path()) + "/bad.ppv", bytes);
    WriteAll(Q(tree.Path()) + "/short.ppv", bytes.left(40));
    for (const char* bad : {"/bad.ppv", "/short.ppv", "/missing.ppv"}) {
      messages.clear();
      EXPECT_FALSE(preview->LoadPages(Q(tree.Path()) + bad)) << bad;
      EXPECT_EQ(messages.size(), 1) << bad;
      EXPECT_EQ(preview->Pages().Count(), pages) << bad;
    }
    return int(QDialog::Accepted);
  };
  form->Action(TMainAction::actPrintFolderTree)->trigger();
  EXPECT_GE(pages, 1);
}

// The zoom button's cycle and the hint naming its next step; grey pages have no colour.
TEST_F(PrintPreviewTest, ZoomCycleAndGrayscale) {
  TMainFormEnvironment environment = Environment();
  ListView list(10);
  TPrintPreviewForm preview(environment);
  preview.SetView(&list.view);
  preview.show();
  auto* zoom = preview.findChild<QToolButton*>("btnZoom");
  const struct {
    TPageView::ZoomState state;
    const char* hint;
  } cycle[] = {{TPageView::ZoomPageWidth, "Zoom to page height"},
               {TPageView::ZoomPageHeight, "Zoom to whole page"},
               {TPageView::ZoomWholePage, "Zoom to actual size"},
               {TPageView::ZoomCustom, "Zoom to page width"}};
  EXPECT_EQ(zoom->toolTip(), "Zoom to page width");
  for (const auto& step : cycle) {
    zoom->click();
    EXPECT_EQ(preview.Preview().State(), step.state);
    EXPECT_EQ(zoom->toolTip(), step.hint);
  }
  EXPECT_EQ(preview.Preview().Zoom(), 100);
  preview.findChild<QToolButton*>("btnZoomOut")->click();
  EXPECT_EQ(preview.Preview().Zoom(), 90);
  EXPECT_EQ(zoom->toolTip(), "Zoom to actual size");

  list.model.item(0, 0)->setBackground(Qt::red);
  const auto coloured = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) return true;
      }
    return false;
  };
  EXPECT_TRUE(coloured(preview.Pages().Render(0, 40)));
  EXPECT_FALSE(coloured(preview.Pages().Render(0, 40, {true, 30, -20})));
}

namespace {

// A page file of one page with valid checksum, declaring this paper (thousandths of an
// inch) around a small picture.
QByteArray PageFile(quint32 width, quint32 height) {
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(20, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(&buffer, "PNG");
  }
  QByteArray body("DTPPV\x1a\n\0", 8);
  QDataStream out(&body, QIODevice::Append);
  out << quint32(1) << quint32(1) << width << height << quint32(png.size());
  body += png;
  return body + QCryptographicHash::hash(body, QCryptographicHash::Sha1);
}

}  // namespace

// A page file is outside input: paper beyond ten feet is refused, and what is drawn of
// large paper is sized from what is shown or written, never from what the file asks.
TEST_F(WindowFixture, PageFilesOfLargePaperStayBounded) {
  TempDir dir;
  const QString huge = Q(dir.Path()) + "/huge.ppv", large = Q(dir.Path()) + "/large.ppv";
  ASSERT_TRUE(WriteAll(huge, PageFile(1000000, 1000000)));      // 1,000 inches
  ASSERT_TRUE(WriteAll(large, PageFile(120000, 120000)));       // ten feet
  TPreviewPages pages;
  QString error;
  EXPECT_FALSE(pages.Load(huge, &error));
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(pages.Load(large, &error)) << error.toStdString();
  // At 400 % on screen the sheet would be some 46,000 pixels a side.
  EXPECT_TRUE(pages.Render(0, 96 * 4).isNull());
  const QImage shown = pages.Render(0, pages.DpiForPixels(48.0 * 1024 * 1024));
  ASSERT_FALSE(shown.isNull());
  EXPECT_LE(double(shown.width()) * shown.height(), 48.0 * 1024 * 1024 * 1.01);
  // A TIFF that cannot be drawn at its resolution is a failure with a reason, not an
  // empty file reported as saved.
  const QString tif = Q(dir.Path()) + "/large.tif";
  EXPECT_FALSE(WriteTiff(pages, tif, 600, {}, &error));
  EXPECT_TRUE(error.contains("too large")) << error.toStdString();
  EXPECT_FALSE(QFile::exists(tif));
  EXPECT_TRUE(WriteTiff(pages, tif, 10, {}, &error)) << error.toStdString();
  EXPECT_EQ(TiffDirectories(tif), 1);
  // A write that does not complete (cancelled here, as a full disk would end it) leaves
  // the earlier file whole, and nothing beside it.
  const QString pdf = Q(dir.Path()) + "/large.pdf";
  ASSERT_TRUE(WriteAll(pdf, "earlier"));
  const QByteArray tiffBefore = ReadAll(tif);
  const auto cancel = [](int, int) { return false; };
  EXPECT_FALSE(WritePdf(pages, pdf, {}, &error, cancel));
  EXPECT_FALSE(WriteTiff(pages, tif, 10, {}, &error, cancel));
  EXPECT_EQ(ReadAll(pdf), "earlier");
  EXPECT_EQ(ReadAll(tif), tiffBefore);
  EXPECT_EQ(QDir(Q(dir.Path())).entryList(QDir::Files | QDir::Hidden).filter("dirtell-"), QStringList{});
  EXPECT_TRUE(WritePdf(pages, pdf, {}, &error)) << error.toStdString();
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
}
