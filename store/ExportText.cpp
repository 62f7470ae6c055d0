/*
 * Escapes text for CSV and XML in two ways: functions that rewrite a QString, and checks on raw
 * bytes that tell whether rewriting can be skipped. Whatever a rewriting function would change,
 * its check must refuse, or the direct path would give different output. Refusing too much costs
 * only time.
 */
#include "store/ExportText.h"

#include "core/Names.h"

QString CsvField(const QString& text) {
  bool quote = false;
  for (QChar c : text)
    if (c == u'"' || c == u',' || c == u' ' || (c.unicode() >= 1 && c.unicode() <= 31)) quote = true;
  if (!quote) return text;
  QString doubled = text;
  // Quotes inside are doubled before the outer pair is added: a"b becomes "a""b".
  doubled.replace(u'"', QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

QString XmlText(const QString& text) {
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const char16_t c = out[i].unicode();
    // A complete surrogate pair is one valid character and is stepped over whole; a lone half
    // falls through and is replaced.
    const bool pairedHigh = QChar::isHighSurrogate(c) && i + 1 < out.size() && QChar::isLowSurrogate(out[i + 1].unicode());
    if (pairedHigh) {
      ++i;
      continue;
    }
    const bool forbidden = (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || QChar::isSurrogate(c) || c == 0xFFFE ||
                           c == 0xFFFF;
    if (forbidden) out[i] = QChar(0xFFFD);
  }
  return out;
}

QString XmlCData(const QString& text) {
  QString inner = XmlText(text);
  // The end mark is divided between two sections: a]]>b becomes <![CDATA[a]]]]><![CDATA[>b]]>.
  inner.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
  return QStringLiteral("<![CDATA[") + inner + QStringLiteral("]]>");
}

QString XmlAttribute(const QString& text) {
  // Escaping comes first; done after the replacements below, it would turn the & of "&#9;" into
  // "&amp;".
  QString out = XmlText(text).toHtmlEscaped();
  // Line breaks and tabs would be folded to blanks by a reader.
  out.replace(u'\t', QStringLiteral("&#9;")).replace(u'\n', QStringLiteral("&#10;")).replace(u'\r', QStringLiteral("&#13;"));
  return out;
}

// The whole check, for names with bytes beyond ASCII.
namespace {

bool PlainForXmlSlow(std::string_view bytes) {
  if (!IsValidUtf8(bytes) || bytes.find("]]>") != std::string_view::npos) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters.
    if (c == 0xEF && i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xBE)
      return false;
  }
  return true;
}

}  // namespace

bool PlainForXml(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) return PlainForXmlSlow(bytes);
    // Looks back two bytes from each ">": "a]]>" is refused at index 3.
    if (c < 0x20 ? c != '\t' && c != '\n' && c != '\r' : c == '>' && i >= 2 && bytes[i - 1] == ']' && bytes[i - 2] == ']')
      return false;
  }
  return true;
}

bool PlainAttribute(std::string_view bytes) {
  // Tabs and line breaks are refused here, unlike in PlainForXml, because XmlAttribute rewrites
  // them.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  return IsValidUtf8(bytes);
}

bool PlainForCsv(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == ',' || c == ' ') return false;
  return true;
}
