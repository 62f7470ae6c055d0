#pragma once
// Date and time patterns taken apart once, for the date texts; not for use elsewhere.
#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/Names.h"

namespace datetext {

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
    dayOfWeek = static_cast<int>(std::chrono::weekday{point}.iso_encoding());
  }
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0, msec = 0;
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
  CompiledPattern(const QString& pattern, const QLocale& locale) : pattern_(pattern), locale_(locale) {
    const bool twelveHour = pattern.contains(QLatin1String("ap"), Qt::CaseInsensitive);
    for (qsizetype i = 0; i < pattern.size();) {
      const QChar c = pattern[i];
      if (c == u'\'') {
        const qsizetype close = pattern.indexOf(u'\'', i + 1);
        const QString literal = close < 0 ? pattern.mid(i + 1) : pattern.mid(i + 1, close - i - 1);
        tokens_.push_back({Literal, 0, Piece(literal.isEmpty() && close == i + 1 ? QStringLiteral("'") : literal)});
        i = close < 0 ? pattern.size() : close + 1;
        continue;
      }
      qsizetype run = 1;
      while (i + run < pattern.size() && pattern[i + run] == c) ++run;
      const char16_t u = c.unicode();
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
        tokens_.push_back({kind, std::min(width, 2), {}});
        if (kind == Millisecond) readsMilliseconds_ = true;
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
    t.SetTime(time.isValid() ? time.msecsSinceStartOfDay() : 0);
    TextSink sink{out, zero_};
    Emit(sink, d, t);
  }
  // The same text as Append, as UTF-8 bytes, written at p (MaxUtf8 bytes are free there).
  char* AppendUtf8(char* p, const DateParts& d, const TimeParts& t) const {
    if (!fixed_.isEmpty() && (!fixedYear4_ || (d.year >= 1000 && d.year <= 9999))) return AppendFixed(p, d, t);
    ByteSink sink{p, digits_, digitSize_};
    Emit(sink, d, t);
    return sink.p;
  }

 private:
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
    if (zero_ != u'0') return;
    QByteArray text;
    std::vector<FixedField> fields;
    for (const Token& k : tokens_) {
      int width = 0;
      switch (k.kind) {
        case Literal: text += k.text.utf8; continue;
        case Day: case Month: case Hour24: case Hour12: case Minute: case Second: width = k.width == 2 ? 2 : 0; break;
        case Year2: width = 2; break;
        case Year4: width = 4; fixedYear4_ = true; break;
        case Millisecond: width = k.width == 1 ? 0 : 3; break;
        default: break;
      }
      if (width == 0) return;
      fields.push_back({static_cast<uint16_t>(text.size()), k.kind});
      text += QByteArray(width, '0');
    }
    fixed_ = text;
    fixedFields_ = std::move(fields);
  }
  char* AppendFixed(char* p, const DateParts& d, const TimeParts& t) const {
    std::memcpy(p, fixed_.constData(), static_cast<size_t>(fixed_.size()));
    const auto two = [](char* at, int v) {
      at[0] = static_cast<char>('0' + v / 10);
      at[1] = static_cast<char>('0' + v % 10);
    };
    for (const FixedField& f : fixedFields_) {
      char* at = p + f.at;
      switch (f.kind) {
        case Day: two(at, d.day); break;
        case Month: two(at, d.month); break;
        case Year2: two(at, ((d.year % 100) + 100) % 100); break;
        case Year4: two(at, d.year / 100); two(at + 2, d.year % 100); break;
        case Hour24: two(at, t.hour); break;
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
  struct TextSink {
    QString& out;
    char16_t zero;
    void Put(const Piece& piece) { out += piece.text; }
    void Minus() { out += u'-'; }
    void Digit(unsigned d) { out += QChar(static_cast<char16_t>(zero + d)); }
  };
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
  template <typename Sink>
  static void Number(Sink& out, int value, int width) {
    if (width == 2 && value >= 0 && value < 100) {  // most fields of most patterns
      out.Digit(static_cast<unsigned>(value) / 10);
      out.Digit(static_cast<unsigned>(value) % 10);
      return;
    }
    unsigned digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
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

// The pattern taken apart, kept per thread: lists and exports use one or two a run.
const CompiledPattern& Compiled(const QString& pattern, const QLocale& locale);

}  // namespace datetext
