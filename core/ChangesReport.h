#pragma once
// The "Changes" report: the items below a folder that changed most since a baseline,
// ranked by the size of the change either way, so that what was deleted shows beside
// what grew. Items that are gone are the baseline's own items.
#include <cstdint>
#include <vector>

#include "core/Baseline.h"

struct TChangeRow {
  PFolderInfo item = nullptr;  // the current item; the baseline's for a gone one
  TChangeStatus status = TChangeStatus::None;
  int64_t now = 0;
  int64_t before = 0;
  int64_t Change() const { return SizeChange(now, before); }
};

// The `limit` largest changes below the folder (which is not listed itself), largest
// growth first; empty when the folder has nothing to compare with.
std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, PFolderInfo folder, bool onDisk,
                                           size_t limit = 100);
// The same over every top-level item of the current result.
std::vector<TChangeRow> BuildChangesReport(const TBaseline& baseline, const TResultTree& current, bool onDisk,
                                           size_t limit = 100);
// The change as a percentage of the size before; none (NaN) when there was nothing before.
double ChangePercent(const TChangeRow& row);
