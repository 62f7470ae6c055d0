#pragma once
// The chart of a list as data: the six largest items by name and share, the rest as
// "Others", written as the script text the chart page reads ("data = [...];"). Pure
// logic: the page that draws it lives in app/charts.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/FolderInfo.h"

struct TLocaleConventions;

// Fill colours by position in the data; positions 0 to 6 are used.
extern const char* const kChartColors[10];
// At most this many items are charted by name.
constexpr int kChartedItems = 6;

struct TChartOptions {
  bool bar = false;        // the bar chart prints tooltip shares with the locale's separator
  bool onDisk = true;      // sizes on disk or sizes
  uint8_t unitMode = 2;    // as the window's size columns
  bool grouping = true;    // thousands separator
  // Shares of this total instead of the rows' sum (a report holding folders together
  // with items below them).
  std::optional<int64_t> total;
};

struct TChartData {
  std::vector<PFolderInfo> items;  // the charted items, largest first; a click names one
  QString script;
  QString description;  // for screen readers: each slice's name and share, one a line
};

// The share of a size in a total, 0 to 100 in steps of 0.0001; 0 when the total is not positive.
double ChartPercent(int64_t size, int64_t total);
// Text for a single-quoted script string: quotes, backslash, backtick, "<", control
// characters and the line separators escaped, so no name can end the string or the page's
// script element.
QString EscapeScriptText(const QString& text);
// Text shown as HTML: "&", "<" and ">" as entities.
QString EscapeHtmlText(const QString& text);
// A name as a chart label: longer than 30 units, its first 27 and "..." (never cut in a
// surrogate pair); a folder's in "[ " and " ]". Not yet escaped.
QString ChartLabel(const QString& name, bool folder);
// What a chart reads of a list: its largest rows by size (largest first, at most
// kChartedItems), how many rows it has and their sizes' sum. One pass, no copy and no
// sort, so that a report's thread can take it for millions of rows.
struct TChartRows {
  std::vector<PFolderInfo> largest;
  size_t listed = 0;
  int64_t sum = 0;
};
TChartRows ChartRowsOf(const std::vector<PFolderInfo>& rows, bool onDisk);
TChartData BuildChartData(const TChartRows& rows, const TChartOptions& options, const TLocaleConventions& conventions);
TChartData BuildChartData(const std::vector<PFolderInfo>& rows, const TChartOptions& options,
                          const TLocaleConventions& conventions);
// The page from a template: with animation off, the first "animation : true" (any letter
// case) becomes "animation : false".
QString ChartPageText(const QString& pageTemplate, bool animate);
// The chart image's file: ".jpg" added unless the name ends so (letter case counts).
QString ChartImageFileName(const QString& chosen);
