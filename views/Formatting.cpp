/*
 * Turns sizes, size changes, percentages, attribute bits and dates into text, and draws the
 * percent bar. Numbers with decimals pass through RoundToHundredths, so sizes and percentages
 * round alike. Dates go from UTC file times through the zone's offset to local time, then through
 * a pattern parsed once into tokens. DateTimeText writes such a pattern as a QString, while
 * TFileTimeBytes writes UTF-8 for bulk output and keeps recent results. Zone offsets are shared
 * between threads under a mutex, compiled patterns are kept per thread, and a TFileTimeBytes holds
 * its own unlocked state.
 */
#include "views/Formatting.h"

#include <QBrush>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/FolderInfo.h"
#include "core/Names.h"

namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;
constexpr int64_t kTB = kGB * 1024;
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

// Rounds towards minus infinity where plain division rounds towards zero, so times before an epoch
// land in the right unit: -1 by 10 gives -1, not 0. The divisor must be positive.
int64_t FloorDiv(int64_t value, int64_t by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }
const QDate kDateTimeZero(1899, 12, 30);

// A value rounded to hundredths, halves away from zero, as decimal digits. The value is
// first taken to 15 significant digits, so that 1.005 (stored as 1.00499999...) rounds
// up as it reads.
struct Hundredths {
  bool negative = false;
  QString whole;  // no leading zeros, at least "0"
  QString cents;  // two digits
};

