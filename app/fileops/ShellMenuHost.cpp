/*
 * Builds a menu for each right click, fills it and hands it to Show. The program's commands go in
 * first; the desktop's follow only once the paths are found on disk, and they call back into the
 * file commands object. Whether a desktop command is enabled is settled once, while the menu is
 * built. The command menus are public pointers to be set beforehand; a null one adds nothing.
 */
#include "app/fileops/ShellMenuHost.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>
#include <algorithm>

#include "app/fileops/DesktopServices.h"
#include "app/fileops/FileCommands.h"

namespace {

// lstat looks at the entry itself: a dangling link exists, and a link to a folder is not reported
// as a folder. On failure `folder` is left as it was.
bool Exists(const std::string& path, bool* folder = nullptr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (folder) *folder = S_ISDIR(st.st_mode);
  return true;
}

QAction* AddItem(QMenu& menu, const char* name, const QString& caption, bool enabled, std::function<void()> run) {
  QAction* item = menu.addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  item->setEnabled(enabled);
  QObject::connect(item, &QAction::triggered, &menu, [run = std::move(run)] { run(); });
  return item;
}

bool ClipboardHoldsFiles() {
  return !ItemsOnClipboard(QGuiApplication::clipboard()->mimeData(), nullptr).empty();
}

}  // namespace

TShellMenuHost::TShellMenuHost(TFileCommands& commands, QObject* parent) : QObject(parent), commands_(commands) {
  // The menus are locals of the methods that build them, so a replacement must not keep using its
  // menu after it returns.
  Show = [](QMenu& menu, const QPoint& point) { menu.exec(point); };
  ShowError = [](const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Error"), text); };
}

void TShellMenuHost::ShowItemsMenu(const std::vector<std::string>& paths, const QPoint& point, QTreeView* view) {
  ShowMenu(detailsCommandMenu, paths, point, view);
}

void TShellMenuHost::ShowFolderMenu(const std::vector<std::string>& paths, const QPoint& point, QTreeView* view) {
  ShowMenu(folderCommandMenu, paths, point, view);
}

void TShellMenuHost::ShowMenu(QMenu* commands, const std::vector<std::string>& paths, const QPoint& point,
                              QTreeView* view) {
  QMenu menu;
  menu.setObjectName(QStringLiteral("ShellContextMenu"));
  Merge(menu, commands);
  // A stale result (an item gone from disk) gets the program's commands alone.
  const bool allThere = !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return Exists(p); });
  if (allThere) AddItemCommands(menu, paths, view);
  Show(menu, point);
}

void TShellMenuHost::ShowBackgroundMenu(const std::string& folder, const QPoint& point) {
  bool isFolder = false;
  // A file at this path is refused with the same message as a missing one.
  if (!Exists(folder, &isFolder) || !isFolder) {
    ShowError(QStringLiteral("Folder does not exist!"));
    return;
  }
  QMenu menu;
  menu.setObjectName(QStringLiteral("ShellBackgroundMenu"));
  Merge(menu, backgroundCommandMenu);
  AddBackgroundCommands(menu, folder);
  Show(menu, point);
}

// addActions shares the actions without owning them, so they outlive this menu.
void TShellMenuHost::Merge(QMenu& menu, QMenu* commands) {
  // The command menu's own items, so their states, shortcuts and handlers are the ones
  // the menu was given.
  if (commands) menu.addActions(commands->actions());
}

void TShellMenuHost::AddItemCommands(QMenu& menu, const std::vector<std::string>& paths, QTreeView* view) {
  const bool live = commands_.SyncOn();
  const bool one = paths.size() == 1;
  bool folder = false;
  Exists(paths.front(), &folder);
  // An empty refusal means allowed. Deleting is asked about separately, so the same paths may be
  // open to one and closed to the other.
  const bool changeable = !commands_.Busy() && commands_.RefusalToChange(paths, false).isEmpty();
  const bool deletable = !commands_.Busy() && commands_.RefusalToChange(paths, true).isEmpty();
  // Collects the desktop's items so that one pass at the end can switch them off, with the merged
  // commands untouched.
  QList<QAction*> desktop;
  menu.addSeparator();
  desktop << AddItem(menu, "shOpen", QStringLiteral("Open"), true, [this, paths] {
    for (const std::string& path : paths) commands_.OpenItem(path);
  });
  QMenu* openWith = menu.addMenu(QStringLiteral("Open With"));
  openWith->setObjectName(QStringLiteral("shOpenWith"));
  openWith->menuAction()->setObjectName(QStringLiteral("shOpenWith"));
  if (one) {
    for (const TDesktopApp& app : AppsForFile(paths.front())) {
      QAction* entry = openWith->addAction(app.icon, app.name);
      // The id is copied because the list of applications is gone once the loop ends.
      connect(entry, &QAction::triggered, &menu, [this, id = app.id, path = paths.front()] { commands_.OpenWith(id, path); });
    }
  }
  // Several items, or a file no application is listed for, leave the submenu disabled.
  openWith->menuAction()->setEnabled(one && !openWith->isEmpty());
  desktop << openWith->menuAction();
  menu.addSeparator();
  desktop << AddItem(menu, "shCut", QStringLiteral("Cut"), changeable, [this, paths] { commands_.CopyOrCutItems(paths, true); });
  desktop << AddItem(menu, "shCopy", QStringLiteral("Copy"), true, [this, paths] { commands_.CopyOrCutItems(paths, false); });
  // Paste needs a single real folder as its target: with two folders chosen, or a link to one, it
  // is disabled.
  desktop << AddItem(menu, "shPaste", QStringLiteral("Paste"), one && folder && changeable && ClipboardHoldsFiles(),
                     [this, paths] { commands_.PasteInto(paths.front()); });
  menu.addSeparator();
  desktop << AddItem(menu, "shRename", QStringLiteral("Rename"), one && changeable, [this, view] { commands_.StartRename(view); });
  desktop << AddItem(menu, "shMoveToTrash", QStringLiteral("Move to Trash"), deletable,
                     [this, paths] { commands_.DeleteItems(paths); });
  menu.addSeparator();
  desktop << AddItem(menu, "shProperties", QStringLiteral("Properties"), one,
                     [this, paths] { commands_.ShowProperties(paths.front()); });
  // Without synchronisation the desktop's commands are offered but not live.
  if (!live)
    for (QAction* item : desktop) item->setEnabled(false);
}

void TShellMenuHost::AddBackgroundCommands(QMenu& menu, const std::string& folder) {
  const bool live = commands_.SyncOn();
  QList<QAction*> desktop;
  menu.addSeparator();
  desktop << AddItem(menu, "shOpen", QStringLiteral("Open"), true, [this, folder] { commands_.OpenItem(folder); });
  // No folder test is needed here: ShowBackgroundMenu has turned away anything else.
  desktop << AddItem(menu, "shPaste", QStringLiteral("Paste"),
                     !commands_.Busy() && commands_.RefusalToChange({folder}, false).isEmpty() && ClipboardHoldsFiles(),
                     [this, folder] { commands_.PasteInto(folder); });
  desktop << AddItem(menu, "shProperties", QStringLiteral("Properties"), true,
                     [this, folder] { commands_.ShowProperties(folder); });
  if (!live)
    for (QAction* item : desktop) item->setEnabled(false);
}
