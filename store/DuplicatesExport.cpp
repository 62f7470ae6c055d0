/*
 * Writes each duplicate group as CSV rows, one per copy, with the group's figures repeated on each
 * so that every row stands alone.
 */
#include "store/DuplicatesExport.h"

#include "core/Names.h"
#include "store/ExportText.h"
#include "store/TextOut.h"

bool ExportDuplicatesCsv(const TDuplicateResult& result, const QString& fileName, QString* error) {
  TextOut out(fileName);
  if (!out.Open(error)) return false;
  out << QByteArray("\xEF\xBB\xBF") << "Group,Size,Copies,Wasted,Path\r\n";
  int number = 0;
  for (const TDuplicateGroup& group : result.groups) {
    ++number;
    // Built once per group: the third group with two copies gives two rows starting "3," with 2
    // under Copies.
    const QString figures = QStringLiteral("%1,%2,%3,%4,")
                                .arg(number)
                                .arg(group.size)
                                .arg(group.paths.size())
                                .arg(group.Wasted());
    for (const std::string& path : group.paths) out << figures << CsvField(NameForDisplay(path)) << "\r\n";
  }
  return out.Close();
}