// Works on the decimal digits, not on the binary value. For 1.005 the digits are 1005 followed by
// zeros with the point after the first; 100 is kept, the next digit is 5, and the result is 1 and
// 01.
Hundredths RoundToHundredths(double value) {
  Hundredths r;
  r.negative = value < 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string mantissa;
  // Taking digits alone skips the decimal separator, whatever character the C locale uses for it.
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  int point = exponent + 1;  // digits before the decimal point
  std::string digits = mantissa;
  // Values below 0.1 need zeros in front: 0.05 prints as 5e-02, so point is -1, one zero goes in
  // and the digits start 05 with the point before them.
  if (point < 0) {
    digits.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  const size_t keep = static_cast<size_t>(point) + 2;
  // Guarantees that the digit deciding the rounding exists, also for values so large that 15
  // digits end before the hundredths.
  if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
  std::string kept = digits.substr(0, keep);
  if (digits[keep] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    // The carry runs left through nines. 9.999 keeps 999, which turns into 000 and gains a leading
    // 1, so 1000 splits into 10 and 00. The split counts from the end, so the extra digit does no
    // harm.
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
  // A small negative such as -0.001 rounds to zero and must not show as -0.00.
  if (r.whole == u"0" && r.cents == u"00") r.negative = false;
  return r;
}

// Expects bare digits: a minus would count as a digit, and -123 would come out with a separator
// right after the sign. Callers therefore add the sign themselves.
QString Grouped(const QString& digits, QChar separator) {
  QString out;
  out.reserve(digits.size() + digits.size() / 3);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits is left, but not before the first
    // digit: 1234567 gets one at 6 left and one at 3 left.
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
  // The fraction is moved away from zero for negative days, so that FromDateTimeValue can split
  // the number by truncation and get the same day and time back.
  return days >= 0 ? days + fraction : days - fraction;
}

void FromDateTimeValue(double value, QDate& date, QTime& time) {
  const double days = std::trunc(value);
  // The absolute value makes the time count forwards on both sides of zero: -1.25 gives day -1 and
  // a quarter day, 06:00.
  const double fraction = std::fabs(value - days);
  date = kDateTimeZero.addDays(static_cast<qint64>(days));
  int msecs = static_cast<int>(std::llround(fraction * 86400000.0));
  // A fraction just short of a full day can round up to 86400000, which is no valid QTime. It
  // becomes the last millisecond of the same day.
  if (msecs >= 86400000) msecs = 86400000 - 1;
  time = QTime::fromMSecsSinceStartOfDay(msecs);
}

QString WithoutZone(QString pattern) {
  // Removing the zone letter can leave a space at the end or a double one inside; simplified()
  // trims and collapses them.
  pattern.remove(QLatin1Char('t'));
  return pattern.simplified();
}

}  // namespace

TLocaleConventions TLocaleConventions::FromLocale(const QLocale& locale) {
  TLocaleConventions c;
  c.decimalSeparator = locale.decimalPoint().at(0);
  // A locale without a group separator still gets a comma, so grouped output has a character to
  // use.
  c.thousandsSeparator = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().at(0);
  c.shortDatePattern = locale.dateFormat(QLocale::ShortFormat);
  // The long time without the zone name that Qt's long format carries.
  c.longTimePattern = WithoutZone(locale.timeFormat(QLocale::LongFormat));
  c.locale = locale;
  return c;
}

const TLocaleConventions& TLocaleConventions::System() {
  // Read once, on the first call. Later changes to the system locale are not seen by callers of
  // this function.
  static const TLocaleConventions conventions = FromLocale(QLocale::system());
  return conventions;
}

// The automatic mode ignores the grouping flag, and a mode outside the known units gives an empty
// text.
QString FormatSize(int64_t value, uint8_t mode, bool grouping, const TLocaleConventions& c) {
  switch (mode) {
    case suB: {
      if (!grouping) return QString::number(value) + QStringLiteral(" B");
      // Negating as unsigned keeps the smallest int64_t defined, whose magnitude does not fit the
      // signed type. The sign is put back in front after grouping.
      const QString digits = QString::number(value < 0 ? -static_cast<uint64_t>(value) : value);
      return (value < 0 ? QStringLiteral("-") : QString()) + Grouped(digits, c.thousandsSeparator) + QStringLiteral(" B");
    }
    case suKB: return TwoDecimals(double(value) / double(kKB), grouping, c) + UnitSuffix(kKB);
    case suMB: return TwoDecimals(double(value) / double(kMB), grouping, c) + UnitSuffix(kMB);
    case suGB: return TwoDecimals(double(value) / double(kGB), grouping, c) + UnitSuffix(kGB);
    case suTB: return TwoDecimals(double(value) / double(kTB), grouping, c) + UnitSuffix(kTB);
    case suAuto: return FormatSizeAuto(value, c);
    default: return QString();
  }
}

// The sign is taken off before formatting because FormatSizeAuto shows anything below 1024 in
// bytes, negatives included. A change of -1536 is formatted as 1536, so it reads as minus 1.50 KB
// rather than as bytes.
QString FormatSizeChange(int64_t change, uint8_t mode, bool grouping, const TLocaleConventions& c) {
  const uint64_t magnitude = change < 0 ? uint64_t(0) - uint64_t(change) : uint64_t(change);
  // The magnitude of the smallest int64_t is one more than the largest, so it is capped there to
  // fit the parameter.
  const QString text = FormatSize(static_cast<int64_t>(std::min<uint64_t>(magnitude, INT64_MAX)), mode, grouping, c);
  return (change > 0 ? QStringLiteral("+") : change < 0 ? QStringLiteral("-") : QString()) + text;
}

// Growth is red and shrinking green, in lighter tones when the palette's base colour is dark. No
// change gives an empty variant, which leaves the colour to the view.
QVariant ChangeColour(int64_t change) {
  if (change == 0) return {};
  const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
  if (change > 0) return QBrush(dark ? QColor(0xFF, 0x80, 0x80) : QColor(0xB0, 0x00, 0x00));
  return QBrush(dark ? QColor(0x80, 0xE0, 0x80) : QColor(0x00, 0x70, 0x00));
}

QString FormatSizeAuto(int64_t value, const TLocaleConventions& c) {
  if (value < kKB) return QString::number(value) + QStringLiteral(" B");
  // The unit is picked from the exact value, before rounding. 1536 becomes 1.50 KB, and 1048575,
  // still below a megabyte, reads 1024.00 KB.
  const int64_t divisor = value < kMB ? kKB : value < kGB ? kMB : value < kTB ? kGB : kTB;
  return TwoDecimals(double(value) / double(divisor), false, c) + UnitSuffix(divisor);
}

QString FormatDriveSize(int64_t value, const TLocaleConventions& c) {
  // Whole kilobytes and megabytes round half away from zero, as the gigabytes' hundredths do.
  const auto whole = [&](double units) { return Grouped(QString::number(std::llround(units)), c.thousandsSeparator); };
  if (value < 1024) return QStringLiteral("%1 Bytes").arg(value);
  // Rounding can reach four digits, which is why whole units are grouped too: 1048575 bytes round
  // to 1024 KB and get a separator. 1536 bytes round up from 1.5 to 2 KB.
  if (value <= 1048575) return whole(value / 1024.0) + QStringLiteral(" KB");
  if (value <= 1073741823) return whole(value / 1048576.0) + QStringLiteral(" MB");
  return TwoDecimals(value / 1073741824.0, true, c) + QStringLiteral(" GB");
}

QString FormatCount(int64_t count) { return QString::number(count); }

// A folder without a parent, or one whose parent has no size, yields 0, which also keeps the
// division from having a zero divisor. The same onDisk choice applies to both sizes, so they stay
// comparable.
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
  // Zeros are trimmed from the decimals alone, so 12.50 becomes 12.5 and 50.00 becomes 50 without
  // a separator, while the zeros of 100 stay.
  QString cents = h.cents;
  while (!cents.isEmpty() && cents.endsWith(u'0')) cents.chop(1);
  QString text = h.negative ? QStringLiteral("-") : QString();
  text += h.whole;
  if (!cents.isEmpty()) text += c.decimalSeparator + cents;
  return text + QStringLiteral(" %");
}

