#pragma once
// The "Changes" report: the items below a folder that changed most since a baseline,
// ranked by the size of the change either way, so that what was deleted shows beside
// what grew. Items that are gone are the baseline's own items.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Baseline.h"

// How many changes the report lists.
constexpr size_t kChangesReportLimit = 100;

struct TChangeRow {
  PFolderInfo item = nullptr;  // the current item; the baseline's for a gone one
  TChangeStatus status = TChangeStatus::None;
  int64_t now = 0;
  int64_t before = 0;
  int64_t Change() const { return SizeChange(now, before); }
};

// The `limit` largest changes below the folder (which is not listed itself), largest
// growth first; empty when the folder has nothing to compare with. `stopped` is asked
// between folders (a build on a thread of its own); once it says so, the build ends with
// no rows.
std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, PFolderInfo folder, bool onDisk,
                                           size_t limit = kChangesReportLimit,
                                           const std::function<bool()>& stopped = {});
// The same over every top-level item of the current result.
std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, const TResultTree& current, bool onDisk,
                                           size_t limit = kChangesReportLimit);
// The change as a percentage of the size before; none (NaN) when there was nothing before.
double ChangePercent(const TChangeRow& row);
