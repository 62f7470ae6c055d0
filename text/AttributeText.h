#pragma once
#include <QString>
#include <cstdint>

#include "platform/FileSystem.h"

// Attribute letters in their fixed order: DRHSAECILNOPT.
QString AttributesToText(uint32_t attributes);

// Items whose names show in blue: compressed, sparse or offline.
constexpr uint32_t kAttrShownInBlue = platform::kAttrCompressed | platform::kAttrSparse | platform::kAttrOffline;
