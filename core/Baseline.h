#pragma once
// An earlier result held beside the current one, to tell what changed since. Items are
// matched by their names from the top, byte for byte (a name that is not valid UTF-8
// matches itself), never by building paths. The baseline never changes once loaded, so
// each of its folders' children are indexed once, sorted by name: a lookup is a binary
// search, and nothing of the current result is kept (it may change or go at any time).
//
// Only what both results listed is compared. A folder's contents count as listed when
// it lies at or below a scan root; the folders above a root only hold the path to it,
// so what they lack is neither new nor gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/FolderInfo.h"

enum class TChangeStatus : uint8_t { None, Same, New, Gone, Grown, Shrunk };

// The status word of the reports and exports: "new", "gone", "grown", "shrunk", "same".
const char* ChangeStatusWord(TChangeStatus status);

// now - before, held at the ends of the range where sizes from a damaged or hostile
// project would overflow it: the sign and the ranking stay right.
inline int64_t SizeChange(int64_t now, int64_t before) {
  int64_t change;
  if (!__builtin_sub_overflow(now, before, &change)) return change;
  return now > before ? INT64_MAX : INT64_MIN;
}

struct TItemChange {
  TChangeStatus status = TChangeStatus::None;  // None: not comparable
  int64_t now = 0;                             // sizes as compared
  int64_t before = 0;
  int64_t Change() const { return SizeChange(now, before); }
};

class TBaseline {
 public:
  // Takes a loaded result and indexes it; its items are reordered. A project file gives
  // each folder's files in one block, which is what makes them searchable: files of a
  // folder in several blocks (a result changed after it was made) are not compared.
  // `pump` is called now and then while the index is built.
  explicit TBaseline(std::unique_ptr<TResultTree> tree, const std::function<void()>& pump = {});
  ~TBaseline();
  TBaseline(const TBaseline&) = delete;
  TBaseline& operator=(const TBaseline&) = delete;

  // The children of a baseline folder: its subfolders and its files, each sorted by name
  // bytes. A slot numbers them: the subfolders first.
  struct Subfolder {
    PFolderInfo folder;
    uint32_t first;  // where its own subfolders start
  };
  struct Children {
    const Subfolder* subfolders = nullptr;
    size_t subfolderCount = 0;
    TFolderInfo* files = nullptr;
    size_t fileCount = 0;
    size_t Count() const { return subfolderCount + fileCount; }
    PFolderInfo At(size_t slot) const {
      return slot < subfolderCount ? subfolders[slot].folder : files + (slot - subfolderCount);
    }
  };
  Children TopLevel() const;
  // The children of the folder in a slot; none for a file.
  Children ChildrenAt(const Children& parent, size_t slot) const;
  // The slot of the child of that kind (folder or file) and name, or -1.
  static ptrdiff_t Find(const Children& children, bool folder, std::string_view name);
  // The baseline item at the same names from the top as a current item, of the same kind,
  // with its children; none when there is none.
  struct Match {
    PFolderInfo then = nullptr;
    Children children;
  };
  Match Counterpart(PFolderInfo now) const;
  // The order of names in the index, with the first eight bytes as a number that orders as
  // the bytes do: most comparisons end there without touching memory again.
  static uint64_t NamePrefix(std::string_view name);
  static bool NameLess(std::string_view a, uint64_t prefixA, std::string_view b, uint64_t prefixB) {
    if (prefixA != prefixB) return prefixA < prefixB;
    return a < b;
  }
  // How a current item compares with the baseline, by size or by size on disk.
  TItemChange ChangeOf(PFolderInfo now, bool onDisk) const;
  // Whether any folder the current result listed was listed by the baseline too.
  bool Overlaps(const TResultTree& current) const;

 private:
  std::unique_ptr<TResultTree> tree_;
  // Files are sorted where they lie; only the folders need an index: the top level, then
  // each folder's subfolders, folder after folder.
  Children FilesOf(PFolderInfo folder, Children children) const;
  // The item's chain from the top matched down the baseline as far as it goes: the
  // deepest item of the chain with a counterpart (none when the top has none), and that.
  struct Reach {
    PFolderInfo now = nullptr;
    Match match;
  };
  Reach Deepest(PFolderInfo now) const;
  std::vector<Subfolder> subfolders_;
  size_t topCount_ = 0;
};
