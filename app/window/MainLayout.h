#pragma once
// The main window's widgets: menus, toolbars, the folder tree and drive panel on the
// left, the details pages and the chart frame on the right, the status bar. Only
// building and placing them happens here; what they do is wired by the features.
#include <QString>
#include <array>

#include "store/Setting.h"

class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeView;
class QWidget;
class TDetailsListModel;
class TFolderTreeModel;
class TMainActions;
class TReportListModel;
class TChangesListModel;
class QToolButton;
class TFrameCharts;

struct TMainLayout {
  // Builds everything into `window`, the tree and the details list over their models.
  void Build(QMainWindow& window, const TMainActions& actions, TFolderTreeModel* treeModel,
             TDetailsListModel* details, TReportListModel* reports, TReportListModel* longPaths,
             TChangesListModel* changes);

  void SetStatus(int panel, const QString& text);
  QString Status(int panel) const;
  // The view of each list whose header layout is kept in the settings.
  QTreeView* List(TListId list) const;

  QToolBar* toolbar = nullptr;
  QComboBox* drivesCombo = nullptr;
  QWidget* pnlFolderTree = nullptr;
  QTreeView* folderTree = nullptr;
  QTreeView* driveInfoList = nullptr;
  QSplitter* splitterFileInfo = nullptr;
  QSplitter* splitterDriveInfo = nullptr;
  QSplitter* splitterChart = nullptr;
  QStackedWidget* pageControlDetails = nullptr;
  QWidget* detailsArea = nullptr;  // holds pageControlDetails
  QTreeView* filesList = nullptr;
  QTreeView* reportsFilesList = nullptr;
  QTreeView* longPathsList = nullptr;
  QTreeView* changesList = nullptr;  // the "Changes" report
  // The lists of the details area, in page order.
  std::array<QTreeView*, 4> DetailLists() const { return {filesList, reportsFilesList, longPathsList, changesList}; }
  TFrameCharts* frameCharts = nullptr;
  QLabel* panels[4] = {};
  QProgressBar* progressBar = nullptr;
  QMenu* folderPopup = nullptr;
  QToolButton* reportButton = nullptr;  // btnReportType
};
