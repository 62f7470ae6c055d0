#pragma once
// The main window. It owns the result, the scan control, the models and the widgets, and
// wires the features to them and to the actions; each feature lives in its own class:
//   MainActions     every action, by enumerator
//   MainLayout      menus, toolbars, panes and the status bar
//   WindowState     the window side of the settings
//   Navigation      focus, history, caption, expanding branches
//   DetailsView     the folder list, its summary, keys and clipboard
//   ScanCommands    starting, stopping and ending scans
//   ProjectCommands project files, exports and the command-line export step
//   ReportMenu      the report type the details area shows
//   DrivePanel      the drives under the folder tree
//   ScanDialogs     "Select Locations" and the scan filter (dialogs in app/dialogs)
//   dialogs/SettingsForm  "Options" and "About"
//   fileops/FileCommands  rename, delete, remove from list, clipboard, right-click menus
//   FileSync        following changes on disk (actSyncFiles)
//   charts/ChartCommands  the chart of the current list (charts/FrameCharts)
//   CompareCommands the baseline a scan is compared with, the change columns
// New features follow the same pattern, in the folders app/dialogs, app/fileops,
// app/print, views/reports, views/drives and views/charts.
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>

class TSettingsForm;
class TFileCommands;
class TDuplicateActions;
class TSharedBlocksMeasure;
class TFileSync;
class TChartCommands;
class TMapCommands;
class TCompareCommands;
class TFrameCharts;
class QTreeView;

#include "app/commands/CommandLine.h"
#include "app/window/DetailsView.h"
#include "app/commands/DrivePanel.h"
#include "app/window/MainActions.h"
#include "app/MainContext.h"
#include "app/MainFormEnvironment.h"
#include "app/window/MainLayout.h"
#include "app/window/Navigation.h"
#include "app/commands/ProjectCommands.h"
#include "app/window/ReportMenu.h"
#include "app/commands/ScanDialogs.h"
#include "app/commands/ScanCommands.h"
#include "app/window/WindowState.h"
#include "core/DTFilter.h"
#include "core/ScanControl.h"
#include "store/Setting.h"
#include "text/SizeText.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/IconsCache.h"
#include "views/reports/ChangesListModel.h"
#include "views/reports/ReportListModel.h"

