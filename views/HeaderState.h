#pragma once
// A list's header layout as the toolkit saves it, checked before it is handed back to the
// toolkit: its own reader trusts counts and sizes, so a few damaged bytes in the layout
// file could crash the program at every start or make it allocate without bound.
#include <QByteArray>
#include <Qt>

class QTreeView;

// Whether `state` is a complete, consistent header layout of a header with `columns`
// sections: every count within what the bytes and the header can hold, the orders
// permutations, sizes and modes in range, nothing left over.
bool IsSoundHeaderState(const QByteArray& state, int columns);

// How many sections a sound layout has, for a header that has `columns` now: a layout
// saved before columns were added at the end has fewer, and the toolkit gives the new
// ones their defaults. -1 when the layout is not sound for any such count.
int SoundHeaderSections(const QByteArray& state, int columns);

// A model's header answers true for this role on a column that starts hidden (one the
// user shows from the column menu).
constexpr int kHiddenByDefaultRole = Qt::UserRole + 40;
// Hides the columns from `first` on that start hidden.
void HideColumnsHiddenByDefault(QTreeView& view, int first = 0);
