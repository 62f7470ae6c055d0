// libFuzzer target for comparing a result with a baseline project: the input holds two
// decompressed layouts, the current result's and the baseline's, the first four bytes
// saying where the second begins. Indexing the baseline and building the changes report
// over any pair of trees must never crash, hang or allocate without bound.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/Baseline.h"
#include "store/ProjectFile.h"
#include "core/ChangesReport.h"

namespace {

bool Load(TResultTree& tree, const QString& path, const uint8_t* data, size_t size) {
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  return projectfile::ReadInnerLayout(tree, path, {}).ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  if (size < 4) return 0;
  uint32_t split;
  std::memcpy(&split, data, 4);
  data += 4;
  size -= 4;
  split = size ? split % static_cast<uint32_t>(size + 1) : 0;
  TResultTree current;
  auto before = std::make_unique<TResultTree>();
  if (!Load(current, dir.path() + "/now.raw", data, split)) return 0;
  if (!Load(*before, dir.path() + "/then.raw", data + split, size - split)) return 0;
  const TBaseline baseline(std::move(before));
  for (bool onDisk : {false, true}) {
    BuildChangesReport(baseline, current, onDisk);
    for (PFolderInfo top : current.TopLevel()) {
      BuildChangesReport(baseline, top, onDisk, 10);
      for (PFolderInfo sub : top->Subfolders()) baseline.ChangeOf(sub, onDisk);
    }
  }
  return 0;
}
