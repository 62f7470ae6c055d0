/*
 * Clears, saves, loads and exports the scan result, from dialogs or from the command line. The
 * dialog methods pick a name and pass it on to the methods that do the work, which the command
 * line reaches through hooks. Long steps run inside a TLongWork block, mostly with a pump that
 * keeps the window alive, and their messages come after that block has ended. Loading begins with
 * ClearResults, which detaches the views before the items are freed. A failed load is remembered
 * in loadFailed_, because RunCommandLineExport must not write an empty result over earlier output.
 */
#include "app/commands/ProjectCommands.h"

#include <QAction>
#include <QMainWindow>
#include <QTimer>
#include <QTreeView>
#include <optional>

#include "app/window/DetailsView.h"
#include "app/MainContext.h"
#include "app/window/Navigation.h"
#include "app/window/ReportMenu.h"
#include "app/dialogs/MessageDlg.h"
#include "core/Duplicates.h"
#include "core/Names.h"
#include "core/ScanControl.h"
#include "core/Reclaimable.h"
#include "store/DuplicatesExport.h"
#include "store/ReclaimableExport.h"
#include "store/Log.h"
#include "store/ProjectFile.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"

using A = TMainAction;

TProjectCommands::TProjectCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details,
                                   QObject* parent)
    : QObject(parent), context_(context), navigation_(navigation), detailsView_(details) {}

bool TProjectCommands::ExportTree(const QString& fileName, bool csv, const TExportOptions& options, QString* error) {
  TExportEnvironment env = TExportEnvironment::System();
  env.pump = [this] { context_.Pump(); };
  // A copy, so the pointer set below does not get into the caller's options. It points at figures
  // the details view holds, and is set only when the tree has hard links.
  TExportOptions withFigures = options;
  // The window's figures, built once for the columns, the report and every export.
  if (!context_.tree.HardLinks().Empty()) withFigures.shared = &detailsView_.ReclaimableBytes();
  return csv ? ExportCsv(context_.tree, fileName, withFigures, env, error)
             : ExportXml(context_.tree, fileName, withFigures, env, error);
}

// The starting point for both ways to export: the dialog uses these values as they are, while the
// command line lays its switches over them.
TExportOptions TProjectCommands::ExportOptions() const {
  TExportOptions options;
  options.ExportFiles = context_.settings.ExportFiles;
  options.Levels = context_.settings.Levels;
  options.DriveInfo = context_.settings.DriveInfo;
  options.ExportOwner = context_.settings.ExportOwner;
  return options;
}

// The order matters: walks stop first so that nothing adds items, listeners are told while the
// items still exist, the views let go of them, and only then is the tree freed.
void TProjectCommands::ClearResults() {
  // Quiet walks (a folder that sync found, a paste) fill folders about to be freed.
  context_.control.StopAll();
  emit ResultsClearing();
  {
    const TLongWork work(context_, QStringLiteral("Freeing up memory...please wait"));
    // The details list and the tree model hold pointers to items. The free handler below pumps
    // events, and a repaint during it must not find rows whose items are already gone.
    detailsView_.ClearAll();
    context_.model.ResetAll();
    // Freeing millions of items takes a while; the window keeps painting meanwhile.
    context_.tree.SetFreeHandler([this](PFolderInfo) { context_.Pump(); });
    context_.tree.Clear();
    // The handler is for this one clearing; left in place, it would pump events whenever the tree
    // frees an item later.
    context_.tree.SetFreeHandler(nullptr);
    navigation_.Clear();
  }
  // Takes off the file name that a save or a load may have added to the menu text.
  context_.Action(A::actFileSave)->setText(QStringLiteral("&Save..."));
  context_.Action(A::actFileOpen)->setText(QStringLiteral("&Load..."));
  detailsView_.UpdateSelectionSummary();
  navigation_.UpdateCaption();
}

bool TProjectCommands::SaveProjectTo(const QString& fileName) {
  QString error;
  bool saved = false;
  {
    const TLongWork work(context_, QStringLiteral("Saving project...please wait"));
    TProjectCallbacks callbacks;
    callbacks.pump = [this] { context_.Pump(); };
    callbacks.isExpanded = [this](PFolderInfo folder) {
      // The project keeps which folders are open. A folder for which the model has no index yet
      // counts as closed.
      const QModelIndex index = context_.model.ExistingIndex(folder);
      return index.isValid() && context_.layout.folderTree->isExpanded(index);
    };
    saved = SaveProject(context_.tree, fileName, callbacks, &error);
  }
  if (!saved) {
    context_.failed = true;
    TheLog().Write(QStringLiteral("Saving the project failed: %1").arg(error));
    context_.ShowMessage(QStringLiteral("The file can not be saved!") +
                         (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error));
  } else {
    context_.Action(A::actFileOpen)->setText(QStringLiteral("&Load... ( %1 )").arg(fileName));
  }
  return saved;
}

