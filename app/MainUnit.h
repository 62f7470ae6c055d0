#pragma once
// The main window: layout, actions, scan control, the folder tree with navigation, and
// the window side of the settings.
#include <QMainWindow>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "core/FilterUnit.h"
#include "core/scancontrol.h"
#include "store/SettingsUnit.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/IconsCacheUnit.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeView;
class QTreeWidget;

namespace platform {
class FileSystem;
}

// What the window uses of the world, replaceable before it is created (the "-scan"
// switch is handled during creation): the file system, and where messages that need no
// answer go (a message box when none is given).
struct TMainFormEnvironment {
  platform::FileSystem* fs = nullptr;
  std::function<void(const QString& text)> showMessage;
  // A question with OK and Cancel; true for OK.
  std::function<bool(const QString& text)> confirm;
  // A file chooser: caption, filters ("XML Files (*.xml);;CSV Files (*.csv)"), whether to
  // save, and the chosen filter's position; an empty name when cancelled.
  std::function<QString(const QString& caption, const QString& filters, bool save, int* filter)> chooseFile;
  // Where web pages and help topics open (the desktop's browser when none is given).
  std::function<void(const QString& url)> openUrl;
  // Unattended ("-s"): nothing may wait for a click; messages go to standard error.
  bool unattended = false;
};

// The help page at a topic: 1000 the main window, 1010 its lists, toolbar, drive box and
// chart, 1011 the options, 1102 the filter.
QString HelpUrl(int context);

class TMainForm : public QMainWindow, public TSettingsTarget {
  Q_OBJECT

 public:
  // FormCreate: builds the window and handles the "-scan" switch of `arguments`
  // (the parameters after the program's name).
  using Environment = TMainFormEnvironment;
  TMainForm(TSetting& settings, const QStringList& arguments, Environment environment = {},
            QWidget* parent = nullptr);
  ~TMainForm() override;

  // Messages that need no answer go through here; tests and unattended runs replace it.
  std::function<void(const QString& text)> ShowMessage;
  // The folder prompt; returns an empty text when cancelled.
  std::function<QString(const QString& caption, const QString& start)> PromptFolder;

  void StartScan(QString root);
  // Project and export commands, and what they share.
  void ClearResults();
  bool SaveProjectTo(const QString& fileName);
  bool LoadProjectFrom(const QString& fileName);
  void FileNew();
  void FileSave();
  void FileOpen();
  void ExportAs();
  void ExportDetailsList();
  // After the scans of a run: the export switches, "-exp" and "-s".
  void RunCommandLineExport();
  // A project named on the command line, opened at start.
  void OpenProjectArgument(const QString& fileName);
  // Something the run asked for failed (a missing root, a load, an export).
  bool Failed() const { return failed_; }
  TDetailsListModel& DetailsModel() { return *details_; }
  QTreeView* FilesList() const { return filesList_; }
  void UpdateSelectionSummary();
  QStringList GetSelectedPathsDetailsView() const;
  QString GetFirstSelectedFolderDetailsView() const;
  void OpenDetailsRow(int row);
  void DropFolders(const QStringList& paths);
  void HandleScanSwitch(const QStringList& arguments);
  // Refills the details area for a folder; the details list comes with its own work.
  void RefreshDetailsView(PFolderInfo folder);
  // The same folder again: rows it gained, current figures and summary, selection kept.
  void RefreshDetailsFigures();
  // The settings that change how figures show (thousands separator), applied to the views.
  void ApplyDisplaySettings();
  // The help topic of a control: the window's own, or that of its lists and toolbar.
  int HelpContextOf(const QWidget* widget) const;
  void RemoveFolderNode(PFolderInfo folder);
  void Rescan();
  // Shows the first-run hint under the drive scan button.
  void ShowStartHint();
  int ConfirmScanWithoutAdmin();

  TResultTree& Tree() { return tree_; }
  TScanControl& ScanControl() { return *control_; }
  TFolderTreeModel& FolderModel() { return *model_; }
  QTreeView* FolderTree() const { return folderTree_; }
  QAction* Action(const QString& name) const;
  QString StatusText(int panel) const;
  bool StartHintShown() const { return startHintShown_; }
  PFolderInfo FocusedFolder() const;
  void FocusFolder(PFolderInfo folder);
  const std::vector<PFolderInfo>& History() const { return history_; }
  int HistoryIndex() const { return historyIndex_; }

