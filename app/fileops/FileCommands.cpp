/*
 * Carries out the commands on scanned files and folders, from menus, keys and the rename editor,
 * and keeps the result in step with the disk. A command turns the selection into paths, has them
 * checked against the result, asks where needed, and starts an operation. When that ends, its
 * outcomes are matched to items by path again, since items can be freed meanwhile; removed ones
 * leave the tree, new ones are added, and the views are refreshed. Cut marks are raw item pointers
 * shared by the views, so they are cleared before items are freed.
 */
#include "app/fileops/FileCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "app/window/DetailsView.h"
#include "app/MainContext.h"
#include "app/window/Navigation.h"
#include "app/commands/ScanCommands.h"
#include "app/fileops/DesktopServices.h"
#include "app/fileops/FileEditLink.h"
#include "app/fileops/FileOperationJob.h"
#include "app/fileops/PropertiesForm.h"
#include "app/fileops/ShellMenuHost.h"
#include "core/Names.h"
#include "core/Reclaimable.h"
#include "text/SizeText.h"
#include "core/ScanControl.h"
#include "platform/FileOperation.h"
#include "store/Setting.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/reports/ReportListModel.h"

namespace {

using A = TMainAction;

// A null caption marks a command the window already has, found by its name. Otherwise the entry
// makes a new action, and the shortcut must then be a string, empty for none, because its first
// character is read.
struct MenuEntry {
  const char* name;
  const char* caption;
  const char* shortcut;
  bool separatorAfter;
};

// The details view's menu and the folder tree's, in their order.
const MenuEntry kFilesMenu[] = {{"flLocateInExplorer", "Locate In Explorer", "Ctrl+E", false},
                                {"flShowProperties", "Show Properties", "Ctrl+P", false},
                                {"flCopyPath", "Copy Path", "", false},
                                {"flRemoveFromList", "Remove From List...", "", true},
                                {"flDelete", "Delete...", "", false}};
// The entries without a caption must carry the exact names of main window actions, since BuildMenu
// looks them up by comparing names and the state update uses them without a null test.
const MenuEntry kFolderMenu[] = {{"ftLocateInExplorer", "Locate In Explorer", "Ctrl+E", false},
                                 {"ftShowProperties", "Show Properties", "Ctrl+P", false},
                                 {"ftCopyPath", "Copy Path", "", true},
                                 {"ftRemoveFromList", "Remove From List...", "", false},
                                 {"ftRescan", nullptr, nullptr, true},
                                 {"ftDelete", "Delete...", "", true},
                                 {"ftExpandAllSubfolders", nullptr, nullptr, false},
                                 {"ftCollapseAllSubfolders", nullptr, nullptr, false}};

// A name that an entry of a folder can have on this system. A project may hold others
// ("..", "a/b", one cut at a NUL, none at all): such an item is shown and exported, never
// acted on, since its path would name some other item.
bool CanExist(std::string_view name) {
  // Other odd names pass: "a:b" or one with a line break can exist here, while "a/b" would be read
  // as two levels.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Whether every name from below the tree's root down to the item can exist.
bool NamesCanExist(PFolderInfo item) {
  // The loop ends at the item without a parent, so the root's own name is not judged. A null item
  // counts as fine.
  for (PFolderInfo at = item; at && at->Parent(); at = at->Parent())
    if (!CanExist(at->NameBytes())) return false;
  return true;
}

// The folder that holds a POSIX path, without the trailing separator the path rules give
// it ("/" for a top-level name, and for "/" itself).
std::string ParentPath(const std::string& path) {
  // "/a/b" gives "/a/" from the path rules and "/a" here, while "/a" gives "/", whose single
  // character must stay. A path without a POSIX parent comes back unchanged, which callers can
  // recognise by comparing.
  std::string parent;
  if (!ParentPathOf(path, parent, PathStyle::Posix)) return path;
  if (parent.size() > 1) parent.pop_back();
  return parent;
}

}  // namespace

// The order matters: both menus are built first, because the menu host keeps pointers to them and
// the connections below find their actions by name.
TFileCommands::TFileCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details,
                             TScanCommands& scans, QObject* parent)
    : QObject(parent), context_(context), navigation_(navigation), details_(details), scans_(scans) {
  filesMenu_ = BuildMenu("FilesListPopupMenu", false);
  // The tree's menu belongs to the window's layout and is emptied and refilled, whereas the files
  // menu is made new.
  folderMenu_ = context_.layout.folderPopup;
  folderMenu_->clear();
  BuildMenu("FolderListPopupMenu", true);
  host_ = std::make_unique<TShellMenuHost>(*this);
  host_->backgroundCommandMenu = folderMenu_;
  host_->detailsCommandMenu = filesMenu_;
  host_->folderCommandMenu = folderMenu_;
  host_->ShowError = [this](const QString& text) { context_.ShowMessage(text); };
  bus_ = new TFileManagerBus(QDBusConnection::sessionBus(), this);
  job_ = new TFileOperationJob(context_, this);
  connect(filesMenu_, &QMenu::aboutToShow, this, &TFileCommands::UpdateFilesListPopupMenuStates);
  connect(folderMenu_, &QMenu::aboutToShow, this, &TFileCommands::UpdateFolderListPopupStates);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TFileCommands::ClipboardChanged);
  // Marks and rows must not outlive the items they name.
  connect(&context_.control, &TScanControl::FolderAboutToBeRemoved, this, [this] { cut_.clear(); });

  // The models ask this test instead of storing marks, so one set serves the tree and the lists,
  // and clearing it unmarks the item everywhere at the next repaint.
  const auto cut = [this](PFolderInfo item) { return IsCut(item); };
  context_.model.SetCutTest(cut);
  for (TItemListModel* list : details_.Models()) list->SetCutTest(cut);

  // The rename editor on each view's name column.
  QTreeView* tree = context_.layout.folderTree;
  for (QTreeView* view : {tree, context_.layout.filesList, context_.layout.reportsFilesList, context_.layout.longPathsList,
                          context_.layout.changesList}) {
    // The editor's callbacks look the item up from the index each time they run, so no item
    // pointer is kept that a removal could leave dangling. The view is the delegate's parent,
    // because setting a delegate on a view does not pass ownership.
    auto* delegate = new TFileEditDelegate(
        [this, view](const QModelIndex& index) {
          PFolderInfo item = ItemAt(view, index);
          return item ? item->Style() : PathStyle::Posix;
        },
        [this, view](const QModelIndex& index) {
          PFolderInfo item = ItemAt(view, index);
          return item ? item->Name() : QString();
        },
        [this, view](const QModelIndex& index, const QString& text) { RenameItem(ItemAt(view, index), text); }, view);
    view->setItemDelegateForColumn(NameColumn(view), delegate);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { ContextPopup(view, view->viewport()->mapToGlobal(at)); });
  }
  // The keyboard's command shortcuts act in the view that has the focus.
  for (QAction* item : filesMenu_->actions())
    if (!item->shortcut().isEmpty())
      for (QTreeView* list : context_.layout.DetailLists()) list->addAction(item);
  // These are the tree entries with keys of their own. They use the same keys as the lists'
  // entries, and the widget shortcut context lets the focus decide which one runs.
  for (const char* name : {"ftLocateInExplorer", "ftShowProperties"}) tree->addAction(MenuItem(QString::fromLatin1(name)));

  const auto on = [this](const char* name, auto slot) { connect(MenuItem(QString::fromLatin1(name)), &QAction::triggered, this, slot); };
  // These commands act on one item, the first selected. An empty string stands for no selection,
  // and the handlers below then do nothing.
  const auto firstDetails = [this]() -> std::string {
    const std::vector<std::string> paths = GetSelectedPathsDetailsView();
    return paths.empty() ? std::string() : paths.front();
  };
  const auto firstFolder = [this]() -> std::string {
    const std::vector<std::string> paths = GetSelectedPathsFolderTree();
    return paths.empty() ? std::string() : paths.front();
  };
  on("flLocateInExplorer", [this, firstDetails] { if (auto p = firstDetails(); !p.empty()) LocateInExplorer(p); });
  on("flShowProperties", [this, firstDetails] { if (auto p = firstDetails(); !p.empty()) ShowProperties(p); });
  on("flCopyPath", [this, firstDetails] { if (auto p = firstDetails(); !p.empty()) CopyPath(p); });
  on("flRemoveFromList", [this] { RemoveFromList(details_.CurrentList()); });
  on("flDelete", [this] { DeleteSelectedDetailsItems(); });
  on("ftLocateInExplorer", [this, firstFolder] { if (auto p = firstFolder(); !p.empty()) LocateInExplorer(p); });
  on("ftShowProperties", [this, firstFolder] { if (auto p = firstFolder(); !p.empty()) ShowProperties(p); });
  on("ftCopyPath", [this, firstFolder] { if (auto p = firstFolder(); !p.empty()) CopyPath(p); });
  on("ftRemoveFromList", [this] { RemoveFromList(context_.layout.folderTree); });
  on("ftDelete", [this] { DeleteSelectedFolders(); });

  connect(context_.Action(A::actDetailsListRename), &QAction::triggered, this, [this] {
    // The action is shared by the whole window, so the focus picks the view; with the focus
    // outside the tree it falls to the current list.
    QWidget* focus = QApplication::focusWidget();
    StartRename(focus == context_.layout.folderTree ? context_.layout.folderTree : details_.CurrentList());
  });
  connect(context_.Action(A::actShowProperties), &QAction::triggered, this, [this, firstDetails, firstFolder] {
    const std::string path =
        QApplication::focusWidget() == context_.layout.folderTree ? firstFolder() : firstDetails();
    if (!path.empty()) ShowProperties(path);
  });
}

