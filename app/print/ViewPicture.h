#pragma once
// The picture of a whole tree view — header, every row as it is expanded on screen, every
// visible column, grid lines, no selection — painted on demand one rectangle at a time.
// Only the row list is kept, never the picture itself: a folder tree of a million rows
// would need a bitmap millions of pixels tall.
//
// It refers to the view's model indexes, so the model must not change while it lives:
// the print preview is modal and printing is disabled while a scan runs.
#include <QFont>
#include <QModelIndex>
#include <QPalette>
#include <QSize>
#include <QStyleOptionViewItem>
#include <vector>

class QPainter;
class QTreeView;

class TViewPicture {
 public:
  TViewPicture(QTreeView& view, bool printHeader);

  QSize Size() const { return {width_, headerHeight_ + int(rows_.size()) * rowHeight_}; }
  int RowCount() const { return int(rows_.size()); }
  int RowHeight() const { return rowHeight_; }
  int HeaderHeight() const { return headerHeight_; }
  const QFont& Font() const { return font_; }

  // Paints the part of the picture inside `source` (picture pixels) at the painter's
  // current transformation; nothing outside it is touched.
  void Paint(QPainter& painter, const QRect& source) const;

 private:
  struct Column {
    int logical;
    int x;
    int width;
  };
  struct Row {
    QModelIndex index;
    int depth;
  };
  void PaintHeader(QPainter& painter) const;
  void PaintRow(QPainter& painter, int row) const;

  QTreeView& view_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  QFont font_;
  QFont headerFont_;
  QPalette palette_;
  int width_ = 0;
  int headerHeight_ = 0;
  int rowHeight_ = 1;
  int indentation_ = 0;
  bool rootDecorated_ = false;
  int treeColumn_ = 0;  // the logical column that carries the indentation
  QStyleOptionViewItem cellOption_;  // what every cell shares; each takes its own rectangle
};