  // TSettingsTarget
  uint8_t UnitMode() const override;
  void SetUnitMode(uint8_t mode) override;
  bool SizeOnDisk() const override;
  void SetSizeOnDisk(bool on) override;
  bool ViewDriveInfo() const override;
  void SetViewDriveInfo(bool on) override;
  bool ViewChart() const override;
  void SetViewChart(bool on) override;
  int ChartType() const override { return chartType_; }
  void SetChartType(int type) override { chartType_ = type; }
  bool ChartAnimate() const override { return chartAnimate_; }
  void SetChartAnimate(bool on) override { chartAnimate_ = on; }
  int FolderTreeWidth() const override;
  void SetFolderTreeWidth(int width) override;
  int DriveInfoHeight() const override;
  void SetDriveInfoHeight(int height) override;
  int ChartHeight() const override;
  void SetChartHeight(int height) override;
  QRect WindowRect() const override;
  void SetWindowRect(const QRect& rect) override;
  bool IsMaximized() const override { return isMaximized() || (windowState() & Qt::WindowMaximized); }
  void Maximize() override;
  TScreenFacts Screens() const override;
  QByteArray HeaderState(TListId list) const override;
  bool RestoreHeaderState(TListId list, const QByteArray& state) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateActions();
  void CreateMenusAndToolbar();
  void CreateLayout();
  void FillDrives();
  void SetScanningState(bool scanning);
  void OnRunningCountChanged(int count);
  void OnScanningEnded();
  void OnFocusChanged(const QModelIndex& current);
  void RecordInHistory(PFolderInfo folder);
  void ClearHistory();
  void ForgetInHistory(PFolderInfo folder);
  static bool IsAtOrBelow(PFolderInfo item, PFolderInfo folder);
  void FitSizeColumns();
  void UpdateNavigationActions();
  void NavigateTo(PFolderInfo folder);
  void NavBack();
  void NavForward();
  void NavFolderUp();
  void UnitActionTriggered(QAction* action);
  void SizeOnDiskTriggered();
  void UpdateCaption();
  void ExpandAll(bool expand);
  void OpenUrl(const QString& url);
  void RestartAsAdmin();
  void SetStatus(int panel, const QString& text);
  // A root as the user gave it, made absolute and cleaned (links kept).
  static std::string RootPathOf(const QString& text);

  void DetailsSelectionChanged();
  void CopySelectedPaths();
  void Pump();
  TExportOptions ExportOptions() const;
  bool ExportTree(const QString& fileName, bool csv, const TExportOptions& options, QString* error);
  // Long work: the status text, the hourglass and the marquee, then back to "Idle".
  void BeginLongWork(const QString& status);
  void EndLongWork();

  TSetting& settings_;
  TMainFormEnvironment environment_;
  QStringList arguments_;
  platform::FileSystem& fs_;
  TThemeIconSource iconSource_;
  TIconsCahce iconCache_{iconSource_};
  TDetailsListModel* details_ = nullptr;
  bool failed_ = false;
  bool loadFailed_ = false;  // the project named for this run did not load
  bool exportRun_ = false;
  QString lastFileName_;
  QElapsedTimer pumpClock_;
  TResultTree tree_;
  TDTFilter filter_;
  std::unique_ptr<TScanControl> control_;
  TFolderTreeModel* model_ = nullptr;
  std::map<QString, QAction*> actions_;
  std::vector<QAction*> scanningSet_;
  QActionGroup* unitGroup_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QComboBox* drivesCombo_ = nullptr;
  QWidget* pnlFolderTree_ = nullptr;
  QTreeView* folderTree_ = nullptr;
  QTreeWidget* driveInfoList_ = nullptr;
  QSplitter* splitterFileInfo_ = nullptr;
  QSplitter* splitterDriveInfo_ = nullptr;
  QSplitter* splitterChart_ = nullptr;
  QStackedWidget* pageControlDetails_ = nullptr;
  QTreeView* filesList_ = nullptr;
  QTreeView* reportsFilesList_ = nullptr;
  QTreeView* longPathsList_ = nullptr;
  QWidget* frameCharts_ = nullptr;
  QLabel* panels_[4] = {};
  QProgressBar* progressBar_ = nullptr;
  QMenu* folderPopup_ = nullptr;
  QTimer repaintTimer_;
  std::vector<PFolderInfo> history_;
  int historyIndex_ = 0;
  bool navigating_ = false;
  bool startHintShown_ = false;
  int chartType_ = 0;
  bool chartAnimate_ = true;
  int driveInfoHeight_ = 0;  // kept while the pane is hidden
  int chartHeight_ = 0;
  bool removingFolder_ = false;
  bool stopRequested_ = false;
  std::unordered_set<PFolderInfo> incompleteRoots_;  // roots of walks that were stopped
};

// Start-up after the window exists: the settings loaded into it and, on a first run, the
// hint posted. Shut-down after the event loop: the settings saved; false with the error.
void StartUp(TSetting& settings, TMainForm& window);
bool ShutDown(TSetting& settings, TMainForm& window, QString* error);
