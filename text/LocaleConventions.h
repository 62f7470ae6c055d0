#pragma once
// The locale's conventions for numbers and dates, read once and passed to the
// formatters, so that any locale can be tested.
#include <QChar>
#include <QLocale>
#include <QString>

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
