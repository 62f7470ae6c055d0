#pragma once
// Every action of the main window, named by an enumerator rather than looked up by
// text: a misspelt action is a compile error, not a null pointer at run time. Each
// QAction still carries its designer name as its object name.
#include <QObject>
#include <array>
#include <vector>

class QAction;
class QActionGroup;
class QWidget;

enum class TMainAction {
  actScanDrive,
  actScanFolder,
  actScanMultiple,
  actStopScan,
  actFilter,
  actFileNew,
  actFileOpen,
  actFileSave,
  actExportAs,
  actExportDetailsList,
  actExportChartImage,
  actSettings,
  actPrintDetailsView,
  actPrintFolderTree,
  actRestartAsAdmin,
  actSyncFiles,
  actDetailsListRename,
  actExit,
  actShowProperties,
  actSizeB,
  actSizeKB,
  actSizeMB,
  actSizeGB,
  actSizeAuto,
  actSizeOnDisk,
  actViewDriveInfo,
  actViewChart,
  actNavBack,
  actNavForward,
  actNavFolderUp,
  actHelp,
  actFAQ,
  actGotoHomepage,
  actSupport,
  actTellAFriend,
  actAbout,
  actSize,
  actChartTypePie,
  actChartTypeBar,
  actViewFilesList,
  actRepFilesAndFolders,
  actRepLargestFiles,
  actRepLargestFolders,
  actRepLargestFilesAndFolders,
  ftRescan,
  ftExpandAllSubfolders,
  ftCollapseAllSubfolders,
  actCompareWithProject,
  actChartTypeMap,
  actViewLargeMap,
  Count
};

class TMainActions {
 public:
  // Creates every action (caption, category, hint, shortcut, icon) as a child of `owner`
  // and adds it there, so that its shortcut works anywhere in the window.
  explicit TMainActions(QWidget& owner);
  // The icons themselves: finding them in the icon theme and decoding the style's takes
  // longer than the rest of the window's first paint, so they come right after it. Until
  // then each has a blank stand-in of its size, so that no button changes its size or
  // shows its caption instead.
  void SetIcons(QWidget& owner);

  QAction* operator[](TMainAction action) const { return actions_[static_cast<size_t>(action)]; }
  static QString Name(TMainAction action);

  // The size units: code 0 (B) to 5 (Auto); code 4 (terabytes) has no action.
  QActionGroup* UnitGroup() const { return unitGroup_; }
  QAction* UnitAction(int code) const;
  int UnitCode(const QAction* action) const;  // -1 for an action that is no unit
  // What is disabled while scans run (what was enabled to begin with).
  const std::vector<QAction*>& ScanningSet() const { return scanningSet_; }

 private:
  std::array<QAction*, static_cast<size_t>(TMainAction::Count)> actions_{};
  QActionGroup* unitGroup_ = nullptr;
  std::vector<QAction*> scanningSet_;
};
