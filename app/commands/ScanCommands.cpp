/*
 * Each way of asking for a scan, be it the drive box, the folder prompt, dropped folders, the
 * "-scan" switch or a rescan, ends in StartScan, which refuses the root or hands its cleaned path
 * to the scan control. The control's signals drive the rest: the window enters its scanning state,
 * a timer redraws the views, finished workers report what they could not read, and the end selects
 * the last root. Stopped roots and unreadable folders are remembered by item pointer, and the
 * models ask these marks whether a figure is a lower bound. The marks must therefore go before
 * their items do.
 */
#include "app/commands/ScanCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTreeView>
#include <cstring>
#include <initializer_list>

#include "app/window/DetailsView.h"
#include "app/MainContext.h"
#include "app/window/Navigation.h"
#include "app/dialogs/MessageDlg.h"
#include "core/Names.h"
#include "core/PathHelpers.h"
#include "core/ScanControl.h"
#include "platform/MountInfo.h"
#include "core/SearchThread.h"
#include "store/Log.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/reports/ChangesListModel.h"
#include "views/reports/ReportListModel.h"

namespace {

using A = TMainAction;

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

TScanCommands::TScanCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, QObject* parent)
    : QObject(parent), context_(context), navigation_(navigation), detailsView_(details) {
  TScanControl& control = context_.control;
  // The active timer doubles as the "already scanning" flag, so a further scan joining in does not
  // restart the timer or the marquee.
  connect(&control, &TScanControl::RunningCountChanged, this, [this](int count) {
    if (count > 0 && !repaintTimer_.isActive()) SetScanningState(true);
  });
  connect(&control, &TScanControl::ScanningEnded, this, &TScanCommands::OnScanningEnded);
  connect(&control, &TScanControl::FolderAboutToBeRemoved, this, &TScanCommands::OnFolderAboutToBeRemoved);
  connect(&control, &TScanControl::WorkerDone, this, &TScanCommands::OnWorkerDone);
  // The tree and the four lists share these two tests, so an item is marked alike wherever it
  // appears. Both capture this object and read its marks at the time of the call.
  const auto incomplete = [this](PFolderInfo item) { return IsIncomplete(item); };
  const auto why = [this](PFolderInfo item) { return IncompleteReason(item); };
  context_.model.SetIncompleteTest(incomplete, why);
  for (TItemListModel* list : std::initializer_list<TItemListModel*>{&context_.details, &context_.reports,
                                                                    &context_.longPaths, &context_.changes})
    list->SetIncompleteTest(incomplete, why);
  // Ten redraws a second at most, however fast the workers add folders; SetScanningState starts
  // and stops the timer.
  repaintTimer_.setInterval(100);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] {
    context_.model.Refresh();
    detailsView_.FitTreeNames();
    context_.layout.folderTree->viewport()->update();
    // The list follows a folder that a scan is still filling: new rows, current figures.
    if (PFolderInfo shown = detailsView_.CurrentModel().Folder(); shown && !shown->Completed())
      detailsView_.RefreshFigures();
  });
}

void TScanCommands::FillDrives() {
  QComboBox* drives = context_.layout.drivesCombo;
  drives->clear();
  for (const platform::MountedVolume& volume : context_.environment.drives.volumes()) {
    // Removable media join the list only when the setting asks for them.
    if (platform::IsRemovableMount(volume.mountPoint) && !context_.settings.ListFloppy) continue;
    const QString point = NameForDisplay(volume.mountPoint);
    // A volume labelled "Data" at /mnt/data reads "Data (/mnt/data)"; one without a label shows
    // "/mnt/data" alone.
    const QString label =
        volume.label.empty() ? point : QStringLiteral("%1 (%2)").arg(NameForDisplay(volume.label), point);
    // The mount point travels as the entry's data, because ScanSelectedDrive needs the bare path
    // and not the label.
    drives->addItem(label, point);
  }
}

// Callers compare the result with mrCancel only, so an administrator, who is not asked, gets mrOk
// and goes ahead.
int TScanCommands::ConfirmScanWithoutAdmin() {
  if (platform::IsRunningAsAdmin()) return mrOk;
  return context_.AskWithMemory(QStringLiteral("MSGWarnNotAdminAccount"), AdminWarningText(), mtWarning,
                                mbOK | mbCancel);
}

