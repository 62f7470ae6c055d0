#pragma once
// The export file names of the command line: several separated by ";", each with "{DATE}"
// and "{TIME}" expanded.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "text/LocaleConventions.h"

// "{DATE}" and "{TIME}" with "-" as the date and time separators.
QString ExpandFileNameTemplate(const QString& text, const QDateTime& now = QDateTime::currentDateTime(),
                               const TLocaleConventions& conventions = TLocaleConventions::System());
// The text with the separator appended, cut at every separator; empty pieces are kept.
QStringList SplitText(const QString& text, const QString& separator);
