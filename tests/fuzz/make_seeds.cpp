// Writes the fuzzers' seed corpora: valid projects of every layout, both as the
// decompressed layout (first byte 0) and as whole files (first byte 1); list-layout
// files as the window writes them; settings files; pairs of layouts to compare (the
// length of the first, then both); print preview page files without their closing
// checksum, which the page-file fuzzer adds.
#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QSize>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>

#include "store/Setting.h"
#include "support/LayoutBuilder.h"

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Layout files of the five lists, as saved after a few changes a user makes.
bool WriteListSeeds(const QString& dir) {
  static const int kColumns[liCount] = {12, 2, 12, 14, 4};
  for (int variant = 0; variant < 3; ++variant) {
    QVector<QByteArray> states;
    for (int columns : kColumns) {
      QStandardItemModel model(0, columns);
      QTreeView view;
      view.setModel(&model);
      view.header()->setSectionsMovable(true);
      view.header()->setSortIndicator(columns - 1, variant ? Qt::DescendingOrder : Qt::AscendingOrder);
      if (variant > 0) view.setColumnWidth(0, 50 + variant);
      if (variant > 1 && columns > 2) {
        view.setColumnHidden(1, true);
        view.header()->moveSection(0, 2);
      }
      states << view.header()->saveState();
    }
    if (!Write(dir + QStringLiteral("/list%1").arg(variant), EncodeListSettings(states))) return false;
  }
  return true;
}

// Page files of one and of two sheets, letter and A4, each sheet a small PNG.
bool WritePageSeeds(const QString& dir) {
  int n = 0;
  for (const QSize paper : {QSize(8500, 11000), QSize(8268, 11693)}) {
    for (int count = 1; count <= 2; ++count) {
      QByteArray body;
      QDataStream out(&body, QIODevice::WriteOnly);
      out.writeRawData("DTPPV\x1a\n", 8);
      out << quint32(1) << quint32(count) << quint32(paper.width()) << quint32(paper.height());
      for (int page = 0; page < count; ++page) {
        QImage sheet(paper.width() / 500, paper.height() / 500, QImage::Format_RGB32);
        sheet.fill(page ? Qt::gray : Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!sheet.save(&buffer, "PNG")) return false;
        out << quint32(png.size());
        out.writeRawData(png.constData(), int(png.size()));
      }
      if (!Write(dir + QStringLiteral("/pages%1").arg(n++), body)) return false;
    }
  }
  return true;
}

bool WriteIniSeeds(const QString& dir) {
  return Write(dir + "/ini0", "[Main]\r\nEnableLog=1\r\nLevels=0x10\r\n[GUI]\r\nUnitType=5\r\n") &&
         Write(dir + "/ini1", "\xEF\xBB\xBF[gui]\nunittype = \"3\"\n\n[Export]\nLevels=-2\n[Main\nx=y=z\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-fuzz-seeds DIR [LISTDIR INIDIR [COMPAREDIR [PAGEDIR]]]\n");
    return 2;
  }
  if (argc >= 4) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (!WriteListSeeds(QString::fromLocal8Bit(argv[2])) || !WriteIniSeeds(QString::fromLocal8Bit(argv[3]))) return 1;
    if (argc >= 6 && !WritePageSeeds(QString::fromLocal8Bit(argv[5]))) return 1;
  }
  LayoutBuilder::Item file;
  file.name = "f.txt";
  file.size = 5;
  file.attributes = 0x20;
  LayoutBuilder::Node child;
  child.folder.name = "sub";
  child.files = {file, file};
  child.flags = 0x21;
  LayoutBuilder::Node top;
  top.folder.name = "C:\\";
  top.files = {file};
  top.children = {child, child};
  const LayoutBuilder builders[] = {LayoutBuilder(DIRTELL_VERSION_TEXT), LayoutBuilder("5.4.0.1"), LayoutBuilder("2.0.0.1"),
                                    LayoutBuilder(DIRTELL_VERSION_TEXT, 2), LayoutBuilder(DIRTELL_VERSION_TEXT, 2, true),
                                    LayoutBuilder(DIRTELL_VERSION_TEXT, 1)};
  int n = 0;
  if (argc >= 5) {
    // The same tree against itself, against a grown copy, and against one of other roots.
    LayoutBuilder::Node grown = top;
    grown.files.push_back(file);
    grown.folder.size = 999;
    LayoutBuilder::Node other = top;
    other.folder.name = "/";
    const LayoutBuilder builder(DIRTELL_VERSION_TEXT);
    const QByteArray now = builder.Build({top, child});
    int pair = 0;
    for (const QByteArray& then : {now, builder.Build({grown, child}), builder.Build({other})}) {
      const uint32_t split = static_cast<uint32_t>(now.size());
      QByteArray seed(reinterpret_cast<const char*>(&split), 4);
      if (!Write(QString::fromLocal8Bit(argv[4]) + QStringLiteral("/pair%1").arg(pair++), seed + now + then)) return 1;
    }
  }
  for (const LayoutBuilder& builder : builders) {
    const QByteArray layout = builder.Build({top, child});
    for (const QByteArray& seed : {QByteArray(1, '\0') + layout, QByteArray(1, '\1') + LayoutBuilder::Compress(layout)}) {
      QFile out(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/seed%1").arg(n++));
      if (!out.open(QIODevice::WriteOnly)) return 1;
      out.write(seed);
    }
  }
  return 0;
}