// The earlier result is cleared before the file is read, so it is gone even when the load fails.
bool TProjectCommands::LoadProjectFrom(const QString& fileName) {
  ClearResults();
  TLoadResult result;
  {
    const TLongWork work(context_, QStringLiteral("Loading project...please wait"));
    // The pump lets clicks through while the items are being filled in; a disabled tree does not
    // take them.
    context_.layout.folderTree->setEnabled(false);
    TProjectCallbacks callbacks;
    callbacks.pump = [this] { context_.Pump(); };
    result = LoadProject(context_.tree, fileName, callbacks);
    context_.layout.folderTree->setEnabled(true);
    // The model has to learn of the loaded folders before IndexOf can give rows to expand.
    context_.model.Refresh();
    for (PFolderInfo folder : result.expanded) context_.layout.folderTree->expand(context_.model.IndexOf(folder));
  }
  if (!result.ok) {
    context_.failed = true;
    // Read by RunCommandLineExport. A later load that works sets it back.
    loadFailed_ = true;
    TheLog().Write(QStringLiteral("The project could not be loaded: %1: %2").arg(fileName, result.error));
    context_.ShowMessage(QStringLiteral("The file can not be loaded!\n\n%1: %2").arg(fileName, result.error));
    return false;
  }
  loadFailed_ = false;
  context_.Action(A::actFileOpen)->setText(QStringLiteral("&Load... ( %1 )").arg(fileName));
  context_.Action(A::actSyncFiles)->setChecked(false);  // changes are not followed in a loaded project
  const QString warning = QStringLiteral(
      "File system changes are not applied to loaded projects, and shell menu is disabled!\r\n\r\n"
      "You can enable updates and shell menu via the toolbar button if needed.\r\n\r\n"
      "Bear in mind that if the project file is from another system and contains the same drive letters,\r\n"
      "the file system changes will be added to it. That is something that you probably don't want!");
  // Unattended there is no toolbar button to speak of: the warning is left out.
  if (!context_.environment.unattended) {
    context_.AskWithMemory(QStringLiteral("MSGWarnLoadedProject"), warning, mtWarning, mbOK);
  }
  // A project can load well and hold no folder at all; then the focus is left alone.
  if (PFolderInfo first = context_.tree.TopLevel().begin() != context_.tree.TopLevel().end() ? *context_.tree.TopLevel().begin() : nullptr)
    navigation_.FocusFolder(first);
  return true;
}

void TProjectCommands::FileNew() {
  if (!context_.environment.confirm(QStringLiteral("All the scanned folders will be cleared! Are you sure?"))) return;
  ClearResults();
}

void TProjectCommands::FileSave() {
  QString name = context_.environment.chooseFile(QStringLiteral("Save Project"), QStringLiteral("Dirtell Project (*.dtp)"),
                                         true, nullptr);
  if (name.isEmpty()) return;
  // Compared with letter case: report.DTP becomes report.DTP.dtp.
  if (!name.endsWith(QStringLiteral(".dtp"))) name += QStringLiteral(".dtp");
  SaveProjectTo(name);
}

void TProjectCommands::FileOpen() {
  const QString name = context_.environment.chooseFile(QStringLiteral("Load Project"),
                                               QStringLiteral("Dirtell Project (*.dtp)"), false, nullptr);
  if (!name.isEmpty()) LoadProjectFrom(name);
}

void TProjectCommands::ExportAs() {
  int filter = 0;
  QString name = context_.environment.chooseFile(QStringLiteral("Export As"),
                                         QStringLiteral("XML Files (*.xml);;CSV Files (*.csv)"), true, &filter);
  if (name.isEmpty()) return;
  // The index follows the order of the filter text above: 0 is XML, 1 is CSV. The filter decides
  // the format, not the typed name: "out.csv" under the XML filter becomes "out.csv.xml".
  const bool csv = filter == 1;
  const QString extension = csv ? QStringLiteral(".csv") : QStringLiteral(".xml");
  if (!name.endsWith(extension)) name += extension;  // compared with letter case
  QString error;
  bool ok = false;
  {
    const TLongWork work(context_, QStringLiteral("Exporting project...please wait"));
    ok = ExportTree(name, csv, ExportOptions(), &error);
  }
  if (!ok) {
    context_.failed = true;
    context_.ShowMessage(error.isEmpty() ? QStringLiteral("The file can not be saved!") : error);
  }
}

void TProjectCommands::ExportDetailsList() {
  QString name = context_.environment.chooseFile(QStringLiteral("Export Details View"), QStringLiteral("CSV Files (*.csv)"),
                                         true, nullptr);
  if (name.isEmpty()) return;
  if (!name.endsWith(QStringLiteral(".csv"))) name += QStringLiteral(".csv");
  QString error;
  bool ok = false;
  // Every column goes out, shown or not: the reclaimable figures too, current.
  detailsView_.UpdateReclaimable(true);
  {
    const TLongWork work(context_, QStringLiteral("Exporting details view...please wait"));
    PFolderInfo folder = navigation_.FocusedFolder();
    // Without a focused folder the export gets no path at all, which is not the same as an empty
    // one.
    const std::optional<QString> path =
        folder ? std::optional<QString>(NameForDisplay(folder->GetFullPath())) : std::nullopt;
    ok = ExportDetailsCsv(detailsView_.CurrentModel(), TReportMenu::Caption(detailsView_.Report()), path, name, &error);
  }
  if (!ok) {
    context_.failed = true;
    context_.ShowMessage(error);
  }
}

