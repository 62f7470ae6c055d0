#pragma once
// The folder tree's focus and where it has been: the focused folder, the history of ten
// visits with Back, Forward and Up, the window caption, and expanding or collapsing a
// branch.
#include <QObject>
#include <vector>

#include "core/FolderInfo.h"

class QMainWindow;
struct TMainContext;

class TNavigation : public QObject {
  Q_OBJECT

 public:
  explicit TNavigation(TMainContext& context, QObject* parent = nullptr);

  PFolderInfo FocusedFolder() const;
  // Selects the folder's row in the tree (mirroring the path to it) and shows it.
  void FocusFolder(PFolderInfo folder);
  // The tree's focus moved to this folder (by the user or by FocusFolder).
  void OnFocusChanged(PFolderInfo folder);

  void Back();
  void Forward();
  void Up();
  // Before a subtree leaves the result: its entries go, and the view's own move of the
  // focus off its rows is no visit of the user's.
  void ForgetSubtree(PFolderInfo folder);
  void EndForgetting() { forgetting_ = false; }
  void Clear();
  void UpdateActions();
  void UpdateCaption();
  // Expands the whole branch below the focused folder (bounded), or collapses it.
  void ExpandAll(bool expand);
  // While a branch is expanded at once: what follows each expanded folder waits for
  // BranchExpanded.
  bool ExpandingAll() const { return expandingAll_; }

  const std::vector<PFolderInfo>& History() const { return history_; }
  int HistoryIndex() const { return historyIndex_; }

 signals:
  // The details area is to show this folder.
  void ShowFolder(PFolderInfo folder);
  // A whole branch was expanded.
  void BranchExpanded();

 private:
  void Record(PFolderInfo folder);
  void NavigateTo(PFolderInfo folder);

  TMainContext& context_;
  std::vector<PFolderInfo> history_;
  int historyIndex_ = 0;
  bool navigating_ = false;
  bool forgetting_ = false;
  bool expandingAll_ = false;
};

// The window caption: the program's title, " - " and the item's path shortened in the
// middle to fit 1000 pixels; the title alone for none.
void SetWindowCaption(QMainWindow& window, PFolderInfo item);
