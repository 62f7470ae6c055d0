#pragma once
// Every number the user sees about a result goes through these formatters, so that a
// size reads the same in the tree, the lists, the reports, the charts and the status
// bar. They are pure functions of their arguments; the locale's conventions are read
// once and passed in, so any locale can be tested.
#include <QByteArray>
#include <QColor>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string_view>

class QPainter;
class QPalette;
class TFolderInfo;

// Size unit mode; the values are stored in the settings and must not change.
enum TSizeUnit : uint8_t { suB = 0, suKB = 1, suMB = 2, suGB = 3, suTB = 4, suAuto = 5 };

struct TLocaleConventions {
  QChar decimalSeparator = u'.';
  QChar thousandsSeparator = u',';
  QString shortDatePattern = QStringLiteral("dd/MM/yyyy");  // Qt date-format syntax
  QString longTimePattern = QStringLiteral("HH:mm:ss");
  QLocale locale = QLocale::c();  // month and day names, if the patterns use them

  static TLocaleConventions FromLocale(const QLocale& locale);
  // The system's conventions, read on first use and never again.
  static const TLocaleConventions& System();
};

QString FormatSize(int64_t value, uint8_t mode, bool grouping,
                   const TLocaleConventions& conventions = TLocaleConventions::System());
QString FormatSizeAuto(int64_t value, const TLocaleConventions& conventions = TLocaleConventions::System());
// A drive's size: "512 Bytes", "1,000 KB", "977 MB", "931.51 GB" — no TB step, the
// locale's separators, whatever the unit mode and the thousands-separator setting.
QString FormatDriveSize(int64_t value, const TLocaleConventions& conventions = TLocaleConventions::System());
// A change of size, signed: "+1.50 MB", "-300 B", "0 B".
QString FormatSizeChange(int64_t change, uint8_t mode, bool grouping,
                         const TLocaleConventions& conventions = TLocaleConventions::System());
// The colour of a change: growth red, shrinking green, lighter on a dark palette so that
// both keep their contrast; none for no change.
QVariant ChangeColour(int64_t change);
// Counts print as plain decimal integers, never grouped.
QString FormatCount(int64_t count);

// The share of its parent's size that an item takes, 0 to 100; 0 without a parent or
// when the parent's size is not positive.
double PercentOfParent(const TFolderInfo& item, bool onDisk);
// "0.00 %": the Percent column's text.
QString PercentText(double percent, const TLocaleConventions& conventions = TLocaleConventions::System());
// "0.## %": the bar's text (25 %, 12.5 %, 33.33 %).
QString PercentBarText(double percent, const TLocaleConventions& conventions = TLocaleConventions::System());

// What DrawPercentBar paints in a cell. Rectangles have exclusive right and bottom
// edges (x + width), as the bar width is computed from them.
struct TPercentBar {
  int frameLeft, frameTop, frameRight, frameBottom;
  int barLeft, barTop, barRight, barBottom;
  QString text;
};
TPercentBar PercentBarGeometry(const QRect& cell, double percent,
                               const TLocaleConventions& conventions = TLocaleConventions::System());
// Light blue, as the details list and the drive bars use.
inline QColor PercentBarColour() { return QColor(170, 204, 255); }
void DrawPercentBar(QPainter& painter, const QRect& cell, const QColor& colour, double percent,
                    const QPalette& palette, const TLocaleConventions& conventions = TLocaleConventions::System());

// Attribute letters in their fixed order: DRHSAECILNOPT.
QString AttributesToText(uint32_t attributes);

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
