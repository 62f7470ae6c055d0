#pragma once
// The commands that act on the files and folders behind the result: rename in place,
// delete (to the trash), remove from the list, copy the path, locate in the file
// manager, properties, and copy, cut and paste through the clipboard; the two command
// menus that offer them, their keys and the right-click menus of the four views.
//
// Every successful change on disk is carried into the result when its operation ends
// (with or without file-system monitoring), so the totals are right after each one;
// copy, move, trash and block sharing run as a job (TFileOperationJob). Delete, cut
// and rename take only items at or below a scan root: the folders above a root were
// never listed, and the user saw none of what else they hold.
#include <QObject>
#include <QPoint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/FolderInfo.h"

class QAction;
class QDBusConnection;
class QKeyEvent;
class QMenu;
class QMimeData;
class QModelIndex;
class QTreeView;
class TDetailsView;
class TFileEditDelegate;
class TFileManagerBus;
class TFileOperationJob;
class TNavigation;
class TScanCommands;
class TShellMenuHost;
struct TMainContext;

class TFileCommands : public QObject {
  Q_OBJECT

 public:
  TFileCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, TScanCommands& scans,
                QObject* parent = nullptr);
  ~TFileCommands() override;

  QMenu* FilesListPopupMenu() const { return filesMenu_; }
  QMenu* FolderListPopupMenu() const { return folderMenu_; }
  // A command menu item by its name (flDelete, ftCopyPath, ...).
  QAction* MenuItem(const QString& name) const;
  TShellMenuHost& ShellMenu() { return *host_; }
  // The session bus by default; tests give a private one.
  void SetBus(const QDBusConnection& bus);

  void UpdateFilesListPopupMenuStates();
  void UpdateFolderListPopupStates();
  std::vector<std::string> GetSelectedPathsDetailsView() const;
  std::vector<std::string> GetSelectedPathsFolderTree() const;

  void LocateInExplorer(const std::string& path);
  void ShowProperties(const std::string& path);
  void CopyPath(const std::string& path);
  // The desktop's Open and Open With.
  void OpenItem(const std::string& path);
  void OpenWith(const QString& app, const std::string& path);
  // After the question, the selected rows of the view leave the result (never the disk).
  void RemoveFromList(QTreeView* view);
  void DeleteSelectedDetailsItems();
  void DeleteSelectedFolders();
  // After our confirmation (`question`, else one that names the items), to the trash; for
  // good only after a second question.
  void DeleteItems(const std::vector<std::string>& paths, const QString& question = {});
  void CopyOrCutItems(const std::vector<std::string>& paths, bool cut);
  void PasteInto(const std::string& folder);
  // Where Paste puts the files for this view: the tree's folder, or the list's.
  std::string PasteFolder(QTreeView* view) const;
  // F2: the editor on the first selected row of the view.
  void StartRename(QTreeView* view);
  // The editor's commit: the item renamed on disk, then in the result; false when not.
  bool RenameItem(PFolderInfo item, const QString& text);
  // Right-click in a view (the lists share one handler).
  void ContextPopup(QTreeView* view, const QPoint& global);
  // The views' keys: Delete, Ctrl+C/Insert, Ctrl+X, Ctrl+V/Shift+Insert; true when taken.
  bool HandleKey(QTreeView* view, const QKeyEvent& key);
  // Whether an item was cut and the clipboard still holds the cut.
  bool IsCut(PFolderInfo item) const { return cut_.count(item) != 0; }
  // Whether the views' desktop commands are live (file-system synchronisation on).
  bool SyncOn() const;
  // Which items may be deleted, cut or renamed: at or below a scan root, not a root of
  // the tree; the reason when one may not.
  QString RefusalToChange(const std::vector<std::string>& paths, bool deleting) const;
  // The reason when an item's name, or a name above it, is one no file can have (a
  // project may hold such names): it is shown, never acted on.
  QString NameRefusal(const std::vector<PFolderInfo>& items) const;
  // The scan roots that hold the items of these paths: the folders the operations on them
  // are reached from.
  std::vector<std::string> ScanRootsOf(const std::vector<std::string>& paths) const;
  bool Scanning() const;
  // A scan or a file operation runs: nothing else may change the files or the result.
  bool Busy() const;
  // The copy, move, trash or block share that runs on its thread, one at a time.
  TFileOperationJob& Operation() { return *job_; }

 signals:
  // The result was changed here (renamed, added to, taken from).
  void ResultEdited();
  // The lists' menu is about to show: commands added to it set their states.
  void FilesMenuStatesWanted();

 private:
  QMenu* BuildMenu(const char* name, bool tree);
  PFolderInfo ItemOfPath(const std::string& path) const;
  // The result's item of each path (none where it holds none), in order.
  std::vector<PFolderInfo> ItemsOfPaths(const std::vector<std::string>& paths) const;
  std::vector<PFolderInfo> SelectedItems(QTreeView* view) const;
  // Items out of the result, with their totals; nested ones once.
  void RemoveFromResult(std::vector<PFolderInfo> items);
  // An item that now exists on disk, into the result under its folder (if listed).
  void AddToResult(const std::string& path);
  void AfterChange();
  void ClipboardChanged();
  // The item of a row of the tree or a list, and the column its name is edited in.
  PFolderInfo ItemAt(QTreeView* view, const QModelIndex& index) const;
  int NameColumn(QTreeView* view) const;

  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& details_;
  TScanCommands& scans_;
  QMenu* filesMenu_ = nullptr;
  QMenu* folderMenu_ = nullptr;
  std::unique_ptr<TShellMenuHost> host_;
  TFileManagerBus* bus_ = nullptr;
  TFileOperationJob* job_ = nullptr;
  std::unordered_set<PFolderInfo> cut_;
  const QMimeData* cutData_ = nullptr;  // the clipboard contents the marks belong to
};
