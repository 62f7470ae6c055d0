/*
 * Expands date and time marks in export file names and cuts lists of names into pieces.
 */
#include "store/FileNameTemplate.h"

#include <QRegularExpression>

QString ExpandFileNameTemplate(const QString& text, const QDateTime& now, const TLocaleConventions& c) {
  if (!text.contains(QStringLiteral("{DATE}")) && !text.contains(QStringLiteral("{TIME}"))) return text;
  QString datePattern = c.shortDatePattern;
  // The pattern is changed before formatting, so dd/MM/yyyy gives 31-12-2024 and no slash that
  // would read as a folder.
  datePattern.replace(QRegularExpression(QStringLiteral("[/.\\-]")), QStringLiteral("-"));
  QString timePattern = c.longTimePattern;
  timePattern.replace(QRegularExpression(QStringLiteral("[:.]")), QStringLiteral("-"));
  QString result = text;
  result.replace(QStringLiteral("{DATE}"), c.locale.toString(now.date(), datePattern));
  result.replace(QStringLiteral("{TIME}"), c.locale.toString(now.time(), timePattern));
  return result;
}

QStringList SplitText(const QString& text, const QString& separator) {
  // "a;;b" gives "a", "" and "b"; an empty text gives one empty piece.
  QStringList pieces = (text + separator).split(separator);
  pieces.removeLast();  // what follows the appended separator
  return pieces;
}