// Right and bottom edges are exclusive, as DrawPercentBar takes widths and heights by subtraction.
// A cell at x 0 and 106 wide has its frame from 1 to 105 and room for a bar from 3 to 103, 100
// pixels. At 24.5 percent the bar gets 24 of them, at 25.5 percent 26.
TPercentBar PercentBarGeometry(const QRect& cell, double percent, const TLocaleConventions& c) {
  TPercentBar bar;
  bar.frameLeft = cell.x() + 1;
  bar.frameTop = cell.y() + 1;
  bar.frameRight = cell.x() + cell.width() - 1;
  bar.frameBottom = cell.y() + cell.height() - 1;
  bar.barLeft = bar.frameLeft + 2;
  bar.barTop = bar.frameTop + 2;
  bar.barRight = bar.frameRight - 2;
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
  // Pen and brush change below, so the painter's state is saved and put back for whoever draws
  // next.
  painter.save();
  painter.setPen(palette.color(QPalette::Dark));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));  // the outline lies inside the frame
  painter.fillRect(QRect(bar.barLeft, bar.barTop, bar.barRight - bar.barLeft, bar.barBottom - bar.barTop), colour);
  painter.setPen(palette.color(QPalette::Text));
  // The text comes last so that it stays readable on top of the bar, and it is centred in the
  // whole frame, not in the filled part.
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
  // Letters follow the table's order, not the order of the bits: 0x23 gives RHA. Bits without an
  // entry are passed over.
  for (const auto& entry : kLetters)
    if (attributes & entry.bit) text += QLatin1Char(entry.letter);
  return text;
}

namespace {

// The local zone's offset from UTC, kept per stretch between two transitions: lists and
// exports convert millions of times, and asking the zone each time would dominate.
class ZoneOffsets {
 public:
  struct Stretch {
    int64_t from, to;  // [from, to) in ms since the epoch, UTC
    int offset;        // seconds east of UTC
  };
  // None when the instant or the zone is invalid; callers then fall back to the date-time 0.0.
  std::optional<int> OffsetAt(int64_t msecs) {
    const std::optional<Stretch> s = StretchAt(msecs);
    if (!s) return std::nullopt;
    return s->offset;
  }
  std::optional<Stretch> StretchAt(int64_t msecs) {
    // The lock covers the search and the insertion, as threads share one instance. The stretch is
    // returned by value, so clearing the list later cannot invalidate what a caller holds.
    std::lock_guard lock(mutex_);
    for (const Stretch& s : stretches_)
      if (msecs >= s.from && msecs < s.to) return s;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!at.isValid() || !zone_.isValid()) return std::nullopt;
    Stretch s;
    s.offset = zone_.offsetFromUtc(at);
    // previousTransition looks strictly before its argument. The extra millisecond lets a
    // transition exactly at this instant count as the start of its own stretch; without it the new
    // offset would be kept for the old stretch as well.
    const QTimeZone::OffsetData previous = zone_.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = zone_.nextTransition(at);
    // Without a transition on one side the stretch is open there, so a zone that never changes
    // needs a single entry.
    s.from = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : INT64_MIN;
    s.to = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : INT64_MAX;
    // The one-millisecond answer holds for this instant alone and is not kept.
    if (s.from > msecs || s.to <= msecs) return Stretch{msecs, msecs + 1, s.offset};  // no usable transitions
    // The search is linear, so the list is bounded; when full it starts over, which costs new zone
    // queries but no wrong answers.
    if (stretches_.size() >= 256) stretches_.clear();
    stretches_.push_back(s);
    return s;
  }

 private:
  std::mutex mutex_;
  // Taken when the instance is made, so a change of the system's zone during the run is not
  // followed.
  QTimeZone zone_ = QTimeZone::systemTimeZone();
  std::vector<Stretch> stretches_;
};

ZoneOffsets& Offsets() {
  static ZoneOffsets offsets;
  return offsets;
}

}  // namespace

// A file time counts 100-nanosecond ticks from 1601 in UTC. A negative or unconvertible one gives
// 0.0, the same value as midnight on 30 December 1899.
double FileTimeToLocalDateTime(int64_t fileTime) {
  if (fileTime < 0) return 0.0;
  const int64_t msecs = FloorDiv(fileTime - kUnixEpochAsFileTime, 10000);
  const std::optional<int> offset = Offsets().OffsetAt(msecs);
  if (!offset) return 0.0;
  const int64_t local = msecs + int64_t(*offset) * 1000;
  // Both divisions round down, so the time of day stays in range before 1970: a local value of -1
  // ms is day -1 at 86399999 ms, the last millisecond of 1969.
  const int64_t days = FloorDiv(local, 86400000);
  const int msOfDay = static_cast<int>(local - days * 86400000);
  return ToDateTimeValue(QDate(1970, 1, 1).addDays(days), QTime::fromMSecsSinceStartOfDay(msOfDay));
}

// Reverses FileTimeToLocalDateTime to the millisecond; finer ticks are lost on the way. A value
// that names no valid local time gives 0.
int64_t LocalDateTimeToFileTime(double localDateTime) {
  QDate date;
  QTime time;
  FromDateTimeValue(localDateTime, date, time);
  QDateTime local(date, time, Qt::LocalTime);
  if (!local.isValid() && date.isValid() && time.isValid()) {
    // A time the clocks skipped (the hour lost in spring) means the first instant after
    // the gap, not no time at all.
    QTime step(time.hour(), time.minute());
    // Tries the following whole minutes until one exists. With a gap from 02:00 to 03:00, 02:30:15
    // starts at 02:30 and ends at 03:00 after thirty steps, its seconds dropped.
    for (int minutes = 0; minutes < 24 * 60 && !local.isValid(); ++minutes) {
      step = step.addSecs(60);
      // QTime wraps at midnight while the date stays the same, so going on would test times before
      // the one asked for.
      if (step == QTime(0, 0)) break;  // no gap runs past midnight here
      local = QDateTime(date, step, Qt::LocalTime);
    }
  }
  if (!local.isValid()) return 0;
  return local.toMSecsSinceEpoch() * 10000 + kUnixEpochAsFileTime;
}

