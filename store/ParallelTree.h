#pragma once
// The tree's records in the walk's order, for the XML and CSV exports.
#include "core/FolderInfo.h"
#include "store/Export.h"
#include "store/TextOut.h"

// On several threads when the tree is large and no owners are asked for (the owner
// lookup is not shared between threads), else on the caller's.
void WriteTree(const TResultTree& tree, ByteOut& out, const TExportOptions& options, const TExportEnvironment& env,
               bool xml);
