#pragma once
// The dates the user sees and the exports write.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text/LocaleConventions.h"

// File times (100 ns since 1601, UTC) and local date-times (days since 1899-12-30).
// Both directions use the time-zone rules in force at the date concerned, so a local
// date-time converts back to itself. A time that cannot be converted gives 0.0 / 0.
double FileTimeToLocalDateTime(int64_t fileTime);
int64_t LocalDateTimeToFileTime(double localDateTime);
// Short date, a blank and the long time; the time is left out at midnight.
QString DateTimeText(double localDateTime, const TLocaleConventions& conventions = TLocaleConventions::System());
// FileTimeText's text appended as UTF-8, for exports that write millions of dates: the
// patterns are taken apart once, the zone's offset is asked again only when a time leaves
// the stretch between two transitions, and a day's date text is kept while the times fall
// on that day. One writer per thread.
class TFileTimeBytes {
 public:
  explicit TFileTimeBytes(const TLocaleConventions& conventions);
  ~TFileTimeBytes();
  void Append(QByteArray& out, int64_t fileTime);
  // The same bytes written at p, where MaxSize bytes are free; the end of the text.
  char* Write(char* p, int64_t fileTime);
  qsizetype MaxSize() const;
  // Whether no text it writes holds a control character, invalid UTF-8 or any of these
  // bytes (the blank between date and time counts).
  bool WritesNone(std::string_view bytes) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
inline QString FileTimeText(int64_t fileTime, const TLocaleConventions& conventions = TLocaleConventions::System()) {
  return DateTimeText(FileTimeToLocalDateTime(fileTime), conventions);
}
