#pragma once
// The details area's folder list: what it shows for the focused folder, the selection
// summary in the status bar, opening rows, the clipboard and the keys of the list, and
// the size columns fitted to their text.
#include <QObject>
#include <QStringList>

#include "core/FolderInfo.h"

class QKeyEvent;
class TNavigation;
struct TMainContext;

class TDetailsView : public QObject {
  Q_OBJECT

 public:
  TDetailsView(TMainContext& context, TNavigation& navigation, QObject* parent = nullptr);

  // Refills the list for a folder; none empties it.
  void Show(PFolderInfo folder);
  // The same folder again: rows it gained, current figures and summary, selection kept.
  void RefreshFigures();
  void UpdateSelectionSummary();
  // Each size column (tree and list) as wide as its widest text in the current unit.
  void FitSizeColumns();

  QStringList SelectedPaths() const;
  QString FirstSelectedFolder() const;
  // A folder row moves the tree's focus there; a file opens with the desktop.
  void OpenRow(int row);
  void CopySelectedPaths();
  // The list's own keys (Enter, Escape, Ctrl+C, Ctrl+Insert); true when taken.
  bool HandleKey(const QKeyEvent& key);

 private:
  void SelectionChanged();

  TMainContext& context_;
  TNavigation& navigation_;
};
