#pragma once
// Builds the decompressed layout of project files byte by byte, in any of the layouts
// that readers must accept, so tests and fuzzing seeds do not depend on the writer.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class LayoutBuilder {
 public:
  struct Item {
    QString name;
    int32_t fileCount = 0;
    int64_t size = 0;
    int64_t allocated = 0;
    int64_t reserved = 0;
    int32_t folderCount = 0;
    int64_t created = 0, modified = 0, accessed = 0;
    uint32_t attributes = 0x10;
  };
  struct Node {
    Item folder;
    std::vector<Item> files;
    std::vector<Node> children;
    uint32_t flags = 0x1;
    bool caption = true;
  };

  // `version` as written (in single bytes below format 3000); `streamVersion` 1..3;
  // `shortBody` picks the 17-byte base body of version-2 streams.
  LayoutBuilder(QString version, int streamVersion = 3, bool shortBody = false)
      : version_(std::move(version)), stream_(streamVersion), shortBody_(shortBody) {}

  QByteArray Build(const std::vector<Node>& top) const;
  // The whole file: the layout in one zlib stream.
  static QByteArray Compress(const QByteArray& layout);

  int FormatNumber() const;

 private:
  void AppendNode(QByteArray& out, const Node& node) const;
  void AppendItem(QByteArray& out, const Item& item) const;
  QString version_;
  int stream_;
  bool shortBody_;
};
