/*
 * Builds the main window and joins its actions to scans, navigation, projects and exports. The
 * actions come first, then the menus and toolbars that look them up by name, then the panes. Scans
 * run in workers that fill the result tree, while a timer and the scan control's signals bring the
 * views up to date. The folder tree's focus decides what the details list shows and what enters
 * the history. Before a folder is removed, the history, the list and the set of unfinished roots
 * drop their pointers into it. Long work calls Pump in its middle so that painting goes on.
 */
#include "app/MainUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/MsgDlg.h"
#include "core/names.h"
#include "core/pathhelpers.h"
#include "platform/posix/posix_fs.h"
#include "store/Log.h"
#include "store/ProjectFile.h"
#include "views/HeaderState.h"
#include "views/formatting.h"

#ifndef DIRTELL_ASSETS_DIR
// Stands in when the build defines no folder. HelpUrl joins it to another literal at compile time,
// so it has to stay a string literal.
#define DIRTELL_ASSETS_DIR ""
#endif

namespace {

// The number of visited folders kept for Back and Forward; one more visit drops the oldest.
constexpr int kHistoryLimit = 10;
const char* const kHomePage = "https://dirtell.brakvell.example/";
const char* const kFaqPage = "https://dirtell.brakvell.example/faq";
const char* const kSupportPage = "https://dirtell.brakvell.example/support";

// One row of the action table. The name becomes the action's object name and the key under which
// Action() finds it.
struct ActionEntry {
  const char* name;
  const char* category;
  const char* caption;
  const char* hint;
  // Read by QKeySequence; left empty for an action without a shortcut.
  const char* shortcut;
  bool checkable;
};

// Every action of the window, with its caption, category, hint and shortcut.
const ActionEntry kActions[] = {
    {"actScanDrive", "Scan", "Scan Selected Drive", "Scan Selected Drive", "", false},
    {"actScanFolder", "Scan", "Scan Folder...", "Scan Folder...", "", false},
    {"actScanMultiple", "Scan", "Scan Multiple Locations...", "Scan Multiple Locations...", "", false},
    {"actStopScan", "Scan", "Stop Scan", "Stop Scan", "", false},
    {"actFilter", "Scan", "Filter...", "Filter...", "", true},
    {"actFileNew", "File", "&New...", "New Project...", "", false},
    {"actFileOpen", "File", "&Load...", "Open Project...", "", false},
    {"actFileSave", "File", "&Save...", "Save Project...", "", false},
    {"actExportAs", "File", "Export As...", "Export As...", "", false},
    {"actExportDetailsList", "File", "Export Details View...", "Export Details View...", "", false},
    {"actExportChartImage", "File", "&Export Chart Image...", "Export Chart Image...", "", false},
    {"actSettings", "File", "O&ptions...", "Options...", "", false},
    {"actPrintDetailsView", "File", "Print Details View...", "Print Details View...", "", false},
    {"actPrintFolderTree", "File", "Print Folder Tree...", "Print Folder Tree...", "", false},
    {"actRestartAsAdmin", "File", "Restart As Administrator", "Restart As Administrator", "", false},
    {"actSyncFiles", "File", "actSyncFiles", "Sync File Sytem Changes", "", true},
    {"actDetailsListRename", "File", "actDetailsListRename", "Rename", "F2", false},
    {"actExit", "File", "E&xit", "Exit", "", false},
    {"actShowProperties", "", "Show Properties...", "Show Properties...", "Alt+Return", false},
    {"actSizeB", "View", "B", "Bytes", "", true},
    {"actSizeKB", "View", "KB", "Kilobytes", "", true},
    {"actSizeMB", "View", "MB", "Megabytes", "", true},
    {"actSizeGB", "View", "GB", "Gigabytes", "", true},
    {"actSizeAuto", "View", "Auto", "Auto", "", true},
    {"actSizeOnDisk", "View", "Size On Disk", "Toggle between Allocated Size and Size", "", true},
    {"actViewDriveInfo", "View", "Drive Info", "Drive Info", "", true},
    {"actViewChart", "View", "Chart", "Chart", "", true},
    {"actNavBack", "Naviagtion", "Back", "Back To Previous Folder", "Alt+Left", false},
    {"actNavForward", "Naviagtion", "Forward", "Forward", "Alt+Right", false},
    {"actNavFolderUp", "Naviagtion", "Up", "One Folder Level Up", "Backspace", false},
    {"actHelp", "Help", "Help", "Help", "F1", false},
    {"actFAQ", "Help", "FAQ (Frequently Asked Questions)", "FAQ (Frequently Asked Questions)", "", false},
    {"actGotoHomepage", "Help", "Go To Homepage", "Go To Homepage", "", false},
    {"actSupport", "Help", "Support", "Support", "", false},
    {"actTellAFriend", "Help", "Tell A Friend", "Tell A Friend", "", false},
    {"actAbout", "Help", "About", "About", "", false},
    {"actSize", "View", "Size", "Size Units", "", false},
    {"actChartTypePie", "Chart", "Pie", "Pie", "", true},
    {"actChartTypeBar", "Chart", "Bar", "Bar", "", true},
    {"actViewFilesList", "View", "Files List", "Files List", "", true},
    {"actRepFilesAndFolders", "ReportsPopup", "Files and folders", "Files and folders", "", false},
    {"actRepLargestFiles", "ReportsPopup", "Largest files", "Largest files", "", false},
    {"actRepLargestFolders", "ReportsPopup", "Largest folders", "Largest folders", "", false},
    {"actRepLargestFilesAndFolders", "ReportsPopup", "Largest files and folders", "Largest files and folders", "",
     false},
    {"ftRescan", "FolderTree", "Rescan", "Rescan", "F5", false},
    {"ftExpandAllSubfolders", "FolderTree", "Expand All Subfolders", "Expand All Subfolders", "Ctrl+Num++", false},
    {"ftCollapseAllSubfolders", "FolderTree", "Collapse All Subfolders", "Collapse All Subfolders", "Ctrl+Num+-",
     false},
};

// Actions whose work is not built yet: they exist and stay disabled.
const char* const kNotBuilt[] = {"actScanMultiple", "actFilter", "actExportChartImage", "actSettings",
                                 "actPrintDetailsView", "actPrintFolderTree", "actSyncFiles",
                                 "actDetailsListRename", "actShowProperties", "actAbout"};

// Disabled while a scan runs and enabled again when it ends, by SetScanningState. CreateActions
// turns these names into the actions it keeps in scanningSet_.
const char* const kScanningSet[] = {"actScanDrive", "actScanFolder", "actScanMultiple", "actFileNew", "actFileOpen",
                                    "actFileSave", "actExportAs", "actSettings", "actFilter", "actPrintDetailsView",
                                    "actPrintFolderTree", "actExportChartImage", "actExportDetailsList"};

// The position is the unit code the models take: actSizeMB stands at 2, actSizeAuto at 5. The
// empty entry holds the place of code 4, so removing it would shift the automatic unit; loops over
// this table skip it.
const char* const kUnitActions[] = {"actSizeB", "actSizeKB", "actSizeMB", "actSizeGB", "", "actSizeAuto"};

// The header-click rule of every list: a click on the sort column toggles the direction;
// a click on another column makes it the sort column and keeps the direction.
template <typename Model>
void ConnectHeaderSort(QObject* owner, QTreeView* view, Model* model) {
  // The direction is read from the model, not from the header's arrow, and the arrow is then set
  // to match. Sorted by column 1 descending, a click on 1 gives ascending; a click on 3 after that
  // sorts column 3 ascending.
  QObject::connect(view->header(), &QHeaderView::sectionClicked, owner, [view, model](int section) {
    Qt::SortOrder order = model->SortOrder();
    if (section == model->SortColumn()) order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    view->header()->setSortIndicator(section, order);
    model->sort(section, order);
  });
}

// Gives one pane of a two-pane splitter its size, the other the rest.
void SetPaneSize(QSplitter* splitter, int pane, int size) {
  // With panes of 441 and 123, giving pane 1 a size of 200 leaves 364 for the other. The rest is
  // kept at 1 or more, because a size of 0 would collapse that pane.
  const QList<int> sizes = splitter->sizes();
  const int rest = std::max(1, sizes.value(0) + sizes.value(1) - size);
  splitter->setSizes(pane == 0 ? QList<int>{size, rest} : QList<int>{rest, size});
}

QString AdminWarningText() {
  return QStringLiteral(
      "The application is not started with ADMINISTRATOR priviliges\r\n"
      "and that will prevent it from listing certain system folders.\r\n"
      "\r\n"
      "Either right-click and start it usin the \"Run as administrator\" option or \r\n"
      "use the toolbar button \"Restart as administrator\".\r\n"
      "\r\n"
      "Please note that your administrator account may not have access to certain network shares so\r\n"
      "if you intend to scan the network you may want to continue using the current user account.\r\n"
      "This is not a limitation of the tool - it is the way security and user accounts work in Windows.\r\n"
      "\r\n"
      "Do you want to start the scan?");
}

}  // namespace

