/*
 * Keeps the last finished picture and finds items in it by laying out the picture's own root again
 * at the picture's size, so no rectangles are stored. ShowMap hands a request to the renderer, and
 * the answer comes back through Take, which replaces the picture, the outline and the accessible
 * description together. Until then the folder asked for and the folder on screen may differ, and
 * pointing and outlining go by the one on screen. Item pointers are held between events, so Forget
 * has to run before their items leave the tree.
 */
#include "app/charts/TreemapView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "core/Names.h"
#include "text/SizeText.h"
#include "views/map/TreemapLayout.h"

namespace {
constexpr int kLegendGap = 4;
}

TTreemapView::TTreemapView(TTreeReaders& readers, QWidget* parent) : QWidget(parent), renderer_(readers) {
  setObjectName(QStringLiteral("TreemapView"));
  setAccessibleName(QStringLiteral("Treemap"));
  // Without tracking, moves would arrive only while a button is held, and Pointed would not follow
  // the pointer.
  setMouseTracking(true);
  setMinimumSize(60, 40);
  // Qt need not erase the background, because paintEvent fills the whole widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&renderer_, &TMapRenderer::Finished, this, &TTreemapView::Take);
}

int TTreemapView::LegendHeight() const { return fontMetrics().height() + 2 * kLegendGap; }

// With a font 16 pixels high the legend takes 16 + 2 * 4 = 24, so a view 300 high leaves 276 for
// the map. A view lower than its legend gets height 0, not a negative one.
QRect TTreemapView::MapArea() const {
  return QRect(0, 0, width(), std::max(0, height() - LegendHeight()));
}

void TTreemapView::ShowMap(PFolderInfo root, bool onDisk) {
  // The picture on screen stays until the new one is ready, another folder's too: what is
  // pointed at in it is found in the layout it was drawn from.
  root_ = root;
  if (!root) {
    renderer_.Cancel();
    update();
    return;
  }
  const qreal ratio = devicePixelRatioF();
  // In device pixels, to stay sharp on a scaled screen: an area of 400 x 276 at ratio 1.5 asks for
  // 600 x 414.
  const QSize size = MapArea().size() * ratio;
  if (size.isEmpty()) return;
  renderer_.Request({root, size, onDisk});
}

void TTreemapView::Forget(bool root) {
  selected_ = nullptr;
  // No signal goes out here; with nothing pointed at, the next move over an item counts as new and
  // emits Pointed.
  pointed_ = nullptr;
  outline_ = {};
  if (root) {
    root_ = nullptr;
    picture_ = {};
    renderer_.Cancel();
  }
  update();
}

void TTreemapView::Take(const TMapPicture& picture) {
  if (picture.request.root != root_) return;  // asked before the root changed
  picture_ = picture;
  picture_.image.setDevicePixelRatio(devicePixelRatioF());
  // The old outline was in the pixels of the picture just replaced.
  UpdateOutline();
  // What the picture shows, for those who cannot see it.
  QStringList kinds;
  for (int kind = 0; kind < fkKindCount; ++kind)
    if (picture_.shares[kind] > 0) kinds << KindName(static_cast<TFileKind>(kind));
  setAccessibleDescription(
      QStringLiteral("Treemap of %1: %2").arg(NameForView(root_->GetFullPath()), kinds.join(QStringLiteral(", "))));
  update();
  emit Drawn();
}

void TTreemapView::SetSelected(PFolderInfo item) {
  selected_ = item;
  UpdateOutline();
  update();
}

void TTreemapView::UpdateOutline() {
  outline_ = {};
  PFolderInfo shown = PictureRoot();
  // The root fills the whole picture, so it gets no outline. An item the layout gives no rectangle
  // leaves the outline empty too.
  if (!selected_ || !shown || selected_ == shown) return;
  TMapRect place;
  const TMapRect bounds{0, 0, static_cast<double>(picture_.image.width()), static_cast<double>(picture_.image.height())};
  if (MapRectOf(shown, bounds, picture_.request.onDisk, selected_, &place))
    outline_ = QRectF(place.x, place.y, place.w, place.h);
}

QPointF TTreemapView::ToPicture(QPoint at) const {
  const QRect area = MapArea();
  if (picture_.image.isNull() || area.isEmpty()) return {-1, -1};
  // The half aims at the pixel's middle: with a picture 600 wide in an area 400 wide, x = 10
  // becomes 10.5 * 600 / 400 = 15.75.
  return {(at.x() - area.x() + 0.5) * picture_.image.width() / area.width(),
          (at.y() - area.y() + 0.5) * picture_.image.height() / area.height()};
}

