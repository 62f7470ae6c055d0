// Writes the fuzzer's seed corpus: valid projects of every layout, both as the
// decompressed layout (first byte 0) and as whole files (first byte 1).
#include <QFile>
#include <cstdio>

#include "support/layout_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: dirtell-fuzz-seeds DIR\n");
    return 2;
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
  const LayoutBuilder builders[] = {LayoutBuilder("5.9.0.6"), LayoutBuilder("5.4.0.1"), LayoutBuilder("2.0.0.1"),
                                    LayoutBuilder("5.9.0.6", 2), LayoutBuilder("5.9.0.6", 2, true),
                                    LayoutBuilder("5.9.0.6", 1)};
  int n = 0;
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
