/*
 * Records the shown columns and the expanded rows of a tree view as one tall picture in view
 * pixels, then paints any rectangle of it on demand. The constructor collects columns, rows and
 * sizes once; Paint works out from them which rows a rectangle touches. Texts and cells are still
 * read through the view's header, model and delegates while painting, so the view and its items
 * must outlive the picture and keep their structure.
 */
#include "app/print/ViewPicture.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>
#include <cmath>

namespace {
// Fonts sized in the view's pixels: a font sized in points would be measured again at
// the resolution of each page device (a PDF's 1200 dpi), on top of the page's scaling.
QFont ForPicture(QFont font, const QWidget& view) {
  font.setStyleStrategy(QFont::PreferAntialias);
  // Converts points at the view's resolution: 9 points at 96 dpi become 12 pixels. A font already
  // sized in pixels is kept.
  if (font.pixelSize() <= 0) font.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * view.logicalDpiY() / 72.0))));
  return font;
}
}  // namespace

TViewPicture::TViewPicture(QTreeView& view, bool printHeader)
    : view_(view), font_(ForPicture(view.font(), view)), headerFont_(ForPicture(view.header()->font(), *view.header())),
      palette_(view.palette()), indentation_(view.indentation()), rootDecorated_(view.rootIsDecorated()) {
  const QHeaderView& header = *view.header();
  // Goes by visual position so that columns moved by the user keep their screen order. Shown
  // widths of 200 and 80 with a hidden column between them get x 0 and 200, and width_ ends at
  // 280.
  for (int visual = 0; visual < header.count(); ++visual) {
    const int logical = header.logicalIndex(visual);
    if (header.isSectionHidden(logical) || header.sectionSize(logical) <= 0) continue;
    columns_.push_back({logical, width_, header.sectionSize(logical)});
    width_ += header.sectionSize(logical);
  }
  if (printHeader && !header.isHidden()) headerHeight_ = std::max(header.height(), header.sizeHint().height());
  // As the view draws it: the tree at its chosen column, else at the first shown one.
  treeColumn_ = view.treePosition() >= 0 ? view.treePosition() : header.logicalIndex(0);

  cellOption_.initFrom(&view);
  // Replaces the state copied from the widget, so focus, hover and selection do not reach the
  // page.
  cellOption_.state = QStyle::State_Enabled | QStyle::State_Active;
  cellOption_.font = font_;
  cellOption_.fontMetrics = QFontMetrics(font_);
  cellOption_.palette = palette_;
  cellOption_.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(16, 16);
  cellOption_.decorationPosition = QStyleOptionViewItem::Left;
  cellOption_.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  cellOption_.textElideMode = view.textElideMode();
  cellOption_.widget = &view;

  QAbstractItemModel* model = view.model();
  if (!model) return;
  // Depth first, as the view shows them: children of expanded rows only.
  std::vector<std::pair<QModelIndex, int>> pending{{view.rootIndex(), -1}};
  // The root enters with depth -1: it is never recorded as a row, yet its children are always
  // visited and start at depth 0.
  while (!pending.empty()) {
    auto [parent, depth] = pending.back();
    pending.pop_back();
    if (depth >= 0) rows_.push_back({parent, depth});
    if (depth >= 0 && !view.isExpanded(parent)) continue;
    // A list gives its views its rows a slice at a time; the page holds them all.
    while (model->canFetchMore(parent)) model->fetchMore(parent);
    // Pushed last to first, because the stack hands them back in reverse.
    for (int row = model->rowCount(parent) - 1; row >= 0; --row)
      if (!view.isRowHidden(row, parent)) pending.emplace_back(model->index(row, 0, parent), depth + 1);
  }
  int height = 0;
  if (!rows_.empty()) height = view.sizeHintForRow(0);
  // One height, measured on the first row, serves all rows. It must stay above zero because Paint
  // divides by it.
  rowHeight_ = std::max(height, QFontMetrics(font_).height() + 2);
}

