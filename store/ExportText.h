#pragma once
// The text pieces of the export formats, escaped as each format needs.
#include <QString>
#include <string_view>

// A CSV field, quoted where it holds a quote, a comma, a blank or a control character.
QString CsvField(const QString& text);
QString XmlCData(const QString& text);  // a CDATA section, split where the text holds "]]>"
QString XmlText(const QString& text);   // characters XML forbids become U+FFFD
QString XmlAttribute(const QString& text);

// Exports write bytes directly where the text needs no change (valid UTF-8 names without
// the characters a format treats specially, plain dates, numbers): a million items then
// cost no text conversions. Anything else takes the general path through QString, so the
// output is the same byte for byte. These say whether bytes may be written as they are:
bool PlainForXml(std::string_view bytes);     // in a CDATA section
bool PlainAttribute(std::string_view bytes);  // in an XML attribute
bool PlainForCsv(std::string_view bytes);     // as a CSV field, unquoted
