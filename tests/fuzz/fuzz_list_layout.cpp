// libFuzzer target for the list-layout file: its blocks are decoded, each header layout
// checked, and what passes the check handed to a real header of that list's width, as
// the window does at start. Nothing may crash, hang or allocate without bound.
#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "store/Setting.h"
#include "views/HeaderState.h"

namespace {

struct Views {
  std::vector<std::unique_ptr<QStandardItemModel>> models;
  std::vector<std::unique_ptr<QTreeView>> views;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The widths of the five lists: details, folder tree, two reports, drives.
  static const int kColumns[liCount] = {13, 3, 12, 14, 4};
  static Views views;
  if (views.views.empty()) {
    for (int columns : kColumns) {
      views.models.push_back(std::make_unique<QStandardItemModel>(3, columns));
      views.views.push_back(std::make_unique<QTreeView>());
      views.views.back()->setModel(views.models.back().get());
    }
  }
  const QVector<QByteArray> states =
      DecodeListSettings(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  for (int i = 0; i < states.size() && i < liCount; ++i)
    if (SoundHeaderSections(states[i], kColumns[i]) >= 0) views.views[static_cast<size_t>(i)]->header()->restoreState(states[i]);
  return 0;
}