TFileCommands::~TFileCommands() = default;

// The flag picks both the table and the menu to fill. The files menu gets the window as its
// parent, which frees it.
QMenu* TFileCommands::BuildMenu(const char* name, bool tree) {
  QMenu* menu = tree ? context_.layout.folderPopup : new QMenu(&context_.window);
  menu->setObjectName(QString::fromLatin1(name));
  const auto add = [&](const MenuEntry& entry) {
    QAction* item = nullptr;
    if (!entry.caption) {
      // Commands the window already has: the same action, so its shortcut stays one.
      const QString wanted = QString::fromLatin1(entry.name);
      // Goes through the whole action enum comparing names, which is cheap enough for a menu built
      // once.
      for (int i = 0; i < static_cast<int>(TMainAction::Count); ++i)
        if (TMainActions::Name(static_cast<TMainAction>(i)) == wanted) item = context_.Action(static_cast<TMainAction>(i));
      menu->addAction(item);
    } else {
      item = menu->addAction(QString::fromLatin1(entry.caption));
      item->setObjectName(QString::fromLatin1(entry.name));
      if (*entry.shortcut) {
        item->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      }
    }
    if (entry.separatorAfter) menu->addSeparator();
  };
  if (tree)
    for (const MenuEntry& entry : kFolderMenu) add(entry);
  else
    for (const MenuEntry& entry : kFilesMenu) add(entry);
  return menu;
}

