/*
 * Builds the window's actions from one table and gives access to them by identifier, by name and
 * by size unit code. The constructor turns each table entry into a QAction owned by the window,
 * then sets the starting checks, shortcuts and exclusive groups, which need the actions to exist.
 * Icons come in two steps: blank ones at construction, the real ones when SetIcons is called. The
 * small tables beside the main one choose which actions get an icon, belong to the scanning set or
 * stand for a unit.
 */
#include "app/window/MainActions.h"
#include "app/window/ThemeIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <iterator>

namespace {

// One row of the action table. The strings are literals, so the entries own nothing, and an empty
// string, not null, means that there is no category or shortcut.
struct ActionEntry {
  TMainAction id;
  // Becomes the QAction's object name and is what Name returns, so a change here changes both.
  const char* name;
  const char* category;
  const char* caption;
  const char* hint;
  // Text in the form QKeySequence parses, such as "Alt+Left".
  const char* shortcut;
  bool checkable;
};

using A = TMainAction;

// Every action of the window, in the enumeration's order.
const ActionEntry kActions[] = {
    {A::actScanDrive, "actScanDrive", "Scan", "Scan Selected Drive", "Scan Selected Drive", "", false},
    {A::actScanFolder, "actScanFolder", "Scan", "Scan Folder...", "Scan Folder...", "", false},
    {A::actScanMultiple, "actScanMultiple", "Scan", "Scan Multiple Locations...", "Scan Multiple Locations...", "", false},
    {A::actStopScan, "actStopScan", "Scan", "Stop Scan", "Stop Scan", "", false},
    {A::actFilter, "actFilter", "Scan", "Filter...", "Filter...", "", true},
    {A::actFileNew, "actFileNew", "File", "&New...", "New Project...", "", false},
    {A::actFileOpen, "actFileOpen", "File", "&Load...", "Open Project...", "", false},
    {A::actFileSave, "actFileSave", "File", "&Save...", "Save Project...", "", false},
    {A::actExportAs, "actExportAs", "File", "Export As...", "Export As...", "", false},
    {A::actExportDetailsList, "actExportDetailsList", "File", "Export Details View...", "Export Details View...", "", false},
    {A::actExportChartImage, "actExportChartImage", "File", "&Export Chart Image...", "Export Chart Image...", "", false},
    {A::actSettings, "actSettings", "File", "O&ptions...", "Options...", "", false},
    {A::actPrintDetailsView, "actPrintDetailsView", "File", "Print Details View...", "Print Details View...", "", false},
    {A::actPrintFolderTree, "actPrintFolderTree", "File", "Print Folder Tree...", "Print Folder Tree...", "", false},
    {A::actRestartAsAdmin, "actRestartAsAdmin", "File", "Restart As Administrator", "Restart As Administrator", "", false},
    {A::actSyncFiles, "actSyncFiles", "File", "actSyncFiles",
     "Monitor file system changes and update scan results and enable/disable shell menu.", "", true},
    {A::actDetailsListRename, "actDetailsListRename", "File", "actDetailsListRename", "Rename", "F2", false},
    {A::actExit, "actExit", "File", "E&xit", "Exit", "", false},
    {A::actShowProperties, "actShowProperties", "", "Show Properties...", "Show Properties...", "Alt+Return", false},
    {A::actSizeB, "actSizeB", "View", "B", "Bytes", "", true},
    {A::actSizeKB, "actSizeKB", "View", "KB", "Kilobytes", "", true},
    {A::actSizeMB, "actSizeMB", "View", "MB", "Megabytes", "", true},
    {A::actSizeGB, "actSizeGB", "View", "GB", "Gigabytes", "", true},
    {A::actSizeAuto, "actSizeAuto", "View", "Auto", "Auto", "", true},
    {A::actSizeOnDisk, "actSizeOnDisk", "View", "Size On Disk", "Toggle between Allocated Size and Size", "", true},
    {A::actViewDriveInfo, "actViewDriveInfo", "View", "Drive Info", "Drive Info", "", true},
    {A::actViewChart, "actViewChart", "View", "Chart", "Chart", "", true},
    {A::actNavBack, "actNavBack", "Naviagtion", "Back", "Back To Previous Folder", "Alt+Left", false},
    {A::actNavForward, "actNavForward", "Naviagtion", "Forward", "Forward", "Alt+Right", false},
    {A::actNavFolderUp, "actNavFolderUp", "Naviagtion", "Up", "One Folder Level Up", "Backspace", false},
    {A::actHelp, "actHelp", "Help", "Help", "Help", "F1", false},
    {A::actFAQ, "actFAQ", "Help", "FAQ (Frequently Asked Questions)", "FAQ (Frequently Asked Questions)", "", false},
    {A::actGotoHomepage, "actGotoHomepage", "Help", "Go To Homepage", "Go To Homepage", "", false},
    {A::actSupport, "actSupport", "Help", "Support", "Support", "", false},
    {A::actTellAFriend, "actTellAFriend", "Help", "Tell A Friend", "Tell A Friend", "", false},
    {A::actAbout, "actAbout", "Help", "About", "About", "", false},
    {A::actSize, "actSize", "View", "Size", "Size Units", "", false},
    {A::actChartTypePie, "actChartTypePie", "Chart", "Pie", "Pie", "", true},
    {A::actChartTypeBar, "actChartTypeBar", "Chart", "Bar", "Bar", "", true},
    {A::actViewFilesList, "actViewFilesList", "View", "Files List", "Files List", "", true},
    {A::actRepFilesAndFolders, "actRepFilesAndFolders", "ReportsPopup", "Files and folders", "Files and folders", "", false},
    {A::actRepLargestFiles, "actRepLargestFiles", "ReportsPopup", "Largest files", "Largest files", "", false},
    {A::actRepLargestFolders, "actRepLargestFolders", "ReportsPopup", "Largest folders", "Largest folders", "", false},
    {A::actRepLargestFilesAndFolders, "actRepLargestFilesAndFolders", "ReportsPopup", "Largest files and folders", "Largest files and folders", "",
     false},
    {A::ftRescan, "ftRescan", "FolderTree", "Rescan", "Rescan", "F5", false},
    {A::ftExpandAllSubfolders, "ftExpandAllSubfolders", "FolderTree", "Expand All Subfolders", "Expand All Subfolders", "Ctrl+Num++", false},
    {A::ftCollapseAllSubfolders, "ftCollapseAllSubfolders", "FolderTree", "Collapse All Subfolders", "Collapse All Subfolders", "Ctrl+Num+-",
     false},
    {A::actCompareWithProject, "actCompareWithProject", "File", "Compare With Project...",
     "Compare the result with a saved project: what grew, what shrank, what is new or gone", "", false},
    {A::actChartTypeMap, "actChartTypeMap", "Chart", "Map", "Treemap", "", true},
    {A::actViewLargeMap, "actViewLargeMap", "View", "Large Treemap", "Show the treemap in place of the details list",
     "Ctrl+M", true},
};

// Catches a missing or surplus entry at compile time, but only by count. The order matters too,
// because Name finds an entry by its position, while the constructor files each action under its
// id.
static_assert(std::size(kActions) == static_cast<size_t>(TMainAction::Count), "one entry per action");

// The constructor copies these actions into scanningSet_ in this order. actStopScan is not among
// them; it starts out disabled on its own.
constexpr TMainAction kScanningSet[] = {A::actScanDrive, A::actScanFolder, A::actScanMultiple, A::actFileNew,
                                        A::actFileOpen, A::actFileSave, A::actExportAs, A::actSettings,
                                        A::actFilter, A::actPrintDetailsView, A::actPrintFolderTree,
                                        A::actExportChartImage, A::actExportDetailsList};

// Each icon from the icon theme where it has one, else the style's.
const struct {
  TMainAction action;
  const char* theme;
  QStyle::StandardPixmap fallback;
  const char* alternative = nullptr;  // in the theme, where it lacks the first name
} kIcons[] = {{A::actFileNew, "document-new", QStyle::SP_FileIcon},
              {A::actFileOpen, "document-open", QStyle::SP_DialogOpenButton},
              {A::actFileSave, "document-save", QStyle::SP_DialogSaveButton},
              {A::actRestartAsAdmin, "security-high", QStyle::SP_MessageBoxWarning},
              {A::actSyncFiles, "view-refresh", QStyle::SP_BrowserReload},
              {A::actScanDrive, "drive-harddisk", QStyle::SP_DriveHDIcon},
              {A::actScanFolder, "folder-open", QStyle::SP_DirOpenIcon},
              {A::actScanMultiple, "folder-new", QStyle::SP_DirLinkIcon},
              {A::actStopScan, "process-stop", QStyle::SP_BrowserStop},
              {A::actFilter, "view-filter", QStyle::SP_FileDialogDetailedView, "edit-find"},
              {A::actNavFolderUp, "go-up", QStyle::SP_FileDialogToParent},
              {A::actNavBack, "go-previous", QStyle::SP_ArrowBack},
              {A::actNavForward, "go-next", QStyle::SP_ArrowForward},
              {A::actSizeOnDisk, "drive-harddisk", QStyle::SP_DriveFDIcon},
              {A::actExportDetailsList, "document-export", QStyle::SP_FileDialogListView, "document-send"},
              {A::actHelp, "help-contents", QStyle::SP_DialogHelpButton},
              {A::actExit, "application-exit", QStyle::SP_DialogCloseButton},
              {A::ftRescan, "view-refresh", QStyle::SP_BrowserReload}};

// The position is the unit code: 0 is actSizeB, 3 is actSizeGB and 5 is actSizeAuto. Count fills
// position 4 to mark a code that has no action, so the entries after it keep their codes.
constexpr TMainAction kUnits[] = {A::actSizeB, A::actSizeKB, A::actSizeMB, A::actSizeGB, A::Count, A::actSizeAuto};

}  // namespace