TMainForm::TMainForm(TSetting& settings, const QStringList& arguments, Environment environment, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      environment_(environment),
      arguments_(arguments),
      fs_(environment.fs ? *environment.fs : platform::PosixFileSystem::Instance()) {
  platform::FileSystem* fs = environment.fs;
  // Closing the box counts as Cancel and gives false.
  if (!environment_.confirm)
    environment_.confirm = [this](const QString& text) {
      return QMessageBox::question(this, QStringLiteral("Confirm"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
             QMessageBox::Ok;
    };
  if (!environment_.chooseFile)
    environment_.chooseFile = [this](const QString& caption, const QString& filters, bool save, int* filter) {
      QString chosenFilter;
      // The name offered is the last one without its final extension, so another format can
      // follow: "old.disk.dtp" offers "old.disk".
      const QString start = lastFileName_.isEmpty() ? QString() : QFileInfo(lastFileName_).completeBaseName();
      const QString name = save ? QFileDialog::getSaveFileName(this, caption, start, filters, &chosenFilter)
                                : QFileDialog::getOpenFileName(this, caption, QString(), filters, &chosenFilter);
      // The filter is reported by its position in the list: with "XML Files (*.xml);;CSV Files
      // (*.csv)" the second gives 1. A text that matches no entry gives -1.
      if (filter) *filter = static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(chosenFilter));
      if (!name.isEmpty()) lastFileName_ = name;
      return name;
    };
  setObjectName(QStringLiteral("TMainForm"));
  setWindowTitle(QStringLiteral("Dirtell"));
  // The shared cache of cluster sizes goes with the platform's own file system; one handed in
  // through the environment is used without it.
  control_ = std::make_unique<TScanControl>(tree_, fs_, fs ? nullptr : &TClusterSizesCache::Instance());
  control_->SetFilter(&filter_);
  model_ = new TFolderTreeModel(tree_, this);
  details_ = new TDetailsListModel(this);
  iconSource_.SetFallbacks(style()->standardIcon(QStyle::SP_FileIcon), style()->standardIcon(QStyle::SP_DirIcon),
                          style()->standardIcon(QStyle::SP_FileLinkIcon));
  details_->SetIcons(&iconCache_, &iconSource_);
  // Owner names come from the platform's file system, whichever one the scan reads.
  details_->SetOwnerLookup([](PFolderInfo item) {
    return NameForDisplay(platform::PosixFileSystem::Instance().OwnerName(item->GetFullPath(true)));
  });
  ShowMessage = environment.showMessage ? environment.showMessage : [this](const QString& text) {
    QMessageBox::information(this, windowTitle(), text);
  };
  PromptFolder = [this](const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(this, caption, start);
  };

  CreateActions();
  CreateMenusAndToolbar();
  CreateLayout();

  if (platform::IsRunningAsAdmin()) {
    QAction* restart = Action(QStringLiteral("actRestartAsAdmin"));
    restart->setEnabled(false);
    restart->setToolTip(restart->toolTip() + QStringLiteral("\n\r(The application is already running as Administrator)"));
  }
  setAcceptDrops(true);
  QApplication::setApplicationDisplayName(QString());
  setWindowTitle(WindowTitle());
  // These agree with the check marks set in CreateActions: code 2 is the megabytes action, and
  // size on disk starts checked.
  model_->SetUnitMode(2);
  model_->SetSizeOnDisk(true);

  connect(control_.get(), &TScanControl::RunningCountChanged, this, &TMainForm::OnRunningCountChanged);
  connect(control_.get(), &TScanControl::ScanningEnded, this, &TMainForm::OnScanningEnded);
  // Handled while the folder's items still exist, since the tests below follow their parent links.
  // Whatever holds pointers into the branch has to let go of them here.
  connect(control_.get(), &TScanControl::FolderAboutToBeRemoved, this, [this](PFolderInfo folder) {
    ForgetInHistory(folder);
    details_->DropRowsOf(folder);  // no row may refer to a freed item
    for (auto it = incompleteRoots_.begin(); it != incompleteRoots_.end();)
      it = IsAtOrBelow(*it, folder) ? incompleteRoots_.erase(it) : std::next(it);
    // The view moves its focus off the rows that go; that move is no visit of the user's.
    removingFolder_ = true;
    model_->FolderAboutToBeRemoved(folder);
    removingFolder_ = false;
  });
  connect(control_.get(), &TScanControl::WorkerDone, this, [this](TSearchThread* worker, bool quiet) {
    // A walk that ended short of its root (Stop) leaves figures that are lower bounds.
    if (PFolderInfo root = worker->Root(); root && !root->Completed()) incompleteRoots_.insert(root);
    // A quiet walk that could not read its root shows no message and does not mark the run as
    // failed.
    if (worker->RootUnreadable() && !quiet) {
      failed_ = true;
      ShowMessage(QStringLiteral("\"%1\" could not be read (no permission, or it is gone): nothing was scanned there.")
                      .arg(NameForDisplay(worker->Root()->GetFullPath())));
    }
    model_->Refresh();
    // After a quiet walk the list is filled anew from the focused folder; after an ordinary one
    // its rows and figures are refreshed in place.
    if (quiet) RefreshDetailsView(FocusedFolder());
    else RefreshDetailsFigures();
  });
  // Tells the models whether an item's figures are lower bounds: it is unfinished, no scan is
  // running, and it or a folder above it is the root of a walk that ended short. The cheap tests
  // stand first, so the climb to the root is made for few items.
  const auto incomplete = [this](PFolderInfo item) {
    if (incompleteRoots_.empty() || item->Completed() || control_->RunningCount() > 0) return false;
    for (PFolderInfo up = item; up; up = up->Parent())
      if (incompleteRoots_.count(up)) return true;
    return false;
  };
  model_->SetIncompleteTest(incomplete);
  details_->SetIncompleteTest(incomplete);
  // Ten times a second, but only between the start and stop calls of SetScanningState.
  repaintTimer_.setInterval(100);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] {
    model_->Refresh();
    folderTree_->viewport()->update();
    // The list follows a folder that a scan is still filling: new rows, current figures.
    if (PFolderInfo shown = details_->Folder(); shown && !shown->Completed()) RefreshDetailsFigures();
  });
  // On the application object the filter also sees events meant for child widgets, which the
  // mouse's back and forward buttons need. The destructor takes it off again.
  qApp->installEventFilter(this);
  UpdateNavigationActions();
  FillDrives();
  HandleScanSwitch(arguments);
}

TMainForm::~TMainForm() {
  // The filter goes first, so that no event is handed to a window that is being taken down.
  qApp->removeEventFilter(this);
  // No worker may outlive the tree it fills.
  control_->StopScans();
  control_->WaitForAll();
}

// Gives null for an unknown name. The callers here use the result unchecked, so a name they pass
// has to stand in kActions.
QAction* TMainForm::Action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// Makes the actions from the table, then sets icons, starting states and handlers. The order
// counts: the unfinished ones are disabled before the scanning set is gathered. Most handlers hang
// on "triggered", which a call of setChecked does not send, so setting a check mark from code runs
// none of them.
void TMainForm::CreateActions() {
  for (const ActionEntry& entry : kActions) {
    auto* action = new QAction(QString::fromUtf8(entry.caption), this);
    action->setObjectName(QString::fromLatin1(entry.name));
    action->setProperty("category", QString::fromLatin1(entry.category));
    // Hints are tooltips only: a status tip would take the whole status bar over.
    action->setToolTip(QString::fromUtf8(entry.hint));
    action->setCheckable(entry.checkable);
    if (*entry.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
    actions_[action->objectName()] = action;
    // Added to the window itself, so that a shortcut works even for an action that stands in no
    // visible menu.
    addAction(action);
  }
  for (const char* name : kNotBuilt) Action(QString::fromLatin1(name))->setEnabled(false);
  // The desktop theme's icon is preferred; the style's standard picture serves where the theme has
  // none.
  static const struct {
    const char* action;
    const char* theme;
    QStyle::StandardPixmap fallback;
  } kIcons[] = {{"actFileNew", "document-new", QStyle::SP_FileIcon},
                {"actFileOpen", "document-open", QStyle::SP_DialogOpenButton},
                {"actFileSave", "document-save", QStyle::SP_DialogSaveButton},
                {"actRestartAsAdmin", "security-high", QStyle::SP_MessageBoxWarning},
                {"actSyncFiles", "view-refresh", QStyle::SP_BrowserReload},
                {"actScanDrive", "drive-harddisk", QStyle::SP_DriveHDIcon},
                {"actScanFolder", "folder-open", QStyle::SP_DirOpenIcon},
                {"actScanMultiple", "folder-new", QStyle::SP_DirLinkIcon},
                {"actStopScan", "process-stop", QStyle::SP_BrowserStop},
                {"actFilter", "view-filter", QStyle::SP_FileDialogDetailedView},
                {"actNavFolderUp", "go-up", QStyle::SP_FileDialogToParent},
                {"actNavBack", "go-previous", QStyle::SP_ArrowBack},
                {"actNavForward", "go-next", QStyle::SP_ArrowForward},
                {"actSizeOnDisk", "drive-harddisk", QStyle::SP_DriveFDIcon},
                {"actExportDetailsList", "document-export", QStyle::SP_FileDialogListView},
                {"actHelp", "help-contents", QStyle::SP_DialogHelpButton},
                {"actExit", "application-exit", QStyle::SP_DialogCloseButton},
                {"ftRescan", "view-refresh", QStyle::SP_BrowserReload}};
  for (const auto& icon : kIcons)
    Action(QString::fromLatin1(icon.action))
        ->setIcon(QIcon::fromTheme(QString::fromLatin1(icon.theme), style()->standardIcon(icon.fallback)));
  for (const char* name : kScanningSet) {
    QAction* action = Action(QString::fromLatin1(name));
    // Actions disabled above are left out, or the end of a scan would enable them: actScanMultiple
    // is in both lists and so stays disabled.
    if (action->isEnabled()) scanningSet_.push_back(action);
  }
  Action("actSyncFiles")->setChecked(true);
  Action("actViewFilesList")->setChecked(true);
  auto* chartTypes = new QActionGroup(this);
  chartTypes->addAction(Action("actChartTypePie"));
  chartTypes->addAction(Action("actChartTypeBar"));
  Action("actChartTypeBar")->setChecked(true);
  Action("actViewDriveInfo")->setChecked(true);
  Action("actViewChart")->setChecked(true);
  Action("actStopScan")->setEnabled(false);
  // setShortcuts replaces the shortcut from the table, which is why Backspace is named again
  // beside Alt+Up.
  Action("actNavFolderUp")->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
  // With this context the key works in the application's other windows too, not just in this one.
  Action("ftRescan")->setShortcutContext(Qt::ApplicationShortcut);
  Action("actHelp")->setShortcutContext(Qt::ApplicationShortcut);
  Action("actSizeOnDisk")->setToolTip(QStringLiteral(
      "Toggle between:\r\nON : Size on disk ( Allocated )\r\nOFF: Size\r\nUsed in tree view and reports"));
  Action("actSizeOnDisk")->setChecked(true);

  // One exclusive group, so one connection serves the unit buttons and checking one clears the one
  // before.
  unitGroup_ = new QActionGroup(this);
  unitGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  for (const char* name : kUnitActions)
    if (*name) unitGroup_->addAction(Action(QString::fromLatin1(name)));
  Action("actSizeMB")->setChecked(true);

  connect(Action("actScanDrive"), &QAction::triggered, this, [this] {
    // The question comes before the drive is read. An empty drive box then starts nothing: passed
    // on, the empty text would make StartScan open the folder prompt.
    if (ConfirmScanWithoutAdmin() == mrCancel) return;
    const QString root = drivesCombo_->currentData().toString();
    if (!root.isEmpty()) StartScan(root);
  });
  connect(Action("actScanFolder"), &QAction::triggered, this, [this] {
    // The empty text makes StartScan ask for the folder.
    if (ConfirmScanWithoutAdmin() != mrCancel) StartScan(QString());
  });
  connect(Action("actStopScan"), &QAction::triggered, this, [this] {
    // Raised before the scans are told to stop, so that OnScanningEnded finds it and writes
    // "Stopped" instead of "Idle".
    stopRequested_ = true;
    control_->StopScans();
  });
  connect(Action("actExit"), &QAction::triggered, this, &QWidget::close);
  connect(Action("actNavBack"), &QAction::triggered, this, &TMainForm::NavBack);
  connect(Action("actNavForward"), &QAction::triggered, this, &TMainForm::NavForward);
  connect(Action("actNavFolderUp"), &QAction::triggered, this, &TMainForm::NavFolderUp);
  connect(unitGroup_, &QActionGroup::triggered, this, &TMainForm::UnitActionTriggered);
  connect(Action("actSizeOnDisk"), &QAction::triggered, this, &TMainForm::SizeOnDiskTriggered);
  connect(Action("actViewDriveInfo"), &QAction::triggered, this, [this](bool on) { SetViewDriveInfo(on); });
  connect(Action("actViewChart"), &QAction::triggered, this, [this](bool on) { SetViewChart(on); });
  connect(Action("ftRescan"), &QAction::triggered, this, &TMainForm::Rescan);
  connect(Action("ftExpandAllSubfolders"), &QAction::triggered, this, [this] { ExpandAll(true); });
  connect(Action("ftCollapseAllSubfolders"), &QAction::triggered, this, [this] { ExpandAll(false); });
  connect(Action("actRestartAsAdmin"), &QAction::triggered, this, &TMainForm::RestartAsAdmin);
  connect(Action("actFileNew"), &QAction::triggered, this, &TMainForm::FileNew);
  connect(Action("actFileSave"), &QAction::triggered, this, &TMainForm::FileSave);
  connect(Action("actFileOpen"), &QAction::triggered, this, &TMainForm::FileOpen);
  connect(Action("actExportAs"), &QAction::triggered, this, &TMainForm::ExportAs);
  connect(Action("actExportDetailsList"), &QAction::triggered, this, &TMainForm::ExportDetailsList);
  connect(Action("actHelp"), &QAction::triggered, this, [this] { OpenUrl(HelpUrl(HelpContextOf(focusWidget()))); });
  connect(Action("actFAQ"), &QAction::triggered, this, [this] { OpenUrl(QString::fromLatin1(kFaqPage)); });
  connect(Action("actGotoHomepage"), &QAction::triggered, this, [this] { OpenUrl(QString::fromLatin1(kHomePage)); });
  connect(Action("actSupport"), &QAction::triggered, this, [this] { OpenUrl(QString::fromLatin1(kSupportPage)); });
  connect(Action("actTellAFriend"), &QAction::triggered, this, [this] {
    QUrl mail(QStringLiteral("mailto:"));
    // Both texts are percent-encoded, so that a space or a "&" in them cannot end their part of
    // the address. They go in with a single arg call, which fills its places in one pass and does
    // not take a "%" of an encoded text for a further place.
    mail.setQuery(QStringLiteral("subject=%1&body=%2")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Have a look at Dirtell"))),
                           QString::fromLatin1(QUrl::toPercentEncoding(
                               QStringLiteral("Dirtell shows where the space on your disks goes: %1")
                                   .arg(QString::fromLatin1(kHomePage))))));
    OpenUrl(mail.toString());
  });
}