namespace {

// The fields a pattern prints, taken from a date and a time once.
struct DateParts {
  int year = 0, month = 1, day = 1, dayOfWeek = 1;
  void SetDate(const QDate& date) {
    date.getDate(&year, &month, &day);
    dayOfWeek = date.isValid() ? date.dayOfWeek() : 1;
  }
  // The day `days` after 1 January 1970, in the same proleptic Gregorian calendar as
  // QDate's for every year a file time reaches (1601 to 30828), and some ten times faster:
  // exports take the parts of most dates they write anew.
  void SetDay(int64_t days) {
    const std::chrono::sys_days point{std::chrono::days{days}};
    const std::chrono::year_month_day parts{point};
    year = static_cast<int>(parts.year());
    month = static_cast<int>(static_cast<unsigned>(parts.month()));
    day = static_cast<int>(static_cast<unsigned>(parts.day()));
    // The ISO encoding runs from 1 for Monday to 7 for Sunday, like QDate's dayOfWeek, so both
    // setters suit the same name tables.
    dayOfWeek = static_cast<int>(std::chrono::weekday{point}.iso_encoding());
  }
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0, msec = 0;
  // Expects a value within one day: 45296789 gives 12, 34, 56 and 789.
  void SetTime(int msecsOfDay) {
    hour = msecsOfDay / 3600000;
    minute = msecsOfDay / 60000 % 60;
    second = msecsOfDay / 1000 % 60;
    msec = msecsOfDay % 1000;
  }
};

// A piece of a date's text, as text and as the UTF-8 bytes exports write.
struct Piece {
  QString text;
  QByteArray utf8;
  Piece() = default;
  explicit Piece(const QString& t) : text(t), utf8(t.toUtf8()) {}
};

// A date or time pattern (Qt's syntax) taken apart once, so that formatting millions of
// dates for a list or an export costs integer formatting only.
class CompiledPattern {
 public:
  // Splits the pattern into tokens from left to right, then prepares names, digits, the fixed
  // layout and the size bound for the locale. A run of one letter is one field, quoted text is
  // copied, and letters without a meaning are literals.
  CompiledPattern(const QString& pattern, const QLocale& locale) : pattern_(pattern), locale_(locale) {
    // Looked up before the loop because the AM/PM marker usually stands after the hours, whose
    // kind depends on it.
    const bool twelveHour = pattern.contains(QLatin1String("ap"), Qt::CaseInsensitive);
    for (qsizetype i = 0; i < pattern.size();) {
      const QChar c = pattern[i];
      if (c == u'\'') {
        const qsizetype close = pattern.indexOf(u'\'', i + 1);
        const QString literal = close < 0 ? pattern.mid(i + 1) : pattern.mid(i + 1, close - i - 1);
        // Two quotes in a row stand for one quote character. Comparing close with i + 1 tells that
        // pair from a lone quote at the pattern's end, which adds nothing. An unclosed quote takes
        // the rest as literal.
        tokens_.push_back({Literal, 0, Piece(literal.isEmpty() && close == i + 1 ? QStringLiteral("'") : literal)});
        i = close < 0 ? pattern.size() : close + 1;
        continue;
      }
      qsizetype run = 1;
      while (i + run < pattern.size() && pattern[i + run] == c) ++run;
      const char16_t u = c.unicode();
      // Checked before the other letters as it spans two different characters. The case of the
      // first one decides the case of the output.
      if ((u == u'A' || u == u'a') && i + 1 < pattern.size() && (pattern[i + 1] == u'P' || pattern[i + 1] == u'p')) {
        tokens_.push_back({u == u'A' ? AmPmUpper : AmPmLower, 0, {}});
        readsTime_ = true;
        i += 2;
        continue;
      }
      Kind kind = Literal;
      int width = static_cast<int>(run);
      switch (u) {
        case u'd': kind = run >= 4 ? LongDay : run == 3 ? ShortDay : Day; break;
        case u'M': kind = run >= 4 ? LongMonth : run == 3 ? ShortMonth : Month; break;
        case u'y': kind = run >= 4 ? Year4 : Year2; break;
        case u'h': kind = twelveHour ? Hour12 : Hour24; break;
        case u'H': kind = Hour24; break;
        case u'm': kind = Minute; break;
        case u's': kind = Second; break;
        case u'z': kind = Millisecond; break;
        default: break;
      }
      if (kind == Literal) {
        tokens_.push_back({Literal, 0, Piece(pattern.mid(i, run))});
      } else {
        // A width of 1 means no padding and 2 means padding, so longer runs need no more: day 5 is
        // 5 for d and 05 for dd. Emit widens padded milliseconds to three digits itself.
        tokens_.push_back({kind, std::min(width, 2), {}});
        if (kind == Millisecond) readsMilliseconds_ = true;
        // Relies on the order of Kind, where date fields come before Hour24 and time fields from
        // there on. These flags decide what TFileTimeBytes may keep.
        if (kind >= Hour24) readsTime_ = true;
        else readsDate_ = true;
      }
      i += run;
    }
    for (int k = 1; k <= 12; ++k) {
      monthNames_[k - 1][0] = Piece(locale.monthName(k, QLocale::ShortFormat));
      monthNames_[k - 1][1] = Piece(locale.monthName(k, QLocale::LongFormat));
    }
    for (int k = 1; k <= 7; ++k) {
      dayNames_[k - 1][0] = Piece(locale.dayName(k, QLocale::ShortFormat));
      dayNames_[k - 1][1] = Piece(locale.dayName(k, QLocale::LongFormat));
    }
    amPm_[0][0] = Piece(locale.amText().toUpper());
    amPm_[0][1] = Piece(locale.amText().toLower());
    amPm_[1][0] = Piece(locale.pmText().toUpper());
    amPm_[1][1] = Piece(locale.pmText().toLower());
    const QString zero = locale.zeroDigit();
    zero_ = zero.size() == 1 ? zero[0].unicode() : u'0';  // native digits, as the locale writes them
    for (int d = 0; d < 10; ++d) {
      const QByteArray bytes = QString(QChar(static_cast<char16_t>(zero_ + d))).toUtf8();
      // One byte count serves all ten digits. A single UTF-16 unit takes at most three bytes in
      // UTF-8, so each digit fits its four-byte row.
      digitSize_ = static_cast<int>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), digits_[d]);
    }
    const auto longest = [](const auto& pieces) {
      qsizetype n = 0;
      for (const auto& piece : pieces)
        for (const Piece& p : piece) n = std::max(n, p.utf8.size());
      return n;
    };
    TakeFixedLayout();
    // Adds up the longest output per token. A number is counted as a sign and eleven digits, more
    // than an int can have. The byte writers check no bounds, so buffers depend on this sum.
    for (const Token& t : tokens_)
      maxUtf8_ += t.kind == Literal                              ? t.text.utf8.size()
                  : t.kind == ShortDay || t.kind == LongDay     ? longest(dayNames_)
                  : t.kind == ShortMonth || t.kind == LongMonth ? longest(monthNames_)
                  : t.kind == AmPmUpper || t.kind == AmPmLower  ? longest(amPm_)
                                                                : 1 + 11 * digitSize_;
  }
  // Asked for every date of a list or an export: no text is built to answer.
  bool Matches(const QString& pattern, const QLocale& locale) const {
    return pattern == pattern_ && locale == locale_;
  }
  bool ReadsTime() const { return readsTime_; }
  bool ReadsMilliseconds() const { return readsMilliseconds_; }
  bool ReadsDate() const { return readsDate_; }
  // Whether every text AppendUtf8 writes is valid UTF-8 without control characters and
  // without any of these bytes.
  bool WritesNone(std::string_view bytes) const {
    const auto clean = [&](const QByteArray& piece) {
      for (char c : piece)
        if (static_cast<unsigned char>(c) < 0x20 || bytes.find(c) != std::string_view::npos) return false;
      return IsValidUtf8(std::string_view(piece.constData(), static_cast<size_t>(piece.size())));
    };
    for (const Token& t : tokens_)
      if (!clean(t.text.utf8)) return false;
    const auto allClean = [&](const auto& names) {
      for (const auto& forms : names)
        for (const Piece& piece : forms)
          if (!clean(piece.utf8)) return false;
      return true;
    };
    // Names are tested even when the pattern prints none of them, so the answer can be false
    // because of a name that is not used.
    if (!allClean(monthNames_) || !allClean(dayNames_) || !allClean(amPm_)) return false;
    for (const char(&digit)[4] : digits_)
      if (!clean(QByteArray(digit, digitSize_))) return false;
    return true;
  }
  // The most bytes AppendUtf8 writes.
  qsizetype MaxUtf8() const { return maxUtf8_; }

  void Append(QString& out, const QDate& date, const QTime& time) const {
    DateParts d;
    d.SetDate(date);
    TimeParts t;
    // An invalid time is written as midnight.
    t.SetTime(time.isValid() ? time.msecsSinceStartOfDay() : 0);
    TextSink sink{out, zero_};
    Emit(sink, d, t);
  }
  // The same text as Append, as UTF-8 bytes, written at p (MaxUtf8 bytes are free there).
  char* AppendUtf8(char* p, const DateParts& d, const TimeParts& t) const {
    // The fixed layout has room for four year digits and no sign, so other years go through Emit,
    // which writes as many digits as needed.
    if (!fixed_.isEmpty() && (!fixedYear4_ || (d.year >= 1000 && d.year <= 9999))) return AppendFixed(p, d, t);
    ByteSink sink{p, digits_, digitSize_};
    Emit(sink, d, t);
    return sink.p;
  }

 private:
  // The order matters: Literal first, then the date fields, then the time fields starting at
  // Hour24. The constructor compares against Hour24 to tell them apart.
  enum Kind { Literal, Day, ShortDay, LongDay, Month, ShortMonth, LongMonth, Year2, Year4, Hour24, Hour12, Minute,
              Second, Millisecond, AmPmUpper, AmPmLower };
  struct Token {
    Kind kind;
    int width;
    Piece text;
  };
  // A pattern of ASCII digits in fields of one width (HH:mm:ss, dd.MM.yyyy) is a text with
  // the digits put in their places: no token is looked at to write it.
  void TakeFixedLayout() {
    // AppendFixed computes digits from ASCII '0', so locales with other digits keep to Emit.
    if (zero_ != u'0') return;
    QByteArray text;
    std::vector<FixedField> fields;
    for (const Token& k : tokens_) {
      int width = 0;
      switch (k.kind) {
        case Literal: text += k.text.utf8; continue;
        // An unpadded field takes one or two digits, so what follows it has no fixed place and the
        // layout is given up.
        case Day: case Month: case Hour24: case Hour12: case Minute: case Second: width = k.width == 2 ? 2 : 0; break;
        case Year2: width = 2; break;
        case Year4: width = 4; fixedYear4_ = true; break;
        case Millisecond: width = k.width == 1 ? 0 : 3; break;
        default: break;
      }
      // Names and AM/PM texts end here as well, their width being 0. The members are filled after
      // the loop, so an early return leaves fixed_ empty and the layout unused.
      if (width == 0) return;
      fields.push_back({static_cast<uint16_t>(text.size()), k.kind});
      // For HH:mm:ss the text becomes 00:00:00, with fields at 0, 3 and 6.
      text += QByteArray(width, '0');
    }
    fixed_ = text;
    fixedFields_ = std::move(fields);
  }
  char* AppendFixed(char* p, const DateParts& d, const TimeParts& t) const {
    std::memcpy(p, fixed_.constData(), static_cast<size_t>(fixed_.size()));
    // Takes 0 to 99; a larger value would give a character that is not a digit.
    const auto two = [](char* at, int v) {
      at[0] = static_cast<char>('0' + v / 10);
      at[1] = static_cast<char>('0' + v % 10);
    };
    for (const FixedField& f : fixedFields_) {
      char* at = p + f.at;
      switch (f.kind) {
        case Day: two(at, d.day); break;
        case Month: two(at, d.month); break;
        // The remainder of a negative year is negative in C++; adding 100 brings it into 0 to 99.
        case Year2: two(at, ((d.year % 100) + 100) % 100); break;
        case Year4: two(at, d.year / 100); two(at + 2, d.year % 100); break;
        case Hour24: two(at, t.hour); break;
        // Hours 0 and 12 both read 12 on a twelve-hour clock, and 13 reads 1.
        case Hour12: two(at, t.hour % 12 == 0 ? 12 : t.hour % 12); break;
        case Minute: two(at, t.minute); break;
        case Second: two(at, t.second); break;
        case Millisecond: at[0] = static_cast<char>('0' + t.msec / 100); two(at + 1, t.msec % 100); break;
        default: break;
      }
    }
    return p + fixed_.size();
  }
  struct FixedField {
    uint16_t at;
    Kind kind;
  };
  // Both sinks offer Put, Minus and Digit, so the Emit template walks the tokens the same way for
  // QString and for bytes, and the two outputs agree.
  struct TextSink {
    QString& out;
    char16_t zero;
    void Put(const Piece& piece) { out += piece.text; }
    void Minus() { out += u'-'; }
    void Digit(unsigned d) { out += QChar(static_cast<char16_t>(zero + d)); }
  };
  // Borrows the pattern's digit table and moves p along as it writes. It has no end pointer: the
  // caller must have provided MaxUtf8 bytes.
  struct ByteSink {
    char* p;
    const char (&digits)[10][4];
    int digitSize;
    void Put(const Piece& piece) {
      std::memcpy(p, piece.utf8.constData(), static_cast<size_t>(piece.utf8.size()));
      p += piece.utf8.size();
    }
    void Minus() { *p++ = '-'; }
    void Digit(unsigned d) {
      if (digitSize == 1) {
        *p++ = digits[d][0];
      } else {
        std::memcpy(p, digits[d], static_cast<size_t>(digitSize));
        p += digitSize;
      }
    }
  };
  template <typename Sink>
  void Emit(Sink& out, const DateParts& d, const TimeParts& t) const {
    for (const Token& k : tokens_) {
      switch (k.kind) {
        case Literal: out.Put(k.text); break;
        case Day: Number(out, d.day, k.width); break;
        case ShortDay: out.Put(dayNames_[d.dayOfWeek - 1][0]); break;
        case LongDay: out.Put(dayNames_[d.dayOfWeek - 1][1]); break;
        case Month: Number(out, d.month, k.width); break;
        case ShortMonth: out.Put(monthNames_[d.month - 1][0]); break;
        case LongMonth: out.Put(monthNames_[d.month - 1][1]); break;
        case Year2: Number(out, ((d.year % 100) + 100) % 100, 2); break;
        case Year4: Number(out, d.year, 4); break;
        case Hour24: Number(out, t.hour, k.width); break;
        case Hour12: Number(out, t.hour % 12 == 0 ? 12 : t.hour % 12, k.width); break;
        case Minute: Number(out, t.minute, k.width); break;
        case Second: Number(out, t.second, k.width); break;
        case Millisecond: Number(out, t.msec, k.width == 1 ? 1 : 3); break;
        case AmPmUpper: out.Put(amPm_[t.hour < 12 ? 0 : 1][0]); break;
        case AmPmLower: out.Put(amPm_[t.hour < 12 ? 0 : 1][1]); break;
      }
    }
  }
  // Pads with zeros to width but never cuts: 7 with width 3 is 007 and 12345 with width 4 keeps
  // its five digits. A minus comes before the padding and is not counted in the width.
  template <typename Sink>
  static void Number(Sink& out, int value, int width) {
    if (width == 2 && value >= 0 && value < 100) {  // most fields of most patterns
      out.Digit(static_cast<unsigned>(value) / 10);
      out.Digit(static_cast<unsigned>(value) % 10);
      return;
    }
    unsigned digits[12];
    int n = 0;
    // Negated as unsigned so that the smallest int is handled too.
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Runs at least once, so that 0 gives a digit. Digits come out lowest first and are written
    // backwards below.
    do {
      digits[n++] = v % 10;
      v /= 10;
    } while (v);
    if (value < 0) out.Minus();
    for (int pad = n; pad < width; ++pad) out.Digit(0);
    while (n) out.Digit(digits[--n]);
  }
  QString pattern_;
  QLocale locale_;
  std::vector<Token> tokens_;
  Piece monthNames_[12][2];
  Piece dayNames_[7][2];
  Piece amPm_[2][2];  // [am, pm][upper, lower]
  char16_t zero_ = u'0';
  char digits_[10][4] = {};
  int digitSize_ = 1;
  qsizetype maxUtf8_ = 0;
  bool readsDate_ = false, readsTime_ = false, readsMilliseconds_ = false;
  QByteArray fixed_;  // the fixed layout's text with zeros for digits; empty when it has none
  std::vector<FixedField> fixedFields_;
  bool fixedYear4_ = false;
};

