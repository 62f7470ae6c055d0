/*
 * Builds the shared-bytes table over the tree once, then writes one CSV row for each folder that
 * LargestReclaimable picks below each scan root.
 */
#include "store/ReclaimableExport.h"

#include "core/Names.h"
#include "core/Reclaimable.h"
#include "store/ExportText.h"
#include "store/TextOut.h"

bool ExportReclaimableCsv(TResultTree& tree, const QString& fileName, QString* error) {
  TSharedBytes shared;
  shared.Build(tree);
  TextOut out(fileName);
  if (!out.Open(error)) return false;
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of paths outside
  // ASCII.
  out << QByteArray("\xEF\xBB\xBF") << "Path,Reclaimable,Allocated,Shared\r\n";
  for (PFolderInfo root : ScanRoots(tree))
    for (PFolderInfo folder : LargestReclaimable(root, shared))
      out << CsvField(NameForDisplay(folder->GetFullPath())) << QStringLiteral(",%1,%2,%3\r\n")
                                                                     .arg(shared.ReclaimableOf(folder))
                                                                     .arg(folder->AllocatedSize())
                                                                     .arg(shared.Of(folder));
  return out.Close();
}
