#pragma once
// Every size, count and share the user sees goes through these, so that a size reads the
// same in the tree, the lists, the reports, the charts, the status bar and the exports.
// Pure functions of their arguments.
#include <QString>
#include <cstdint>

#include "text/LocaleConventions.h"

class TFolderInfo;

// Size unit mode; the values are stored in the settings and must not change.
enum TSizeUnit : uint8_t { suB = 0, suKB = 1, suMB = 2, suGB = 3, suTB = 4, suAuto = 5 };

QString FormatSize(int64_t value, uint8_t mode, bool grouping,
                   const TLocaleConventions& conventions = TLocaleConventions::System());
QString FormatSizeAuto(int64_t value, const TLocaleConventions& conventions = TLocaleConventions::System());
// A drive's size: "512 Bytes", "1,000 KB", "977 MB", "931.51 GB" — no TB step, the
// locale's separators, whatever the unit mode and the thousands-separator setting.
QString FormatDriveSize(int64_t value, const TLocaleConventions& conventions = TLocaleConventions::System());
// A change of size, signed: "+1.50 MB", "-300 B", "0 B".
QString FormatSizeChange(int64_t change, uint8_t mode, bool grouping,
                         const TLocaleConventions& conventions = TLocaleConventions::System());
// Counts print as plain decimal integers, never grouped.
QString FormatCount(int64_t count);

// The share of its parent's size that an item takes, 0 to 100; 0 without a parent or
// when the parent's size is not positive.
double PercentOfParent(const TFolderInfo& item, bool onDisk);
// "0.00 %": the Percent column's text.
QString PercentText(double percent, const TLocaleConventions& conventions = TLocaleConventions::System());
// "0.## %": the bar's text (25 %, 12.5 %, 33.33 %).
QString PercentBarText(double percent, const TLocaleConventions& conventions = TLocaleConventions::System());
