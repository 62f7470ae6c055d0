/*
 * Turns a QLocale into the few separators and patterns the formatters need, with the system's set
 * built once and shared.
 */
#include "text/LocaleConventions.h"

namespace {

QString WithoutZone(QString pattern) {
  // Taking out the zone letter can leave a blank at the end, which simplified() trims: "HH:mm:ss
  // t" becomes "HH:mm:ss".
  pattern.remove(QLatin1Char('t'));
  return pattern.simplified();
}

}  // namespace

TLocaleConventions TLocaleConventions::FromLocale(const QLocale& locale) {
  TLocaleConventions c;
  c.decimalSeparator = locale.decimalPoint().at(0);
  c.thousandsSeparator = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().at(0);
  c.shortDatePattern = locale.dateFormat(QLocale::ShortFormat);
  // The long time without the zone name that Qt's long format carries.
  c.longTimePattern = WithoutZone(locale.timeFormat(QLocale::LongFormat));
  c.locale = locale;
  return c;
}

const TLocaleConventions& TLocaleConventions::System() {
  static const TLocaleConventions conventions = FromLocale(QLocale::system());
  return conventions;
}
