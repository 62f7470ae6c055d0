/*
 * Fills the details list for a folder and answers the user's work in it: selecting, opening,
 * copying and the list's keys. Rows go into the shared list model first, because the status bar
 * summary and the column widths are both computed from them. Row numbers from the view or its
 * selection are turned back into items through the model, which may have none for a row. Opening a
 * folder row hands over to the navigation, which moves the tree's focus. The widgets, models and
 * navigation are held by reference and must outlive this object.
 */
#include "app/DetailsView.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

#include "app/MainContext.h"
#include "app/Navigation.h"
#include "core/Names.h"
#include "store/Log.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/Formatting.h"

TDetailsView::TDetailsView(TMainContext& context, TNavigation& navigation, QObject* parent)
    : QObject(parent), context_(context), navigation_(navigation) {
  // The list must have its model by now: setting a model gives a view a new selection model, and
  // this connection would stay with the old one.
  QTreeView* list = context_.layout.filesList;
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TDetailsView::SelectionChanged);
  connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { OpenRow(index.row()); });
}

void TDetailsView::Show(PFolderInfo folder) {
  context_.details.ShowFolderContents(folder);
  UpdateSelectionSummary();
  FitSizeColumns();
}

void TDetailsView::RefreshFigures() {
  context_.details.Refresh();
  UpdateSelectionSummary();
  context_.layout.filesList->viewport()->update();
}

void TDetailsView::FitSizeColumns() {
  QTreeView* tree = context_.layout.folderTree;
  QTreeView* list = context_.layout.filesList;
  TFolderTreeModel& model = context_.model;
  // The largest size gives the longest text. Widths are never made smaller than they are.
  const QFontMetrics metrics(tree->font());
  // The focus frame's margin on both sides, and 16 pixels more.
  const int margin = 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
  const auto fits = [&](int64_t largest, bool grouping) {
    // The text is measured with the lower-bound sign in front, so a figure that carries the sign
    // fits too.
    return metrics.horizontalAdvance(QStringLiteral("\u2265 ") + FormatSize(largest, model.UnitMode(), grouping)) +
           margin;
  };
  int64_t top = 0;
  for (PFolderInfo item : context_.tree.TopLevel()) top = std::max(top, item->GetSize(model.SizeOnDisk()));
  QHeaderView* treeHeader = tree->header();
  const int treeWidth = fits(top, model.ThousandsSeparator());
  if (treeHeader->sectionSize(TFolderTreeModel::ColumnSize) < treeWidth)
    treeHeader->resizeSection(TFolderTreeModel::ColumnSize, treeWidth);
  QHeaderView* header = list->header();
  const bool grouping = model.ThousandsSeparator();
  const int sizes[] = {fits(context_.details.LargestSize(false), grouping),
                       fits(context_.details.LargestSize(true), grouping)};
  for (int i = 0; i < 2; ++i) {
    const int column = i == 0 ? TDetailsListModel::ColSize : TDetailsListModel::ColAllocated;
    if (header->sectionSize(column) < sizes[i]) header->resizeSection(column, sizes[i]);
  }
}

void TDetailsView::UpdateSelectionSummary() {
  TDetailsListModel& details = context_.details;
  const bool onDisk = details.SizeOnDisk();
  TItemTotals totals;
  const QModelIndexList selected = context_.layout.filesList->selectionModel()->selectedRows();
  if (!selected.isEmpty()) {
    for (const QModelIndex& index : selected) {
      PFolderInfo item = details.ItemAt(index.row());
      // A row without an item ends the method before the panels are written: they keep their
      // earlier texts rather than show half a sum.
      if (!item) return;
      totals.size += item->GetSize(onDisk);
      (item->IsDirectory() ? totals.folders : totals.files) += 1;
    }
  } else {
    // With nothing selected the summary covers the whole list.
    totals = SumItems(details.Rows(), onDisk);
  }
  context_.SetStatus(1, QStringLiteral("%1 Files, %2 Folders").arg(totals.files).arg(totals.folders));
  context_.SetStatus(2, FormatSize(totals.size, context_.model.UnitMode(), context_.model.ThousandsSeparator()));
}

void TDetailsView::SelectionChanged() {
  UpdateSelectionSummary();
  const QModelIndexList selected = context_.layout.filesList->selectionModel()->selectedRows();
  // The caption follows the last index of the selection, which need not be the lowest row on
  // screen, and falls back to the tree's focused folder.
  PFolderInfo item =
      selected.isEmpty() ? navigation_.FocusedFolder() : context_.details.ItemAt(selected.last().row());
  SetWindowCaption(context_.window, item);
}

QStringList TDetailsView::SelectedPaths() const {
  QStringList paths;
  for (const QModelIndex& index : context_.layout.filesList->selectionModel()->selectedRows())
    if (PFolderInfo item = context_.details.ItemAt(index.row())) paths << NameToText(item->GetFullPath());
  return paths;
}

QString TDetailsView::FirstSelectedFolder() const {
  // A selection of files alone finds no folder here, and the tree's focused folder is given
  // instead.
  for (const QModelIndex& index : context_.layout.filesList->selectionModel()->selectedRows())
    if (PFolderInfo item = context_.details.ItemAt(index.row()); item && item->IsDirectory())
      return NameToText(item->GetFullPath());
  PFolderInfo folder = navigation_.FocusedFolder();
  return folder ? NameToText(folder->GetFullPath()) : QString();
}

void TDetailsView::OpenRow(int row) {
  PFolderInfo item = context_.details.ItemAt(row);
  if (!item) return;
  if (item->IsFolderItem()) {
    // The parent is opened first so that the folder's row can be seen once it has the focus; a
    // top-level folder has no parent to open.
    if (PFolderInfo parent = item->Parent()) context_.layout.folderTree->expand(context_.model.IndexOf(parent));
    navigation_.FocusFolder(item);
    context_.layout.folderTree->viewport()->update();
    // The keyboard stays with the list, so that a folder opened with Enter can be followed by the
    // next key there.
    context_.layout.filesList->setFocus();
  } else {
    context_.environment.openUrl(QUrl::fromLocalFile(NameToText(item->GetFullPath())).toString());
  }
}

void TDetailsView::CopySelectedPaths() {
  const QStringList paths = SelectedPaths();
  if (paths.isEmpty()) return;
  // As the desktop's file managers read a copy: the URIs, their marker, and the text.
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome("copy");
  for (const QString& path : paths) {
    urls << QUrl::fromLocalFile(path);
    gnome += '\n' + QUrl::fromLocalFile(path).toEncoded();
  }
  data->setUrls(urls);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
  data->setText(paths.join(u'\n'));
  // The clipboard takes ownership of the data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(data);
}

bool TDetailsView::HandleKey(const QKeyEvent& key) {
  QTreeView* list = context_.layout.filesList;
  // The keypad flag is taken out so that Insert on the numeric pad counts as well.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier && (key.key() == Qt::Key_C || key.key() == Qt::Key_Insert)) {
    CopySelectedPaths();
    return true;
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    // Of several selected rows the first opens; with none selected the key is still taken.
    if (!selected.isEmpty()) OpenRow(selected.first().row());
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    list->clearSelection();
    return true;
  }
  return false;
}