void TProjectCommands::RunCommandLineExport() {
  if (loadFailed_ && (FindSwitch(context_.commandLine.parameters, QStringLiteral("-exp")) ||
                      FindSwitch(context_.commandLine.parameters, QStringLiteral("-changes")))) {
    // Exporting an empty result would replace earlier output with nothing.
    context_.ShowMessage(QStringLiteral("Nothing was exported: the project could not be loaded."));
    // The step counts as done though nothing was written, and an unattended run still ends.
    exportDone_ = true;
    if (FindSwitch(context_.commandLine.parameters, QStringLiteral("-s"))) context_.EndRun();
    return;
  }
  // The exporters below hold a reference to this object, not a copy. The switches are applied to
  // it before any hook is called, so "-exp-depth 2" reaches ExportTree as Levels 2. The hooks do
  // not outlive this method, which keeps the reference valid.
  TExportOptions options = ExportOptions();
  TCommandLineHooks hooks;
  auto exporter = [&](bool csv) {
    return [this, &options, csv](const QString& name) {
      QString error;
      const bool ok = ExportTree(name, csv, options, &error);
      if (!ok)
        context_.ShowMessage(QStringLiteral("%1: %2").arg(
            name, error.isEmpty() ? QStringLiteral("The file can not be saved!") : error));
      return ok;
    };
  };
  hooks.exportXml = exporter(false);
  hooks.exportCsv = exporter(true);
  // SaveProjectTo shows its own message on failure, so none is added here.
  hooks.saveProject = [this](const QString& name) { return SaveProjectTo(name); };
  hooks.exportMap = [this](const QString& name, QSize size) {
    QString error;
    // With no map function set this fails like a write that went wrong, with the general message
    // as no reason was given.
    if (exportMap && exportMap(name, size, &error)) return true;
    context_.ShowMessage(
        QStringLiteral("%1: %2").arg(name, error.isEmpty() ? QStringLiteral("The file can not be saved!") : error));
    return false;
  };
  hooks.exportDuplicates = [this](const QString& name) {
    QString error;
    if (ExportDuplicates(name, &error)) return true;
    context_.ShowMessage(
        QStringLiteral("%1: %2").arg(name, error.isEmpty() ? QStringLiteral("The file can not be saved!") : error));
    return false;
  };
  hooks.exportReclaimable = [this](const QString& name) {
    QString error;
    if (ExportReclaimableCsv(context_.tree, name, &error)) return true;
    context_.ShowMessage(
        QStringLiteral("%1: %2").arg(name, error.isEmpty() ? QStringLiteral("The file can not be saved!") : error));
    return false;
  };
  hooks.exportChanges = [this](const QString& name) {
    QString error;
    // Handled as for the map: a function that is not set is a failure, not a silent skip.
    if (exportChanges && exportChanges(name, &error)) return true;
    context_.ShowMessage(
        QStringLiteral("%1: %2").arg(name, error.isEmpty() ? QStringLiteral("The file can not be saved!") : error));
    return false;
  };
  hooks.status = [this](const QString& text) {
    context_.SetStatus(0, text);
    // Lets the text be painted before the export keeps the thread busy.
    context_.Pump();
  };
  hooks.message = [this](const QString& text) { context_.ShowMessage(text); };
  hooks.close = [this] { context_.EndRun(); };
  // The leading "::" picks the free function; without it the name would mean this method.
  if (!::RunCommandLineExport(context_.commandLine.parameters, options, hooks)) context_.failed = true;
  // The switches change the settings for this run, and so what is saved at exit.
  context_.settings.ExportFiles = options.ExportFiles;
  // A refused -exp-depth has left Levels untouched, so the setting keeps its value then.
  context_.settings.Levels = options.Levels;
  context_.settings.DriveInfo = options.DriveInfo;
  context_.settings.ExportOwner = options.ExportOwner;
  exportDone_ = true;
}


bool TProjectCommands::ExportDuplicates(const QString& fileName, QString* error) {
  // The search needs one root to start from. Without one it fails with a reason, so that an empty
  // report does not read as "no duplicates".
  PFolderInfo root = ScannedFolder(context_.tree);
  if (!root) {
    *error = QStringLiteral("There is no single scanned folder to look for duplicates in.");
    return false;
  }
  TDuplicateProgress progress;
  TDuplicateResult result;
  {
    // The status says what runs; the result is read here and then only files.
    const TLongWork work(context_, QStringLiteral("Looking for duplicate files...please wait"));
    // Files below the minimum size of the options are left out before any content is compared.
    result = FindDuplicates(CollectCandidates(root, context_.settings.DuplicatesMinSize), progress);
  }
  if (result.unreadable > 0)
    TheLog().Write(QStringLiteral("Duplicates: %1 files could not be read and were left out.").arg(result.unreadable));
  // Files that could not be read are only noted in the log; the result depends on the writing
  // alone.
  return ExportDuplicatesCsv(result, fileName, error);
}