// Needs the finished actions. An action put into a menu and on a toolbar is one object, so its
// enabled and checked states show alike in both places.
void TMainForm::CreateMenusAndToolbar() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // An empty name stands for a separator. The casts to void give both branches of the choice the
  // same type.
  for (const char* name : {"actFileNew", "actFileOpen", "actFileSave", "", "actExportChartImage", "actExportAs",
                           "actExportDetailsList", "", "actSettings", "", "actPrintFolderTree",
                           "actPrintDetailsView", "", "actExit"})
    *name ? (void)file->addAction(Action(QString::fromLatin1(name))) : (void)file->addSeparator();
  QMenu* scan = menuBar()->addMenu(QStringLiteral("Scan"));
  for (const char* name : {"actScanDrive", "actScanFolder", "actStopScan", "actFilter"})
    scan->addAction(Action(QString::fromLatin1(name)));
  QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
  QMenu* size = view->addMenu(QStringLiteral("Size"));
  for (const char* name : kUnitActions)
    if (*name) size->addAction(Action(QString::fromLatin1(name)));
  view->addSeparator();
  view->addAction(Action("actViewDriveInfo"));
  view->addAction(Action("actViewChart"));
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  for (const char* name : {"actHelp", "actFAQ", "actGotoHomepage", "", "actTellAFriend", "actSupport", "", "actAbout"})
    *name ? (void)help->addAction(Action(QString::fromLatin1(name))) : (void)help->addSeparator();

  toolbar_ = addToolBar(QStringLiteral("tbarFile"));
  toolbar_->setObjectName(QStringLiteral("tbarFile"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar_->setMovable(false);
  for (const char* name : {"actFileNew", "actFileOpen", "actFileSave", "actRestartAsAdmin", "actSyncFiles"})
    toolbar_->addAction(Action(QString::fromLatin1(name)));
  Action("actSyncFiles")->setIconText(QStringLiteral("Sync File Sytem Changes"));
  toolbar_->addSeparator();
  drivesCombo_ = new QComboBox(toolbar_);
  drivesCombo_->setObjectName(QStringLiteral("DrivesCombo"));
  drivesCombo_->setToolTip(QStringLiteral("Drives List"));
  drivesCombo_->setMinimumContentsLength(10);
  // The width follows the ten characters set above, not the longest entry, so a long mount path
  // cannot push the buttons off the row.
  drivesCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  toolbar_->addWidget(drivesCombo_);
  toolbar_->addSeparator();
  for (const char* name : {"actScanDrive", "actScanFolder", "actScanMultiple", "actStopScan", "actFilter"})
    toolbar_->addAction(Action(QString::fromLatin1(name)));
  toolbar_->addSeparator();
  for (const char* name : {"actNavFolderUp", "actNavBack", "actNavForward"})
    toolbar_->addAction(Action(QString::fromLatin1(name)));
  // The row wraps before the unit buttons, so that all of it fits the first width.
  addToolBarBreak();
  QToolBar* second = addToolBar(QStringLiteral("tbarView"));
  second->setObjectName(QStringLiteral("tbarView"));
  second->setMovable(false);
  second->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  for (const char* name : kUnitActions)
    if (*name) second->addAction(Action(QString::fromLatin1(name)));
  second->addSeparator();
  second->addAction(Action("actSizeOnDisk"));
  second->addAction(Action("actExportDetailsList"));

  // Buttons that need their words keep them; the rest show their icons, with the words
  // in their hints, so that the toolbar fits the window's first width.
  for (const char* name : {"actFileNew", "actFileOpen", "actFileSave", "actRestartAsAdmin", "actSyncFiles",
                           "actScanMultiple", "actFilter", "actNavFolderUp", "actNavBack", "actNavForward"}) {
    // The lookup gives a plain widget, or null for an action that is not on this toolbar; the cast
    // lets only real buttons through.
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(Action(QString::fromLatin1(name)))))
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }

  folderPopup_ = new QMenu(this);
  folderPopup_->setObjectName(QStringLiteral("FolderListPopupMenu"));
  for (const char* name : {"ftRescan", "ftExpandAllSubfolders", "ftCollapseAllSubfolders"})
    folderPopup_->addAction(Action(QString::fromLatin1(name)));
}

