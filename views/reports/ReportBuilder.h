#pragma once
// The reports over everything below a folder: the 100 largest, oldest or newest items,
// the empty ones, the 100 longest paths. Pure functions over the result tree: the lists
// show what they return.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/FolderInfo.h"

// The report codes of the report menu. The item reports (largest, oldest and newest in
// threes of files, folders and both, then the empty ones) run from 0 to
// kLastItemReport; the code is an int where it is passed on.
enum TReportCode : int {
  kFolderContents = -1,  // the plain folder list
  kLargestFilesReport = 0,
  kLargestFoldersReport,
  kLargestFilesAndFoldersReport,
  kOldestFilesReport,
  kOldestFoldersReport,
  kOldestFilesAndFoldersReport,
  kNewestFilesReport,
  kNewestFoldersReport,
  kNewestFilesAndFoldersReport,
  kFoldersWithoutItemsReport,
  kZeroSizeFoldersReport,
  kZeroSizeFilesReport,
  kLongPathsReport,
  kChangesReport,  // what changed since a baseline (core/ChangesReport.h)
  kDuplicatesReport,  // files with the same content (core/Duplicates.h), found on a thread
  kReclaimableReport,  // the folders whose deletion frees most (core/Reclaimable.h)
  kLastItemReport = kZeroSizeFilesReport,
};
constexpr size_t kReportLimit = 100;

struct TReportOptions {
  bool sizeOnDisk = true;  // the largest and zero-size-folder reports rank by allocation
  int reportDate = 0;      // 0 created, 1 modified, 2 accessed; any other: all dates equal
};

// Asked between folders by a build on another thread: true ends the build at once (its
// rows are then of no use).
using TReportStop = std::function<bool()>;

// The rows of an item report (codes 0 to kLastItemReport) over the folder's descendants, best first
// for the ranked codes, in the order offered for the filters; none for no folder.
// For the oldest and newest, `undated` counts the items left out for want of the date
// (a file system without creation times has none for most).
std::vector<PFolderInfo> BuildItemReport(PFolderInfo folder, int code, const TReportOptions& options,
                                         size_t* undated = nullptr, const TReportStop& stopped = {});
// The 100 items below the folder with the longest full paths, longest first.
std::vector<PFolderInfo> BuildLongPathsReport(PFolderInfo folder, const TReportStop& stopped = {});

// Whether the report ranks or filters by size in the size-on-disk mode (largest, folders
// of size 0), so that a change of the mode changes its rows.
bool ReportUsesSizeOnDisk(int code);
// Whether the report shows the Files, Folders and Subfolders columns (folder reports).
bool ReportShowsFolderCounts(int code);
// The date a report ranks by, as the setting chooses it; 0 when none is chosen.
int64_t ReportDateOf(const TFolderInfo& item, int reportDate);