// The order of steps matters: the table loop has to fill actions_ before anything looks an action
// up by its identifier.
TMainActions::TMainActions(QWidget& owner) {
  for (const ActionEntry& entry : kActions) {
    // The owner is the parent and deletes the actions; actions_ only points to them.
    auto* action = new QAction(QString::fromUtf8(entry.caption), &owner);
    action->setObjectName(QString::fromLatin1(entry.name));
    action->setProperty("category", QString::fromLatin1(entry.category));
    // Hints are tooltips only: a status tip would take the whole status bar over.
    action->setToolTip(QString::fromUtf8(entry.hint));
    // The setChecked calls further down rely on this flag, since an action that is not checkable
    // cannot show as checked.
    action->setCheckable(entry.checkable);
    // Tests the first character, so "" sets no shortcut. setShortcuts replaces this one later for
    // actNavFolderUp, which is why Backspace is named there again beside Alt+Up.
    if (*entry.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
    actions_[static_cast<size_t>(entry.id)] = action;
    // A shortcut works only once its action belongs to a widget; being a child object of the owner
    // is not enough.
    owner.addAction(action);
  }
  // Blank stand-ins until SetIcons.
  QPixmap blank(1, 1);
  // A new QPixmap of a given size holds undefined pixels until it is filled.
  blank.fill(Qt::transparent);
  const QIcon standIn(blank);
  for (const auto& icon : kIcons) (*this)[icon.action]->setIcon(standIn);
  // New actions start enabled, and none has been disabled by this point, so the whole table passes
  // the test. An action disabled before this loop would be left out.
  for (TMainAction id : kScanningSet)
    if ((*this)[id]->isEnabled()) scanningSet_.push_back((*this)[id]);

  (*this)[A::actSyncFiles]->setChecked(true);
  (*this)[A::actViewFilesList]->setChecked(true);
  // The group lets at most one chart type be checked at a time, so checking the map releases the
  // pie.
  auto* chartTypes = new QActionGroup(&owner);
  chartTypes->addAction((*this)[A::actChartTypePie]);
  chartTypes->addAction((*this)[A::actChartTypeBar]);
  chartTypes->addAction((*this)[A::actChartTypeMap]);
  // A stored type other than pie, bar or map presses none.
  chartTypes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  (*this)[A::actChartTypePie]->setChecked(true);
  (*this)[A::actViewDriveInfo]->setChecked(true);
  (*this)[A::actViewChart]->setChecked(true);
  (*this)[A::actStopScan]->setEnabled(false);
  (*this)[A::actNavFolderUp]->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
  (*this)[A::ftRescan]->setShortcutContext(Qt::ApplicationShortcut);
  (*this)[A::actHelp]->setShortcutContext(Qt::ApplicationShortcut);
  (*this)[A::actSizeOnDisk]->setToolTip(QStringLiteral(
      "Toggle between:\r\nON : Size on disk ( Allocated )\r\nOFF: Size\r\nUsed in tree view and reports"));
  (*this)[A::actSizeOnDisk]->setChecked(true);

  // Unlike the chart types, the units keep exactly one checked once the first is set: choosing the
  // checked unit again does not release it.
  unitGroup_ = new QActionGroup(&owner);
  unitGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  // Code 4 yields null and is skipped, so five actions join the group.
  for (int code = 0; code < 6; ++code)
    if (QAction* unit = UnitAction(code)) unitGroup_->addAction(unit);
  (*this)[A::actSizeMB]->setChecked(true);
}

// Reads the owner's style on each call, so calling it again after a style change picks up the new
// fallbacks. For actFilter it passes "view-filter" with "edit-find" as the alternative; rows that
// name no alternative pass null.
void TMainActions::SetIcons(QWidget& owner) {
  for (const auto& icon : kIcons)
    (*this)[icon.action]->setIcon(ThemeIcon(owner.style(), icon.fallback, icon.theme, icon.alternative));
}

// Indexes the table directly by the enumeration value. Count must not be passed, as it lies one
// past the last entry.
QString TMainActions::Name(TMainAction action) {
  return QString::fromLatin1(kActions[static_cast<size_t>(action)].name);
}

QAction* TMainActions::UnitAction(int code) const {
  // The range is tested first, because kUnits may only be read at 0 to 5. Codes -1, 4 and 6 all
  // give null, so callers have to check the result.
  if (code < 0 || code >= 6 || kUnits[code] == A::Count) return nullptr;
  return (*this)[kUnits[code]];
}

// The reverse of UnitAction: the action of actSizeGB gives 3, and an action that is no unit, or
// null, gives -1.
int TMainActions::UnitCode(const QAction* action) const {
  // The null test is needed because UnitAction(4) is null as well; without it a null action would
  // match there and return 4.
  for (int code = 0; code < 6; ++code)
    if (action && UnitAction(code) == action) return code;
  return -1;
}