// Nests three splitters: the tree above the drive figures on the left, the details pages above the
// chart on the right, and a horizontal one that joins the two sides. The models have to exist
// already, and each view gets its model before its selection signals are connected, since setModel
// brings a new selection model.
void TMainForm::CreateLayout() {
  pnlFolderTree_ = new QWidget;
  pnlFolderTree_->setObjectName(QStringLiteral("pnlFolderTree"));
  auto* left = new QVBoxLayout(pnlFolderTree_);
  left->setContentsMargins(0, 0, 0, 0);
  splitterDriveInfo_ = new QSplitter(Qt::Vertical);
  splitterDriveInfo_->setObjectName(QStringLiteral("SplitterDriveInfo"));
  folderTree_ = new QTreeView;
  folderTree_->setObjectName(QStringLiteral("FolderTree"));
  folderTree_->setModel(model_);
  // The view may then take one row's height for the others instead of measuring each, which counts
  // in a large tree.
  folderTree_->setUniformRowHeights(true);
  // The view's own sorting stays off, because ConnectHeaderSort sorts on a header click and a
  // second sort would follow its own rule.
  folderTree_->setSortingEnabled(false);
  folderTree_->setSelectionMode(QAbstractItemView::SingleSelection);
  folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderTree_->setContextMenuPolicy(Qt::CustomContextMenu);
  folderTree_->header()->setSectionsClickable(true);
  folderTree_->header()->setSortIndicatorShown(true);
  folderTree_->header()->setSortIndicator(0, Qt::AscendingOrder);
  // The size column always shows, as wide as its widest text; names take the rest (a
  // name cut short shows whole in its tooltip, and the pane grows with the window).
  folderTree_->header()->setStretchLastSection(false);
  folderTree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  folderTree_->setColumnWidth(1, 60);
  ConnectHeaderSort(this, folderTree_, model_);
  connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnFocusChanged(current); });
  connect(folderTree_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { folderPopup_->popup(folderTree_->viewport()->mapToGlobal(at)); });
  driveInfoList_ = new QTreeWidget;
  driveInfoList_->setObjectName(QStringLiteral("DriveInfoList"));
  driveInfoList_->setHeaderLabels({QStringLiteral("Drive"), QStringLiteral("Size"), QStringLiteral("Used"),
                                   QStringLiteral("Free")});
  splitterDriveInfo_->addWidget(folderTree_);
  splitterDriveInfo_->addWidget(driveInfoList_);
  splitterDriveInfo_->setStretchFactor(0, 1);
  splitterDriveInfo_->setSizes({441, 123});
  left->addWidget(splitterDriveInfo_);

  auto* pnlReports = new QWidget;
  pnlReports->setObjectName(QStringLiteral("pnlReports"));
  auto* right = new QVBoxLayout(pnlReports);
  right->setContentsMargins(0, 0, 0, 0);
  splitterChart_ = new QSplitter(Qt::Vertical);
  splitterChart_->setObjectName(QStringLiteral("SplitterChart"));
  pageControlDetails_ = new QStackedWidget;
  pageControlDetails_->setObjectName(QStringLiteral("PageControlDetails"));
  // Makes a page holding one list. The list is stored through the reference, so the caller's
  // member can be used right after the call. Pages are numbered in the order of the calls, which
  // makes the files list page 0.
  auto page = [this](const char* pageName, const char* listName, QTreeView*& list) {
    auto* tab = new QWidget;
    tab->setObjectName(QString::fromLatin1(pageName));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    list = new QTreeView;
    list->setObjectName(QString::fromLatin1(listName));
    list->setRootIsDecorated(false);
    layout->addWidget(list);
    pageControlDetails_->addWidget(tab);
  };
  page("tsFilesFolder", "FilesList", filesList_);
  filesList_->setModel(details_);
  filesList_->setItemDelegate(new TPercentBarDelegate(details_, filesList_));
  filesList_->setUniformRowHeights(true);
  filesList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // selectedRows reports a row only when its columns are all selected, so the methods that read
  // the selection depend on whole rows.
  filesList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  filesList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  filesList_->setAllColumnsShowFocus(true);
  filesList_->header()->setSectionsMovable(true);
  filesList_->header()->setSectionsClickable(true);
  filesList_->header()->setSortIndicatorShown(true);
  filesList_->header()->setSortIndicator(TDetailsListModel::ColSize, Qt::DescendingOrder);
  filesList_->header()->setContextMenuPolicy(Qt::CustomContextMenu);
  {
    // The default widths, each widened where its text would not fit in this font: sizes
    // as "1,023.99 MB", dates as the locale writes the widest one.
    const QFontMetrics metrics = filesList_->fontMetrics();
    const int margin = 16;
    // The larger of the default width and the sample's text with its margin, so a small font keeps
    // the defaults.
    const auto fit = [&](int width, const QString& sample) {
      return std::max(width, metrics.horizontalAdvance(sample) + margin);
    };
    const int size = fit(60, QStringLiteral("1,023.99 MB"));
    // The value counts days, with the time of day as the fraction: 86398 of 86400 seconds is
    // 23:59:58. Day, month, hour, minute and second have two digits, which makes for a long text.
    const QString widestDate = DateTimeText(QDate(1899, 12, 30).daysTo(QDate(2028, 12, 28)) + 86398.0 / 86400);
    const int date = fit(70, widestDate);
    // One width for each column, in column order. The loop below reads ColumnTotal entries, so a
    // new column needs its width here as well.
    const int widths[] = {180, size, size, fit(65, QStringLiteral("100.00 %")), fit(100, QStringLiteral("Files")),
                          fit(100, QStringLiteral("Folders")), fit(65, QStringLiteral("Subfolders")), date, date, date,
                          fit(70, QStringLiteral("Attributes")), fit(70, QStringLiteral("Owner"))};
    for (int c = 0; c < TDetailsListModel::ColumnTotal; ++c) filesList_->setColumnWidth(c, widths[c]);
  }
  ConnectHeaderSort(this, filesList_, details_);
  connect(filesList_->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // VTHPopupFiles: every column with a check mark that shows or hides it.
    QMenu menu;
    menu.setObjectName(QStringLiteral("VTHPopupFiles"));
    for (int c = 0; c < TDetailsListModel::ColumnTotal; ++c) {
      QAction* column = menu.addAction(details_->Caption(c));
      column->setCheckable(true);
      // The check mark is set before the connection is made, so that filling the menu does not
      // itself show or hide columns.
      column->setChecked(!filesList_->isColumnHidden(c));
      connect(column, &QAction::toggled, this, [this, c](bool shown) { filesList_->setColumnHidden(c, !shown); });
    }
    // exec returns only when the menu has closed, so the menu can live on the stack; a toggle has
    // changed its column by then.
    menu.exec(filesList_->header()->mapToGlobal(at));
  });
  connect(filesList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMainForm::DetailsSelectionChanged);
  connect(filesList_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenDetailsRow(index.row()); });
  // Keys pressed in the list reach eventFilter before the view handles them.
  filesList_->installEventFilter(this);
  page("tsReportFiles", "ReportsFilesList", reportsFilesList_);
  page("tsReportPaths", "vstLongPathsList", longPathsList_);
  pageControlDetails_->setCurrentIndex(0);
  frameCharts_ = new QWidget;
  frameCharts_->setObjectName(QStringLiteral("FrameCharts"));
  frameCharts_->setMinimumHeight(40);
  splitterChart_->addWidget(pageControlDetails_);
  splitterChart_->addWidget(frameCharts_);
  splitterChart_->setStretchFactor(0, 1);
  splitterChart_->setSizes({325, 239});
  right->addWidget(splitterChart_);

  splitterFileInfo_ = new QSplitter(Qt::Horizontal);
  splitterFileInfo_->setObjectName(QStringLiteral("SplitterFileInfo"));
  splitterFileInfo_->addWidget(pnlFolderTree_);
  splitterFileInfo_->addWidget(pnlReports);
  // Extra width goes to both panes, most of it to the details.
  splitterFileInfo_->setStretchFactor(0, 1);
  splitterFileInfo_->setStretchFactor(1, 3);
  splitterFileInfo_->setSizes({260, 747});
  setCentralWidget(splitterFileInfo_);

  static const char* const kPanelTexts[] = {"Idle", "Items", "Size", "Progress:"};
  static const int kPanelWidths[] = {500, 200, 100, 250};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(QString::fromLatin1(kPanelTexts[i]));
    panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    if (i > 0) panels_[i]->setFixedWidth(kPanelWidths[i]);
    // Panel 0 takes what the other three leave.
    statusBar()->addWidget(panels_[i], i == 0 ? 1 : 0);
  }
  // A child of the last panel's label and in no layout, so it is placed by hand: it starts at 60,
  // after the label's text, and with a width of 250 - 80 = 170 it ends at 230.
  progressBar_ = new QProgressBar(panels_[3]);
  progressBar_->setObjectName(QStringLiteral("ProgressBar"));
  progressBar_->setTextVisible(false);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  // Its width is the panel's less 80, and it ends 20 pixels from the right edge.
  progressBar_->setGeometry(60, 2, kPanelWidths[3] - 80, 17);
  // 564 is the height left for the panes and equals the splitter sizes above, 441 + 123 and 325 +
  // 239; the width of 1007 is 260 + 747. Menu, status bar and two toolbar rows are added on top,
  // because the toolbar is broken in two.
  resize(1007, 564 + menuBar()->sizeHint().height() + 2 * toolbar_->sizeHint().height() +
                   statusBar()->sizeHint().height());
  setMinimumSize(600, 350);
}

// The shown label may carry the volume's name, while the entry's data holds the mount point alone;
// the scan action reads the data.
void TMainForm::FillDrives() {
  drivesCombo_->clear();
  for (const platform::MountedVolume& volume : platform::ScannableVolumes()) {
    const QString point = NameForDisplay(volume.mountPoint);
    const QString label = volume.label.empty() ? point : QStringLiteral("%1 (%2)").arg(NameForDisplay(volume.label), point);
    drivesCombo_->addItem(label, point);
  }
}

QString TMainForm::StatusText(int panel) const { return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString(); }

// Unlike StatusText this does not check the number: the panel has to be 0 to 3.
void TMainForm::SetStatus(int panel, const QString& text) { panels_[panel]->setText(text); }

// Gives mrOk without asking when the program already has administrator rights. Otherwise the
// warning is shown, unless its answer was stored earlier. Cancel is stored as OK, so that ticking
// the box while cancelling does not block the scans that follow.
int TMainForm::ConfirmScanWithoutAdmin() {
  if (platform::IsRunningAsAdmin()) return mrOk;
  TMessageDlg dialog;
  dialog.Owner = this;
  dialog.Store.IniFile = settings_.SettingsFilePath;
  dialog.Store.IniSection = QStringLiteral("Messages");
  dialog.Store.SetIniItem(QStringLiteral("MSGWarnNotAdminAccount"));
  dialog.Store.OnCancelStoredResult = mrOk;
  return dialog.Execute(AdminWarningText(), mtWarning, mbOK | mbCancel);
}

// Starts a walk of one root, beside others that may be running already. Refusals are reported
// here, so callers need not check the path first.
void TMainForm::StartScan(QString root) {
  if (root.isEmpty()) {
    root = PromptFolder(QStringLiteral("Select folder to calculate its size."), settings_.LastScannedFolder);
    // A cancelled prompt is no failure and changes nothing.
    if (root.isEmpty()) return;
  }
  // From here on the cleaned form is used, so that the refusal test, the settings and the worker
  // speak of the same path.
  const std::string path = RootPathOf(root);
  if (const QString refusal = control_->RefusalFor(path); !refusal.isEmpty()) {
    failed_ = true;  // a root asked for and not scanned
    ShowMessage(refusal);
    return;
  }
  // OnScanningEnded looks this path up to focus the folder. When several roots are started in a
  // row, the last one gets the focus.
  settings_.LastScannedFolder = NameToText(path);
  // A flag left raised by an earlier stop would end the new walk too, so it is lowered before the
  // worker is added.
  TSearchThread::StopFlag().store(false);
  TScanOptions options;
  options.ThreadPriority = settings_.ThreadPriority;
  options.DoNotListFiles = settings_.DoNotListFiles;
  control_->SetOptions(options);
  // The first root switches the window over; roots added while others run find it done. It happens
  // before the worker is added, so that the end of a very short walk finds the state it has to
  // undo.
  if (control_->RunningCount() == 0) SetScanningState(true);
  control_->AddScanThread(path, false);
  model_->Refresh();
  SetStatus(0, QStringLiteral("Scanning..."));
}

void TMainForm::SetScanningState(bool scanning) {
  for (QAction* action : scanningSet_) action->setEnabled(!scanning);
  Action("actStopScan")->setEnabled(scanning);
  if (scanning) {
    repaintTimer_.start();
    progressBar_->setRange(0, 0);  // the marquee
  } else {
    repaintTimer_.stop();
    // A range with a real end stops the busy animation, and the bar is emptied.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
  }
}

// StartScan has switched the window over before its worker counts, so this acts for walks begun in
// another way. The running timer serves as the sign that the scanning state is on.
void TMainForm::OnRunningCountChanged(int count) {
  if (count > 0 && !repaintTimer_.isActive()) SetScanningState(true);
}

