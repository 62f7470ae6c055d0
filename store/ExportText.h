#pragma once
// The text pieces of the export formats, escaped as each format needs.
#include <QString>

// A CSV field, quoted where it holds a quote, a comma, a blank or a control character.
QString CsvField(const QString& text);
QString XmlCData(const QString& text);  // a CDATA section, split where the text holds "]]>"
QString XmlText(const QString& text);   // characters XML forbids become U+FFFD
QString XmlAttribute(const QString& text);