void TViewPicture::Paint(QPainter& painter, const QRect& source) const {
  painter.save();
  painter.setClipRect(source, Qt::IntersectClip);
  painter.fillRect(source, Qt::white);
  if (headerHeight_ > 0 && source.top() < headerHeight_) PaintHeader(painter);
  // With a header of 24 and rows of 20, a source from 100 to 199 gives rows 3 to 8; those cut at
  // the edges are painted whole and clipped. Without rows the last index is -1 and nothing is
  // drawn.
  const int first = std::max(0, (source.top() - headerHeight_) / rowHeight_);
  const int last = std::min(int(rows_.size()) - 1, (source.bottom() - headerHeight_) / rowHeight_);
  for (int row = first; row <= last; ++row) PaintRow(painter, row);
  painter.restore();
}

void TViewPicture::PaintHeader(QPainter& painter) const {
  const QHeaderView& header = *view_.header();
  QAbstractItemModel* model = view_.model();
  painter.setFont(headerFont_);
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& column = columns_[i];
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
    option.rect = QRect(column.x, 0, column.width, headerHeight_);
    option.section = column.logical;
    option.fontMetrics = QFontMetrics(headerFont_);
    option.text = model ? model->headerData(column.logical, Qt::Horizontal).toString() : QString();
    const QVariant alignment = model ? model->headerData(column.logical, Qt::Horizontal, Qt::TextAlignmentRole) : QVariant();
    option.textAlignment = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : header.defaultAlignment();
    // Tells the style where the section stands among the printed columns, not among all sections
    // of the header.
    option.position = columns_.size() == 1 ? QStyleOptionHeader::OnlyOneSection
                      : i == 0             ? QStyleOptionHeader::Beginning
                      : i + 1 == columns_.size() ? QStyleOptionHeader::End
                                                 : QStyleOptionHeader::Middle;
    header.style()->drawControl(QStyle::CE_Header, &option, &painter, &header);
  }
}

void TViewPicture::PaintRow(QPainter& painter, int row) const {
  const Row& entry = rows_[size_t(row)];
  const int top = headerHeight_ + row * rowHeight_;
  if (view_.alternatingRowColors() && row % 2 == 1)
    painter.fillRect(QRect(0, top, width_, rowHeight_), palette_.alternateBase());
  painter.setFont(font_);
  for (const Column& column : columns_) {
    const QModelIndex index = entry.index.siblingAtColumn(column.logical);
    QRect cell(column.x, top, column.width, rowHeight_);
    QStyleOptionViewItem option(cellOption_);
    if (column.logical == treeColumn_) {
      // The tree column carries the indentation of its depth, as on screen.
      const int indent = (entry.depth + (rootDecorated_ ? 1 : 0)) * indentation_;
      // A deep row in a narrow column would push the left edge past the right one; the limit stops
      // it there.
      cell.setLeft(std::min(cell.right(), cell.left() + indent));
    }
    option.rect = cell;
    if (QAbstractItemDelegate* delegate = view_.itemDelegateForIndex(index)) {
      painter.save();
      // Clips to the full column, so a delegate cannot draw into its neighbour.
      painter.setClipRect(QRect(column.x, top, column.width, rowHeight_), Qt::IntersectClip);
      delegate->paint(&painter, option, index);
      painter.restore();
    }
  }
  // Grid lines: under the row and at the right of every column.
  painter.save();
  // Width 0 makes a cosmetic pen, one device pixel wide however the page is scaled.
  painter.setPen(QPen(QColor(208, 208, 208), 0));
  painter.drawLine(0, top + rowHeight_ - 1, width_ - 1, top + rowHeight_ - 1);
  for (const Column& column : columns_) painter.drawLine(column.x + column.width - 1, top, column.x + column.width - 1, top + rowHeight_ - 1);
  painter.restore();
}