// Brings the window back to rest: the state and status first, then the sorted rows and figures,
// then the focus on the folder scanned last. The command line's export comes at the end, when the
// result is complete.
void TMainForm::OnScanningEnded() {
  SetScanningState(false);
  QApplication::restoreOverrideCursor();
  SetStatus(0, stopRequested_ ? QStringLiteral("Stopped") : QStringLiteral("Idle"));
  // Lowered once it has been read, so that the next scan to run its course ends with "Idle".
  stopRequested_ = false;
  model_->Refresh();
  // The column and direction stay as they are; the call puts the rows that came in during the scan
  // into their order.
  model_->sort(model_->SortColumn(), model_->SortOrder());
  RefreshDetailsFigures();
  // The widths wait for the end, because RefreshDetailsFigures leaves them alone while the figures
  // still grow.
  FitSizeColumns();
  PFolderInfo last = tree_.FindItemByPath(
      WithTrailingSeparator(TextToName(settings_.LastScannedFolder), PathStyle::Posix));
  if (last) {
    // The folders above are opened as well, since a row below a closed one cannot be seen.
    for (PFolderInfo up = last->Parent(); up; up = up->Parent()) folderTree_->expand(model_->IndexOf(up));
    const QModelIndex index = model_->IndexOf(last);
    folderTree_->expand(index);
    // Moving the current index runs OnFocusChanged, which fills the details list and records the
    // visit.
    folderTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    folderTree_->scrollTo(index);
  }
  RunCommandLineExport();
}

void TMainForm::DropFolders(const QStringList& paths) {
  // Tested once, before the loop: the first folder raises the running count, and a test for each
  // folder would refuse the rest of the same drop.
  if (control_->RunningCount() > 0) return;
  QStringList folders;
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) folders << path;
  for (const QString& folder : folders) StartScan(folder);
}

// Reads the folders that follow the first "-scan", whose letter case does not matter, and starts a
// walk for each that exists. A missing value, a value without names or a missing folder marks the
// run as failed.
void TMainForm::HandleScanSwitch(const QStringList& arguments) {
  qsizetype at = -1;
  for (qsizetype i = 0; i < arguments.size(); ++i)
    if (arguments[i].compare(QStringLiteral("-scan"), Qt::CaseInsensitive) == 0) {
      at = i;
      break;
    }
  if (at < 0) return;
  // Missing, or the next switch in its place ("-scan -s").
  if (at + 1 >= arguments.size() ||
      (GetSwitchValue(arguments, QStringLiteral("-scan")).isEmpty() && !arguments[at + 1].isEmpty())) {
    failed_ = true;
    ShowMessage(QStringLiteral("-scan needs the folders to scan, separated by \";\"."));
    return;
  }
  // For "/a;/b;;/gone", with the last one not there, /a and /b are scanned, the empty piece is
  // passed over and /gone counts as missing.
  const QString value = arguments[at + 1];
  QStringList existing, missing;
  for (const QString& piece : value.split(u';')) {
    // An empty piece (a trailing ";") names no folder; it does not mean the whole disk.
    if (piece.isEmpty()) continue;
    // A piece has to be found and be a folder; the path of a plain file is put with the missing
    // ones.
    platform::EntryFacts facts;
    (fs_.StatPath(RootPathOf(piece), facts) && facts.IsDirectory() ? existing : missing) << piece;
  }
  if (existing.isEmpty() && missing.isEmpty()) {
    failed_ = true;
    ShowMessage(QStringLiteral("-scan names no folder: \"%1\"").arg(value));
    return;
  }
  // One missing folder is enough to mark the run, though the existing ones are still scanned.
  if (!missing.isEmpty()) failed_ = true;
  if (existing.isEmpty()) {
    // None of them exists, so the whole value is quoted in one message.
    ShowMessage(QStringLiteral("The directory \"%1\" does not exist!").arg(value));
    return;
  }
  // Unattended, each missing root is named (nothing is asked of anyone).
  if (environment_.unattended)
    for (const QString& piece : missing) ShowMessage(QStringLiteral("The directory \"%1\" does not exist!").arg(piece));
  for (const QString& folder : existing) StartScan(folder);
}

// Resolves the text against the current folder and ends it with a separator. Both the switch's
// test and StartScan go through here, so they judge the same path.
std::string TMainForm::RootPathOf(const QString& text) {
  return WithTrailingSeparator(CleanAbsolutePath(TextToName(text), TextToName(QDir::currentPath())), PathStyle::Posix);
}

// The scan control's removal signal lets the history, the list and the tree let go of the branch.
// The list is then filled from the folder that has the focus afterwards, which may be none.
void TMainForm::RemoveFolderNode(PFolderInfo folder) {
  if (!folder) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  control_->RemoveFolderNode(folder);
  RefreshDetailsView(FocusedFolder());
  QApplication::restoreOverrideCursor();
}

void TMainForm::Rescan() {
  PFolderInfo folder = FocusedFolder();
  if (!folder || control_->RunningCount() > 0) return;
  // Copied as text before the node goes, because the folder pointer must not be used after
  // RemoveFolderNode.
  const QString path = NameToText(folder->GetFullPath());
  RemoveFolderNode(folder);
  StartScan(path);
}

// The rows come first: the summary and the widths are both computed from them.
void TMainForm::RefreshDetailsView(PFolderInfo folder) {
  details_->ShowFolderContents(folder);
  UpdateSelectionSummary();
  FitSizeColumns();
}

// The light refresh for a folder that a scan is still filling. The shown folder stays the same and
// the column widths are not touched.
void TMainForm::RefreshDetailsFigures() {
  details_->Refresh();
  UpdateSelectionSummary();
  filesList_->viewport()->update();
}

void TMainForm::FitSizeColumns() {
  // Nothing to fit until CreateLayout has made both views.
  if (!folderTree_ || !filesList_) return;
  // Each size column fits the widest text it can show in the current unit: the largest
  // size gives the longest text. Widths are never made smaller than they are.
  const QFontMetrics metrics(folderTree_->font());
  const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
  // The lower-bound sign is measured along with the size even when no row shows it, so a stopped
  // scan that brings it in needs no wider column.
  const auto fits = [&](int64_t largest, bool grouping) {
    return metrics.horizontalAdvance(QStringLiteral("\u2265 ") + FormatSize(largest, model_->UnitMode(), grouping)) + margin;
  };
  int64_t top = 0;
  // Looking at the top level is enough, since the size of a folder takes in what lies below it.
  // With no folders the width is that of a size of 0.
  for (PFolderInfo item : tree_.TopLevel()) top = std::max(top, item->GetSize(model_->SizeOnDisk()));
  QHeaderView* treeHeader = folderTree_->header();
  const int treeWidth = fits(top, model_->ThousandsSeparator());
  if (treeHeader->sectionSize(TFolderTreeModel::ColumnSize) < treeWidth)
    treeHeader->resizeSection(TFolderTreeModel::ColumnSize, treeWidth);
  QHeaderView* header = filesList_->header();
  const bool grouping = settings_.ThousandsSeparator;
  // Position 0 holds the width for the size, 1 that for the allocated size; the loop pairs them
  // with their columns.
  const int sizes[] = {fits(details_->LargestSize(false), grouping), fits(details_->LargestSize(true), grouping)};
  for (int i = 0; i < 2; ++i) {
    const int column = i == 0 ? TDetailsListModel::ColSize : TDetailsListModel::ColAllocated;
    if (header->sectionSize(column) < sizes[i]) header->resizeSection(column, sizes[i]);
  }
}

// Counts the selected rows, or the whole list when none is selected. A folder counts as one folder
// with its full size, and its files are not counted: two files and a folder give "2 Files, 1
// Folders".
void TMainForm::UpdateSelectionSummary() {
  const bool onDisk = details_->SizeOnDisk();
  TItemTotals totals;
  const QModelIndexList selected = filesList_->selectionModel()->selectedRows();
  if (!selected.isEmpty()) {
    for (const QModelIndex& index : selected) {
      PFolderInfo item = details_->ItemAt(index.row());
      // Leaves the panels as they were, since a sum without this row would be wrong.
      if (!item) return;
      totals.size += item->GetSize(onDisk);
      (item->IsDirectory() ? totals.folders : totals.files) += 1;
    }
  } else {
    totals = SumItems(details_->Rows(), onDisk);
  }
  SetStatus(1, QStringLiteral("%1 Files, %2 Folders").arg(totals.files).arg(totals.folders));
  SetStatus(2, FormatSize(totals.size, model_->UnitMode(), settings_.ThousandsSeparator));
}

void TMainForm::DetailsSelectionChanged() {
  UpdateSelectionSummary();
  const QModelIndexList selected = filesList_->selectionModel()->selectedRows();
  // The last index of the selection names the title; without a selection it goes back to the
  // folder focused in the tree.
  PFolderInfo item = selected.isEmpty() ? FocusedFolder() : details_->ItemAt(selected.last().row());
  if (!item) {
    setWindowTitle(WindowTitle());
    return;
  }
  // The path is cut in the middle to at most 1000 pixels, which keeps its start and the item's own
  // name readable.
  setWindowTitle(WindowTitle() + QStringLiteral(" - ") +
                 fontMetrics().elidedText(NameForView(item->GetFullPath()), Qt::ElideMiddle, 1000));
}

QStringList TMainForm::GetSelectedPathsDetailsView() const {
  QStringList paths;
  for (const QModelIndex& index : filesList_->selectionModel()->selectedRows())
    if (PFolderInfo item = details_->ItemAt(index.row())) paths << NameToText(item->GetFullPath());
  return paths;
}

QString TMainForm::GetFirstSelectedFolderDetailsView() const {
  // The selection model gives its rows in its own order, so the first folder found need not be the
  // topmost on screen.
  for (const QModelIndex& index : filesList_->selectionModel()->selectedRows())
    if (PFolderInfo item = details_->ItemAt(index.row()); item && item->IsDirectory())
      return NameToText(item->GetFullPath());
  PFolderInfo folder = FocusedFolder();
  return folder ? NameToText(folder->GetFullPath()) : QString();
}

// A folder row moves the tree's focus, and the list then refills through OnFocusChanged; a file
// goes to the desktop's program for it. A row without an item does nothing.
void TMainForm::OpenDetailsRow(int row) {
  PFolderInfo item = details_->ItemAt(row);
  if (!item) return;
  if (item->IsFolderItem()) {
    // Opened first, so that the folder's own row is on show when it gets the focus.
    if (PFolderInfo parent = item->Parent()) folderTree_->expand(model_->IndexOf(parent));
    FocusFolder(item);
    folderTree_->viewport()->update();
    // The keyboard focus is put on the list, so that the next key acts on the rows just shown.
    filesList_->setFocus();
  } else {
    // Building the address from a local path keeps characters such as "#" part of the file name.
    QDesktopServices::openUrl(QUrl::fromLocalFile(NameToText(item->GetFullPath())));
  }
}

