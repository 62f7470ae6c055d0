#pragma once
// The records of a subtree in the export formats (XML or CSV), written straight into the
// output's bytes: one walk with a stack of its own, the CSV path grown and cut back along
// it. The parallel export (ParallelTree) runs one per formatting thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/FolderInfo.h"
#include "store/Export.h"
#include "store/TextOut.h"
#include "text/DateText.h"

struct TreeWriter {
  TreeWriter(const TExportOptions& o, const TExportEnvironment& e, ByteOut& t, bool x);
  const TExportOptions& options;
  const TExportEnvironment& env;
  ByteOut* out;
  bool xml;
  TFileTimeBytes dates;
  bool datesPlain;  // XML: no date needs an escape
  size_t dateRoom = static_cast<size_t>(dates.MaxSize()) + 2;  // with CSV quotes
  bool pumps = true;     // false on a formatting thread: only the window's thread pumps
  char separator = '/';
  std::string path;  // CSV: the item's full path, grown and cut back along the walk

  void Start(const TFolderInfo& top);
  void StartPath(const TFolderInfo& top);

  // A date as the format writes it: written where it goes, then checked, and only what
  // needs a change takes the general path.
  void PutDate(int64_t fileTime);

  void XmlDate(std::string_view name, int64_t fileTime);

  void XmlNumber(std::string_view name, int64_t value);

  // CsvField on bytes: for valid UTF-8 the characters it looks at are single bytes.
  void CsvText(std::string_view text, bool validated);

  // The item's own record, without what it holds.
  void Own(const TFolderInfo& item, bool pathUtf8, bool pathPlain);
  void Close();

  bool Deeper(int depth) const { return options.Levels == 0 || depth < options.Levels; }

  // pathUtf8 and pathPlain: whether the CSV path is valid UTF-8 and needs no quotes, kept
  // along the walk so that no item looks at its whole path again. The walk keeps its own
  // stack: a chain of a hundred thousand folders costs memory, not the thread's stack.
  void Item(const TFolderInfo& top, int depth, bool pathUtf8, bool pathPlain);

  // CSV: the path of a child of `parent` in place, and what that makes of its flags.
  void ChildPath(const TFolderInfo& parent, const TFolderInfo& sub, bool pathUtf8, bool pathPlain, bool& utf8,
                 bool& plain);

  // Runs `write` with the path of a child of `parent` in place (CSV).
  template <typename Write>
  void Child(const TFolderInfo& parent, const TFolderInfo& sub, Write&& write, bool pathUtf8, bool pathPlain) {
    const size_t pathSize = path.size();
    bool utf8 = true, plain = true;
    ChildPath(parent, sub, pathUtf8, pathPlain, utf8, plain);
    write(utf8, plain);
    path.resize(pathSize);
  }
};
