#include "text/DateText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/FileSystem.h"
#include "text/DatePattern.h"
#include "text/ZoneOffsets.h"

using namespace datetext;

namespace {

using platform::kUnixEpochAsFileTime;

int64_t FloorDiv(int64_t value, int64_t by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }
const QDate kDateTimeZero(1899, 12, 30);

// Local date-time as days since 1899-12-30; before that date the time of day still
// counts forwards (-1.25 is 29 December 1899, 06:00).
double ToDateTimeValue(const QDate& date, const QTime& time) {
  const double days = static_cast<double>(kDateTimeZero.daysTo(date));
  const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
  return days >= 0 ? days + fraction : days - fraction;
}

void FromDateTimeValue(double value, QDate& date, QTime& time) {
  const double days = std::trunc(value);
  const double fraction = std::fabs(value - days);
  date = kDateTimeZero.addDays(static_cast<qint64>(days));
  int msecs = static_cast<int>(std::llround(fraction * 86400000.0));
  if (msecs >= 86400000) msecs = 86400000 - 1;
  time = QTime::fromMSecsSinceStartOfDay(msecs);
}

}  // namespace

double FileTimeToLocalDateTime(int64_t fileTime) {
  if (fileTime < 0) return 0.0;
  const int64_t msecs = FloorDiv(fileTime - kUnixEpochAsFileTime, 10000);
  const std::optional<int> offset = Offsets().OffsetAt(msecs);
  if (!offset) return 0.0;
  const int64_t local = msecs + int64_t(*offset) * 1000;
  const int64_t days = FloorDiv(local, 86400000);
  const int msOfDay = static_cast<int>(local - days * 86400000);
  return ToDateTimeValue(QDate(1970, 1, 1).addDays(days), QTime::fromMSecsSinceStartOfDay(msOfDay));
}

int64_t LocalDateTimeToFileTime(double localDateTime) {
  QDate date;
  QTime time;
  FromDateTimeValue(localDateTime, date, time);
  QDateTime local(date, time, Qt::LocalTime);
  if (!local.isValid() && date.isValid() && time.isValid()) {
    // A time the clocks skipped (the hour lost in spring) means the first instant after
    // the gap, not no time at all.
    QTime step(time.hour(), time.minute());
    for (int minutes = 0; minutes < 24 * 60 && !local.isValid(); ++minutes) {
      step = step.addSecs(60);
      if (step == QTime(0, 0)) break;  // no gap runs past midnight here
      local = QDateTime(date, step, Qt::LocalTime);
    }
  }
  if (!local.isValid()) return 0;
  return local.toMSecsSinceEpoch() * 10000 + kUnixEpochAsFileTime;
}

namespace {

// A short text kept in a slot of a direct-mapped table, copied whole: a copy of a fixed
// size is a few moves, where one of the text's own size is a loop.
template <size_t kSlotSize>
struct KeptText {
  static constexpr size_t kRoom = kSlotSize - 9;
  int64_t key = INT64_MIN;
  uint8_t size = 0;
  char text[kRoom];
  char* CopyTo(char* p) const {
    std::memcpy(p, text, kRoom);
    return p + size;
  }
  void Keep(int64_t k, const char* from, const char* to) {
    key = k;
    size = static_cast<uint8_t>(to - from);
    std::memcpy(text, from, size);
  }
};
constexpr qsizetype kMinimumRoom = 64;  // what Write is given at least: room for any whole copy

size_t SlotOf(int64_t key, int bits) { return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> (64 - bits); }

}  // namespace

struct TFileTimeBytes::State {
  explicit State(const TLocaleConventions& c) : date(c.shortDatePattern, c.locale), time(c.longTimePattern, c.locale) {
    if (!date.ReadsTime() && date.MaxUtf8() <= qsizetype(Day::kRoom)) days.resize(size_t{1} << kDayBits);
    if (!date.ReadsMilliseconds() && !time.ReadsMilliseconds() &&
        date.MaxUtf8() + 1 + time.MaxUtf8() <= qsizetype(Second::kRoom))
      seconds.resize(size_t{1} << kSecondBits);
  }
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
  return state_->date.WritesNone(bytes) && state_->time.WritesNone(bytes) && bytes.find(' ') == std::string_view::npos;
}

qsizetype TFileTimeBytes::MaxSize() const {
  return std::max(state_->date.MaxUtf8() + 1 + state_->time.MaxUtf8(), kMinimumRoom);
}

char* TFileTimeBytes::Write(char* p, int64_t fileTime) {
  State& s = *state_;
  // Local milliseconds as FileTimeToLocalDateTime counts them: a time it cannot convert
  // is the date-time 0.0.
  constexpr int64_t kZeroAsLocalMsecs = -25569LL * 86400000;
  int64_t local = kZeroAsLocalMsecs;
  if (fileTime >= 0) {
    const int64_t msecs = FloorDiv(fileTime - kUnixEpochAsFileTime, 10000);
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
  const int64_t secondKey = FloorDiv(local, 1000) * 2 + (msOfDay == 0 ? 1 : 0);  // midnight shows no time
  if (!s.seconds.empty()) {
    second = &s.seconds[SlotOf(secondKey, State::kSecondBits)];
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
      kept.Keep(day, start, p);
    }
  } else {
    p = s.date.AppendUtf8(p, s.PartsOf(day), time);
  }
  if (msOfDay != 0) {
    *p++ = ' ';
    static const DateParts kUnread;
    p = s.time.AppendUtf8(p, s.time.ReadsDate() ? s.PartsOf(day) : kUnread, time);
  }
  if (second) second->Keep(secondKey, start, p);
  return p;
}

void TFileTimeBytes::Append(QByteArray& out, int64_t fileTime) {
  const qsizetype at = out.size();
  out.resize(at + MaxSize());
  out.resize(Write(out.data() + at, fileTime) - out.constData());
}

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