// An empty selection returns before the clipboard is touched, so what was copied earlier stays
// there.
void TMainForm::CopySelectedPaths() {
  const QStringList paths = GetSelectedPathsDetailsView();
  if (paths.isEmpty()) return;
  // As the desktop's file managers read a copy: the URIs, their marker, and the text.
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome("copy");
  for (const QString& path : paths) {
    urls << QUrl::fromLocalFile(path);
    // Each address follows a line feed, so the text starts with the word "copy" on a line of its
    // own and ends without an empty line.
    gnome += '\n' + QUrl::fromLocalFile(path).toEncoded();
  }
  data->setUrls(urls);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
  data->setText(paths.join(u'\n'));
  // Ownership of the data passes to the clipboard here.
  QGuiApplication::clipboard()->setMimeData(data);
}

PFolderInfo TMainForm::FocusedFolder() const { return model_->ItemAt(folderTree_->currentIndex()); }

// The selection model reports a change only when the index differs from the current one. Focusing
// the folder that already has the focus therefore scrolls to it but does not run OnFocusChanged.
void TMainForm::FocusFolder(PFolderInfo folder) {
  const QModelIndex index = model_->IndexOf(folder);
  folderTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  folderTree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Follows a focus move from the mouse, the keyboard or the code, and brings list, history,
// navigation buttons and title in line with it.
void TMainForm::OnFocusChanged(const QModelIndex& current) {
  PFolderInfo folder = model_->ItemAt(current);
  RefreshDetailsView(folder);
  // Back, Forward and Up raise navigating_ themselves, because they place the history index on
  // their own. A move caused by a removal is not recorded either.
  if (!navigating_ && !removingFolder_) RecordInHistory(folder);
  navigating_ = false;
  UpdateNavigationActions();
  UpdateCaption();
}

// A new visit cuts off what lay ahead. With A, B, C, D and the index on B, visiting E gives A, B,
// E with the index on E, so Forward has nowhere to go.
void TMainForm::RecordInHistory(PFolderInfo folder) {
  if (!history_.empty()) history_.resize(static_cast<size_t>(historyIndex_) + 1);
  history_.push_back(folder);
  // At ten entries the next visit makes eleven; the oldest goes and the index ends at 9.
  if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
  historyIndex_ = static_cast<int>(history_.size()) - 1;
}

// Climbs from the item to its root. The folder itself counts as inside, and a null item gives
// false. The parent links are read, so the items must still exist.
bool TMainForm::IsAtOrBelow(PFolderInfo item, PFolderInfo folder) {
  for (PFolderInfo up = item; up; up = up->Parent())
    if (up == folder) return true;
  return false;
}

void TMainForm::ForgetInHistory(PFolderInfo folder) {
  // Entries of a subtree that goes (a rescan replaces it) would point at freed items.
  std::vector<PFolderInfo> kept;
  // Lowered once for each dropped entry at or before it, so it stays on the same folder. With A,
  // B, C, D and the index on C, dropping B leaves A, C, D and index 1, still C. If the current
  // entry itself goes, the index falls on the one before it.
  int index = historyIndex_;
  for (size_t i = 0; i < history_.size(); ++i) {
    if (IsAtOrBelow(history_[i], folder)) {
      if (static_cast<int>(i) <= historyIndex_) --index;
      continue;
    }
    kept.push_back(history_[i]);
  }
  history_ = std::move(kept);
  // When nothing is left before it the index would be -1; it is brought back to 0, which is also
  // its value for an empty history.
  historyIndex_ = std::clamp(index, 0, std::max(0, static_cast<int>(history_.size()) - 1));
  UpdateNavigationActions();
}

void TMainForm::ClearHistory() {
  history_.clear();
  historyIndex_ = 0;
  UpdateNavigationActions();
}

void TMainForm::UpdateNavigationActions() {
  Action("actNavBack")->setEnabled(history_.size() >= 2 && historyIndex_ >= 1);
  // The size is made signed before 1 is taken off: for an empty history the test is 0 < -1, which
  // is false, where an unsigned size would wrap to a huge number.
  Action("actNavForward")->setEnabled(historyIndex_ < static_cast<int>(history_.size()) - 1);
  PFolderInfo focused = folderTree_ ? FocusedFolder() : nullptr;
  Action("actNavFolderUp")->setEnabled(focused && focused->Parent());
}

// The common end of Back, Forward and Up. The list is filled here as well, because FocusFolder
// reports no change when the folder already has the focus. A null folder only refreshes the
// buttons.
void TMainForm::NavigateTo(PFolderInfo folder) {
  if (!folder) {
    UpdateNavigationActions();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FocusFolder(folder);
  RefreshDetailsView(folder);
  QApplication::restoreOverrideCursor();
  UpdateNavigationActions();
}

void TMainForm::NavBack() {
  // The mouse's back button calls this directly, so the action's enabled state has to be tested
  // here too.
  if (!Action("actNavBack")->isEnabled()) return;
  navigating_ = true;
  if (historyIndex_ > 0) --historyIndex_;
  NavigateTo(history_.empty() ? nullptr : history_[static_cast<size_t>(historyIndex_)]);
  // OnFocusChanged lowers the flag when the focus moves. Where it did not move, this line does, or
  // the user's next visit would be missing from the history.
  navigating_ = false;
}

void TMainForm::NavForward() {
  // Enabled means that an entry lies after the current one, so the step below lands inside the
  // history.
  if (!Action("actNavForward")->isEnabled()) return;
  navigating_ = true;
  if (historyIndex_ < kHistoryLimit) ++historyIndex_;
  NavigateTo(historyIndex_ < static_cast<int>(history_.size()) ? history_[static_cast<size_t>(historyIndex_)] : nullptr);
  navigating_ = false;
}

// Unlike Back and Forward, going up is a new visit. The flag keeps OnFocusChanged from recording
// it, and it is recorded once by hand after the move; NavigateTo then finds the focus in place and
// adds no second entry.
void TMainForm::NavFolderUp() {
  PFolderInfo focused = FocusedFolder();
  if (!focused || !focused->Parent()) return;
  navigating_ = true;
  PFolderInfo parent = focused->Parent();
  FocusFolder(parent);
  navigating_ = false;
  RecordInHistory(parent);
  NavigateTo(parent);
}

// The place of the action's name in kUnitActions is the unit code for both models. They get it
// before the widths are fitted, since the widths are measured in the new unit.
void TMainForm::UnitActionTriggered(QAction* action) {
  for (int code = 0; code < 6; ++code)
    if (*kUnitActions[code] && action->objectName() == QLatin1String(kUnitActions[code])) {
      model_->SetUnitMode(static_cast<uint8_t>(code));
      details_->SetUnitMode(static_cast<uint8_t>(code));
    }
  FitSizeColumns();
  folderTree_->viewport()->update();
  filesList_->viewport()->update();
  UpdateSelectionSummary();
}

void TMainForm::SizeOnDiskTriggered() {
  // Read from the action and not from the signal's argument, so that SetSizeOnDisk can call this
  // as well.
  const bool on = Action("actSizeOnDisk")->isChecked();
  model_->SetSizeOnDisk(on);
  details_->SetSizeOnDisk(on);  // its Percent column follows at the next repaint
  UpdateSelectionSummary();
  folderTree_->viewport()->update();
}

// Names the folder focused in the tree; a later change of selection in the list puts the selected
// item there instead.
void TMainForm::UpdateCaption() {
  PFolderInfo folder = FocusedFolder();
  if (!folder) {
    setWindowTitle(WindowTitle());
    return;
  }
  const QString path = fontMetrics().elidedText(NameForView(folder->GetFullPath()), Qt::ElideMiddle, 1000);
  setWindowTitle(WindowTitle() + QStringLiteral(" - ") + path);
}

// Opens or closes the focused folder's whole branch. Both ways use a stack of their own instead of
// recursion, so a deep branch does not use up the call stack.
void TMainForm::ExpandAll(bool expand) {
  const QModelIndex index = folderTree_->currentIndex();
  if (!index.isValid()) return;
  if (expand) {
    // The model mirrors only folders a view has opened, so the branch is walked in the
    // result tree itself. A huge branch is bounded, with progress, the window painting.
    constexpr int kExpandLimit = 50000;
    PFolderInfo start = model_->ItemAt(index);
    std::vector<PFolderInfo> stack{start};
    int expanded = 0;
    BeginLongWork(QStringLiteral("Expanding folders...please wait"));
    while (!stack.empty() && expanded < kExpandLimit) {
      PFolderInfo folder = stack.back();
      stack.pop_back();
      // Folders without subfolders have nothing to open and do not count towards the limit.
      if (folder->SubfolderCount() == 0) continue;
      folderTree_->expand(model_->IndexOf(folder));
      if (++expanded % 1000 == 0) SetStatus(0, QStringLiteral("Expanding folders... %1").arg(expanded));
      Pump();
      // Pushed after their parent was opened, so a folder is reached only once the one above it is
      // open.
      for (PFolderInfo sub : folder->Subfolders()) stack.push_back(sub);
    }
    EndLongWork();
    // Written after EndLongWork, which sets the panel to "Idle" and would wipe it out. Folders
    // still on the stack mean that the limit ended the walk.
    if (!stack.empty())
      SetStatus(0, QStringLiteral("Expanded the first %1 folders of the branch").arg(QLocale().toString(kExpandLimit)));
  } else {
    // Closing walks the model's rows, as a folder that has no row there cannot be open. The
    // folders below are closed too, so that opening the branch again shows one level.
    std::vector<QModelIndex> stack{index};
    while (!stack.empty()) {
      const QModelIndex current = stack.back();
      stack.pop_back();
      folderTree_->collapse(current);
      for (int row = 0; row < model_->rowCount(current); ++row) stack.push_back(model_->index(row, 0, current));
    }
  }
}

void TMainForm::OpenUrl(const QString& url) {
  if (environment_.openUrl)
    environment_.openUrl(url);
  else
    QDesktopServices::openUrl(QUrl(url));
}

// The focus may sit in a child of a list or box, so the parents are climbed until one of the known
// widgets or the window is met. A null widget gives the general topic.
int TMainForm::HelpContextOf(const QWidget* widget) const {
  // The lists, the toolbar, the drive box and the chart have a topic of their own.
  for (const QWidget* w = widget; w && w != this; w = w->parentWidget())
    if (w == folderTree_ || w == filesList_ || w == reportsFilesList_ || w == longPathsList_ || w == driveInfoList_ ||
        w == drivesCombo_ || w == toolbar_ || w == frameCharts_)
      return 1010;
  return 1000;
}

// The topic is joined on after the path was converted, because fromLocalFile would take a "#" as
// part of the file name. Context 1010 ends in "index.html#context-1010".
QString HelpUrl(int context) {
  return QUrl::fromLocalFile(QStringLiteral(DIRTELL_ASSETS_DIR "/help/index.html")).toString() +
         QStringLiteral("#context-%1").arg(context);
}

void TMainForm::RestartAsAdmin() {
  // pkexec drops the display; hand it over explicitly. No shell ever sees the path.
  QStringList arguments{QStringLiteral("env")};
  // A variable that is not set is left out, so that the new program does not get an empty one.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
    if (!qEnvironmentVariableIsEmpty(name))
      arguments << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
  // Follows the variables, because env reads NAME=value pairs up to the first word that is none
  // and runs that as the program.
  arguments << QCoreApplication::applicationFilePath();
  QProcess::startDetached(QStringLiteral("pkexec"), arguments);
  close();  // the running program ends whether or not the new one started
}

void TMainForm::ShowStartHint() {
  const QWidget* button = toolbar_->widgetForAction(Action("actScanDrive"));
  // Just below the scan button, or at the window's corner when the toolbar has no widget for it.
  const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : mapToGlobal(QPoint(0, 0));
  QToolTip::showText(at,
                     QStringLiteral("Use the buttons or drop down list to select the locations to be scanned.\n"
                                    "Make your choice and start the scan process!"),
                     this, QRect(), 20000);
  startHintShown_ = true;
}

// The destructor does the same once more, for a window that is destroyed without having been
// closed.
void TMainForm::closeEvent(QCloseEvent* event) {
  // Every worker, quiet ones too, ends before the window and its tree go.
  control_->StopScans();
  control_->WaitForAll();
  event->accept();
}

// Accepts whatever carries addresses; which of them are local folders is sorted out on the drop.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  // Addresses that are not local files are passed over here, and DropFolders then leaves out what
  // is no folder.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  DropFolders(paths);
  event->acceptProposedAction();
}

bool TMainForm::event(QEvent* event) {
  // Hover texts would replace every panel of the status bar; they show as tooltips.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

// Sees the whole application's events as well as the list's own. Returning true ends an event
// here; what is not handled goes on to its widget.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filesList_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Without the keypad flag, Ctrl+Insert on the numeric pad passes the exact test for Ctrl
    // below; Ctrl+Shift+C still does not.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_Insert)) {
      CopySelectedPaths();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const QModelIndexList selected = filesList_->selectionModel()->selectedRows();
      if (!selected.isEmpty()) OpenDetailsRow(selected.first().row());
      // Enter is taken even when nothing is selected, so the view does not act on it a second
      // time.
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      filesList_->clearSelection();
      return true;
    }
  }
  // The mouse's back and forward buttons navigate anywhere in the window.
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Calls NavBack itself instead of triggering the action, and takes the press so that the
    // widget under the mouse does not react too.
    if (mouse->button() == Qt::BackButton) {
      NavBack();
      return true;
    }
    if (mouse->button() == Qt::ForwardButton) {
      NavForward();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- The window side of the settings ------------------------------------------

uint8_t TMainForm::UnitMode() const { return model_->UnitMode(); }

// Lets code set the unit, as the user does with a button. The models are set directly, because
// checking the action does not send the signal that UnitActionTriggered waits for.
void TMainForm::SetUnitMode(uint8_t mode) {
  model_->SetUnitMode(mode);
  details_->SetUnitMode(mode);
  // 4 (terabytes) has no action: none is checked until the user picks one. The group
  // only knows which action is checked when it is exclusive while the check changes.
  if (mode < 6 && *kUnitActions[mode]) {
    Action(QString::fromLatin1(kUnitActions[mode]))->setChecked(true);
  } else if (QAction* checked = unitGroup_->checkedAction()) {
    checked->setChecked(false);
  }
  FitSizeColumns();
}

bool TMainForm::SizeOnDisk() const { return Action("actSizeOnDisk")->isChecked(); }

void TMainForm::SetSizeOnDisk(bool on) {
  Action("actSizeOnDisk")->setChecked(on);
  // Called by hand, since setChecked does not send "triggered".
  SizeOnDiskTriggered();
}

bool TMainForm::ViewDriveInfo() const { return Action("actViewDriveInfo")->isChecked(); }

// Hides or shows the drive figures without losing the height the user gave them.
void TMainForm::SetViewDriveInfo(bool on) {
  Action("actViewDriveInfo")->setChecked(on);
  // Read before the pane is hidden, because the splitter has no size for a hidden one. If it is
  // not on screen now, the height kept from before must not be overwritten.
  if (!on && driveInfoList_->isVisible()) driveInfoHeight_ = splitterDriveInfo_->sizes().value(1);
  driveInfoList_->setVisible(on);
  if (on && driveInfoHeight_ > 0) SetPaneSize(splitterDriveInfo_, 1, driveInfoHeight_);
}

bool TMainForm::ViewChart() const { return Action("actViewChart")->isChecked(); }

void TMainForm::SetViewChart(bool on) {
  Action("actViewChart")->setChecked(on);
  // The same rule as for the drive figures: the height is noted while the chart can still be seen.
  if (!on && frameCharts_->isVisible()) chartHeight_ = splitterChart_->sizes().value(1);
  frameCharts_->setVisible(on);
  if (on && chartHeight_ > 0) SetPaneSize(splitterChart_, 1, chartHeight_);
}

int TMainForm::FolderTreeWidth() const { return splitterFileInfo_->sizes().value(0); }

void TMainForm::SetFolderTreeWidth(int width) { SetPaneSize(splitterFileInfo_, 0, width); }

// A hidden pane has no height of its own: the one it had when last shown is kept.
int TMainForm::DriveInfoHeight() const {
  // isHidden asks about the pane itself. isVisible would also be false while the window is not
  // shown, and the splitter's size would then be passed over.
  return driveInfoList_->isHidden() ? driveInfoHeight_ : splitterDriveInfo_->sizes().value(1);
}

void TMainForm::SetDriveInfoHeight(int height) {
  // Kept as well as applied, so that a pane hidden at this moment gets the height when it is
  // shown.
  driveInfoHeight_ = height;
  SetPaneSize(splitterDriveInfo_, 1, height);
}

int TMainForm::ChartHeight() const { return frameCharts_->isHidden() ? chartHeight_ : splitterChart_->sizes().value(1); }

void TMainForm::SetChartHeight(int height) {
  chartHeight_ = height;
  SetPaneSize(splitterChart_, 1, height);
}

// A maximised window gives its current bounds; the settings mark it as maximised.
QRect TMainForm::WindowRect() const { return geometry(); }

void TMainForm::SetWindowRect(const QRect& rect) { setGeometry(rect); }

// Adds to the window's state and leaves its other flags as they are.
void TMainForm::Maximize() { setWindowState(windowState() | Qt::WindowMaximized); }

TScreenFacts TMainForm::Screens() const {
  TScreenFacts facts;
  const QScreen* primary = QGuiApplication::primaryScreen();
  // Without a primary screen the facts stay empty, with no monitors listed.
  if (!primary) return facts;
  facts.virtualDesktop = primary->virtualGeometry();
  facts.primaryWorkArea = primary->availableGeometry();
  facts.primaryScreen = primary->geometry();
  for (const QScreen* screen : QGuiApplication::screens()) facts.monitors << screen->geometry();
  return facts;
}

QByteArray TMainForm::HeaderState(TListId list) const {
  // The order has to match TListId, whose values index this array; RestoreHeaderState repeats it.
  // A number outside the range gives empty bytes.
  const QTreeView* views[liCount] = {filesList_, folderTree_, reportsFilesList_, longPathsList_, driveInfoList_};
  return list >= 0 && list < liCount ? views[list]->header()->saveState() : QByteArray();
}

bool TMainForm::RestoreHeaderState(TListId list, const QByteArray& state) {
  QTreeView* views[liCount] = {filesList_, folderTree_, reportsFilesList_, longPathsList_, driveInfoList_};
  if (list < 0 || list >= liCount) return false;
  QHeaderView* target = views[list]->header();
  // A list without a model is checked against the columns its own header counts.
  const int columns = views[list]->model() ? views[list]->model()->columnCount() : target->count();
  // A damaged layout is never handed to the toolkit: that list keeps its default layout.
  if (!IsSoundHeaderState(state, columns) || !target->restoreState(state)) return false;
  // A restored state brings its own settings for clicking, stretching and resizing, so the ones
  // the window relies on are set again after it.
  target->setSectionsClickable(true);  // every list sorts by a click on its header
  if (list == liFolderTree) {
    target->setStretchLastSection(false);
    target->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  // The restored sort column and direction take effect at once.
  const QHeaderView* header = views[list]->header();
  // The two models are sorted by hand because restoring the header changes only its arrow, not the
  // order of the rows.
  if (list == liFolderTree) model_->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  if (list == liFilesList) details_->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  return true;
}

// The models get the setting before the widths are fitted, since a separator makes the measured
// texts longer.
void TMainForm::ApplyDisplaySettings() {
  model_->SetThousandsSeparator(settings_.ThousandsSeparator);
  details_->SetThousandsSeparator(settings_.ThousandsSeparator);
  FitSizeColumns();
  folderTree_->viewport()->update();
  filesList_->viewport()->update();
  UpdateSelectionSummary();
}

// The settings are loaded into the window first and then applied to the views. The first-run hint
// waits for the event loop, as it is placed by the toolbar button's position on screen.
void StartUp(TSetting& settings, TMainForm& window) {
  settings.Load(window);
  window.ApplyDisplaySettings();
  if (settings.FirstRun) QTimer::singleShot(0, &window, [&window] { window.ShowStartHint(); });
}

// Reads the state to save out of the window, so it has to run while the window still exists.
bool ShutDown(TSetting& settings, TMainForm& window, QString* error) { return settings.Save(window, error); }

// ---- Projects, exports and the unattended command line -----------------------

void TMainForm::Pump() {
  // Called per node of long work; the events are taken every 15 ms or so, which keeps the
  // window painting without costing the work a round trip per node.
  if (pumpClock_.isValid() && pumpClock_.elapsed() < 15) return;
  // User input stays queued until the work is over, so no command can start in its middle. Timers
  // and signals from workers do run here.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Restarted after the events, so that a slow repaint is followed by a full 15 ms of work.
  pumpClock_.start();
}

// Used by the Export As dialog and the command line alike. The exporter calls the pump while it
// works, which keeps the window painting; the reason for a failure comes back through the error
// text.
bool TMainForm::ExportTree(const QString& fileName, bool csv, const TExportOptions& options, QString* error) {
  TExportEnvironment env = TExportEnvironment::System();
  env.pump = [this] { Pump(); };
  return csv ? ExportCsv(tree_, fileName, options, env, error) : ExportXml(tree_, fileName, options, env, error);
}

TExportOptions TMainForm::ExportOptions() const {
  TExportOptions options;
  options.ExportFiles = settings_.ExportFiles;
  options.Levels = settings_.Levels;
  options.DriveInfo = settings_.DriveInfo;
  options.ExportOwner = settings_.ExportOwner;
  return options;
}

// Has to be paired with one EndLongWork, on failure too: override cursors form a stack, and one
// left over would keep the wait cursor on.
void TMainForm::BeginLongWork(const QString& status) {
  SetStatus(0, status);
  // Lets the status text be painted before the work begins, unless events were taken just now.
  Pump();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  progressBar_->setRange(0, 0);
}

void TMainForm::EndLongWork() {
  progressBar_->setRange(0, 100);
  QApplication::restoreOverrideCursor();
  SetStatus(0, QStringLiteral("Idle"));
}

// Empties the result and what the window shows of it, and gives the menu captions their plain
// texts back. Loading a project starts with this too.
void TMainForm::ClearResults() {
  BeginLongWork(QStringLiteral("Freeing up memory...please wait"));
  // List and tree model are emptied before the items are freed, because freeing them pumps events
  // and a repaint must not find rows of freed items.
  details_->Clear();
  model_->ResetAll();
  // Freeing millions of items takes a while; the window keeps painting meanwhile.
  tree_.SetFreeHandler([this](PFolderInfo) { Pump(); });
  tree_.Clear();
  // Taken off again, so that items freed at a later time do not pump events.
  tree_.SetFreeHandler(nullptr);
  ClearHistory();
  EndLongWork();
  Action("actFileSave")->setText(QStringLiteral("&Save..."));
  Action("actFileOpen")->setText(QStringLiteral("&Load..."));
  UpdateSelectionSummary();
  UpdateCaption();
}

bool TMainForm::SaveProjectTo(const QString& fileName) {
  BeginLongWork(QStringLiteral("Saving project...please wait"));
  TProjectCallbacks callbacks;
  callbacks.pump = [this] { Pump(); };
  callbacks.isExpanded = [this](PFolderInfo folder) {
    // The model has rows only for folders a view has opened. One without an index was not opened
    // and is saved as closed.
    const QModelIndex index = model_->ExistingIndex(folder);
    return index.isValid() && folderTree_->isExpanded(index);
  };
  const bool saved = SaveProject(tree_, fileName, callbacks);
  // Ends before the message below, so that the box does not open under the wait cursor.
  EndLongWork();
  if (!saved) {
    failed_ = true;
    ShowMessage(QStringLiteral("The file can not be saved!"));
  } else {
    Action("actFileOpen")->setText(QStringLiteral("&Load... ( %1 )").arg(fileName));
  }
  return saved;
}

// Replaces the current result. It is cleared before the file is read, so a failed load leaves the
// earlier result gone. The flag set on failure makes RunCommandLineExport skip its export.
bool TMainForm::LoadProjectFrom(const QString& fileName) {
  ClearResults();
  BeginLongWork(QStringLiteral("Loading project...please wait"));
  // Disabled while the items are still coming in, as the pump keeps the window alive meanwhile.
  folderTree_->setEnabled(false);
  TProjectCallbacks callbacks;
  callbacks.pump = [this] { Pump(); };
  const TLoadResult result = LoadProject(tree_, fileName, callbacks);
  folderTree_->setEnabled(true);
  model_->Refresh();
  // After the refresh, which brings the loaded folders into the model; a folder needs its row
  // before it can be opened.
  for (PFolderInfo folder : result.expanded) folderTree_->expand(model_->IndexOf(folder));
  EndLongWork();
  if (!result.ok) {
    failed_ = true;
    loadFailed_ = true;
    ShowMessage(QStringLiteral("The file can not be loaded!"));
    return false;
  }
  loadFailed_ = false;
  Action("actFileOpen")->setText(QStringLiteral("&Load... ( %1 )").arg(fileName));
  Action("actSyncFiles")->setChecked(false);  // changes are not followed in a loaded project
  const QString warning = QStringLiteral(
      "File system changes are not applied to loaded projects, and shell menu is disabled!\r\n\r\n"
      "You can enable updates and shell menu via the toolbar button if needed.\r\n\r\n"
      "Bear in mind that if the project file is from another system and contains the same drive letters,\r\n"
      "the file system changes will be added to it. That is something that you probably don't want!");
  // Unattended there is no toolbar button to speak of: the warning is left out.
  if (!environment_.unattended) {
    TMessageDlg dialog;
    dialog.Owner = this;
    dialog.Store.IniFile = settings_.SettingsFilePath;
    dialog.Store.IniSection = QStringLiteral("Messages");
    dialog.Store.SetIniItem(QStringLiteral("MSGWarnLoadedProject"));
    dialog.Store.OnCancelStoredResult = mrOk;
    dialog.Execute(warning, mtWarning, mbOK);
  }
  // Focusing the first folder fills the list and names it in the title. A project without folders
  // leaves the focus alone.
  if (PFolderInfo first = tree_.TopLevel().begin() != tree_.TopLevel().end() ? *tree_.TopLevel().begin() : nullptr)
    FocusFolder(first);
  return true;
}

void TMainForm::FileNew() {
  if (!environment_.confirm(QStringLiteral("All the scanned folders will be cleared! Are you sure?"))) return;
  ClearResults();
}

void TMainForm::FileSave() {
  QString name = environment_.chooseFile(QStringLiteral("Save Project"), QStringLiteral("Dirtell Project (*.dtp)"),
                                         true, nullptr);
  if (name.isEmpty()) return;
  // Compared with letter case: report.DTP becomes report.DTP.dtp.
  if (!name.endsWith(QStringLiteral(".dtp"))) name += QStringLiteral(".dtp");
  SaveProjectTo(name);
}

void TMainForm::FileOpen() {
  const QString name = environment_.chooseFile(QStringLiteral("Load Project"),
                                               QStringLiteral("Dirtell Project (*.dtp)"), false, nullptr);
  if (!name.isEmpty()) LoadProjectFrom(name);
}

void TMainForm::ExportAs() {
  int filter = 0;
  QString name = environment_.chooseFile(QStringLiteral("Export As"),
                                         QStringLiteral("XML Files (*.xml);;CSV Files (*.csv)"), true, &filter);
  if (name.isEmpty()) return;
  // The CSV filter stands second, at position 1. Other values, -1 for an unknown filter among
  // them, export XML.
  const bool csv = filter == 1;
  const QString extension = csv ? QStringLiteral(".csv") : QStringLiteral(".xml");
  if (!name.endsWith(extension)) name += extension;  // compared with letter case
  BeginLongWork(QStringLiteral("Exporting project...please wait"));
  QString error;
  const bool ok = ExportTree(name, csv, ExportOptions(), &error);
  EndLongWork();
  if (!ok) {
    failed_ = true;
    // The exporter's own reason is preferred; the general text serves when it gave none.
    ShowMessage(error.isEmpty() ? QStringLiteral("The file can not be saved!") : error);
  }
}

void TMainForm::ExportDetailsList() {
  QString name = environment_.chooseFile(QStringLiteral("Export Details View"), QStringLiteral("CSV Files (*.csv)"),
                                         true, nullptr);
  if (name.isEmpty()) return;
  if (!name.endsWith(QStringLiteral(".csv"))) name += QStringLiteral(".csv");
  BeginLongWork(QStringLiteral("Exporting details view...please wait"));
  QString error;
  PFolderInfo folder = FocusedFolder();
  // Without a focused folder there is no path to hand over, which the empty optional tells the
  // export.
  const std::optional<QString> path =
      folder ? std::optional<QString>(NameForDisplay(folder->GetFullPath())) : std::nullopt;
  const bool ok = ExportDetailsCsv(*details_, QStringLiteral("Files and folders"), path, name, &error);
  EndLongWork();
  if (!ok) {
    failed_ = true;
    ShowMessage(error);
  }
}

void TMainForm::OpenProjectArgument(const QString& fileName) { LoadProjectFrom(fileName); }

// Carries out the exports the command line asks for, after the scans or a load. The work is done
// by the free function of the same name; this method gives it hooks into the window and keeps the
// outcome.
void TMainForm::RunCommandLineExport() {
  if (loadFailed_ && FindSwitch(arguments_, QStringLiteral("-exp"))) {
    // Exporting an empty result would replace earlier output with nothing.
    ShowMessage(QStringLiteral("Nothing was exported: the project could not be loaded."));
    exportRun_ = true;
    // Closed from the event loop and not here, since this may be running inside the signal that
    // ends a scan.
    if (FindSwitch(arguments_, QStringLiteral("-s"))) QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  TExportOptions options = ExportOptions();
  TCommandLineHooks hooks;
  // Makes the hook for one format. The format is copied, because the outer parameter is gone when
  // the hook runs. The options are taken by reference, so the hook sees what the switches changed
  // in them; that holds because the hooks are used before this method returns.
  auto exporter = [&](bool csv) {
    return [this, &options, csv](const QString& name) {
      QString error;
      const bool ok = ExportTree(name, csv, options, &error);
      if (!ok)
        ShowMessage(QStringLiteral("%1: %2").arg(
            name, error.isEmpty() ? QStringLiteral("The file can not be saved!") : error));
      return ok;
    };
  };
  hooks.exportXml = exporter(false);
  hooks.exportCsv = exporter(true);
  hooks.saveProject = [this](const QString& name) { return SaveProjectTo(name); };
  hooks.status = [this](const QString& text) {
    SetStatus(0, text);
    Pump();
  };
  hooks.message = [this](const QString& text) { ShowMessage(text); };
  hooks.close = [this] { QTimer::singleShot(0, this, &QWidget::close); };
  // The leading "::" picks the free function; without it the name would mean this method.
  if (!::RunCommandLineExport(arguments_, options, hooks)) failed_ = true;
  // The switches change the settings for this run, and so what is saved at exit.
  settings_.ExportFiles = options.ExportFiles;
  settings_.Levels = options.Levels;
  settings_.DriveInfo = options.DriveInfo;
  settings_.ExportOwner = options.ExportOwner;
  // Keeps the delayed call in showEvent from exporting a second time.
  exportRun_ = true;
}

// A window can be shown more than once, for instance after being minimised, so exportRun_ decides
// whether the step is still due.
void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A run with nothing to scan (a project to convert, or nothing at all) still takes its
  // export step, once the window is up; a run that scans takes it when the scans end.
  if (!exportRun_ && control_->RunningCount() == 0 && !control_->HasWorkers())
    QTimer::singleShot(0, this, [this] {
      // Tested again, because a scan may have started or the export may have run between the show
      // and this call.
      if (!exportRun_ && control_->RunningCount() == 0) RunCommandLineExport();
    });
}
