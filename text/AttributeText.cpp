/*
 * Turns a file's attribute bits into a short text of letters, one for each known bit that is set.
 */
#include "text/AttributeText.h"

// The table's order decides the text's, whatever the bits' values: hidden and directory together
// give DH. Bits without a letter are passed over, and 0 gives an empty text.
QString AttributesToText(uint32_t attributes) {
  using namespace platform;
  static constexpr struct {
    char letter;
    uint32_t bit;
  } kLetters[] = {{'D', kAttrDirectory}, {'R', kAttrReadOnly},          {'H', kAttrHidden},        {'S', kAttrSystem},
                  {'A', kAttrArchive},   {'E', kAttrEncrypted},         {'C', kAttrCompressed},    {'I', kAttrNotContentIndexed},
                  {'L', kAttrReparsePoint}, {'N', kAttrNormal},         {'O', kAttrOffline},       {'P', kAttrSparse},
                  {'T', kAttrTemporary}};
  QString text;
  for (const auto& entry : kLetters)
    if (attributes & entry.bit) text += QLatin1Char(entry.letter);
  return text;
}
