#pragma once
// "-reclaimable out.csv": below each scanned folder, the 100 folders whose deletion frees
// most (core/Reclaimable.h).
#include <QString>

class TResultTree;

// Path, Reclaimable, Allocated, Shared; sizes in bytes. False with the reason.
bool ExportReclaimableCsv(TResultTree& tree, const QString& fileName, QString* error);