// The help topics; the numbers name the topics' anchors in the help pages.
enum THelpContext : int {
  hcMainWindow = 1000,
  hcMainControls = 1010,  // the lists, the toolbar, the drive box and the chart
  hcScanSetup = 1011,
  hcFilter = 1102,
};
// The help page at a topic.
QString HelpUrl(int context);

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // FormCreate: builds the window and handles the "-scan" switch of the command line.
  TMainForm(TSetting& settings, const TCommandLine& commandLine, TMainFormEnvironment environment = {},
            QWidget* parent = nullptr);
  ~TMainForm() override;

  QAction* Action(TMainAction action) const { return actions_[action]; }
  TResultTree& Tree() { return tree_; }
  TScanControl& ScanControl() { return *control_; }
  TFolderTreeModel& FolderModel() { return *model_; }
  TDetailsListModel& DetailsModel() { return *details_; }
  QTreeView* FolderTree() const { return layout_.folderTree; }
  QTreeView* FilesList() const { return layout_.filesList; }
  QString StatusText(int panel) const { return layout_.Status(panel); }

  TWindowState& State() { return *state_; }
  TNavigation& Navigation() { return *navigation_; }
  TDetailsView& Details() { return *detailsView_; }
  TScanCommands& Scans() { return *scans_; }
  TProjectCommands& Projects() { return *projects_; }
  TReportMenu& ReportMenu() { return *reportMenu_; }
  TDrivePanel& DrivePanel() { return *drivePanel_; }
  TScanDialogs& ScanDialogs() { return *scanDialogs_; }
  TSettingsForm& SettingsForm();
  TFileCommands& Files() { return *fileCommands_; }
  TDuplicateActions& Duplicates() { return *duplicateActions_; }
  TSharedBlocksMeasure& SharedBlocks() { return *sharedBlocks_; }
  TFileSync& Sync() { return *fileSync_; }
  TChartCommands& Charts() { return *chartCommands_; }
  TMapCommands& Maps() { return *mapCommands_; }
  TFrameCharts& FrameCharts() const { return *layout_.frameCharts; }
  // actSettings: the options dialog; OK shows the changed options at once.
  void ShowOptions();
  void ShowAbout();
  void ShowPrintPreview(QTreeView* view);
  TDTFilter& Filter() { return filter_; }
  QTreeView* DriveList() const { return layout_.driveInfoList; }
  TReportListModel& ReportsModel() { return *reports_; }
  TReportListModel& LongPathsModel() { return *longPaths_; }
  QTreeView* ReportsList() const { return layout_.reportsFilesList; }
  QTreeView* LongPathsList() const { return layout_.longPathsList; }
  TChangesListModel& ChangesModel() { return *changes_; }
  QTreeView* ChangesList() const { return layout_.changesList; }
  TCompareCommands& Compare() { return *compare_; }

  // The features most callers want, at hand.
  void StartScan(const QString& root) { scans_->StartScan(root); }
  PFolderInfo FocusedFolder() const { return navigation_->FocusedFolder(); }
  void FocusFolder(PFolderInfo folder) { navigation_->FocusFolder(folder); }

  // Something the run asked for failed (a missing root, a load, an export).
  bool Failed() const { return context_->failed; }
  bool Unattended() const { return environment_.unattended; }
  // The settings that change how figures show (thousands separator), applied to the views.
  void ApplyDisplaySettings();
  // The help topic of a control: the window's own, or that of its lists and toolbar.
  int HelpContextOf(const QWidget* widget) const;
  // Shows the first-run hint under the drive scan button.
  void ShowStartHint();
  // The first run's hint, once the window has painted (at once if it has).
  void ShowStartHintWhenPainted();
  bool StartHintShown() const { return startHintShown_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ConnectActions();
  void DisplayChanged();
  void AfterFirstPaint();
  std::array<TItemListModel*, 4> ListModels() const { return {details_, reports_, longPaths_, changes_}; }
  void RestartAsAdmin();

  TSetting& settings_;
  TMainFormEnvironment environment_;
  TCommandLine commandLine_;
  TResultTree tree_;
  TDTFilter filter_;
  std::unique_ptr<TScanControl> control_;
  TThemeIconSource iconSource_;
  TIconsCahce iconCache_{iconSource_};
  TFolderTreeModel* model_ = nullptr;
  TDetailsListModel* details_ = nullptr;
  TReportListModel* reports_ = nullptr;
  TReportListModel* longPaths_ = nullptr;
  TChangesListModel* changes_ = nullptr;
  TMainActions actions_;
  TMainLayout layout_;
  std::unique_ptr<TMainContext> context_;
  std::unique_ptr<TWindowState> state_;
  TNavigation* navigation_ = nullptr;
  TDetailsView* detailsView_ = nullptr;
  TScanCommands* scans_ = nullptr;
  TProjectCommands* projects_ = nullptr;
  TReportMenu* reportMenu_ = nullptr;
  TDrivePanel* drivePanel_ = nullptr;
  TScanDialogs* scanDialogs_ = nullptr;
  TSettingsForm* settingsForm_ = nullptr;
  TFileCommands* fileCommands_ = nullptr;
  TDuplicateActions* duplicateActions_ = nullptr;
  TSharedBlocksMeasure* sharedBlocks_ = nullptr;
  TFileSync* fileSync_ = nullptr;
  QTimer fitNames_;  // the tree's names fitted again once the folders shown change
  TChartCommands* chartCommands_ = nullptr;
  TMapCommands* mapCommands_ = nullptr;
  TCompareCommands* compare_ = nullptr;
  bool startHintShown_ = false;
  bool firstPaintComing_ = false;
  bool painted_ = false;
  bool startHintDue_ = false;
};

// Start-up after the window exists: the settings loaded into it and, on a first run, the
// hint posted. Shut-down after the event loop: the settings saved; false with the error.
void StartUp(TSetting& settings, TMainForm& window);
bool ShutDown(TSetting& settings, TMainForm& window, QString* error);