// Looks in the files menu first, then in the tree's. It relies on object names, and most callers
// use the answer without a null test, so a name changed in the tables must be changed at its
// callers too.
QAction* TFileCommands::MenuItem(const QString& name) const {
  for (QMenu* menu : {filesMenu_, folderMenu_})
    for (QAction* item : menu->actions())
      if (item->objectName() == name) return item;
  return nullptr;
}

// Calls made from now on go to the new bus; the previous object is deleted at once rather than
// left to its parent.
void TFileCommands::SetBus(const QDBusConnection& bus) {
  delete bus_;
  bus_ = new TFileManagerBus(bus, this);
}

bool TFileCommands::SyncOn() const { return context_.Action(A::actSyncFiles)->isChecked(); }
bool TFileCommands::Scanning() const { return context_.control.RunningCount() > 0; }
// The stricter of two tests: removing rows from the list needs only that no scan runs, while
// deleting files also needs the job to be idle.
bool TFileCommands::Busy() const { return Scanning() || job_->Running(); }

// The pointers are valid only until the result next changes, so code that waits for an operation
// keeps paths instead. A null view gives an empty list.
std::vector<PFolderInfo> TFileCommands::SelectedItems(QTreeView* view) const {
  std::vector<PFolderInfo> items;
  if (!view) return items;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
    PFolderInfo item = ItemAt(view, index);
    if (!item) break;  // the walk stops at a row without an item
    items.push_back(item);
  }
  return items;
}

std::vector<std::string> TFileCommands::GetSelectedPathsDetailsView() const {
  std::vector<std::string> paths;
  for (PFolderInfo item : SelectedItems(details_.CurrentList())) paths.push_back(item->GetFullPath());
  return paths;
}

std::vector<std::string> TFileCommands::GetSelectedPathsFolderTree() const {
  std::vector<std::string> paths;
  for (PFolderInfo item : SelectedItems(context_.layout.folderTree)) paths.push_back(item->GetFullPath());
  return paths;
}

// Turns the commands off first, so each early return below leaves a correct menu. The signal goes
// out before the selection is tested, so that listeners update their own entries even when nothing
// is selected.
void TFileCommands::UpdateFilesListPopupMenuStates() {
  for (const char* name : {"flLocateInExplorer", "flShowProperties", "flRemoveFromList", "flDelete", "flCopyPath"})
    MenuItem(QString::fromLatin1(name))->setEnabled(false);
  emit FilesMenuStatesWanted();
  const std::vector<PFolderInfo> selected = SelectedItems(details_.CurrentList());
  if (selected.empty()) return;
  // These act on a single item: with three rows selected they stay off, while removing and
  // deleting can still be offered.
  if (selected.size() == 1)
    for (const char* name : {"flLocateInExplorer", "flShowProperties", "flCopyPath"})
      MenuItem(QString::fromLatin1(name))->setEnabled(true);
  if (!Scanning()) {
    MenuItem(QStringLiteral("flRemoveFromList"))->setEnabled(true);
    // Deleting is offered by the same check that DeleteItems makes, so the menu and the command
    // agree on what may go.
    MenuItem(QStringLiteral("flDelete"))->setEnabled(!Busy() && RefusalToChange(GetSelectedPathsDetailsView(), true).isEmpty());
  }
}

// Unlike the lists' menu, this one offers the commands for a single item with several folders
// selected too; they then act on the first.
void TFileCommands::UpdateFolderListPopupStates() {
  for (const char* name : {"ftLocateInExplorer", "ftShowProperties", "ftRemoveFromList", "ftDelete", "ftRescan", "ftCopyPath",
                           "ftExpandAllSubfolders", "ftCollapseAllSubfolders"})
    MenuItem(QString::fromLatin1(name))->setEnabled(false);
  const std::vector<PFolderInfo> selected = SelectedItems(context_.layout.folderTree);
  if (selected.empty()) return;
  for (const char* name : {"ftLocateInExplorer", "ftShowProperties", "ftCopyPath", "ftExpandAllSubfolders", "ftCollapseAllSubfolders"})
    MenuItem(QString::fromLatin1(name))->setEnabled(true);
  if (Scanning()) return;
  MenuItem(QStringLiteral("ftRemoveFromList"))->setEnabled(true);
  // A rescan or a deletion also waits for a running file operation, whereas removing from the list
  // does not.
  if (Busy()) return;
  MenuItem(QStringLiteral("ftRescan"))->setEnabled(true);
  // Offered exactly where the desktop's Move to Trash is.
  MenuItem(QStringLiteral("ftDelete"))->setEnabled(RefusalToChange(GetSelectedPathsFolderTree(), true).isEmpty());
}

