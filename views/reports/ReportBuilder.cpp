#include "views/reports/ReportBuilder.h"

#include <utility>

#include "core/Names.h"

namespace {

enum class Collect { Files, Folders, Both };

Collect CollectionOf(int code) {
  switch (code) {
    case kLargestFilesReport: case kOldestFilesReport: case kNewestFilesReport: case kZeroSizeFilesReport:
      return Collect::Files;
    case kLargestFoldersReport: case kOldestFoldersReport: case kNewestFoldersReport: case kFoldersWithoutItemsReport:
    case kZeroSizeFoldersReport:
      return Collect::Folders;
    default: return Collect::Both;
  }
}

// The top list: at most 100 entries, best first, each with its rank key (greater is
// better). A candidate "comes after" an entry when its key is not greater, so equal
// candidates keep the order in which they were offered, and one equal to the last entry
// of a full list is discarded.
class TopList {
 public:
  void Offer(int64_t key, PFolderInfo item) {
    if (entries_.empty()) {
      entries_.emplace_back(key, item);
      return;
    }
    if (key > entries_.front().first) {
      entries_.emplace(entries_.begin(), key, item);
      if (entries_.size() > kReportLimit) entries_.pop_back();
      return;
    }
    // From the last entry towards the first: the first one the candidate comes after.
    size_t y = entries_.size() - 1;
    while (key > entries_[y].first) --y;  // stops at 0 at the latest: key <= front's key
    if (y == entries_.size() - 1) {
      if (entries_.size() < kReportLimit) entries_.emplace_back(key, item);
      return;
    }
    entries_.emplace(entries_.begin() + static_cast<std::ptrdiff_t>(y) + 1, key, item);
    if (entries_.size() > kReportLimit) entries_.pop_back();
  }
  std::vector<PFolderInfo> Items() const {
    std::vector<PFolderInfo> items;
    items.reserve(entries_.size());
    for (const auto& entry : entries_) items.push_back(entry.second);
    return items;
  }

 private:
  std::vector<std::pair<int64_t, PFolderInfo>> entries_;
};

// Walks the folder's descendants in the report orders without recursion (trees can be
// thousands of levels deep): for each subfolder in list order, the subfolder is offered
// (folders) and walked; then the folder's own files are offered (files). Each folder's
// offer carries a value its children derive theirs from (the path length).
template <typename Offer>
void Walk(PFolderInfo folder, Collect collect, int64_t value, const Offer& offer, const TReportStop& stopped) {
  struct Frame {
    PFolderInfo folder;
    TFolderInfo::SubfolderRange::iterator next;
    int64_t value;
  };
  std::vector<Frame> stack;
  stack.push_back({folder, folder->Subfolders().begin(), value});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next != TFolderInfo::SubfolderRange::iterator(nullptr)) {
      PFolderInfo sub = *frame.next;
      ++frame.next;
      if (stopped && stopped()) return;
      const int64_t childValue = offer(sub, frame.folder, frame.value, collect != Collect::Files);
      stack.push_back({sub, sub->Subfolders().begin(), childValue});
      continue;
    }
    if (collect != Collect::Folders)
      for (PFolderInfo file : frame.folder->Files()) offer(file, frame.folder, frame.value, true);
    stack.pop_back();
  }
}

}  // namespace

bool ReportUsesSizeOnDisk(int code) {
  return code == kLargestFilesReport || code == kLargestFoldersReport || code == kLargestFilesAndFoldersReport ||
         code == kZeroSizeFoldersReport || code == kChangesReport || code == kReclaimableReport;
}

bool ReportShowsFolderCounts(int code) {
  return code == kLargestFoldersReport || code == kLargestFilesAndFoldersReport || code == kReclaimableReport ||
         code == kOldestFoldersReport ||
         code == kOldestFilesAndFoldersReport || code == kNewestFoldersReport || code == kNewestFilesAndFoldersReport;
}

int64_t ReportDateOf(const TFolderInfo& item, int reportDate) {
  switch (reportDate) {
    case 0: return item.Created();
    case 1: return item.Modified();
    case 2: return item.Accessed();
    default: return 0;
  }
}

std::vector<PFolderInfo> BuildItemReport(PFolderInfo folder, int code, const TReportOptions& options,
                                         size_t* undated, const TReportStop& stopped) {
  if (undated) *undated = 0;
  if (!folder || code < 0 || code > kLastItemReport) return {};
  const Collect collect = CollectionOf(code);
  if (code >= kFoldersWithoutItemsReport) {
    std::vector<PFolderInfo> kept;
    Walk(folder, collect, 0, [&](PFolderInfo item, PFolderInfo, int64_t, bool offered) {
      if (!offered) return int64_t{0};
      const bool keep = code == kFoldersWithoutItemsReport ? item->FileCount() == 0 && item->FolderCount() == 0
                        : code == kZeroSizeFoldersReport   ? item->GetSize(options.sizeOnDisk) == 0
                                     : item->Size() == 0;
      if (keep) kept.push_back(item);
      return int64_t{0};
    }, stopped);
    return kept;
  }
  const bool dates = code >= kOldestFilesReport;
  const bool dateKnown = options.reportDate >= 0 && options.reportDate <= 2;
  TopList top;
  Walk(folder, collect, 0, [&](PFolderInfo item, PFolderInfo, int64_t, bool offered) {
    if (!offered) return int64_t{0};
    if (!dates) {
      top.Offer(item->GetSize(options.sizeOnDisk), item);
      return int64_t{0};
    }
    const int64_t date = ReportDateOf(*item, options.reportDate);
    // A date of 0 is one the file system does not keep: such an item is neither old nor new.
    if (dateKnown && date == 0) {
      if (undated) ++*undated;
      return int64_t{0};
    }
    const int64_t key = !dateKnown ? 0 : code <= kOldestFilesAndFoldersReport ? -date : date;  // oldest: earlier is better
    top.Offer(key, item);
    return int64_t{0};
  }, stopped);
  return top.Items();
}

std::vector<PFolderInfo> BuildLongPathsReport(PFolderInfo folder, const TReportStop& stopped) {
  if (!folder) return {};
  // Lengths as the Path Length column shows them, each from its parent's: the parent's,
  // a separator unless the parent's name brings its own, and the name.
  PFolderInfo top = folder;
  while (top->Parent()) top = top->Parent();
  const char sep = top->NameBytes() == "/" ? '/' : '\\';
  const int64_t start = static_cast<int64_t>(Utf16Length(folder->GetFullPath()));
  TopList list;
  Walk(folder, Collect::Both, start, [&](PFolderInfo item, PFolderInfo parent, int64_t parentLength, bool) {
    const std::string_view parentName = parent->NameBytes();
    const bool ownSeparator = !parentName.empty() && parentName.back() == sep;
    const int64_t length = parentLength + (ownSeparator ? 0 : 1) + static_cast<int64_t>(Utf16Length(item->NameBytes()));
    list.Offer(length, item);
    return length;
  }, stopped);
  return list.Items();
}
