/*
 * Converts file names between raw bytes and UTF-16 text. Decode does the work for the text
 * functions, walking the bytes one sequence at a time and either escaping bad bytes reversibly or
 * replacing them for display. TextToName is the way back from the reversible form. Utf16Length and
 * IsValidUtf8 make the same walk without building text, so all of them must agree on what
 * SequenceLength accepts.
 */
#include "core/Names.h"

#include <QFile>

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the byte there starts none.
size_t SequenceLength(std::string_view s, size_t i, char32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is refused before its later bytes are read.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms are refused (C0 80 would give 0, below the minimum 0x80), and so are encoded
  // surrogates (ED A0 80 would give U+D800). A lone surrogate in escaped text can therefore only
  // stand for a bad byte.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

QString Decode(std::string_view bytes, bool escape) {
  if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t i = 0; i < bytes.size();) {
    char32_t code;
    const size_t len = SequenceLength(bytes, i, code);
    if (len == 0) {
      // Bytes below 0x80 are always valid, so the escape stays within U+DC80..U+DCFF: FF becomes
      // U+DCFF. Only this one byte is passed over, so in E2 41 the "A" still comes out as itself.
      out += escape ? QChar(0xDC00 + static_cast<unsigned char>(bytes[i])) : QChar(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out += QChar(QChar::highSurrogate(code));
      out += QChar(QChar::lowSurrogate(code));
    } else {
      out += QChar(static_cast<char16_t>(code));
    }
    i += len;
  }
  return out;
}

// Takes a code point that is no surrogate; the caller sorts those out first. U+20AC, for example,
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t code;
    const size_t len = SequenceLength(bytes, i, code);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

QString NameToText(std::string_view bytes) { return Decode(bytes, true); }

// Must step exactly as Decode does with escaping on: F0 9F 98 80 counts 2 units, a lone FF counts
// 1.
size_t Utf16Length(std::string_view bytes) {
  size_t units = 0;
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++units;
      ++i;
      continue;
    }
    char32_t code;
    const size_t len = SequenceLength(bytes, i, code);
    if (len == 0) {
      ++units;  // an escaped byte
      ++i;
    } else {
      units += code >= 0x10000 ? 2 : 1;
      i += len;
    }
  }
  return units;
}

QString NameForDisplay(std::string_view bytes) { return Decode(bytes, false); }

QString EscapeForView(const QString& text) {
  const auto needsEscape = [](char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  };
  qsizetype i = 0;
  while (i < text.size() && !needsEscape(text[i].unicode())) ++i;
  // Text with nothing to escape goes back as it came, without building a second string.
  if (i == text.size()) return text;
  QString out = text.left(i);
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // Written out as code points: visible in every font, and plain about what is there.
    if (!needsEscape(c))
      out += text[i];
    else
      out += QStringLiteral("<U+%1>").arg(QString::number(c, 16).toUpper(), 4, QLatin1Char('0'));
  }
  return out;
}

QString NameForView(std::string_view bytes) { return EscapeForView(Decode(bytes, false)); }

QString NameToMatchText(std::string_view bytes) {
  QString text = Decode(bytes, true);
  for (QChar& c : text)
    if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) c = QChar(0xF700 + (c.unicode() - 0xDC00));
  return text;
}

std::string TextToName(const QString& text) {
  std::string out;
  TextToName(text, out);
  return out;
}

void TextToName(const QString& text, std::string& out) {
  out.clear();
  out.reserve(static_cast<size_t>(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    // Pairs are tested before escapes, because the low half of a real pair can lie in the escape
    // range: U+1F480 is D83D DC80, and its second unit must not turn into the byte 80.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);
    } else if (QChar::isSurrogate(c)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
}

std::string ToNativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromNativePath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