void TScanCommands::ScanSelectedDrive() {
  if (ConfirmScanWithoutAdmin() == mrCancel) return;
  const QString root = context_.layout.drivesCombo->currentData().toString();
  // With nothing selected the text is empty, which StartScan would take as a wish to be asked for
  // a folder.
  if (!root.isEmpty()) StartScan(root);
}

void TScanCommands::ScanFolder() {
  if (ConfirmScanWithoutAdmin() != mrCancel) StartScan(QString());
}

void TScanCommands::Stop() {
  // Set before the stop is requested, so that an end signalled during the call already reports
  // "Stopped". It only chooses that status text; OnScanningEnded resets it.
  stopRequested_ = true;
  context_.control.StopScans();
}

std::string TScanCommands::RootPathOf(const QString& text) {
  // A relative name is resolved against the current directory: with /home/u current, "data" gives
  // "/home/u/data/".
  return WithTrailingSeparator(CleanAbsolutePath(TextToName(text), TextToName(QDir::currentPath())), PathStyle::Posix);
}

void TScanCommands::StartScan(QString root) {
  TSetting& settings = context_.settings;
  if (root.isEmpty()) {
    root = context_.environment.promptFolder(QStringLiteral("Select folder to calculate its size."),
                                             settings.LastScannedFolder);
    // The prompt was cancelled: nothing has been changed yet and nothing is reported.
    if (root.isEmpty()) return;
  }
  const std::string path = RootPathOf(root);
  TScanControl& control = context_.control;
  // A walk would read folders while their entries are moved; the operation adds what it
  // did to the result itself.
  if (context_.fileOperationRuns) {
    context_.ShowMessage(QStringLiteral("\"%1\" cannot be scanned while files are being copied, moved or deleted.")
                             .arg(NameForDisplay(path)));
    return;
  }
  if (const QString refusal = control.RefusalFor(path); !refusal.isEmpty()) {
    context_.failed = true;  // a root asked for and not scanned
    context_.ShowMessage(refusal);
    return;
  }
  // Reached only by an accepted root, so a refused one does not replace the remembered folder.
  // OnScanningEnded looks this path up: of several roots started in a row, the last one started
  // ends up selected.
  settings.LastScannedFolder = NameToText(path);
  // Options are built afresh for each start and set before the thread is added, so a changed
  // setting counts from the next scan on.
  TScanOptions options;
  options.ThreadPriority = settings.ThreadPriority;
  options.DoNotListFiles = settings.DoNotListFiles;
  control.SetOptions(options);
  // Done before the thread exists, so the scan actions are already disabled when it begins; the
  // count handler then finds the timer active and does nothing.
  if (control.RunningCount() == 0) SetScanningState(true);
  control.AddScanThread(path, false);
  context_.model.Refresh();
  context_.SetStatus(0, QStringLiteral("Scanning..."));
}

// Actions, timer and progress bar change together here; the constructor's count handler relies on
// the timer telling which state the window is in.
void TScanCommands::SetScanningState(bool scanning) {
  for (QAction* action : context_.actions.ScanningSet()) action->setEnabled(!scanning);
  context_.Action(A::actStopScan)->setEnabled(scanning);
  QProgressBar* progress = context_.layout.progressBar;
  if (scanning) {
    repaintTimer_.start();
    progress->setRange(0, 0);  // the marquee
  } else {
    repaintTimer_.stop();
    progress->setRange(0, 100);
    progress->setValue(0);
  }
}

void TScanCommands::OnScanningEnded() {
  SetScanningState(false);
  QApplication::restoreOverrideCursor();
  context_.SetStatus(0, stopRequested_ ? QStringLiteral("Stopped") : QStringLiteral("Idle"));
  stopRequested_ = false;
  TFolderTreeModel& model = context_.model;
  model.Refresh();
  // Sizes grew while the scan ran, so the rows are put in order again by the column and direction
  // in use.
  model.sort(model.SortColumn(), model.SortOrder());
  detailsView_.RefreshFigures();
  detailsView_.FitSizeColumns();
  QTreeView* tree = context_.layout.folderTree;
  // The setting holds display text; it is turned back into a name with the trailing separator that
  // RootPathOf gave the root.
  PFolderInfo last = context_.tree.FindItemByPath(
      WithTrailingSeparator(TextToName(context_.settings.LastScannedFolder), PathStyle::Posix));
  if (last) {
    // Every ancestor is opened first, or the selected row could lie hidden in a collapsed branch.
    for (PFolderInfo up = last->Parent(); up; up = up->Parent()) tree->expand(model.IndexOf(up));
    const QModelIndex index = model.IndexOf(last);
    tree->expand(index);
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index);
  }
  // Emitted last, so receivers find the window idle, the tree sorted and the figures current.
  emit ScansEnded();
}