PFolderInfo TTreemapView::ItemAt(QPoint at) const {
  PFolderInfo shown = PictureRoot();
  if (!shown || !MapArea().contains(at)) return nullptr;
  const TMapRect bounds{0, 0, static_cast<double>(picture_.image.width()), static_cast<double>(picture_.image.height())};
  return MapItemAt(shown, bounds, picture_.request.onDisk, ToPicture(at)).item;
}

void TTreemapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = MapArea();
  painter.fillRect(rect(), palette().window());
  if (picture_.image.isNull()) {
    painter.fillRect(area, QColor::fromRgb(kMapBackground));
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter,
                     root_ ? QStringLiteral("Drawing the map...") : QStringLiteral("Nothing to show"));
  } else {
    // Smoothing is for a picture of another size, stretched until its successor arrives; one that
    // fits is drawn without it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, picture_.image.size() != area.size() * devicePixelRatioF());
    painter.drawImage(area, picture_.image);
    if (!outline_.isEmpty()) {
      const double sx = static_cast<double>(area.width()) / picture_.image.width();
      const double sy = static_cast<double>(area.height()) / picture_.image.height();
      const QRectF box(area.x() + outline_.x() * sx, area.y() + outline_.y() * sy, outline_.width() * sx,
                       outline_.height() * sy);
      // Seen on every colour: white inside black.
      const QRectF shown = box.adjusted(0.5, 0.5, -0.5, -0.5);
      painter.setPen(QPen(Qt::black, 3));
      painter.drawRect(shown);
      painter.setPen(QPen(Qt::white, 1));
      painter.drawRect(shown);
    }
  }
  // The legend: each kind of file shown, with its share of the bytes.
  int64_t total = 0;
  for (int64_t bytes : picture_.shares) total += bytes;
  // Without a picture the shares are all zero, which also keeps the division below from a zero
  // total.
  if (total <= 0) return;
  std::vector<int> kinds;
  for (int kind = 0; kind < fkKindCount; ++kind)
    if (picture_.shares[kind] > 0) kinds.push_back(kind);
  // Largest first, so a narrow view drops the smallest shares; equal ones keep the order of their
  // kinds.
  std::stable_sort(kinds.begin(), kinds.end(), [&](int a, int b) { return picture_.shares[a] > picture_.shares[b]; });
  const int line = fontMetrics().height();
  int x = kLegendGap;
  // bottom() is the last row inside the map: for a height of 276 it is 275, and the legend's text
  // starts at 280.
  const int y = area.bottom() + 1 + kLegendGap;
  painter.setPen(palette().windowText().color());
  for (int kind : kinds) {
    const QString text = QStringLiteral("%1 %2").arg(
        KindName(static_cast<TFileKind>(kind)),
        PercentBarText(100.0 * static_cast<double>(picture_.shares[kind]) / static_cast<double>(total)));
    const int textWidth = fontMetrics().horizontalAdvance(text);
    // Ends at the first entry that does not fit, so no smaller kind appears after a larger one was
    // left out.
    if (x + line + 4 + textWidth > width()) break;
    painter.fillRect(QRect(x, y, line, line), QColor::fromRgb(KindColour(static_cast<TFileKind>(kind))));
    painter.drawText(QRect(x + line + 4, y, textWidth, line), Qt::AlignVCenter, text);
    // With a line of 16 and a text 60 wide, the entry at 4 moves the next one to 4 + 16 + 4 + 60 +
    // 12 = 96.
    x += line + 4 + textWidth + 3 * kLegendGap;
  }
}

void TTreemapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit Resized();
}

void TTreemapView::mouseMoveEvent(QMouseEvent* event) {
  PFolderInfo item = ItemAt(event->position().toPoint());
  // Moves within one item are silent, so listeners hear of each change once.
  if (item == pointed_) return;
  pointed_ = item;
  emit Pointed(item);
}

void TTreemapView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  pointed_ = nullptr;
  emit Pointed(nullptr);
}

void TTreemapView::mousePressEvent(QMouseEvent* event) {
  // Looked up afresh, since Forget may have cleared the item last pointed at.
  PFolderInfo item = ItemAt(event->position().toPoint());
  if (!item) return;
  if (event->button() == Qt::LeftButton) emit Clicked(item);
  if (event->button() == Qt::RightButton) emit MenuAsked(item, event->globalPosition().toPoint());
}

void TTreemapView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first press has already emitted Clicked. The base class, which would pass the second on as
  // another press, is not called.
  if (event->button() != Qt::LeftButton) return;
  if (PFolderInfo item = ItemAt(event->position().toPoint())) emit DoubleClicked(item);
}

bool TTreemapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    PFolderInfo item = ItemAt(help->pos());
    if (item && describe_)
      QToolTip::showText(help->globalPos(), describe_(item), this);
    else
      QToolTip::hideText();
    // Handled even where there is no item: the old tip was hidden and no default one should
    // follow.
    return true;
  }
  return QWidget::event(event);
}