// The reference lasts until a later call on the same thread clears the cache, so use it at once.
// Being per thread, the cache needs no lock, and the pointers keep patterns in place when the
// vector grows.
const CompiledPattern& Compiled(const QString& pattern, const QLocale& locale) {
  // Lists and exports use one or two patterns for a whole run.
  thread_local std::vector<std::unique_ptr<CompiledPattern>> cache;
  for (const auto& compiled : cache)
    if (compiled->Matches(pattern, locale)) return *compiled;
  if (cache.size() >= 8) cache.clear();
  cache.push_back(std::make_unique<CompiledPattern>(pattern, locale));
  return *cache.back();
}

}  // namespace

namespace {

// A short text kept in a slot of a direct-mapped table, copied whole: a copy of a fixed
// size is a few moves, where one of the text's own size is a loop.
template <size_t kSlotSize>
struct KeptText {
  // The 9 bytes are the key and the size, which leaves 23 characters in a 32-byte slot and 55 in a
  // 64-byte one.
  static constexpr size_t kRoom = kSlotSize - 9;
  // This key marks an empty slot; it lies far from the day and second numbers used as keys.
  int64_t key = INT64_MIN;
  uint8_t size = 0;
  char text[kRoom];
  // Writes kRoom bytes whatever the text's length, so the target needs that much room. Those after
  // the returned end are leftovers for the next write to cover or the caller to cut off.
  char* CopyTo(char* p) const {
    std::memcpy(p, text, kRoom);
    return p + size;
  }
  // Does not check the length: State creates a table only when the longest possible text fits its
  // slots.
  void Keep(int64_t k, const char* from, const char* to) {
    key = k;
    size = static_cast<uint8_t>(to - from);
    std::memcpy(text, from, size);
  }
};
constexpr qsizetype kMinimumRoom = 64;  // what Write is given at least: room for any whole copy

// The top bits of the product spread neighbouring keys over the table. bits must be from 1 to 63,
// as a shift by 64 is undefined.
size_t SlotOf(int64_t key, int bits) { return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> (64 - bits); }

}  // namespace