// A folder is sought by its path with a trailing separator and a file by the bare path. The folder
// is tried first, and what is found must really be a folder, or the second search decides.
PFolderInfo TFileCommands::ItemOfPath(const std::string& path) const {
  const PathStyle style = PathStyleOf(path);
  if (PFolderInfo folder = context_.tree.FindItemByPath(WithTrailingSeparator(path, style)); folder && folder->IsFolderItem())
    return folder;
  return context_.tree.FindItemByPath(path);
}

// Gives one entry for each path in the same order, null where the result holds no such item, so
// callers can pair the two lists by index.
std::vector<PFolderInfo> TFileCommands::ItemsOfPaths(const std::vector<std::string>& paths) const {
  // Thousands of items of one folder: its names are indexed once rather than searched
  // for each path.
  std::unordered_map<std::string, PFolderInfo> folders;
  std::unordered_map<PFolderInfo, TChildIndex> names;
  std::vector<PFolderInfo> items;
  items.reserve(paths.size());
  for (const std::string& path : paths) {
    const std::string parentPath = ParentPath(path);
    PFolderInfo item = nullptr;
    // Leaves out a path that is its own parent, as "/" is; it is looked up singly below.
    if (!parentPath.empty() && parentPath != path) {
      // A folder that is not found is remembered as null, so a thousand paths below it cost one
      // search rather than a thousand.
      auto [at, added] = folders.try_emplace(parentPath, nullptr);
      if (added) at->second = context_.tree.FindItemByPath(WithTrailingSeparator(parentPath, PathStyleOf(path)));
      if (PFolderInfo parent = at->second; parent && parent->IsFolderItem()) {
        auto [index, fresh] = names.try_emplace(parent);
        if (fresh) index->second = IndexChildren(parent);
        // For "/data/a.txt" the last slash is at 5 and the name starts at 6, "a.txt". The view
        // avoids a copy of each name; it points into `path`, which outlives the lookup.
        const size_t slash = path.rfind('/');
        const auto found = index->second.find(std::string_view(path).substr(slash + 1));
        if (found != index->second.end()) item = found->second;
      }
    }
    items.push_back(item ? item : ItemOfPath(path));  // a top-level item, or a Windows path
  }
  return items;
}

// Gives the first reason found, or an empty text if the paths may be changed. One bad path refuses
// the whole set, so no command runs on half a selection. `deleting` adds the rule on roots: a root
// of the tree may be pasted into, but not trashed or cut.
QString TFileCommands::RefusalToChange(const std::vector<std::string>& paths, bool deleting) const {
  const std::vector<PFolderInfo> items = ItemsOfPaths(paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    PFolderInfo item = items[i];
    const std::string& path = paths[i];
    // What the result does not hold was never checked, and is not changed.
    if (!item) return QStringLiteral("\"%1\" is not in the result: change it in the file manager.").arg(NameForView(path));
    if (const QString refusal = NameRefusal({item}); !refusal.isEmpty()) return refusal;
    if (deleting && !item->Parent())
      return QStringLiteral("\"%1\" is a root of the tree: it can be removed from the list, not deleted.").arg(NameForView(path));
    if (!item->InsideScanRoot())
      return QStringLiteral("\"%1\" lies above the scanned folders, and holds more than the result shows: "
                            "change it in the file manager.")
          .arg(NameForView(path));
  }
  return {};
}

std::vector<std::string> TFileCommands::ScanRootsOf(const std::vector<std::string>& paths) const {
  std::vector<std::string> roots;
  for (PFolderInfo item : ItemsOfPaths(paths)) {
    // The outermost: a folder walked again (a rescan, a folder sync found) is a root of
    // its walk, but the user chose the folder above it.
    PFolderInfo root = nullptr;
    // There is no break, so the last match, the one nearest the top, wins. With "/data" scanned
    // and "/data/a" walked again, a file in "/data/a" gives "/data".
    for (PFolderInfo up = item; up; up = up->Parent())
      if (up->IsScanRoot()) root = up;
    // Paths without an item or a scan root add nothing, and each root is listed once, so the list
    // can be shorter than `paths` or empty.
    if (!root) continue;
    std::string path = root->GetFullPath();
    if (std::find(roots.begin(), roots.end(), path) == roots.end()) roots.push_back(std::move(path));
  }
  return roots;
}

// Takes items rather than paths, since a path built from such a name could find a different item
// and pass the test.
QString TFileCommands::NameRefusal(const std::vector<PFolderInfo>& items) const {
  for (PFolderInfo item : items)
    if (!NamesCanExist(item))
      return QStringLiteral("\"%1\" has a name that cannot exist on this system: it is shown, but never changed.")
          .arg(NameForView(item->GetFullPath()));
  return {};
}

void TFileCommands::LocateInExplorer(const std::string& path) {
  // The path is captured by value, because the fallback can run after this method has returned.
  bus_->Call(QStringLiteral("ShowItems"), {path}, [this, path] {
    // No file manager answered: its folder opens instead.
    context_.environment.openUrl(QString::fromLatin1(FileUri(ParentPath(path))));
  });
}

void TFileCommands::ShowProperties(const std::string& path) {
  bus_->Call(QStringLiteral("ShowItemProperties"), {path}, [this, path] {
    // The item is looked up when the fallback runs, not when the command was given, so it is one
    // the result still holds, or null.
    TPropertiesForm form(path, ItemOfPath(path), context_, &context_.window);
    context_.environment.runDialog(form);
  });
}

