#include "store/ExportText.h"

QString CsvField(const QString& text) {
  bool quote = false;
  for (QChar c : text)
    if (c == u'"' || c == u',' || c == u' ' || (c.unicode() >= 1 && c.unicode() <= 31)) quote = true;
  if (!quote) return text;
  QString doubled = text;
  doubled.replace(u'"', QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

QString XmlText(const QString& text) {
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const char16_t c = out[i].unicode();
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
  inner.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
  return QStringLiteral("<![CDATA[") + inner + QStringLiteral("]]>");
}

QString XmlAttribute(const QString& text) {
  QString out = XmlText(text).toHtmlEscaped();
  // Line breaks and tabs would be folded to blanks by a reader.
  out.replace(u'\t', QStringLiteral("&#9;")).replace(u'\n', QStringLiteral("&#10;")).replace(u'\r', QStringLiteral("&#13;"));
  return out;
}
