/*
 * Turns byte counts, changes of size and percentages into display text. Figures with decimals go
 * through TwoDecimals(), which has RoundToHundredths() do the rounding on decimal digits, then
 * adds grouping, the locale's separator and the sign; PercentBarText() uses the same rounding but
 * trims the zeros. Plain bytes and counts skip the rounding and print as integers.
 */
#include "text/SizeText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/FolderInfo.h"

namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;
constexpr int64_t kTB = kGB * 1024;

// A value rounded to hundredths, halves away from zero, as decimal digits. The value is
// first taken to 15 significant digits, so that 1.005 (stored as 1.00499999...) rounds
// up as it reads.
struct Hundredths {
  bool negative = false;
  QString whole;  // no leading zeros, at least "0"
  QString cents;  // two digits
};

// Works on the printed digits: 1.005 prints as 1.00500000000000e+00, so the digits are 1005...,
// point is 1 and keep is 3. The kept part is "100", the next digit 5 rounds it up to "101", and
// the last two digits split off as cents: "1" and "01".
Hundredths RoundToHundredths(double value) {
  Hundredths r;
  r.negative = value < 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string mantissa;
  const char* p = buffer;
  // Only digits are collected, so the decimal mark that snprintf takes from the C locale does not
  // matter.
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  int point = exponent + 1;  // digits before the decimal point
  std::string digits = mantissa;
  // Below 0.1 the zeros after the point must be put back: 0.05 has exponent -2 and point -1, so
  // one zero goes in front and the kept digits read "05".
  if (point < 0) {
    digits.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  const size_t keep = static_cast<size_t>(point) + 2;
  // Fifteen digits run out once the whole part has 13 or more; the padding ensures that
  // digits[keep] exists.
  if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
  std::string kept = digits.substr(0, keep);
  if (digits[keep] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    // The carry runs left through the nines. When all are nines a digit is added: 9.999 keeps
    // "999", turns to "000" and becomes "1000", which reads 10.00.
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i >= 0)
      ++kept[i];
    else
      kept.insert(kept.begin(), '1');
  }
  std::string whole = kept.substr(0, kept.size() - 2);
  const size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  r.whole = QString::fromLatin1(whole);
  r.cents = QString::fromLatin1(kept.substr(kept.size() - 2));
  // A small negative value that rounds to nothing, such as -0.001, loses its minus sign.
  if (r.whole == u"0" && r.cents == u"00") r.negative = false;
  return r;
}

// Takes digits only: a sign would be counted as a digit, and "-123" would come out as "-,123". A
// separator goes in wherever the digits left are a multiple of three.
QString Grouped(const QString& digits, QChar separator) {
  QString out;
  out.reserve(digits.size() + digits.size() / 3);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

QString TwoDecimals(double value, bool grouping, const TLocaleConventions& c) {
  const Hundredths h = RoundToHundredths(value);
  QString text = h.negative ? QStringLiteral("-") : QString();
  text += grouping ? Grouped(h.whole, c.thousandsSeparator) : h.whole;
  text += c.decimalSeparator;
  text += h.cents;
  return text;
}

QString UnitSuffix(int64_t divisor) {
  switch (divisor) {
    case kKB: return QStringLiteral(" KB");
    case kMB: return QStringLiteral(" MB");
    case kGB: return QStringLiteral(" GB");
    default: return QStringLiteral(" TB");
  }
}

}  // namespace

QString FormatSize(int64_t value, uint8_t mode, bool grouping, const TLocaleConventions& c) {
  switch (mode) {
    case suB: {
      if (!grouping) return QString::number(value) + QStringLiteral(" B");
      // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit in int64_t.
      const QString digits = QString::number(value < 0 ? -static_cast<uint64_t>(value) : value);
      return (value < 0 ? QStringLiteral("-") : QString()) + Grouped(digits, c.thousandsSeparator) + QStringLiteral(" B");
    }
    case suKB: return TwoDecimals(double(value) / double(kKB), grouping, c) + UnitSuffix(kKB);
    case suMB: return TwoDecimals(double(value) / double(kMB), grouping, c) + UnitSuffix(kMB);
    case suGB: return TwoDecimals(double(value) / double(kGB), grouping, c) + UnitSuffix(kGB);
    case suTB: return TwoDecimals(double(value) / double(kTB), grouping, c) + UnitSuffix(kTB);
    // The grouping flag has no effect in automatic mode. A mode outside the enum gives an empty
    // text.
    case suAuto: return FormatSizeAuto(value, c);
    default: return QString();
  }
}

QString FormatSizeChange(int64_t change, uint8_t mode, bool grouping, const TLocaleConventions& c) {
  // The magnitude is formatted without a sign and the sign put in front afterwards. INT64_MIN's
  // magnitude is one more than INT64_MAX and is capped to it.
  const uint64_t magnitude = change < 0 ? uint64_t(0) - uint64_t(change) : uint64_t(change);
  const QString text = FormatSize(static_cast<int64_t>(std::min<uint64_t>(magnitude, INT64_MAX)), mode, grouping, c);
  return (change > 0 ? QStringLiteral("+") : change < 0 ? QStringLiteral("-") : QString()) + text;
}

QString FormatSizeAuto(int64_t value, const TLocaleConventions& c) {
  if (value < kKB) return QString::number(value) + QStringLiteral(" B");
  // The unit is chosen before rounding: 1536 gives "1.50 KB", while 1048575 is still below a
  // megabyte and gives "1024.00 KB".
  const int64_t divisor = value < kMB ? kKB : value < kGB ? kMB : value < kTB ? kGB : kTB;
  return TwoDecimals(double(value) / double(divisor), false, c) + UnitSuffix(divisor);
}

QString FormatDriveSize(int64_t value, const TLocaleConventions& c) {
  // Whole kilobytes and megabytes round half away from zero, as the gigabytes' hundredths do.
  const auto whole = [&](double units) { return Grouped(QString::number(std::llround(units)), c.thousandsSeparator); };
  if (value < 1024) return QStringLiteral("%1 Bytes").arg(value);
  if (value <= 1048575) return whole(value / 1024.0) + QStringLiteral(" KB");
  if (value <= 1073741823) return whole(value / 1048576.0) + QStringLiteral(" MB");
  return TwoDecimals(value / 1073741824.0, true, c) + QStringLiteral(" GB");
}

QString FormatCount(int64_t count) { return QString::number(count); }

double PercentOfParent(const TFolderInfo& item, bool onDisk) {
  const TFolderInfo* parent = item.Parent();
  if (!parent) return 0;
  const int64_t parentSize = parent->GetSize(onDisk);
  if (parentSize <= 0) return 0;
  return double(item.GetSize(onDisk)) / (double(parentSize) / 100.0);
}

QString PercentText(double percent, const TLocaleConventions& c) {
  return TwoDecimals(percent, false, c) + QStringLiteral(" %");
}

QString PercentBarText(double percent, const TLocaleConventions& c) {
  const Hundredths h = RoundToHundredths(percent);
  // Trailing zeros go one at a time: "50" becomes "5" and "00" becomes empty, in which case the
  // separator is left out too.
  QString cents = h.cents;
  while (!cents.isEmpty() && cents.endsWith(u'0')) cents.chop(1);
  QString text = h.negative ? QStringLiteral("-") : QString();
  text += h.whole;
  if (!cents.isEmpty()) text += c.decimalSeparator + cents;
  return text + QStringLiteral(" %");
}
