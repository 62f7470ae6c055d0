/*
 * Runs the location and filter dialogs through the context's environment, creating each form once
 * and reusing it. Chosen locations that are folders go to the scan commands; the filter dialog's
 * outcome decides whether the filter is active.
 */
#include "app/commands/ScanDialogs.h"

#include <QAction>
#include <QMainWindow>

#include "app/MainContext.h"
#include "app/commands/ScanCommands.h"
#include "app/dialogs/FilterForm.h"
#include "app/dialogs/MessageDlg.h"
#include "app/dialogs/ScanSetupForm.h"
#include "core/DTFilter.h"
#include "core/Names.h"

using A = TMainAction;

TScanDialogs::TScanDialogs(TMainContext& context, TScanCommands& scans, TDTFilter& filter, QObject* parent)
    : QObject(parent), context_(context), scans_(scans), filter_(filter) {}

TScanSetupForm& TScanDialogs::SetupForm() {
  if (!setup_) {
    TScanSetupEnvironment environment;
    environment.showMessage = context_.environment.showMessage;
    environment.confirm = context_.environment.confirm;
    environment.promptFolders = context_.environment.promptFolders;
    environment.runDialog = context_.environment.runDialog;
    // The main window is the parent and so owns the form; the pointer here only remembers it.
    setup_ = new TScanSetupForm(context_.environment.drives, environment, &context_.window);
  }
  return *setup_;
}

TFilterForm& TScanDialogs::FilterForm() {
  if (!filterForm_) filterForm_ = new TFilterForm(filter_, context_.environment.showMessage, &context_.window);
  return *filterForm_;
}

void TScanDialogs::ScanMultiple() {
  SetupForm().FillDrives();  // the volumes mounted now
  // The call above has made sure that setup_ exists.
  if (context_.environment.runDialog(*setup_) != QDialog::Accepted) return;
  if (scans_.ConfirmScanWithoutAdmin() == mrCancel) return;
  QStringList missing;
  // Locations are tested one by one, so a bad one does not hold back the rest; the bad ones are
  // named together at the end.
  for (const QString& location : setup_->GetLocations()) {
    platform::EntryFacts facts;
    if (context_.FileSystem().StatPath(TScanCommands::RootPathOf(location), facts) && facts.IsDirectory())
      scans_.StartScan(location);
    else
      missing << location;
  }
  if (!missing.isEmpty())
    context_.ShowMessage(QStringLiteral("These locations are not folders and were not scanned:\n%1").arg(missing.join(u'\n')));
}

void TScanDialogs::FilterToggled(bool checked) {
  if (checked) {
    FilterForm().LoadSettings();
    if (context_.environment.runDialog(*filterForm_) != QDialog::Accepted)
      context_.Action(A::actFilter)->setChecked(false);  // Cancel leaves the filter off
  }
  // Read back from the action instead of using the argument: after Cancel, "checked" is still true
  // while the mark is already off.
  filter_.Active = context_.Action(A::actFilter)->isChecked();
}
