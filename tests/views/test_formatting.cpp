#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include "core/FolderInfo.h"
#include "support/Printers.h"
#include "text/SizeText.h"
#include "text/DateText.h"
#include "text/AttributeText.h"
#include "views/PercentBar.h"

namespace {

TLocaleConventions Dot() { return TLocaleConventions{}; }  // "." decimals, "," thousands
TLocaleConventions Comma() {
  TLocaleConventions c;
  c.decimalSeparator = u',';
  c.thousandsSeparator = u'.';
  return c;
}

}  // namespace

TEST(Formatting, SizesInEveryMode) {
  struct Case {
    int64_t value;
    uint8_t mode;
    bool grouping;
    bool comma;
    const char* text;
  } cases[] = {
      {0, suB, true, false, "0 B"},
      {0, suB, false, false, "0 B"},
      {1234567, suB, true, false, "1,234,567 B"},
      {1234567, suB, false, false, "1234567 B"},
      {-1234567, suB, true, false, "-1,234,567 B"},
      {123456789, suKB, true, false, "120,563.27 KB"},
      {123456789, suKB, false, false, "120563.27 KB"},
      {123456789, suMB, true, false, "117.74 MB"},
      {123456789, suGB, true, false, "0.11 GB"},
      {123456789, suTB, true, false, "0.00 TB"},
      {5497558138880, suGB, true, false, "5,120.00 GB"},
      {5497558138880, suAuto, true, false, "5.00 TB"},
      {1152, suKB, false, false, "1.13 KB"},  // 1.125: halves away from zero
      {-1152, suKB, false, false, "-1.13 KB"},
      {1536, suKB, false, true, "1,50 KB"},
      {1234567, suB, true, true, "1.234.567 B"},
      {123456789, suKB, true, true, "120.563,27 KB"},
      {100, 6, true, false, ""},  // an unknown mode prints nothing
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(FormatSize(k.value, k.mode, k.grouping, k.comma ? Comma() : Dot()), QString::fromUtf8(k.text));
  }
}

TEST(Formatting, AutomaticUnitChosenBeforeRounding) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {1023, "1023 B"},          {1024, "1.00 KB"},          {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},   {123456789, "117.74 MB"},   {1073741824, "1.00 GB"},
      {1099511627775, "1024.00 GB"}, {1099511627776, "1.00 TB"}, {5497558138880, "5.00 TB"},
      {-5, "-5 B"},              {-5000000, "-5000000 B"},
  };
  for (const Case& k : cases) EXPECT_EQ(FormatSizeAuto(k.value, Dot()), QString::fromUtf8(k.text)) << k.value;
  EXPECT_EQ(FormatCount(-3), "-3");
  EXPECT_EQ(FormatCount(1234567), "1234567");
}

