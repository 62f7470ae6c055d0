#pragma once
// A list's header layout as the toolkit saves it, checked before it is handed back to the
// toolkit: its own reader trusts counts and sizes, so a few damaged bytes in the layout
// file could crash the program at every start or make it allocate without bound.
#include <QByteArray>

// Whether `state` is a complete, consistent header layout of a header with `columns`
// sections: every count within what the bytes and the header can hold, the orders
// permutations, sizes and modes in range, nothing left over.
bool IsSoundHeaderState(const QByteArray& state, int columns);
