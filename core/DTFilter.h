#pragma once
// The scan filter criteria, shared read-only by every worker while scans run; changed
// on the user-interface thread only while no scan runs. Never stored.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

class TDTFilter {
 public:
  // The codes are the positions of the filter dialog's lists.
  enum SizeCheckCode : uint8_t { scNone = 0, scEqual = 1, scSmaller = 2, scGreater = 3, scBetween = 4 };
  enum AttributeCheckCode : uint8_t { acNone = 0, acAny = 1, acAll = 2, acExactly = 3 };
  enum DateCheckCode : uint8_t { dcNone = 0, dcEqual = 1, dcOlder = 2, dcNewer = 3, dcBetween = 4 };
  enum DateKindCode : uint8_t { dkCreated = 0, dkModified = 1, dkAccessed = 2 };

  TDTFilter() { Reset(); }
  virtual ~TDTFilter() = default;

  QString MaskText;
  QStringList Masks;
  bool IncludeMatches;
  bool MatchFiles;
  bool MatchFolders;
  int64_t SizeLow;
  uint8_t SizeLowUnit;
  int64_t SizeHigh;
  uint8_t SizeHighUnit;
  uint8_t SizeCheck;
  uint32_t AttributeMask;
  uint8_t AttributeCheck;
  int64_t StartDate;
  int64_t EndDate;
  uint8_t DateCheck;
  uint8_t DateKind;
  bool Active;

  void Reset();
  // Splits at ";" and blanks outside double quotes; quotes are removed, empty items
  // dropped. An unbalanced quote runs to the end of the text.
  void SetMasks(const QString& text);
  static QStringList SplitMasks(const QString& text);
  // Whether the whole name fits one of the masks (letter case ignored).
  bool MatchesMasks(const QString& name) const;

  // Whether the scan leaves the entry out: a rejected folder is neither listed nor
  // entered, a rejected file neither listed nor counted.
  virtual bool IsFiltered(std::string_view name, const platform::EntryFacts& facts) const;

 private:
  std::vector<QRegularExpression> compiled_;  // one per mask, made when the masks are set
};
