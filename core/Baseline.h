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
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/FolderInfo.h"

enum class TChangeStatus : uint8_t { None, Same, New, Gone, Grown, Shrunk };

// The status word of the reports and exports: "new", "gone", "grown", "shrunk", "same".
const char* ChangeStatusWord(TChangeStatus status);

struct TItemChange {
  TChangeStatus status = TChangeStatus::None;  // None: not comparable
  PFolderInfo then = nullptr;                  // the baseline's item, when there is one
  int64_t now = 0;                             // sizes as compared
  int64_t before = 0;
  int64_t Change() const { return now - before; }
};

class TBaseline {
 public:
  // Takes a loaded result and indexes it.
  explicit TBaseline(std::unique_ptr<TResultTree> tree);
  ~TBaseline();
  TBaseline(const TBaseline&) = delete;
  TBaseline& operator=(const TBaseline&) = delete;

  const TResultTree& Tree() const { return *tree_; }

  // The children of a baseline folder (the top-level items for none), sorted by name.
  struct Children {
    const PFolderInfo* items = nullptr;
    size_t count = 0;
  };
  Children ChildrenOf(PFolderInfo thenFolder) const;
  // The position of the child with this name, or -1.
  static ptrdiff_t Find(Children children, std::string_view name);
  // The baseline item at the same names from the top as a current item, of the same kind
  // (folder or file); none when there is none.
  PFolderInfo Counterpart(PFolderInfo now) const;
  // How a current item compares with the baseline, by size or by size on disk.
  TItemChange ChangeOf(PFolderInfo now, bool onDisk) const;
  // Whether any folder the current result listed was listed by the baseline too.
  bool Overlaps(const TResultTree& current) const;
  // Bytes the index takes beside the baseline's items.
  size_t IndexBytes() const;

 private:
  std::unique_ptr<TResultTree> tree_;
  std::vector<PFolderInfo> children_;                          // folder after folder
  std::unordered_map<PFolderInfo, uint32_t> first_;            // a folder's first child in children_
  size_t topCount_ = 0;                                        // the top level comes first
};
