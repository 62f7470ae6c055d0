/*
 * GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the global
 * namespace beside Qt's types and be included where the assertions are.
 */
#pragma once
// Readable failure messages for Qt values.
#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  // Items are separated by spaces: { "a" "b" }, or { } when empty.
  for (const QString& item : list) *out << " \"" << item.toStdString() << '"';
  *out << " }";
}
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ')';
}
