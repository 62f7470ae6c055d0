#pragma once
#include <QString>
#include <cstdint>

// Attribute letters in their fixed order: DRHSAECILNOPT.
QString AttributesToText(uint32_t attributes);
