/*
 * Converts sizes, percentages, attribute bits and timestamps to the text a list shows, and lays
 * out and paints the percent bar. Fractional numbers go through RoundToHundredths, which rounds on
 * decimal digits rather than on the binary value; its callers only add sign, separators and unit.
 * Dates travel as a double counting local days, converted from and to file times by a pair of
 * functions. Separators and date patterns come from a TLocaleConventions, whose system instance is
 * built once.
 */
#include "views/formatting.h"

#include <QDateTime>
#include <QPainter>
#include <QPalette>
#include <QTimeZone>
#include <cmath>
#include <cstdio>

#include "core/folderinfo.h"

namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;
constexpr int64_t kTB = kGB * 1024;
// 1 January 1970 in steps of 100 nanoseconds since 1 January 1601, the scale of Windows file
// times.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
const QDate kDateTimeZero(1899, 12, 30);

// A value rounded to hundredths, halves away from zero, as decimal digits. The value is
// first taken to 15 significant digits, so that 1.005 (stored as 1.00499999...) rounds
// up as it reads.
struct Hundredths {
  bool negative = false;
  QString whole;  // no leading zeros, at least "0"
  QString cents;  // two digits
};

Hundredths RoundToHundredths(double value) {
  Hundredths r;
  r.negative = value < 0;
  char buffer[64];
  // 1.005 prints as 1.00500000000000e+00. The digits are 1005 and zeros, the point stands after
  // one digit, so "100" is kept; the next digit is 5 and makes it "101", read as 1.01.
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string mantissa;
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  // An infinite or undefined value prints without digits and exponent; the padding below then
  // turns it into 0.00.
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  int point = exponent + 1;  // digits before the decimal point
  std::string digits = mantissa;
  // Small values need zeros in front: 0.004 has point -2, so its digits become "004...", of which
  // "00" is kept and the 4 rounds down.
  if (point < 0) {
    digits.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  const size_t keep = static_cast<size_t>(point) + 2;
  // Large values can have more places than the 15 digits printed; the missing ones are filled with
  // zeros, so that digits[keep] below always exists.
  if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
  std::string kept = digits.substr(0, keep);
  if (digits[keep] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    // Carries through nines: 9.999 keeps "999", which turns to "000" and gets a leading 1, giving
    // 10.00.
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i >= 0)
      ++kept[i];
    else
      kept.insert(kept.begin(), '1');
  }
  std::string whole = kept.substr(0, kept.size() - 2);
  // For a value below 1 the whole part is empty or all zeros, and becomes "0".
  const size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  r.whole = QString::fromLatin1(whole);
  r.cents = QString::fromLatin1(kept.substr(kept.size() - 2));
  // -0.001 reads 0.00, not -0.00.
  if (r.whole == u"0" && r.cents == u"00") r.negative = false;
  return r;
}

QString Grouped(const QString& digits, QChar separator) {
  QString out;
  out.reserve(digits.size() + digits.size() / 3);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // Expects bare digits, as a sign would be counted as one. A separator goes where the digits
    // left are a multiple of three: 1234567 gives 1,234,567.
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

// Local date-time as days since 1899-12-30; before that date the time of day still
// counts forwards (-1.25 is 29 December 1899, 06:00).
double ToDateTimeValue(const QDate& date, const QTime& time) {
  const double days = static_cast<double>(kDateTimeZero.daysTo(date));
  const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
  return days >= 0 ? days + fraction : days - fraction;
}

void FromDateTimeValue(double value, QDate& date, QTime& time) {
  // Truncates towards zero and takes the fraction without its sign, undoing ToDateTimeValue: -1.25
  // is day -1 and a quarter day, 06:00.
  const double days = std::trunc(value);
  const double fraction = std::fabs(value - days);
  date = kDateTimeZero.addDays(static_cast<qint64>(days));
  int msecs = static_cast<int>(std::llround(fraction * 86400000.0));
  // A fraction just below 1 can round up to a full 24 hours, which QTime does not accept; it
  // becomes the day's last millisecond.
  if (msecs >= 86400000) msecs = 86400000 - 1;
  time = QTime::fromMSecsSinceStartOfDay(msecs);
}

QString WithoutZone(QString pattern) {
  pattern.remove(QLatin1Char('t'));
  return pattern.simplified();
}

}  // namespace