TEST(Formatting, PercentagesAndBar) {
  TResultTree tree;
  TFolderItem* folder = tree.AddFolder(nullptr, "/");
  PFolderInfo child = TFolderInfo::CreateFile("child");
  child->SetSize(250);
  child->SetAllocatedSize(4096);
  folder->AddFile(250, 4096, child);
  folder->AddFile(750, 4096, nullptr);
  EXPECT_DOUBLE_EQ(PercentOfParent(*child, false), 25.0);
  EXPECT_DOUBLE_EQ(PercentOfParent(*child, true), 50.0);
  EXPECT_DOUBLE_EQ(PercentOfParent(*folder, false), 0.0);  // no parent
  EXPECT_EQ(PercentText(25.0, Dot()), "25.00 %");
  EXPECT_EQ(PercentText(25.0, Comma()), "25,00 %");
  EXPECT_EQ(PercentBarText(25.0, Dot()), "25 %");
  EXPECT_EQ(PercentBarText(12.5, Dot()), "12.5 %");
  EXPECT_EQ(PercentBarText(100.0 / 3, Dot()), "33.33 %");
  EXPECT_EQ(PercentBarText(0.001, Dot()), "0 %");

  TResultTree empty;
  TFolderItem* zero = empty.AddFolder(nullptr, "/");
  PFolderInfo nothing = TFolderInfo::CreateFile("nothing");
  zero->AddFile(0, 0, nothing);
  EXPECT_DOUBLE_EQ(PercentOfParent(*nothing, false), 0.0);

  // A 106-pixel cell: frame 1..105, bar 3..103, so 100 pixels of bar.
  const TPercentBar quarter = PercentBarGeometry(QRect(0, 0, 106, 20), 25.0, Dot());
  EXPECT_EQ(quarter.frameLeft, 1);
  EXPECT_EQ(quarter.frameRight, 105);
  EXPECT_EQ(quarter.barLeft, 3);
  EXPECT_EQ(quarter.barRight, 28);
  EXPECT_EQ(quarter.barTop, 3);
  EXPECT_EQ(quarter.barBottom, 17);
  EXPECT_EQ(quarter.text, "25 %");
  // Ten pixels of bar: 2.5 rounds to 2 and 3.5 to 4 (halves to even).
  EXPECT_EQ(PercentBarGeometry(QRect(0, 0, 16, 10), 25.0).barRight - 3, 2);
  EXPECT_EQ(PercentBarGeometry(QRect(0, 0, 16, 10), 35.0).barRight - 3, 4);
}

TEST(Formatting, DrawnBarCoversItsShare) {
  QImage image(106, 20, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  DrawPercentBar(painter, QRect(0, 0, 106, 20), PercentBarColour(), 25.0, QGuiApplication::palette(), Dot());
  painter.end();
  EXPECT_EQ(image.pixelColor(4, 4), PercentBarColour());   // inside the bar, clear of the text
  EXPECT_NE(image.pixelColor(60, 4), PercentBarColour());  // past a quarter
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));    // outside the frame
}

TEST(Formatting, AttributeLetters) {
  EXPECT_EQ(AttributesToText(0x10 | 0x2 | 0x1), "DRH");
  EXPECT_EQ(AttributesToText(0x80), "N");
  EXPECT_EQ(AttributesToText(0), "");
  EXPECT_EQ(AttributesToText(0xFFFFFFFF), "DRHSAECILNOPT");
  EXPECT_EQ(AttributesToText(0x8 | 0x40), "");  // bits without letters
}

// The tests run with TZ=Europe/Berlin: clocks went forward at 01:00 UTC on 2024-03-31.
TEST(Formatting, DatesInLocalTimeAcrossDaylightSaving) {
  auto fileTime = [](int64_t unixSeconds) { return unixSeconds * 10000000 + 116444736000000000LL; };
  TLocaleConventions c = Dot();
  c.shortDatePattern = QStringLiteral("yyyy-MM-dd");
  c.longTimePattern = QStringLiteral("HH:mm:ss");
  const int64_t before = fileTime(1711845000);  // 2024-03-31 00:30 UTC
  const int64_t after = fileTime(1711848600);   // 2024-03-31 01:30 UTC
  EXPECT_EQ(FileTimeText(before, c), "2024-03-31 01:30:00");
  EXPECT_EQ(FileTimeText(after, c), "2024-03-31 03:30:00");
  const int64_t winter = fileTime(1704067200);   // 2024-01-01 00:00 UTC
  const int64_t summer = fileTime(1719791999);   // 2024-06-30 23:59:59 UTC
  EXPECT_EQ(FileTimeText(winter, c), "2024-01-01 01:00:00");
  for (int64_t t : {before, after, winter, summer})
    EXPECT_EQ(LocalDateTimeToFileTime(FileTimeToLocalDateTime(t)), t);  // a filter date converts back to itself
  EXPECT_EQ(FileTimeText(fileTime(1704063600), c), "2024-01-01");  // local midnight: no time
  // 02:30 never happened that night: the first instant after the gap, 03:00 CEST.
  const double skipped = QDate(1899, 12, 30).daysTo(QDate(2024, 3, 31)) + 2.5 / 24;
  EXPECT_EQ(LocalDateTimeToFileTime(skipped), fileTime(1711846800));
  EXPECT_EQ(FileTimeToLocalDateTime(-1), 0.0);
  EXPECT_EQ(FileTimeText(-1, c), "1899-12-30");
  // The exports' writer keeps a day and a stretch of the zone between calls: the same texts
  // in an order that crosses the transition within a day and comes back, with a time one
  // millisecond after midnight.
  const int64_t midnight = fileTime(1704063600);
  TFileTimeBytes bytes(c);
  for (int64_t t : {before, after, before, winter, midnight, int64_t{-1}, summer, after, midnight + 10000}) {
    QByteArray text;
    bytes.Append(text, t);
    EXPECT_EQ(text, FileTimeText(t, c).toUtf8()) << t;
  }
  EXPECT_NEAR(FileTimeToLocalDateTime(winter), 45292.0 + 1.0 / 24, 1e-9);
}

