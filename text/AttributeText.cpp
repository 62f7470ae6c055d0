#include "text/AttributeText.h"

QString AttributesToText(uint32_t attributes) {
  static constexpr struct {
    char letter;
    uint32_t bit;
  } kLetters[] = {{'D', 0x10},  {'R', 0x1},    {'H', 0x2},   {'S', 0x4},    {'A', 0x20},  {'E', 0x4000}, {'C', 0x800},
                  {'I', 0x2000}, {'L', 0x400}, {'N', 0x80},  {'O', 0x1000}, {'P', 0x200}, {'T', 0x100}};
  QString text;
  for (const auto& entry : kLetters)
    if (attributes & entry.bit) text += QLatin1Char(entry.letter);
  return text;
}