struct TFileTimeBytes::State {
  explicit State(const TLocaleConventions& c) : date(c.shortDatePattern, c.locale), time(c.longTimePattern, c.locale) {
    // A day's text can be reused only if it does not depend on the time. Otherwise, or when it
    // might not fit, the vector stays empty and Write formats each date anew.
    if (!date.ReadsTime() && date.MaxUtf8() <= qsizetype(Day::kRoom)) days.resize(size_t{1} << kDayBits);
    if (!date.ReadsMilliseconds() && !time.ReadsMilliseconds() &&
        date.MaxUtf8() + 1 + time.MaxUtf8() <= qsizetype(Second::kRoom))
      seconds.resize(size_t{1} << kSecondBits);
  }
  // Remembers the last day, so a run of times on one day is converted once. The returned reference
  // changes with the next call for another day.
  const DateParts& PartsOf(int64_t d) {
    if (d != day) {
      day = d;
      dayParts.SetDay(d);
    }
    return dayParts;
  }
  // Random dates over fifteen years hit a few thousand days; files written together
  // share their second.
  static constexpr int kDayBits = 13, kSecondBits = 8;
  using Day = KeptText<32>;
  using Second = KeptText<64>;
  CompiledPattern date, time;
  ZoneOffsets::Stretch stretch{0, 0, 0};  // empty until the first time
  int64_t day = INT64_MIN;                // the local day whose parts are kept
  DateParts dayParts;
  std::vector<Day> days;          // date texts by local day, when the date pattern reads no time
  std::vector<Second> seconds;    // whole texts by local second, when no pattern reads milliseconds
};

