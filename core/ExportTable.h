#pragma once
// A list as it shows, for exporting it: all columns in index order, visible or not; rows
// in their order. The lists implement it; the exports read it.
#include <QString>

class TExportTable {
 public:
  virtual ~TExportTable() = default;
  virtual int ColumnCount() const = 0;
  virtual QString Caption(int column) const = 0;
  virtual int RowCount() const = 0;
  virtual QString CellText(int row, int column) const = 0;
};
