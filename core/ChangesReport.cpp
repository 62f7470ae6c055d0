/*
 * Walks the current tree and the baseline side by side and keeps only the largest differences met
 * on the way. The walker takes folder pairs from its own stack; visiting one offers the
 * differences among its direct children to the bounded heap and pushes its current subfolders for
 * later. Both builders end by sorting what the heap kept. Rows hold plain pointers into the
 * current tree or the baseline, so both must outlive them.
 */
#include "core/ChangesReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Keeps the `limit` largest changes seen, in a heap whose top is the smallest kept.
class TopChanges {
 public:
  explicit TopChanges(size_t limit) : limit_(limit) {}
  void Offer(PFolderInfo item, TChangeStatus status, int64_t now, int64_t before) {
    // With no room at all the heap stays empty, and front() below would read an item that does not
    // exist.
    if (limit_ == 0) return;
    const TChangeRow row{item, status, now, before};
    if (heap_.size() < limit_) {
      heap_.push_back(row);
      std::push_heap(heap_.begin(), heap_.end(), Larger);
    } else if (Larger(row, heap_.front())) {
      // Moves the smallest kept row to the back, where the new one overwrites it. A row that only
      // ties with the smallest is turned away, so the earlier one stays.
      std::pop_heap(heap_.begin(), heap_.end(), Larger);
      heap_.back() = row;
      std::push_heap(heap_.begin(), heap_.end(), Larger);
    }
  }
  std::vector<TChangeRow> Take() {
    // Signed order, unlike the heap's: +300, +20, -500 come out in that sequence though -500 ranks
    // highest by magnitude. This breaks the heap order and empties the heap, so it comes after the
    // last Offer.
    std::sort(heap_.begin(), heap_.end(), [](const TChangeRow& a, const TChangeRow& b) {
      return a.Change() != b.Change() ? a.Change() > b.Change() : a.item->NameBytes() < b.item->NameBytes();
    });
    return std::move(heap_);
  }

 private:
  // Ranked by the change's size; an item new or gone with nothing in it still ranks above
  // an unchanged one, which is never offered.
  static uint64_t Magnitude(const TChangeRow& row) {
    const int64_t change = row.Change();
    // Negated as unsigned because SizeChange can return INT64_MIN, whose negation does not fit
    // int64_t; here it gives 2^63.
    return change < 0 ? uint64_t(0) - uint64_t(change) : uint64_t(change);
  }
  static bool Larger(const TChangeRow& a, const TChangeRow& b) {
    const uint64_t ma = Magnitude(a), mb = Magnitude(b);
    if (ma != mb) return ma > mb;
    // At equal magnitude growth outranks shrinkage: +500 is kept before -500.
    return a.Change() > b.Change();
  }
  size_t limit_;
  std::vector<TChangeRow> heap_;
};

struct Pair {
  PFolderInfo now;
  PFolderInfo then;   // none: everything below `now` is new
  TBaseline::Children children;  // the baseline's children of `then`
  bool nowListed;     // at or below a current scan root
  bool thenListed;    // at or below a baseline scan root
};

class Walker {
 public:
  Walker(const TBaseline& baseline, bool onDisk, TopChanges& top) : baseline_(baseline), onDisk_(onDisk), top_(top) {}

  // False when `stopped` ended the walk.
  bool Run(PFolderInfo folder, const std::function<bool()>& stopped = {}) {
    if (!folder) return true;
    if (const TBaseline::Match match = baseline_.Counterpart(folder); match.then) {
      stack_.push_back({folder, match.then, match.children, folder->InsideScanRoot(), match.then->InsideScanRoot()});
    } else if (baseline_.ChangeOf(folder, onDisk_).status == TChangeStatus::New) {
      // With no baseline children and both flags set, each lookup in Visit misses and everything
      // below is offered as new. A folder that is neither matched nor new leaves the stack empty
      // and adds no rows.
      stack_.push_back({folder, nullptr, {}, true, true});
    }
    while (!stack_.empty()) {
      if (stopped && stopped()) return false;
      // A copy, since Visit pushes onto the same stack and may move its storage.
      const Pair pair = stack_.back();
      stack_.pop_back();
      Visit(pair);
    }
    return true;
  }