void TScanCommands::OnWorkerDone(TSearchThread* worker, bool quiet) {
  // A walk that ended short of its root (Stop) leaves figures that are lower bounds.
  if (PFolderInfo root = worker->Root(); root && !root->Completed()) incompleteRoots_.insert(root);
  // A walk stopped because its folder left the result says nothing of that folder.
  if (worker->RootUnreadable() && !quiet && !worker->StopRequested()) {
    context_.failed = true;
    context_.ShowMessage(
        QStringLiteral("\"%1\" could not be read (no permission, or it is gone): nothing was scanned there.")
            .arg(NameForDisplay(worker->Root()->GetFullPath())));
  }
  const std::vector<TReadProblem> problems = worker->ReadProblems();
  for (const TReadProblem& problem : problems) {
    const QString error = QString::fromLocal8Bit(std::strerror(problem.error));
    // Zero entries stands for a folder that could not be read at all; 3 gives "3 of its entries
    // could not be read", followed by the system's error text.
    const QString text = problem.entries == 0
                             ? QStringLiteral("this folder could not be read (%1)").arg(error)
                             : QStringLiteral("%1 of its entries could not be read (%2)").arg(problem.entries).arg(error);
    // A later report on the same folder replaces the earlier text, so a folder counts once.
    unreadable_[problem.folder] = text;
  }
  if (!problems.empty()) {
    // Named in the log, the first thousand of a walk at least; counted in the status bar.
    constexpr size_t kNamed = 1000;
    // With 2500 problems, 1000 are named and the line after the loop says "1500 more"; with
    // exactly 1000 that line is left out.
    for (size_t i = 0; i < problems.size() && i < kNamed; ++i)
      TheLog().Write(QStringLiteral("Not read in full: \"%1\": %2")
                         .arg(NameForDisplay(problems[i].folder->GetFullPath()), unreadable_[problems[i].folder]));
    if (problems.size() > kNamed)
      TheLog().Write(QStringLiteral("... and %1 more folder(s) not read in full").arg(problems.size() - kNamed));
    // Stays pending while other walks run; the worker that finishes with none left running shows
    // the count, even if it had no problems itself.
    unreadableUnshown_ = true;
  }
  // Once every scan has ended (the scanning state's "Idle" is said before this).
  if (unreadableUnshown_ && context_.control.RunningCount() == 0) ShowUnreadable();
  if (worker->FailedFolders() > 0)
    TheLog().Write(QStringLiteral("%1 folder(s) below \"%2\" were left incomplete: %3")
                       .arg(worker->FailedFolders())
                       .arg(NameForDisplay(worker->Root()->GetFullPath()), worker->LastFailure()));
  context_.model.Refresh();
  if (quiet)
    detailsView_.Show(navigation_.FocusedFolder());
  else
    detailsView_.RefreshFigures();
}

// Runs while the folder is still linked to its parents, which the tests for "at or below" depend
// on. Navigation lets go first and EndForgetting closes that step last, after marks, tree rows and
// list rows are gone.
void TScanCommands::OnFolderAboutToBeRemoved(PFolderInfo folder) {
  navigation_.ForgetSubtree(folder);
  // Erasing invalidates the iterator, so the loop goes on from the one erase returns and advances
  // by itself only past entries it keeps.
  for (auto it = incompleteRoots_.begin(); it != incompleteRoots_.end();)
    it = IsAtOrBelow(*it, folder) ? incompleteRoots_.erase(it) : std::next(it);
  for (auto it = unreadable_.begin(); it != unreadable_.end();)
    it = IsAtOrBelow(it->first, folder) ? unreadable_.erase(it) : std::next(it);
  context_.model.FolderAboutToBeRemoved(folder);
  // After the tree's rows: taking them may move the focus and fill the list anew (with the
  // folder's parent, which lists the folder). No row of any list may refer to a freed item.
  detailsView_.DropRowsOf(folder);
  navigation_.EndForgetting();
}

