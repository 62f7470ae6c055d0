/*
 * Finds what changed most below a folder between a baseline tree and the current result. Walker
 * goes down both trees together with an explicit stack, pairs children by name and offers the
 * differences to a TopChanges it shares with BuildChangesReport. Absence counts as new or gone
 * only where both scans listed the place, so the listed flags travel with each pair. Take comes
 * last, because it moves the kept rows out.
 */
#include "views/reports/ChangesReport.h"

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
    if (limit_ == 0) return;
    const TChangeRow row{item, status, now, before};
    if (heap_.size() < limit_) {
      heap_.push_back(row);
      // Larger stands where a less-than is usual, so front() is the smallest kept. With limit 2
      // and changes +5 and -9 held, an offer of +7 beats +5 and replaces it.
      std::push_heap(heap_.begin(), heap_.end(), Larger);
    } else if (Larger(row, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), Larger);
      heap_.back() = row;
      std::push_heap(heap_.begin(), heap_.end(), Larger);
    }
  }
  std::vector<TChangeRow> Take() {
    // The final order is by signed change, unlike the heap's ranking: +7 comes before -9, and
    // equal changes go by name bytes.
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
    // Negating as unsigned keeps the lowest int64_t value from overflowing; -9 gives 9.
    return change < 0 ? uint64_t(0) - uint64_t(change) : uint64_t(change);
  }
  static bool Larger(const TChangeRow& a, const TChangeRow& b) {
    const uint64_t ma = Magnitude(a), mb = Magnitude(b);
    if (ma != mb) return ma > mb;
    // At equal magnitude growth wins, so +5 can displace -5; on a full tie the row already kept
    // stays.
    return a.Change() > b.Change();
  }
  size_t limit_;
  std::vector<TChangeRow> heap_;
};

struct Pair {
  PFolderInfo now;
  PFolderInfo then;   // none: everything below `now` is new
  bool nowListed;     // at or below a current scan root
  bool thenListed;    // at or below a baseline scan root
};

class Walker {
 public:
  Walker(const TBaseline& baseline, bool onDisk, TopChanges& top) : baseline_(baseline), onDisk_(onDisk), top_(top) {}

  void Run(PFolderInfo folder) {
    if (!folder) return;
    if (PFolderInfo then = baseline_.Counterpart(folder)) {
      stack_.push_back({folder, then, folder->InsideScanRoot(), then->InsideScanRoot()});
    } else if (baseline_.ChangeOf(folder, onDisk_).status == TChangeStatus::New) {
      // With no counterpart, both flags are set so that everything below is offered as new. The
      // starting folder itself is never offered.
      stack_.push_back({folder, nullptr, true, true});
    }
    while (!stack_.empty()) {
      // Copied, not referenced, because Visit pushes onto stack_ and may reallocate it.
      const Pair pair = stack_.back();
      stack_.pop_back();
      Visit(pair);
    }
  }

 private:
  void Visit(const Pair& pair) {
    const bool listed = pair.nowListed && pair.thenListed;
    const TBaseline::Children kids = pair.then ? baseline_.ChildrenOf(pair.then) : TBaseline::Children{};
    // One buffer serves all visits, which works because Visit queues subfolders instead of
    // recursing.
    matched_.assign(kids.count, 0);
    size_t matchedCount = 0;
    auto take = [&](PFolderInfo item) {
      const ptrdiff_t at = kids.count ? TBaseline::Find(kids, item->NameBytes()) : -1;
      PFolderInfo then = at >= 0 ? kids.items[at] : nullptr;
      // Dropping the match leaves the old item unmarked, so in a listed place the change shows as
      // one gone and one new row.
      if (then && then->IsFolderItem() != item->IsFolderItem()) then = nullptr;  // a file became a folder
      if (then) {
        matched_[static_cast<size_t>(at)] = 1;
        ++matchedCount;
        // A scan root below an unlisted folder turns listing on for itself and its descendants.
        const bool nowListed = pair.nowListed || item->IsScanRoot();
        const bool thenListed = pair.thenListed || then->IsScanRoot();
        if (item->IsFolderItem()) {
          stack_.push_back({item, then, nowListed, thenListed});
          if (!(nowListed && thenListed)) return;  // totals of a partly listed folder do not compare
        }
        const int64_t now = item->GetSize(onDisk_), before = then->GetSize(onDisk_);
        if (now != before) top_.Offer(item, now > before ? TChangeStatus::Grown : TChangeStatus::Shrunk, now, before);
      } else if (listed) {
        top_.Offer(item, TChangeStatus::New, item->GetSize(onDisk_), 0);
        if (item->IsFolderItem()) stack_.push_back({item, nullptr, true, true});
      }
    };
    for (PFolderInfo sub : pair.now->Subfolders()) take(sub);
    for (PFolderInfo file : pair.now->Files()) take(file);
    if (!listed || matchedCount == kids.count) return;
    for (size_t i = 0; i < kids.count; ++i)
      if (!matched_[i]) Gone(kids.items[i]);
  }

  // A gone item and everything it held.
  void Gone(PFolderInfo item) {
    gone_.assign(1, item);
    while (!gone_.empty()) {
      PFolderInfo then = gone_.back();
      gone_.pop_back();
      top_.Offer(then, TChangeStatus::Gone, 0, then->GetSize(onDisk_));
      for (PFolderInfo sub : then->Subfolders()) gone_.push_back(sub);
      // Files hold nothing further, so they are offered directly and only folders are stacked.
      for (PFolderInfo file : then->Files()) top_.Offer(file, TChangeStatus::Gone, 0, file->GetSize(onDisk_));
    }
  }

  const TBaseline& baseline_;
  bool onDisk_;
  TopChanges& top_;
  std::vector<Pair> stack_;
  std::vector<char> matched_;
  std::vector<PFolderInfo> gone_;
};

}  // namespace

std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, PFolderInfo folder, bool onDisk, size_t limit) {
  TopChanges top(limit);
  Walker(baseline, onDisk, top).Run(folder);
  return top.Take();
}

std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, const TResultTree& current, bool onDisk,
                                           size_t limit) {
  // One heap spans all top-level items, so the limit applies to the whole report.
  TopChanges top(limit);
  Walker walker(baseline, onDisk, top);
  for (PFolderInfo item : current.TopLevel()) walker.Run(item);
  return top.Take();
}

double ChangePercent(const TChangeRow& row) {
  // Without an earlier size there is no percentage, hence NaN; a change of -50 from 200 gives -25.
  if (row.before == 0) return std::numeric_limits<double>::quiet_NaN();
  return 100.0 * static_cast<double>(row.Change()) / static_cast<double>(row.before);
}