 private:
  void Visit(const Pair& pair) {
    // An item found on one side only counts as new or gone when both sides listed this folder. The
    // walk still goes down through matched folders that were not listed, to reach the scan roots
    // below them.
    const bool listed = pair.nowListed && pair.thenListed;
    const TBaseline::Children& kids = pair.children;
    // Subfolders are few: each is looked up.
    matched_.assign(kids.subfolderCount, 0);
    size_t matchedCount = 0;
    for (PFolderInfo sub : pair.now->Subfolders()) {
      const ptrdiff_t at = kids.subfolderCount ? TBaseline::Find(kids, true, sub->NameBytes()) : -1;
      if (at < 0) {
        if (listed) {
          top_.Offer(sub, TChangeStatus::New, sub->GetSize(onDisk_), 0);
          stack_.push_back({sub, nullptr, {}, true, true});
        }
        continue;
      }
      PFolderInfo then = kids.At(static_cast<size_t>(at));
      matched_[static_cast<size_t>(at)] = 1;
      ++matchedCount;
      const bool nowListed = pair.nowListed || sub->IsScanRoot();
      const bool thenListed = pair.thenListed || then->IsScanRoot();
      // Pushed whatever the totals say: a file grown by 5 and another shrunk by 5 leave the
      // folder's size equal.
      stack_.push_back({sub, then, baseline_.ChildrenAt(kids, static_cast<size_t>(at)), nowListed, thenListed});
      // Totals of a partly listed folder do not compare.
      if (nowListed && thenListed) Compare(sub, then);
    }
    if (listed && matchedCount < kids.subfolderCount)
      for (size_t i = 0; i < kids.subfolderCount; ++i)
        if (!matched_[i]) Gone(kids.At(i));
    // Files are many: the folder's are put in the index's order and walked beside the
    // baseline's, which lie in that order, so that each item is touched once, in turn.
    files_.clear();
    for (PFolderInfo file : pair.now->Files()) files_.push_back({TBaseline::NamePrefix(file->NameBytes()), file});
    std::sort(files_.begin(), files_.end(), [](const Keyed& a, const Keyed& b) {
      return TBaseline::NameLess(a.item->NameBytes(), a.prefix, b.item->NameBytes(), b.prefix);
    });
    PFolderInfo then = kids.files;
    PFolderInfo const end = kids.files + kids.fileCount;
    uint64_t thenPrefix = then != end ? TBaseline::NamePrefix(then->NameBytes()) : 0;
    // A merge of two sorted lists. With b, c now and a, b, d before: a is passed over as gone, b
    // is compared, c is new, and d is left for the loop after this one.
    for (const Keyed& file : files_) {
      const std::string_view name = file.item->NameBytes();
      while (then != end && TBaseline::NameLess(then->NameBytes(), thenPrefix, name, file.prefix)) {
        if (listed) top_.Offer(then, TChangeStatus::Gone, 0, then->GetSize(onDisk_));
        if (++then != end) thenPrefix = TBaseline::NamePrefix(then->NameBytes());
      }
      if (then != end && thenPrefix == file.prefix && then->NameBytes() == name) {
        // Needs no listed check: a file has no partial total, so being found on both sides is
        // enough.
        Compare(file.item, then);
        if (++then != end) thenPrefix = TBaseline::NamePrefix(then->NameBytes());
      } else if (listed) {
        top_.Offer(file.item, TChangeStatus::New, file.item->GetSize(onDisk_), 0);
      }
    }
    if (listed)
      for (; then != end; ++then) top_.Offer(then, TChangeStatus::Gone, 0, then->GetSize(onDisk_));
  }

  void Compare(PFolderInfo item, PFolderInfo then) {
    const int64_t now = item->GetSize(onDisk_), before = then->GetSize(onDisk_);
    // Equal sizes are not offered, so unchanged items take no place in the heap.
    if (now != before) top_.Offer(item, now > before ? TChangeStatus::Grown : TChangeStatus::Shrunk, now, before);
  }

  // A gone item and everything it held.
  void Gone(PFolderInfo item) {
    // Uses a stack apart from stack_, which still holds pairs waiting for their visit. The folder
    // and its contents are all offered, so one deletion can fill several rows.
    gone_.assign(1, item);
    while (!gone_.empty()) {
      PFolderInfo then = gone_.back();
      gone_.pop_back();
      top_.Offer(then, TChangeStatus::Gone, 0, then->GetSize(onDisk_));
      for (PFolderInfo sub : then->Subfolders()) gone_.push_back(sub);
      for (PFolderInfo file : then->Files()) top_.Offer(file, TChangeStatus::Gone, 0, file->GetSize(onDisk_));
    }
  }

  const TBaseline& baseline_;
  bool onDisk_;
  TopChanges& top_;
  std::vector<Pair> stack_;
  struct Keyed {
    uint64_t prefix;
    PFolderInfo item;
  };
  // Scratch buffers refilled for each use to save allocations; sharing them works because Visit
  // never calls itself.
  std::vector<char> matched_;
  std::vector<Keyed> files_;
  std::vector<PFolderInfo> gone_;
};

}  // namespace

std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, PFolderInfo folder, bool onDisk, size_t limit,
                                           const std::function<bool()>& stopped) {
  TopChanges top(limit);
  // Changes already collected are dropped on a stop, since they would rank only the part walked so
  // far.
  if (!Walker(baseline, onDisk, top).Run(folder, stopped)) return {};
  return top.Take();
}

std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, const TResultTree& current, bool onDisk,
                                           size_t limit) {
  TopChanges top(limit);
  Walker walker(baseline, onDisk, top);
  // One heap serves all top-level items, so the limit holds for the whole result and not for each
  // item.
  for (PFolderInfo item : current.TopLevel()) walker.Run(item);
  return top.Take();
}

double ChangePercent(const TChangeRow& row) {
  if (row.before == 0) return std::numeric_limits<double>::quiet_NaN();
  // From 200 to 150 gives -25; a gone item that had a size gives -100.
  return 100.0 * static_cast<double>(row.Change()) / static_cast<double>(row.before);
}