// The exports' writer takes a date's parts by its own arithmetic: the same days, months,
// years and weekdays as Qt's calendar from the first file time to the last.
TEST(Formatting, ExportDatesMatchQtsCalendar) {
  TLocaleConventions c = Dot();
  c.locale = QLocale::c();
  c.shortDatePattern = QStringLiteral("dddd d MMMM yyyy");
  c.longTimePattern = QStringLiteral("HH:mm:ss");
  const QDate kDates[] = {QDate(1601, 1, 1),  QDate(1899, 12, 30), QDate(1900, 2, 28), QDate(1900, 3, 1),
                          QDate(1969, 12, 31), QDate(1970, 1, 1),  QDate(2000, 2, 29), QDate(2024, 12, 31),
                          QDate(2100, 3, 1),   QDate(9999, 12, 31), QDate(30828, 9, 13)};
  TFileTimeBytes bytes(c);
  for (const QDate& date : kDates) {
    // Noon UTC: the same day in the tests' zone.
    const int64_t fileTime = (QDate(1601, 1, 1).daysTo(date) * 86400 + 12 * 3600) * 10000000;
    QByteArray text;
    bytes.Append(text, fileTime);
    EXPECT_TRUE(text.startsWith((c.locale.toString(date, c.shortDatePattern) + u' ').toUtf8()))
        << date.toString(Qt::ISODate).toStdString() << ": " << text.toStdString();
  }
}

// The fast pattern formatter prints what Qt prints for the locales' own patterns.
TEST(Formatting, DateTextsMatchTheLocale) {
  const QDate kDates[] = {QDate(2024, 3, 15), QDate(1999, 12, 31), QDate(2005, 1, 2)};
  const QTime times[] = {QTime(14, 5, 9), QTime(0, 0, 1), QTime(12, 30, 0), QTime(23, 59, 59)};
  for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP", "en_GB", "ar_EG", "C"}) {
    const QLocale locale(QString::fromLatin1(name));
    const TLocaleConventions c = TLocaleConventions::FromLocale(locale);
    TFileTimeBytes dates(c);  // one writer for the whole table: its kept day and zone stretch change under it
    for (const QDate& date : kDates) {
      for (const QTime& time : times) {
        const double value = QDate(1899, 12, 30).daysTo(date) + time.msecsSinceStartOfDay() / 86400000.0;
        const QString expected = locale.toString(date, c.shortDatePattern) + u' ' + locale.toString(time, c.longTimePattern);
        EXPECT_EQ(DateTimeText(value, c), expected) << name;
        QByteArray bytes("x");  // appended, not replaced
        dates.Append(bytes, LocalDateTimeToFileTime(value));
        EXPECT_EQ(bytes, "x" + DateTimeText(value, c).toUtf8()) << name;
      }
    }
  }
}