TLocaleConventions TLocaleConventions::FromLocale(const QLocale& locale) {
  TLocaleConventions c;
  c.decimalSeparator = locale.decimalPoint().at(0);
  // Some locales have no group separator; at(0) on the empty string would be out of range.
  c.thousandsSeparator = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().at(0);
  c.shortDatePattern = locale.dateFormat(QLocale::ShortFormat);
  // The long time without the zone name that Qt's long format carries.
  c.longTimePattern = WithoutZone(locale.timeFormat(QLocale::LongFormat));
  c.locale = locale;
  return c;
}

const TLocaleConventions& TLocaleConventions::System() {
  // Built on the first call and kept for the whole run, so later changes to the system's locale
  // are not seen.
  static const TLocaleConventions conventions = FromLocale(QLocale::system());
  return conventions;
}

QString FormatSize(int64_t value, uint8_t mode, bool grouping, const TLocaleConventions& c) {
  switch (mode) {
    case suB: {
      if (!grouping) return QString::number(value) + QStringLiteral(" B");
      // Negated as unsigned, because the smallest int64_t has no positive counterpart. The sign is
      // put back after grouping.
      const QString digits = QString::number(value < 0 ? -static_cast<uint64_t>(value) : value);
      return (value < 0 ? QStringLiteral("-") : QString()) + Grouped(digits, c.thousandsSeparator) + QStringLiteral(" B");
    }
    case suKB: return TwoDecimals(double(value) / double(kKB), grouping, c) + UnitSuffix(kKB);
    case suMB: return TwoDecimals(double(value) / double(kMB), grouping, c) + UnitSuffix(kMB);
    case suGB: return TwoDecimals(double(value) / double(kGB), grouping, c) + UnitSuffix(kGB);
    case suTB: return TwoDecimals(double(value) / double(kTB), grouping, c) + UnitSuffix(kTB);
    // The automatic unit ignores the grouping setting.
    case suAuto: return FormatSizeAuto(value, c);
    default: return QString();
  }
}

QString FormatSizeAuto(int64_t value, const TLocaleConventions& c) {
  // Negative values also end here and are shown in bytes, whatever their size.
  if (value < kKB) return QString::number(value) + QStringLiteral(" B");
  // The unit is chosen before rounding: 1048575 is still below one MB and reads 1024.00 KB. 1536
  // reads 1.50 KB.
  const int64_t divisor = value < kMB ? kKB : value < kGB ? kMB : value < kTB ? kGB : kTB;
  return TwoDecimals(double(value) / double(divisor), false, c) + UnitSuffix(divisor);
}

QString FormatCount(int64_t count) { return QString::number(count); }

double PercentOfParent(const TFolderInfo& item, bool onDisk) {
  const TFolderInfo* parent = item.Parent();
  // An item without a parent, or in a parent of size zero, has 0 percent, which also avoids
  // dividing by zero. 512 in 2048 gives 25; the result is not rounded here.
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
  // Unlike PercentText, drops zeros at the end: 12.50 reads "12.5 %", and 12.00 reads "12 %"
  // without a separator.
  QString cents = h.cents;
  while (!cents.isEmpty() && cents.endsWith(u'0')) cents.chop(1);
  QString text = h.negative ? QStringLiteral("-") : QString();
  text += h.whole;
  if (!cents.isEmpty()) text += c.decimalSeparator + cents;
  return text + QStringLiteral(" %");
}

