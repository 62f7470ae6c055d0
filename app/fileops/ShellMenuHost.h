#pragma once
// The right-click menus: the program's command menu at the top, then the desktop's
// commands for the items (Open, Open With, Cut, Copy, Paste, Rename, Move to Trash,
// Properties), or for a folder's empty space (Open, Paste, Properties). The desktop's
// part runs through the program's own file commands, so whatever it changes reaches the
// result at once; with file-system synchronisation off it is shown disabled. Items
// that are gone from disk get the command menu alone.
#include <QObject>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QTreeView;
class TFileCommands;

class TShellMenuHost : public QObject {
  Q_OBJECT

 public:
  explicit TShellMenuHost(TFileCommands& commands, QObject* parent = nullptr);

  void ShowItemsMenu(const std::vector<std::string>& paths, const QPoint& point, QTreeView* view);
  void ShowFolderMenu(const std::vector<std::string>& paths, const QPoint& point, QTreeView* view);
  // "Folder does not exist!" when the folder is gone.
  void ShowBackgroundMenu(const std::string& folder, const QPoint& point);

  QMenu* backgroundCommandMenu = nullptr;
  QMenu* detailsCommandMenu = nullptr;
  QMenu* folderCommandMenu = nullptr;
  // Shows a built menu and returns when it has closed (a modal popup by default); tests
  // look at the menu here instead.
  std::function<void(QMenu& menu, const QPoint& point)> Show;
  // Where an error goes (a message box by default).
  std::function<void(const QString& text)> ShowError;

 private:
  void ShowMenu(QMenu* commands, const std::vector<std::string>& paths, const QPoint& point, QTreeView* view);
  void Merge(QMenu& menu, QMenu* commands);
  void AddItemCommands(QMenu& menu, const std::vector<std::string>& paths, QTreeView* view);
  void AddBackgroundCommands(QMenu& menu, const std::string& folder);

  TFileCommands& commands_;
};