TFileTimeBytes::TFileTimeBytes(const TLocaleConventions& conventions)
    : state_(std::make_unique<State>(conventions)) {}
TFileTimeBytes::~TFileTimeBytes() = default;

bool TFileTimeBytes::WritesNone(std::string_view bytes) const {
  // Write puts a space between date and time, so a space among the bytes asked about makes the
  // answer false.
  return state_->date.WritesNone(bytes) && state_->time.WritesNone(bytes) && bytes.find(' ') == std::string_view::npos;
}

qsizetype TFileTimeBytes::MaxSize() const {
  return std::max(state_->date.MaxUtf8() + 1 + state_->time.MaxUtf8(), kMinimumRoom);
}

// Needs MaxSize bytes at p and returns the end of the text, without a terminator. It updates the
// kept stretch, day and tables without a lock, so two threads must not use one object at once.
char* TFileTimeBytes::Write(char* p, int64_t fileTime) {
  State& s = *state_;
  // Local milliseconds as FileTimeToLocalDateTime counts them: a time it cannot convert
  // is the date-time 0.0.
  constexpr int64_t kZeroAsLocalMsecs = -25569LL * 86400000;
  int64_t local = kZeroAsLocalMsecs;
  if (fileTime >= 0) {
    const int64_t msecs = FloorDiv(fileTime - kUnixEpochAsFileTime, 10000);
    // The last stretch usually fits the next time too, which spares the shared lock and search.
    bool known = msecs >= s.stretch.from && msecs < s.stretch.to;
    if (!known) {
      if (const std::optional<ZoneOffsets::Stretch> found = Offsets().StretchAt(msecs)) {
        s.stretch = *found;
        known = true;
      }
    }
    if (known) local = msecs + int64_t(s.stretch.offset) * 1000;
  }
  const int64_t day = FloorDiv(local, 86400000);
  const int msOfDay = static_cast<int>(local - day * 86400000);
  State::Second* second = nullptr;
  // Exact midnight needs its own key, as 00:00:00.000 prints the date alone while 00:00:00.500 in
  // the same second prints a time. For second 86400 the keys are 172801 and 172800.
  const int64_t secondKey = FloorDiv(local, 1000) * 2 + (msOfDay == 0 ? 1 : 0);  // midnight shows no time
  if (!s.seconds.empty()) {
    second = &s.seconds[SlotOf(secondKey, State::kSecondBits)];
    // The slot is compared by its full key, so two seconds sharing a slot replace each other but
    // are never mixed up.
    if (second->key == secondKey) return second->CopyTo(p);
  }
  char* const start = p;
  TimeParts time;
  time.SetTime(msOfDay);
  if (!s.days.empty()) {
    State::Day& kept = s.days[SlotOf(day, State::kDayBits)];
    if (kept.key == day) {
      p = kept.CopyTo(p);
    } else {
      p = s.date.AppendUtf8(p, s.PartsOf(day), time);
      // Kept before the time is added, so the slot holds the date alone.
      kept.Keep(day, start, p);
    }
  } else {
    p = s.date.AppendUtf8(p, s.PartsOf(day), time);
  }
  if (msOfDay != 0) {
    *p++ = ' ';
    static const DateParts kUnread;
    // A date copied from the table has not computed its parts. They are worked out here only if
    // the time pattern prints a date field; otherwise unused defaults stand in.
    p = s.time.AppendUtf8(p, s.time.ReadsDate() ? s.PartsOf(day) : kUnread, time);
  }
  if (second) second->Keep(secondKey, start, p);
  return p;
}

void TFileTimeBytes::Append(QByteArray& out, int64_t fileTime) {
  const qsizetype at = out.size();
  out.resize(at + MaxSize());
  // Cuts the array back from the reserved maximum to what was written, including the spare bytes a
  // whole-slot copy leaves behind.
  out.resize(Write(out.data() + at, fileTime) - out.constData());
}

// Takes days since 30 December 1899, so 2.5 is noon on 1 January 1900. As in TFileTimeBytes, exact
// midnight shows the date without a time.
QString DateTimeText(double localDateTime, const TLocaleConventions& c) {
  QDate date;
  QTime time;
  FromDateTimeValue(localDateTime, date, time);
  QString text;
  text.reserve(24);
  Compiled(c.shortDatePattern, c.locale).Append(text, date, time);
  if (time.msecsSinceStartOfDay() != 0) {
    text += u' ';
    Compiled(c.longTimePattern, c.locale).Append(text, date, time);
  }
  return text;
}