TPercentBar PercentBarGeometry(const QRect& cell, double percent, const TLocaleConventions& c) {
  TPercentBar bar;
  bar.frameLeft = cell.x() + 1;
  bar.frameTop = cell.y() + 1;
  bar.frameRight = cell.x() + cell.width() - 1;
  bar.frameBottom = cell.y() + cell.height() - 1;
  bar.barLeft = bar.frameLeft + 2;
  bar.barTop = bar.frameTop + 2;
  bar.barRight = bar.frameRight - 2;
  // In a cell 106 wide at x 0 the full bar spans 3 to 103, 100 pixels. Thus 40.5 percent fills 40
  // of them and 41.5 percent fills 42.
  bar.barBottom = bar.frameBottom - 2;
  // Halves to even, as the drawing layer this follows rounds.
  const double width = std::nearbyint(double(bar.barRight - bar.barLeft) / 100.0 * percent);
  bar.barRight = bar.barLeft + static_cast<int>(width);
  bar.text = PercentBarText(percent, c);
  return bar;
}

void DrawPercentBar(QPainter& painter, const QRect& cell, const QColor& colour, double percent,
                    const QPalette& palette, const TLocaleConventions& c) {
  const TPercentBar bar = PercentBarGeometry(cell, percent, c);
  const QRect frame(bar.frameLeft, bar.frameTop, bar.frameRight - bar.frameLeft, bar.frameBottom - bar.frameTop);
  painter.save();
  painter.setPen(palette.color(QPalette::Dark));
  painter.setBrush(palette.color(QPalette::Base));
  // With a pen one pixel wide, drawRect covers one pixel more than the given width and height,
  // hence the -1.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));  // the outline lies inside the frame
  painter.fillRect(QRect(bar.barLeft, bar.barTop, bar.barRight - bar.barLeft, bar.barBottom - bar.barTop), colour);
  painter.setPen(palette.color(QPalette::Text));
  painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, bar.text);
  painter.restore();
}

QString AttributesToText(uint32_t attributes) {
  static constexpr struct {
    char letter;
    uint32_t bit;
  } kLetters[] = {{'D', 0x10},  {'R', 0x1},    {'H', 0x2},   {'S', 0x4},    {'A', 0x20},  {'E', 0x4000}, {'C', 0x800},
                  {'I', 0x2000}, {'L', 0x400}, {'N', 0x80},  {'O', 0x1000}, {'P', 0x200}, {'T', 0x100}};
  QString text;
  // The letters follow the table, not the bit values: 0x21 gives "RA". Bits without an entry are
  // left out.
  for (const auto& entry : kLetters)
    if (attributes & entry.bit) text += QLatin1Char(entry.letter);
  return text;
}

double FileTimeToLocalDateTime(int64_t fileTime) {
  if (fileTime < 0) return 0.0;
  const int64_t sinceEpoch = fileTime - kUnixEpochAsFileTime;
  // 10000 steps make a millisecond. Before 1970 the division must round down too, towards the
  // past: -15000 steps give -2, where plain division would give -1.
  const int64_t msecs = sinceEpoch >= 0 ? sinceEpoch / 10000 : -((-sinceEpoch + 9999) / 10000);
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
  if (!local.isValid()) return 0.0;
  return ToDateTimeValue(local.date(), local.time());
}

int64_t LocalDateTimeToFileTime(double localDateTime) {
  QDate date;
  QTime time;
  FromDateTimeValue(localDateTime, date, time);
  const QDateTime local(date, time, Qt::LocalTime);
  if (!local.isValid()) return 0;
  // Whole milliseconds only, so a file time taken to local and back loses anything finer.
  return local.toMSecsSinceEpoch() * 10000 + kUnixEpochAsFileTime;
}

QString DateTimeText(double localDateTime, const TLocaleConventions& c) {
  QDate date;
  QTime time;
  FromDateTimeValue(localDateTime, date, time);
  QString text = c.locale.toString(date, c.shortDatePattern);
  // At exactly midnight only the date is shown; a value without a time part looks the same.
  if (time.msecsSinceStartOfDay() != 0) text += u' ' + c.locale.toString(time, c.longTimePattern);
  return text;
}
