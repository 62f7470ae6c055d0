// libFuzzer target for the project loader. The first byte chooses the way in: 0 reads
// the input as the decompressed layout, anything else as a whole (compressed) project
// file. Loading must never crash, hang or allocate without bound.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "store/ProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  if (size == 0) return 0;
  const bool layout = data[0] == 0;
  const QString path = dir.path() + (layout ? "/input.raw" : "/input.dtp");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
  }
  TResultTree tree;
  if (layout)
    projectfile::ReadInnerLayout(tree, path, {});
  else
    LoadProject(tree, path);
  return 0;
}
