/*
 * Shows the preview's pages as a vertical list of small pictures and reports clicks, drops and
 * right clicks as signals carrying page numbers. The model reads the shared page store when the
 * view asks for a row, draws the page on a cache miss and keeps the icon by row number. The widget
 * does not reorder the pages itself; a drop only emits PageMoved. Since the cache knows rows, not
 * pages, Reset has to follow a change to the pages, or old pictures stay under new numbers.
 */
#include "app/print/PageThumbnails.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QCache>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QPainter>
#include <QIcon>
#include <QPixmap>

class TPageThumbnailModel : public QAbstractListModel {
 public:
  TPageThumbnailModel(const TPreviewPages& pages, QObject* parent)
      : QAbstractListModel(parent), pages_(pages), cache_(64) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : pages_.Count(); }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return QString::number(index.row() + 1);
    if (role != Qt::DecorationRole) return {};
    if (const QIcon* cached = cache_.object(index.row())) return *cached;
    // Drawn at twice the thumbnail's size, whatever the paper: never a whole large sheet.
    const QSize thumb = ThumbSize();
    // For paper of 8500 by 11000 the thumbnail is 122 by 158 pixels; the smaller ratio is 14.35,
    // doubled to 28.7 dpi, so the page is drawn at 244 by 316 and scaled down.
    const double dpi = 2 * std::min(thumb.width() * 1000.0 / pages_.Paper().width(),
                                    thumb.height() * 1000.0 / pages_.Paper().height());
    QImage image = pages_.Render(index.row(), dpi, gray_).scaled(thumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
      QPainter painter(&image);
      painter.setPen(Qt::gray);
      painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    }
    // The same picture when selected: the style would tint it otherwise.
    const QPixmap pixmap = QPixmap::fromImage(image);
    auto* icon = new QIcon;
    icon->addPixmap(pixmap, QIcon::Normal);
    icon->addPixmap(pixmap, QIcon::Selected);
    // Copied before the insert, because the cache then owns the icon and may delete it.
    const QIcon result = *icon;
    cache_.insert(index.row(), icon);
    return result;
  }
  QSize ThumbSize() const {
    const double scale = 96.0 * TPageThumbnails::kZoom / 100.0 / 1000.0;
    return QSize(qMax(1, int(pages_.Paper().width() * scale)), qMax(1, int(pages_.Paper().height() * scale)));
  }
  void Reset() {
    beginResetModel();
    cache_.clear();
    endResetModel();
  }
  void SetGrayscale(const TGrayscale& gray) {
    gray_ = gray;
    Reset();
  }

 private:
  const TPreviewPages& pages_;
  TGrayscale gray_;
  mutable QCache<int, QIcon> cache_;
};

TPageThumbnails::TPageThumbnails(TPreviewPages& pages, QWidget* parent)
    : QListView(parent), pages_(pages), model_(new TPageThumbnailModel(pages, this)) {
  setObjectName(QStringLiteral("ThumbnailPreview"));
  setModel(model_);
  setViewMode(QListView::ListMode);
  setFlow(QListView::TopToBottom);
  setUniformItemSizes(true);
  setIconSize(model_->ThumbSize());
  setSpacing(6);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setStyleSheet(QStringLiteral("QListView::item:selected { border: 2px solid red; background: transparent; color: palette(text); }"));
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { emit PageChosen(index.row()); });
}

TPageThumbnails::~TPageThumbnails() = default;

// The model drops its icons first; the icon size is then taken again because a loaded file can
// bring other paper.
void TPageThumbnails::Reset() {
  model_->Reset();
  setIconSize(model_->ThumbSize());
}

// A page out of range gives an invalid index and leaves the selection alone. Setting the current
// index does not raise clicked, so no PageChosen comes back.
void TPageThumbnails::SetCurrent(int page) {
  const QModelIndex index = model_->index(page, 0);
  if (!index.isValid()) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

void TPageThumbnails::SetGrayscale(const TGrayscale& gray) { model_->SetGrayscale(gray); }

void TPageThumbnails::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() == this) event->acceptProposedAction();
  else event->ignore();
}

void TPageThumbnails::dragMoveEvent(QDragMoveEvent* event) {
  // The base class runs first for its scrolling near the edge; its verdict is then replaced, since
  // the rows do not carry the drop-enabled flag.
  QListView::dragMoveEvent(event);
  if (event->source() == this) event->accept();
  else event->ignore();
}

void TPageThumbnails::dropEvent(QDropEvent* event) {
  // Moved here rather than by the view: the view would remove the dragged row itself.
  const int from = currentIndex().row();
  QModelIndex target = indexAt(event->position().toPoint());
  // A drop on no row counts as the last page; with no pages this is -1 and nothing is emitted.
  const int to = target.isValid() ? target.row() : pages_.Count() - 1;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (from >= 0 && to >= 0 && from != to) emit PageMoved(from, to);
}

void TPageThumbnails::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // Sent before the menu signal, so listeners hear of the page under the pointer first.
  if (index.isValid()) emit PageChosen(index.row());
  emit ContextMenuAt(event->globalPos());
}
