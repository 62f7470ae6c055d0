#pragma once
// Project files (".dtp"): one zlib stream holding a version text and the result tree in
// a chunked tree-stream layout, each folder's record and its files in its node. A save
// writes the layout to an uncompressed temporary file beside the project (".$$$"), never
// to memory, then compresses it into place and deletes it whatever happens; a load
// inflates the project on a thread of its own and reads the layout as it streams in,
// with no temporary file.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "core/Baseline.h"
#include "core/FolderInfo.h"

struct TProjectCallbacks {
  // Called now and then during long work, so that the window can process its events.
  std::function<void()> pump;
  // Saving: whether the view shows the folder expanded.
  std::function<bool(PFolderInfo)> isExpanded;
};

struct TLoadResult {
  bool ok = false;
  int formatNumber = 0;
  std::vector<PFolderInfo> expanded;  // folders saved expanded, to open as they were
  QString error;  // why it was not loaded: not found, not a project, damaged at byte N...
};

// Where the temporary copy of a project's inner layout goes: the extension replaced.
QString ProjectTempPath(const QString& projectPath);
// The format number of a version text: its digits without the full stops ("5.9.0.6"
// gives 5906); -1 when what remains is not a decimal number.
int ProjectFormatNumber(const QString& versionText);

// Writes every item of the tree. False when anything failed; an existing file of that
// name is then left as it was.
// False with the reason (the file and what the system said) when it could not be saved.
bool SaveProject(const TResultTree& tree, const QString& fileName, const TProjectCallbacks& callbacks = {},
                 QString* error = nullptr);
// Adds the project's folders to the tree (the caller clears it first). On failure what
// was read completely stays in the tree.
TLoadResult LoadProject(TResultTree& tree, const QString& fileName, const TProjectCallbacks& callbacks = {});

// A project loaded on its own, to compare the current result with; none when it could not
// be loaded completely (a part of a result would show everything else as gone).
std::unique_ptr<TBaseline> LoadBaseline(const QString& fileName, const TProjectCallbacks& callbacks = {},
                                        QString* error = nullptr);

// The layout's pieces, for tests and tools.
namespace projectfile {
// The decompressed layout of a tree, written through the temporary file path.
// The layout file is created new (never an existing file or link); `created` says
// whether it was. A tree whose records pass 2 GiB below one folder is written in the wide
// layout (tree-stream version 4, chunk sizes of 64 bits); `wide` asks for it whatever the
// size.
bool WriteInnerLayout(const TResultTree& tree, const QString& tempPath, const TProjectCallbacks& callbacks,
                      bool* created = nullptr, QString* error = nullptr, bool wide = false);
TLoadResult ReadInnerLayout(TResultTree& tree, const QString& tempPath, const TProjectCallbacks& callbacks);
// Where the compressed stream is made: in the file, mapped, where the file allows it, or
// in memory and then written (what a file that cannot be mapped gets; chosen for tests).
enum class TCompressInto { File, Memory };
bool Compress(const QString& from, const QString& to, const std::function<void()>& pump, QString* error = nullptr,
              TCompressInto into = TCompressInto::File);
bool Decompress(const QString& from, const QString& to, const std::function<void()>& pump);
// Windows-1252, the code page of names in the earliest files.
QString DecodeCodePage1252(const char* bytes, size_t length);
}  // namespace projectfile