void TFileCommands::CopyPath(const std::string& path) { QGuiApplication::clipboard()->setText(NameToText(path)); }

// The URI is percent-encoded and so plain ASCII, which is why the Latin-1 conversion loses nothing
// even for a name that is not valid UTF-8.
void TFileCommands::OpenItem(const std::string& path) { context_.environment.openUrl(QString::fromLatin1(FileUri(path))); }

void TFileCommands::OpenWith(const QString& app, const std::string& path) {
  QString why;
  if (!OpenWithApp(app, path, &why)) context_.ShowMessage(why);
}

// Takes the selected items out of the result without starting a file operation, so a root of the
// tree may be removed here though it cannot be deleted.
void TFileCommands::RemoveFromList(QTreeView* view) {
  const std::vector<PFolderInfo> items = SelectedItems(view);
  if (items.empty() || Scanning()) return;
  const int n = static_cast<int>(view->selectionModel()->selectedRows().size());
  const QString question = n == 1 ? QStringLiteral("The selected node will be removed from the list!\n\rAre you sure?")
                                  : QStringLiteral("The selected %1 nodes will be removed from the list!\n\rAre you sure?").arg(n);
  if (context_.environment.ask(question, {QStringLiteral("Yes"), QStringLiteral("Cancel")}) != 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The view is kept from painting rows whose items are being freed, since removing folders lets
  // events through.
  view->setUpdatesEnabled(false);
  RemoveFromResult(items);
  view->setUpdatesEnabled(true);
  // Comes before AfterChange, which takes the folder to show from the navigation.
  navigation_.Clear();
  AfterChange();
  QApplication::restoreOverrideCursor();
}

// Frees the items, so the caller's pointers are dead afterwards. The list must hold no null, as
// each parent is read at once. It is taken by value because nested items are struck from it.
void TFileCommands::RemoveFromResult(std::vector<PFolderInfo> items) {
  std::unordered_set<PFolderInfo> chosen(items.begin(), items.end());
  // An item below another chosen one goes with it.
  const auto nested = [&chosen](PFolderInfo item) {
    // With "/a" and "/a/b" both chosen, only "/a" stays in the list; freeing it frees "/a/b",
    // which must not be freed a second time.
    for (PFolderInfo up = item->Parent(); up; up = up->Parent())
      if (chosen.count(up)) return true;
    return false;
  };
  items.erase(std::remove_if(items.begin(), items.end(), nested), items.end());
  // Cut marks are pointers to items, so they go before the first item is freed.
  cut_.clear();
  // Told apart before any is freed: a freed file can no longer say what it was.
  std::unordered_set<PFolderInfo> files;
  std::vector<PFolderInfo> folders;
  for (PFolderInfo item : items) {
    if (item->IsFolderItem())
      folders.push_back(item);
    else
      files.insert(item);
  }
  // The order keeps pointers valid: walks are stopped first, then the lists drop their rows, and
  // only then does the parent free the file.
  if (!files.empty()) {
    // A walk that a paste or sync started may still be filling their folders.
    for (PFolderInfo file : files) context_.control.StopWalksTouching(file);
    // One pass over each list for all the files, however many.
    details_.DropItems(files);
    for (PFolderInfo file : files)
      if (PFolderInfo parent = file->Parent()) parent->DeleteFile(file);
    emit ResultEdited();  // before the folders go, which lets events through
  }
  // A big branch is freed with the window kept painting.
  const THoldChanges hold(context_);
  // Each freed item gives the window a chance to handle events. The handler is taken off again
  // afterwards, so that items freed elsewhere do not let events through unexpectedly.
  context_.tree.SetFreeHandler([this](PFolderInfo) { context_.Pump(); });
  for (PFolderInfo folder : folders) context_.control.RemoveFolderNode(folder);
  context_.tree.SetFreeHandler(nullptr);
}

// Brings one path from the disk into the result: a folder through a walk, a file directly, or the
// parent folder read again where a single entry cannot be added. It does nothing when the parent
// is not in the result.
void TFileCommands::AddToResult(const std::string& path) {
  const std::string parentPath = ParentPath(path);
  PFolderInfo parent = parentPath.empty() ? nullptr : context_.tree.FindItemByPath(WithTrailingSeparator(parentPath, PathStyleOf(path)));
  if (!parent || !parent->IsFolderItem()) return;  // its folder is not in the result
  // A walk is filling the folder (a rescan, a folder found by sync): it is read again
  // rather than written to under the walk.
  if (context_.control.IsInsideRunningWalk(parent)) {
    context_.control.AddScanThread(parentPath, true);
    return;
  }
  // The entry itself: a pasted link is a link, never the folder or file it points to.
  platform::EntryFacts facts;
  if (!context_.FileSystem().StatEntry(path, facts)) return;
  // An item already at this path was replaced on disk and would otherwise be listed twice. It is
  // removed only after the entry was read, so a failed read leaves the result as it was.
  if (PFolderInfo earlier = ItemOfPath(path)) RemoveFromResult({earlier});
  if (facts.IsDirectory()) {
    // A folder is walked like any scan, on a worker, without the scanning state.
    context_.control.AddScanThread(path, true);
    return;
  }
  // Where files are counted only, one that a paste replaced was counted without an item:
  // the folder is read again, as sync does for a file it sees come.
  if (context_.settings.DoNotListFiles) {
    context_.control.AddScanThread(parentPath, true);
    return;
  }
  AddFoundFile(context_.tree, parent, path, facts);
}

// To be called once the result has its new shape: the tree is refreshed first, and the details are
// then shown anew for whichever folder has the focus now.
void TFileCommands::AfterChange() {
  emit ResultEdited();
  navigation_.UpdateCaption();  // the focused folder may be gone, or named anew
  context_.model.Refresh();
  context_.layout.folderTree->viewport()->update();
  details_.Show(navigation_.FocusedFolder());
}

// The name check has to come before the selection becomes paths, since DeleteItems sees only
// paths. DeleteSelectedFolders keeps the same order.
void TFileCommands::DeleteSelectedDetailsItems() {
  if (Busy()) return;
  // Told by the items themselves: a name that cannot exist has no path to find it by.
  if (const QString refusal = NameRefusal(SelectedItems(details_.CurrentList())); !refusal.isEmpty())
    context_.ShowMessage(refusal);
  else
    DeleteItems(GetSelectedPathsDetailsView());
}

void TFileCommands::DeleteSelectedFolders() {
  if (Busy()) return;
  if (const QString refusal = NameRefusal(SelectedItems(context_.layout.folderTree)); !refusal.isEmpty())
    context_.ShowMessage(refusal);
  else
    DeleteItems(GetSelectedPathsFolderTree());
}

// Moves the paths to the trash after one question. A caller with a better question passes it as
// `asked`; the checks are made in either case.
void TFileCommands::DeleteItems(const std::vector<std::string>& paths, const QString& asked) {
  if (paths.empty() || Busy()) return;
  if (const QString refusal = RefusalToChange(paths, true); !refusal.isEmpty()) {
    context_.ShowMessage(refusal);
    return;
  }
  QString question =
      !asked.isEmpty()    ? asked
      : paths.size() == 1 ? QStringLiteral("Move \"%1\" to the trash?").arg(NameForView(paths.front()))
                          : QStringLiteral("Move the %1 selected items to the trash?").arg(paths.size());
  if (asked.isEmpty()) {
    // Files with names elsewhere (hard links) keep their blocks: what the user gets back.
    std::vector<PFolderInfo> items = ItemsOfPaths(paths);
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    // A file inside a chosen folder is already counted with the folder, so its size must not be
    // added again.
    const auto nested = [&](PFolderInfo item) {
      return std::any_of(items.begin(), items.end(), [&](PFolderInfo other) { return other != item && IsAtOrBelow(item, other); });
    };
    items.erase(std::remove_if(items.begin(), items.end(), nested), items.end());
    int64_t elsewhere = 0;
    if (const int64_t shared = SharedBytesOf(context_.tree, items, &elsewhere); shared > 0) {
      // With 10 MB allocated and 4 MB of it shared, the question says that 6 MB of 10 MB are
      // freed. The lower bound of zero keeps a shared figure above the total from showing a
      // negative size.
      int64_t allocated = 0;
      for (PFolderInfo item : items) allocated += item->AllocatedSize();
      question += QStringLiteral(" This frees %1 of %2: %3.")
                      .arg(FormatSizeAuto(std::max<int64_t>(0, allocated - shared)), FormatSizeAuto(allocated),
                           elsewhere > 0 ? QStringLiteral("the rest is shared with files elsewhere")
                                         : QStringLiteral("files with several names are freed once"));
    }
  }
  // The first button is index 0; closing the question in another way must not delete, so the test
  // is for exactly that answer.
  if (context_.environment.ask(question, {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}) != 0) return;
  auto op = std::make_unique<platform::TGXFileOperation>();
  op->FileOperation = platform::TGXOperation::foDelete;
  op->OpFlags = platform::ofAllowUndo | platform::ofMultipleDests;
  op->SourceFiles = paths;
  op->Roots = ScanRootsOf(paths);
  // The result follows by path at the end: sync may have changed it meanwhile.
  job_->Start(std::move(op), QStringLiteral("Moving to the trash..."), [this](platform::TGXFileOperation& done) {
    // Only what was really trashed leaves the result: if two of three succeed, the third stays
    // listed and the error is shown after the views are updated.
    std::vector<std::string> trashed;
    for (const platform::FileOpOutcome& outcome : done.Outcomes())
      if (outcome.state == platform::FileOpOutcome::State::Done) trashed.push_back(outcome.source);
    std::vector<PFolderInfo> gone = ItemsOfPaths(trashed);
    // An item that has left the result meanwhile gives null here, which RemoveFromResult does not
    // accept.
    gone.erase(std::remove(gone.begin(), gone.end(), nullptr), gone.end());
    RemoveFromResult(gone);
    AfterChange();
    if (!done.Error().empty()) context_.ShowMessage(NameForDisplay(done.Error()));
  });
}

// Cutting is checked like a deletion, since the later paste takes the items away; copying changes
// nothing at the source and needs no check.
void TFileCommands::CopyOrCutItems(const std::vector<std::string>& paths, bool cut) {
  if (paths.empty()) return;
  if (cut) {
    if (const QString refusal = RefusalToChange(paths, true); !refusal.isEmpty()) {
      context_.ShowMessage(refusal);
      return;
    }
  }
  QMimeData* data = ItemsMimeData(paths, cut);
  // The clipboard owns the data from here on. Replacing it can call ClipboardChanged, which clears
  // the old marks, so the new marks are set afterwards and are not lost to that signal.
  QGuiApplication::clipboard()->setMimeData(data);
  cut_.clear();
  cutData_ = cut ? data : nullptr;
  if (cut)
    for (PFolderInfo item : ItemsOfPaths(paths))
      if (item) cut_.insert(item);
  // Both views repaint whether the items were cut or copied, because a copy also removes the marks
  // of an earlier cut.
  context_.layout.folderTree->viewport()->update();
  details_.CurrentList()->viewport()->update();
}

// While the clipboard still holds the data of our own cut, the pointers match and the marks stay.
// Once something else is there, a paste would no longer move these items, so they lose their
// marks.
void TFileCommands::ClipboardChanged() {
  if (cut_.empty() || QGuiApplication::clipboard()->mimeData() == cutData_) return;
  cut_.clear();
  cutData_ = nullptr;
  context_.layout.folderTree->viewport()->update();
  details_.CurrentList()->viewport()->update();
}

// In a list this is the folder the list shows, elsewhere the focused one. The cast holds because
// each view other than the tree has a TItemListModel. An empty string means there is nowhere to
// paste.
std::string TFileCommands::PasteFolder(QTreeView* view) const {
  PFolderInfo folder = view && view != context_.layout.folderTree ? static_cast<TItemListModel*>(view->model())->Folder()
                                                                  : navigation_.FocusedFolder();
  return folder ? folder->GetFullPath() : std::string();
}

void TFileCommands::PasteInto(const std::string& folder) {
  if (folder.empty()) return;
  if (Scanning()) {
    context_.ShowMessage(QStringLiteral("Files cannot be pasted while a scan runs."));
    return;
  }
  if (job_->Running()) {
    context_.ShowMessage(QStringLiteral("Files cannot be pasted while another file operation runs."));
    return;
  }
  // Checked as a change, not a deletion, so that a scanned root can be pasted into.
  if (const QString refusal = RefusalToChange({folder}, false); !refusal.isEmpty()) {
    context_.ShowMessage(refusal);
    return;
  }
  bool cut = false;
  int foreign = 0;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const std::vector<std::string> sources = ItemsOnClipboard(data, &cut, &foreign);
  // Nothing usable has two causes, and the count of foreign entries tells them apart: remote
  // files, or no files at all.
  if (sources.empty()) {
    context_.ShowMessage(foreign > 0 ? QStringLiteral("Only local files can be pasted.")
                                     : QStringLiteral("The clipboard holds no files to paste."));
    return;
  }
  auto op = std::make_unique<platform::TGXFileOperation>();
  op->FileOperation = cut ? platform::TGXOperation::foMove : platform::TGXOperation::foCopy;
  op->OpFlags = platform::ofAllowUndo;
  op->SourceFiles = sources;
  op->Destination = {folder};
  // Cut items of the result leave it from inside their roots too.
  std::vector<std::string> rooted = sources;
  // The target is added to the sources so that its root is listed as well. Sources from outside
  // the result have no item and add no root.
  rooted.push_back(folder);
  op->Roots = ScanRootsOf(rooted);
  job_->Start(std::move(op), cut ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
              [this, cut, data](platform::TGXFileOperation& done) {
                for (const platform::FileOpOutcome& outcome : done.Outcomes()) {
                  if (outcome.state != platform::FileOpOutcome::State::Done) continue;
                  // The moved item leaves its old place before the target is added. Outcomes that
                  // are not done were skipped above, so a failed move stays listed where it was.
                  if (cut)
                    if (PFolderInfo moved = ItemOfPath(outcome.source)) RemoveFromResult({moved});
                  AddToResult(outcome.target);
                }
                // Cut items are pasted once; the clipboard then holds nothing to move again.
                // `data` is only compared, never read: the clipboard may have dropped it.
                if (cut && QGuiApplication::clipboard()->mimeData() == data) QGuiApplication::clipboard()->clear();
                AfterChange();
                if (!done.Error().empty()) context_.ShowMessage(NameForDisplay(done.Error()));
              });
}

// Renames the first selected row, or the current one if none is selected. The index is moved to
// the name column, which is where the editor sits.
void TFileCommands::StartRename(QTreeView* view) {
  if (!view) return;
  const QModelIndexList selected = view->selectionModel()->selectedRows();
  QModelIndex index = selected.isEmpty() ? view->currentIndex() : selected.first();
  if (!index.isValid()) return;
  index = index.siblingAtColumn(NameColumn(view));
  view->setCurrentIndex(index);
  view->edit(index);
}

// The tree has a model of its own, and the other views must hold a TItemListModel, since the cast
// is not checked.
PFolderInfo TFileCommands::ItemAt(QTreeView* view, const QModelIndex& index) const {
  if (view == context_.layout.folderTree) return context_.model.ItemAt(index);
  return static_cast<TItemListModel*>(view->model())->ItemAt(index.row());
}

int TFileCommands::NameColumn(QTreeView* view) const {
  return view == context_.layout.folderTree ? 0 : static_cast<TItemListModel*>(view->model())->NameColumn();
}

// Returns true only when the disk and the item both have the new name. The cheap tests come first,
// then the checks on the result, and the running scan or operation last, each with its message.
bool TFileCommands::RenameItem(PFolderInfo item, const QString& text) {
  // A root of the tree has no folder to be renamed in; the same name changes nothing.
  if (!item || !item->Parent() || text == item->Name()) return false;
  // The rules are those of the item's own path style, so a result with Windows paths is judged by
  // Windows names.
  if (const QString why = InvalidNameReason(text, item->Style()); !why.isEmpty()) {
    context_.ShowMessage(why);
    return false;
  }
  const std::string path = item->GetFullPath();
  QString refusal = NameRefusal({item});
  if (refusal.isEmpty()) refusal = RefusalToChange({path}, false);
  if (!refusal.isEmpty()) {
    context_.ShowMessage(refusal);
    return false;
  }
  // The menu's Rename is off while a scan runs; the key must be too, since the walk reads
  // the names it writes.
  if (Scanning()) {
    context_.ShowMessage(QStringLiteral("Items cannot be renamed while a scan runs."));
    return false;
  }
  if (job_->Running()) {
    context_.ShowMessage(QStringLiteral("Items cannot be renamed while a file operation runs."));
    return false;
  }
  const std::string name = TextToName(text);
  // Executed here rather than through the job, so its success is known before the method goes on
  // and `item` need not be looked up again.
  platform::TGXFileOperation op;
  op.FileOperation = platform::TGXOperation::foRename;
  op.OpFlags = platform::ofAllowUndo | platform::ofMultipleDests;
  op.SourceFiles = {path};
  // The target is the full new path in the same parent folder, not just the new name.
  op.Destination = {item->Parent()->GetFullPath() + SeparatorOf(item->Style()) + name};
  op.Roots = ScanRootsOf({path});
  if (!op.Execute()) {
    context_.ShowMessage(NameForDisplay(op.Error()));
    return false;
  }
  context_.control.StopWalksTouching(item);  // a walk that a paste or sync started
  // The item is renamed after the disk, so a failed operation leaves the old name in both places.
  item->SetName(name);
  emit ResultEdited();
  navigation_.UpdateCaption();
  context_.layout.folderTree->viewport()->update();
  // A rename moves no bytes, so the shown list is refreshed in place instead of being shown anew
  // as AfterChange does.
  details_.RefreshFigures();
  return true;
}

// The entries' states are set before the host is called, for it works with the same menu objects.
// Without a selection a list offers the menu of the focused folder, and without such a folder the
// plain files menu.
void TFileCommands::ContextPopup(QTreeView* view, const QPoint& global) {
  if (view == context_.layout.folderTree) {
    UpdateFolderListPopupStates();
    const std::vector<std::string> paths = GetSelectedPathsFolderTree();
    if (paths.empty())
      folderMenu_->popup(global);
    else
      host_->ShowFolderMenu(paths, global, view);
    return;
  }
  if (view != details_.CurrentList()) return;
  UpdateFilesListPopupMenuStates();
  const std::vector<std::string> paths = GetSelectedPathsDetailsView();
  if (!paths.empty()) {
    host_->ShowItemsMenu(paths, global, view);
    return;
  }
  if (PFolderInfo folder = navigation_.FocusedFolder()) {
    UpdateFolderListPopupStates();  // its commands are the tree's, for this folder
    host_->ShowBackgroundMenu(folder->GetFullPath(), global);
    return;
  }
  filesMenu_->popup(global);
}

// True means the key was used up, even if the command then refused with a message. Keys for a view
// that is neither the tree nor the current list are left to others.
bool TFileCommands::HandleKey(QTreeView* view, const QKeyEvent& key) {
  // Keys on the number pad carry an extra modifier; without this mask its Delete and Insert would
  // fail the exact comparisons below.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  const bool tree = view == context_.layout.folderTree;
  if (!tree && view != details_.CurrentList()) return false;
  const auto paths = [&] { return tree ? GetSelectedPathsFolderTree() : GetSelectedPathsDetailsView(); };
  // Shift+F10 opens the item's menu, as the Menu key does.
  if (mods == Qt::ShiftModifier && key.key() == Qt::Key_F10) {
    // When the current row has no visible rectangle, the menu opens near the view's top left
    // corner instead.
    const QRect row = view->visualRect(view->currentIndex());
    ContextPopup(view, view->viewport()->mapToGlobal(row.isValid() ? row.center() : QPoint(8, 8)));
    return true;
  }
  if (mods == Qt::NoModifier && key.key() == Qt::Key_Delete) {
    tree ? DeleteSelectedFolders() : DeleteSelectedDetailsItems();
    return true;
  }
  if (mods == Qt::ControlModifier && (key.key() == Qt::Key_C || key.key() == Qt::Key_Insert)) {
    CopyOrCutItems(paths(), false);
    return true;
  }
  if (mods == Qt::ControlModifier && key.key() == Qt::Key_X) {
    CopyOrCutItems(paths(), true);
    return true;
  }
  // Insert with Shift pastes and with Control copies, the older pair of keys beside V and C. The
  // target depends on the view, so a paste in a list goes to the folder that list shows.
  if ((mods == Qt::ControlModifier && key.key() == Qt::Key_V) || (mods == Qt::ShiftModifier && key.key() == Qt::Key_Insert)) {
    PasteInto(PasteFolder(view));
    return true;
  }
  return false;
}
