#pragma once
#include <QVariant>
#include <cstdint>

// The colour of a change: growth red, shrinking green, lighter on a dark palette so that
// both keep their contrast; none for no change.
QVariant ChangeColour(int64_t change);