void TScanCommands::ShowUnreadable() {
  unreadableUnshown_ = false;
  // Short enough for the status bar's first panel; the tooltips and the log say more.
  context_.SetStatus(0, QStringLiteral("%1 folder(s) not read in full: sizes marked \u2265 are lower bounds")
                            .arg(unreadable_.size()));
}

void TScanCommands::ResultsClearing() {
  // The keys are pointers: left behind, a mark could be matched by a new item that happens to get
  // the same address.
  incompleteRoots_.clear();
  unreadable_.clear();
}

QString TScanCommands::IncompleteReason(PFolderInfo item) const {
  // A read error is the more precise reason, so it wins for a folder that also lies below a
  // stopped root.
  if (auto it = unreadable_.find(item); it != unreadable_.end()) return it->second;
  return IsIncomplete(item) ? QStringLiteral("the scan was stopped before this folder was read") : QString();
}

bool TScanCommands::IsIncomplete(PFolderInfo item) const {
  // Checked first, so a folder with a read problem is marked even while scans run or when its walk
  // completed.
  if (unreadable_.count(item)) return true;
  // Marks for stopped walks are withheld while any scan runs, when unfinished folders are normal.
  // A completed folder inside a stopped walk has its full figures.
  if (incompleteRoots_.empty() || item->Completed() || context_.control.RunningCount() > 0) return false;
  // The climb starts at the item itself. If /data was stopped, an unfinished /data/b finds /data
  // in the set and is marked, while a completed /data/a never gets this far.
  for (PFolderInfo up = item; up; up = up->Parent())
    if (incompleteRoots_.count(up)) return true;
  return false;
}

void TScanCommands::DropFolders(const QStringList& paths) {
  // Tested once, before the first start: the first folder makes the running count rise, and a test
  // inside the loop would drop the others.
  if (context_.control.RunningCount() > 0 || context_.fileOperationRuns) return;
  QStringList folders;
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) folders << path;
  for (const QString& folder : folders) StartScan(folder);
}

void TScanCommands::HandleScanSwitch() {
  const TCommandLine& line = context_.commandLine;
  if (!line.scanGiven) return;
  if (!line.scanHasValue) {
    context_.failed = true;
    context_.ShowMessage(QStringLiteral("-scan needs the folders to scan, separated by \";\"."));
    return;
  }
  const QString& value = line.scan;
  QStringList existing, missing;
  // "/a;;/b;" splits into "/a", "", "/b" and "", of which two are looked at.
  for (const QString& piece : value.split(u';')) {
    // An empty piece (a trailing ";") names no folder; it does not mean the whole disk.
    if (piece.isEmpty()) continue;
    // The check uses the same cleaned path that StartScan will build, so both judge the same
    // folder.
    platform::EntryFacts facts;
    (context_.FileSystem().StatPath(RootPathOf(piece), facts) && facts.IsDirectory() ? existing : missing) << piece;
  }
  if (existing.isEmpty() && missing.isEmpty()) {
    context_.failed = true;
    context_.ShowMessage(QStringLiteral("-scan names no folder: \"%1\"").arg(value));
    return;
  }
  // One missing root marks the run as failed although the others are still scanned: "/a;/nope"
  // scans /a and fails the run.
  if (!missing.isEmpty()) context_.failed = true;
  if (existing.isEmpty()) {
    context_.ShowMessage(QStringLiteral("The directory \"%1\" does not exist!").arg(value));
    return;
  }
  // Unattended, each missing root is named (nothing is asked of anyone).
  if (context_.environment.unattended)
    for (const QString& piece : missing)
      context_.ShowMessage(QStringLiteral("The directory \"%1\" does not exist!").arg(piece));
  for (const QString& folder : existing) StartScan(folder);
}

void TScanCommands::RemoveFolderNode(PFolderInfo folder) {
  if (!folder) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  context_.control.RemoveFolderNode(folder);
  // The focus is asked for after the removal, which may have moved it off the removed folder.
  detailsView_.Show(navigation_.FocusedFolder());
  QApplication::restoreOverrideCursor();
}

void TScanCommands::Rescan() {
  PFolderInfo folder = navigation_.FocusedFolder();
  // These conditions must be tested before the removal: StartScan would refuse during a file
  // operation too, but by then the folder would have left the result.
  if (!folder || context_.control.RunningCount() > 0 || context_.fileOperationRuns) return;
  // Taken as text now, since the item must not be used once it has been removed.
  const QString path = NameToText(folder->GetFullPath());
  RemoveFolderNode(folder);
  StartScan(path);
}
