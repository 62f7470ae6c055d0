#pragma once
// What the user does with a group of the "Duplicate files" report: keep one copy (the
// user picks; the oldest is offered) and move the others to the trash through the same
// file operations as Delete, or, where the file system shares blocks between files,
// replace the others by clones of the kept copy, so that no name goes and the space
// comes back. Each asks first and names what it frees; each refuses while a scan runs
// and for items outside the scanned folders; the report is searched again after.
#include <QObject>
#include <vector>

#include "core/FolderInfo.h"

class QAction;
class QDialog;
class TDetailsView;
class TFileCommands;
class TNavigation;
struct TMainContext;

class TDuplicateActions : public QObject {
  Q_OBJECT

 public:
  TDuplicateActions(TMainContext& context, TNavigation& navigation, TDetailsView& details, TFileCommands& files,
                    QObject* parent = nullptr);

  // "Resolve Duplicates...": in the lists' menu, live on a row of the duplicates report.
  QAction* Action() const { return action_; }
  void UpdateState();
  // The group of the selected row: the dialog to choose the copy kept and the action.
  void ResolveSelected();
  // The copies of the item's group as the report lists them; none outside the report.
  std::vector<PFolderInfo> GroupOf(PFolderInfo item) const;
  // The copy modified first (the first listed among equals).
  static PFolderInfo Oldest(const std::vector<PFolderInfo>& copies);
  // Each asks, then acts on every copy but `kept`.
  void TrashOthers(PFolderInfo kept, const std::vector<PFolderInfo>& copies);
  void ShareBlocks(PFolderInfo kept, const std::vector<PFolderInfo>& copies);

 private:
  // Why the copies may not be acted on, or nothing.
  QString Refusal(PFolderInfo kept, const std::vector<PFolderInfo>& copies) const;
  // Why nothing may be resolved now (a scan or a file operation runs), else empty.
  QString BusyRefusal() const;
  void SearchAgain();

  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& details_;
  TFileCommands& files_;
  QAction* action_;
};
