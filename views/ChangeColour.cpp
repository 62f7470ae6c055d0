/*
 * Picks the text brush for a size change, judging the palette dark when its Base colour's
 * lightness is below 128.
 */
#include "views/ChangeColour.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

QVariant ChangeColour(int64_t change) {
  if (change == 0) return {};
  const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
  if (change > 0) return QBrush(dark ? QColor(0xFF, 0x80, 0x80) : QColor(0xB0, 0x00, 0x00));
  return QBrush(dark ? QColor(0x80, 0xE0, 0x80) : QColor(0x00, 0x70, 0x00));
}
