/*
 * Ties together the tree's current row, a bounded list of visited folders and the enabled state of
 * the navigation actions. A move of the focus arrives at OnFocusChanged, which shows the folder
 * and records it. Back and Forward instead step historyIndex_ and go through NavigateTo, with
 * navigating_ set so that the focus change they cause is not recorded as a new visit. The history
 * holds plain pointers, so ForgetSubtree must run before a subtree's items are freed, and
 * EndForgetting once the view has settled.
 */
#include "app/window/Navigation.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QTreeView>
#include <algorithm>

#include "app/MainContext.h"
#include "core/Names.h"
#include "store/Log.h"
#include "views/FolderTreeModel.h"

namespace {

constexpr size_t kHistoryLimit = 10;
using A = TMainAction;

}  // namespace

TNavigation::TNavigation(TMainContext& context, QObject* parent) : QObject(parent), context_(context) {}

PFolderInfo TNavigation::FocusedFolder() const {
  QTreeView* tree = context_.layout.folderTree;
  return tree ? context_.model.ItemAt(tree->currentIndex()) : nullptr;
}

void TNavigation::FocusFolder(PFolderInfo folder) {
  QTreeView* tree = context_.layout.folderTree;
  const QModelIndex index = context_.model.IndexOf(folder);
  tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TNavigation::OnFocusChanged(PFolderInfo folder) {
  emit ShowFolder(folder);
  if (!navigating_ && !forgetting_) Record(folder);
  // One navigation excuses one focus change, so the next move counts as a visit again.
  navigating_ = false;
  UpdateActions();
  UpdateCaption();
}

// A new visit drops what lay ahead of the current entry. With five entries and historyIndex_ 2,
// the list is cut to three, the folder becomes the fourth and the index 3. An eleventh entry
// pushes out the oldest, leaving the index at 9.
void TNavigation::Record(PFolderInfo folder) {
  if (!history_.empty()) history_.resize(static_cast<size_t>(historyIndex_) + 1);
  history_.push_back(folder);
  if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
  historyIndex_ = static_cast<int>(history_.size()) - 1;
}

void TNavigation::ForgetSubtree(PFolderInfo folder) {
  // Entries of a subtree that goes (a rescan replaces it) would point at freed items.
  std::vector<PFolderInfo> kept;
  int index = historyIndex_;
  for (size_t i = 0; i < history_.size(); ++i) {
    if (IsAtOrBelow(history_[i], folder)) {
      // Only entries up to the current one shift it. In A, B, C, D with the index on C (2), losing
      // B gives 1, still C; losing D leaves 2.
      if (static_cast<int>(i) <= historyIndex_) --index;
      continue;
    }
    kept.push_back(history_[i]);
  }
  history_ = std::move(kept);
  // If the first entry goes while it is current, the index would be -1; an emptied history also
  // ends at 0.
  historyIndex_ = std::clamp(index, 0, std::max(0, static_cast<int>(history_.size()) - 1));
  forgetting_ = true;
  UpdateActions();
}

void TNavigation::Clear() {
  history_.clear();
  historyIndex_ = 0;
  UpdateActions();
}

void TNavigation::UpdateActions() {
  context_.Action(A::actNavBack)->setEnabled(history_.size() >= 2 && historyIndex_ >= 1);
  // The size is made signed before 1 is taken off: an empty history gives -1 and disables Forward,
  // where an unsigned size would wrap round.
  context_.Action(A::actNavForward)->setEnabled(historyIndex_ < static_cast<int>(history_.size()) - 1);
  PFolderInfo focused = FocusedFolder();
  context_.Action(A::actNavFolderUp)->setEnabled(focused && focused->Parent());
}

void SetWindowCaption(QMainWindow& window, PFolderInfo item) {
  if (!item) {
    window.setWindowTitle(WindowTitle());
    return;
  }
  const QString path = window.fontMetrics().elidedText(NameForView(item->GetFullPath()), Qt::ElideMiddle, 1000);
  window.setWindowTitle(WindowTitle() + QStringLiteral(" - ") + path);
}

void TNavigation::UpdateCaption() { SetWindowCaption(context_.window, FocusedFolder()); }

void TNavigation::NavigateTo(PFolderInfo folder) {
  if (!folder) {
    UpdateActions();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FocusFolder(folder);
  emit ShowFolder(folder);
  QApplication::restoreOverrideCursor();
  UpdateActions();
}

void TNavigation::Back() {
  // The action's state is the guard here, so UpdateActions has to follow each change of the
  // history.
  if (!context_.Action(A::actNavBack)->isEnabled()) return;
  navigating_ = true;
  if (historyIndex_ > 0) --historyIndex_;
  NavigateTo(history_.empty() ? nullptr : history_[static_cast<size_t>(historyIndex_)]);
  // Cleared here too, since no focus change arrives when the folder's row was already current.
  navigating_ = false;
}

void TNavigation::Forward() {
  if (!context_.Action(A::actNavForward)->isEnabled()) return;
  navigating_ = true;
  if (historyIndex_ < static_cast<int>(kHistoryLimit)) ++historyIndex_;
  NavigateTo(historyIndex_ < static_cast<int>(history_.size()) ? history_[static_cast<size_t>(historyIndex_)] : nullptr);
  navigating_ = false;
}

void TNavigation::Up() {
  PFolderInfo focused = FocusedFolder();
  if (!focused || !focused->Parent()) return;
  navigating_ = true;
  PFolderInfo parent = focused->Parent();
  FocusFolder(parent);
  navigating_ = false;
  // The move above was kept out of the history, so the parent is recorded once here, as a new
  // visit that cuts off Forward.
  Record(parent);
  NavigateTo(parent);
}

void TNavigation::ExpandAll(bool expand) {
  QTreeView* tree = context_.layout.folderTree;
  TFolderTreeModel& model = context_.model;
  const QModelIndex index = tree->currentIndex();
  if (!index.isValid()) return;
  if (!expand) {
    // An explicit stack instead of recursion, so a very deep chain of folders cannot exhaust the
    // call stack.
    std::vector<QModelIndex> stack{index};
    while (!stack.empty()) {
      const QModelIndex current = stack.back();
      stack.pop_back();
      tree->collapse(current);
      for (int row = 0; row < model.rowCount(current); ++row) stack.push_back(model.index(row, 0, current));
    }
    return;
  }
  // The model mirrors only folders a view has opened: the branch is mirrored first, then
  // expanded in one step, so the view lays itself out once rather than once a folder (a
  // deep chain made that quadratic). A huge branch is bounded.
  constexpr int kExpandLimit = 50000;
  int mirrored = 0;
  {
    const TLongWork work(context_, QStringLiteral("Expanding folders...please wait"));
    const QScopedValueRollback expanding(expandingAll_, true);
    mirrored = model.MirrorBranch(model.ItemAt(index), kExpandLimit);
    tree->expandRecursively(index);
  }
  // Emitted after the block, when expandingAll_ is back to false and the receivers can do the work
  // they put off.
  emit BranchExpanded();
  if (mirrored >= kExpandLimit)
    context_.SetStatus(
        0, QStringLiteral("Expanded the first %1 folders of the branch").arg(QLocale().toString(kExpandLimit)));
}
