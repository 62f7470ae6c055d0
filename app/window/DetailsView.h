#pragma once
// The details area: the focused folder's contents or the chosen report over it, the
// selection summary in the status bar, opening rows, the keys of the three lists, and
// the size columns fitted to their text.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/FolderInfo.h"
#include "core/Reclaimable.h"

class QKeyEvent;
class QTreeView;
class TItemListModel;
struct TCopyMark;
enum class TItemColumn;
class TNavigation;
class TDuplicatesSearch;
class TReportWorker;
struct TReportRows;
struct TMainContext;

class TDetailsView : public QObject {
  Q_OBJECT

 public:
  TDetailsView(TMainContext& context, TNavigation& navigation, QObject* parent = nullptr);

  // What the area shows: kFolderContents, an item report code (0 to kLastItemReport), kLongPathsReport or
  // kChangesReport;
  // its page comes up with the keyboard focus, rebuilt for the focused folder.
  void SetReport(int code);
  int Report() const { return report_; }
  // The list shown now, and its model.
  QTreeView* CurrentList() const;
  TItemListModel& CurrentModel() const;
  // Refills the shown list for a folder (its contents or the report); none empties it.
  void Show(PFolderInfo folder);
  // Before a subtree is freed: every list drops the rows that lie in it.
  void DropRowsOf(PFolderInfo folder);
  // Before items are freed: every list drops their rows (and those below them), in one
  // pass each.
  void DropItems(const std::unordered_set<PFolderInfo>& items);
  // Every list drops the rows whose items the test names, in one pass each.
  void DropRowsWhere(const std::function<bool(PFolderInfo)>& gone);
  // How often any list was filled: rows dropped before a change of it may be listed again.
  uint64_t Fills() const;
  // The models of the three lists.
  std::array<TItemListModel*, 4> Models() const;
  // Before the whole result is freed.
  void ClearAll();
  // Ends the report thread for good: before the tree and its readers go.
  void StopBuilding();
  // Before the baseline is freed or replaced: a Changes report being built from it ends,
  // and this returns once no build reads it.
  void ForgetBaseline();
  // Reports over folders of at least this many items are built on a thread of their own
  // (the list keeps its rows, or stays empty, until they come); smaller ones at once.
  void SetBuildAsideFrom(int64_t items) { buildAsideFrom_ = items; }
  // A report is being built on its thread.
  bool Building() const { return building_; }
  // The figures' basis changed (size on disk): a report ranked on it is rebuilt.
  void BasisChanged();
  // The same folder again: rows it gained, current figures and summary, selection kept.
  void RefreshFigures();
  // The Reclaimable figures of the tree and the details list, built again where shown (or
  // `needed` elsewhere) and out of date, once no scan runs.
  void UpdateReclaimable(bool needed = false);
  void UpdateSelectionSummary();
  // Each size column (tree and list) as wide as its widest text in the current unit.
  void FitSizeColumns();
  // The tree's names: the rest of the pane, or what the widest name shown needs.
  void FitTreeNames();

  QStringList SelectedPaths() const;
  // The current list's selected items, none below another of them.
  std::vector<PFolderInfo> SelectedItems() const;
  // What deleting the item frees, as far as the figures are current.
  std::optional<int64_t> ReclaimableOf(PFolderInfo item) const;
  // The figures of the whole result, built first when out of date (for a report or an
  // export, which need them whatever the columns show).
  const TSharedBytes& ReclaimableBytes();
  QString FirstSelectedFolder() const;
  // A folder row moves the tree's focus there; a file opens with the desktop.
  void OpenRow(int row);
  // The list's own keys (Enter, Escape); true when taken.
  bool HandleKey(QTreeView* list, const QKeyEvent& key);

 signals:
  // The selection of the shown list changed (or the list did).
  void SelectionSummarised();
  // The rows of a report built on the thread are shown (the status line's word that it was
  // being built is gone).
  void BuiltReportShown(int code);

 private:
  void SelectionChanged(QTreeView* list);
  TItemListModel& ModelOf(QTreeView* list) const;
  void BuildReport(PFolderInfo folder);
  void BuildReportAside(PFolderInfo folder);
  // The build under way ends; nothing comes of it.
  void EndBuilding();
  // The list a report built aside fills.
  TItemListModel& AsideList() const;
  void ShowBuiltReport(const std::shared_ptr<TReportRows>& built);
  // The status line's word on the items an oldest or newest report left out undated.
  void NoteUndated(size_t undated);
  // The report list's columns of these kinds, shown right after the anchor's.
  void PlaceAfter(TItemColumn anchor, std::initializer_list<TItemColumn> kinds);
  // The duplicates report's rows with their groups.
  void ShowCopies(const std::vector<PFolderInfo>& rows, const std::unordered_map<PFolderInfo, TCopyMark>& marks,
                  PFolderInfo folder);

  TMainContext& context_;
  TNavigation& navigation_;
  TDuplicatesSearch* duplicates_;
  TReportWorker* reportWorker_;
  int64_t buildAsideFrom_ = 500000;
  bool building_ = false;
  int shownCode_ = -1;  // the report whose rows a list built aside shows
  bool buildingNoted_ = false;  // the status line says a report is being built
  int report_ = -1;  // kFolderContents
  QElapsedTimer lastBuild_;  // a report is rebuilt at most once a second while scans run
  TReclaimableFigures reclaimable_;
};
