/*
 * Lets the user settle a group of duplicate files by keeping one copy and either trashing the rest
 * or turning them into clones of it. The action on the selected report row gathers the row's group
 * by its copy mark, holds back disk changes, and runs a dialog that yields the kept copy and the
 * choice. The chosen path checks the group again, then hands paths, not items, to the shared file
 * operation code. Items are raw pointers into the result, so they are used while the hold lasts,
 * and callbacks that run later carry strings and counts instead.
 */
#include "app/fileops/DuplicateActions.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/MainContext.h"
#include "app/fileops/FileCommands.h"
#include "app/fileops/FileOperationJob.h"
#include "app/window/DetailsView.h"
#include "app/window/Navigation.h"
#include "core/Names.h"
#include "core/ScanControl.h"
#include "platform/FileContents.h"
#include "text/DateText.h"
#include "text/SizeText.h"
#include "views/ItemListModel.h"
#include "views/reports/ReportBuilder.h"
#include "views/reports/ReportListModel.h"

namespace {

// These are the dialog's result codes. Zero equals QDialog::Rejected, so Escape, the window's
// close button and Cancel all come back as chCancel. One equals QDialog::Accepted, so a plain
// accept() on this dialog would be read as the choice to trash.
enum TChoice { chCancel = 0, chTrash = 1, chShare = 2 };

// The count leaves out the kept copy: a group of three gives 2 and "the 2 other copies", a pair
// gives 1 and "the other copy".
QString OtherCopies(size_t count) {
  return count == 1 ? QStringLiteral("the other copy") : QStringLiteral("the %1 other copies").arg(count);
}

// The copies with their dates and whether they share blocks; the one chosen is kept.
class TDuplicateGroupForm : public QDialog {
 public:
  // Rows are added in the order of `copies`, and that order is a rule here: both SetBlocks and
  // Kept go from a row number to a copy and back. Sorting the list would break this.
  TDuplicateGroupForm(const std::vector<PFolderInfo>& copies, PFolderInfo offered, const TCopyMark& mark, QWidget* parent)
      : QDialog(parent), copies_(copies) {
    setObjectName(QStringLiteral("DuplicateGroupForm"));
    setWindowTitle(QStringLiteral("Duplicate Files"));
    auto* layout = new QVBoxLayout(this);
    // The size is read from the first copy and stands for the whole group; an empty group shows
    // zero instead of reading past the end.
    layout->addWidget(new QLabel(QStringLiteral("%1 copies of %2 each; %3 could be freed.\nChoose the copy to keep:")
                                     .arg(mark.copies)
                                     .arg(FormatSizeAuto(copies.empty() ? 0 : copies.front()->Size()), FormatSizeAuto(mark.wasted)),
                                 this));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lvCopies"));
    list_->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Modified"), QStringLiteral("Blocks")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (PFolderInfo copy : copies) {
      // A modification time of zero shows as an empty cell rather than a date. Each row starts as
      // "own", and the caller overwrites that for the copies that share blocks.
      auto* row = new QTreeWidgetItem(list_, {NameForView(copy->GetFullPath()),
                                              copy->Modified() ? FileTimeText(copy->Modified()) : QString(),
                                              QStringLiteral("own")});
      if (copy == offered) list_->setCurrentItem(row);
    }
    QHeaderView* header = list_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* trash = buttons->addButton(QStringLiteral("Move the Others to the Trash"), QDialogButtonBox::AcceptRole);
    trash->setObjectName(QStringLiteral("btnTrashOthers"));
    QPushButton* share = buttons->addButton(QStringLiteral("Share Blocks With the Others"), QDialogButtonBox::AcceptRole);
    share->setObjectName(QStringLiteral("btnShareBlocks"));
    share->setToolTip(QStringLiteral("Every name stays; the others become clones of the kept copy (btrfs, XFS)"));
    buttons->addButton(QDialogButtonBox::Cancel);
    // Both buttons have the accept role, but the box's accepted signal is not connected, so these
    // handlers alone decide which code closes the dialog.
    connect(trash, &QPushButton::clicked, this, [this] { done(chTrash); });
    connect(share, &QPushButton::clicked, this, [this] { done(chShare); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 300);
  }
  // The row must be one the constructor added, since the item is used without a null test.
  void SetBlocks(int row, const QString& text) { list_->topLevelItem(row)->setText(2, text); }
  // Turns the current row back into its copy. With no current row the index is -1 and the answer
  // is null, which the caller treats like a cancel.
  PFolderInfo Kept() const {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    return row >= 0 && row < static_cast<int>(copies_.size()) ? copies_[static_cast<size_t>(row)] : nullptr;
  }

 private:
  // Not owned: the items belong to the result, and the caller's hold on changes keeps them alive
  // while the dialog is open. Index i here is row i of the list.
  std::vector<PFolderInfo> copies_;
  QTreeWidget* list_;
};

}  // namespace

// The action is added in two places, the reports list for its key and the files menu for the
// mouse. UpdateState therefore has to follow both the menu's opening and the report's rows and
// current row.
TDuplicateActions::TDuplicateActions(TMainContext& context, TNavigation& navigation, TDetailsView& details,
                                     TFileCommands& files, QObject* parent)
    : QObject(parent), context_(context), navigation_(navigation), details_(details), files_(files) {
  action_ = new QAction(QStringLiteral("Resolve Duplicates..."), this);
  action_->setObjectName(QStringLiteral("flResolveDuplicates"));
  action_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
  action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // With a widget shortcut context the key works only while a widget holding the action has the
  // focus, so the action has to be added to the list itself.
  context_.layout.reportsFilesList->addAction(action_);
  connect(action_, &QAction::triggered, this, &TDuplicateActions::ResolveSelected);
  QMenu* menu = files_.FilesListPopupMenu();
  menu->addSeparator();
  menu->addAction(action_);
  connect(&files_, &TFileCommands::FilesMenuStatesWanted, this, &TDuplicateActions::UpdateState);
  // Its key works where the menu item shows: kept up with the report's rows and its row.
  connect(&context_.reports, &QAbstractItemModel::modelReset, this, &TDuplicateActions::UpdateState);
  connect(context_.layout.reportsFilesList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TDuplicateActions::UpdateState);
  UpdateState();
}

// Visibility follows the report, while the enabled state also needs a current row that carries a
// copy mark. The row is looked up in the reports model only when the duplicates report is the one
// shown.
void TDuplicateActions::UpdateState() {
  const bool report = details_.Report() == kDuplicatesReport;
  action_->setVisible(report);
  QTreeView* list = context_.layout.reportsFilesList;
  const QModelIndex current = list->currentIndex();
  PFolderInfo item = report && current.isValid() ? context_.reports.ItemAt(current.row()) : nullptr;
  action_->setEnabled(item && context_.reports.CopyMarkOf(item));  // a running scan is refused with a word
}

// Finds the group in one pass over the report's rows, comparing group numbers. With rows of groups
// 3, 3, 5, 3 an item of group 3 gives three copies, itself included, in the report's order. A null
// or unmarked item gives an empty list.
std::vector<PFolderInfo> TDuplicateActions::GroupOf(PFolderInfo item) const {
  const TCopyMark* mark = item ? context_.reports.CopyMarkOf(item) : nullptr;
  std::vector<PFolderInfo> copies;
  if (!mark) return copies;
  for (PFolderInfo row : context_.reports.Rows())
    if (const TCopyMark* other = context_.reports.CopyMarkOf(row); other && other->group == mark->group) copies.push_back(row);
  return copies;
}

// The strict comparison keeps the earlier entry on a tie: times 200, 100, 100 give the second
// copy. An empty list gives null.
PFolderInfo TDuplicateActions::Oldest(const std::vector<PFolderInfo>& copies) {
  PFolderInfo oldest = nullptr;
  for (PFolderInfo copy : copies)
    if (!oldest || copy->Modified() < oldest->Modified()) oldest = copy;
  return oldest;
}

// Checks the selection, runs the dialog and passes the choice on. Too small a group ends it
// silently, while a running scan or file operation is explained to the user.
void TDuplicateActions::ResolveSelected() {
  if (details_.Report() != kDuplicatesReport) return;
  const QModelIndex current = context_.layout.reportsFilesList->currentIndex();
  PFolderInfo item = current.isValid() ? context_.reports.ItemAt(current.row()) : nullptr;
  const std::vector<PFolderInfo> copies = GroupOf(item);
  if (copies.size() < 2) return;
  if (const QString busy = BusyRefusal(); !busy.isEmpty()) {
    context_.ShowMessage(busy);
    return;
  }
  // Taken by value, because the report that holds the mark can be rebuilt while the dialog handles
  // events.
  const TCopyMark mark = *context_.reports.CopyMarkOf(item);
  // The copies are held across the dialog and the action: changes from the disk, which
  // could free them, wait until the end.
  const THoldChanges hold(context_);
  TDuplicateGroupForm form(copies, Oldest(copies), mark, &context_.window);
  // The index serves as the row number, since the form lists the copies in this same order.
  for (size_t i = 0; i < copies.size(); ++i)
    if (const TCopyMark* m = context_.reports.CopyMarkOf(copies[i]); m && m->sharesBlocks)
      form.SetBlocks(static_cast<int>(i), QStringLiteral("shared"));
  const int choice = context_.environment.runDialog(form);
  PFolderInfo kept = form.Kept();
  // The report may have changed while the dialog was open (sync, another search).
  if (choice == chCancel || !kept || GroupOf(kept).size() != copies.size()) return;
  if (choice == chTrash)
    TrashOthers(kept, copies);
  else
    ShareBlocks(kept, copies);
}

// Runs again the busy test made before the dialog, since a scan can start while it is open. Names
// are tested before paths, because an item whose name cannot exist has a path that would lead to
// something else. The first reason found is returned.
QString TDuplicateActions::Refusal(PFolderInfo kept, const std::vector<PFolderInfo>& copies) const {
  if (const QString busy = BusyRefusal(); !busy.isEmpty()) return busy;
  if (const QString refusal = files_.NameRefusal(copies); !refusal.isEmpty()) return refusal;
  // The kept copy is among the paths, so it too must lie in the result and inside a scanned
  // folder, even though it is not the one to go.
  std::vector<std::string> paths;
  for (PFolderInfo copy : copies) paths.push_back(copy->GetFullPath());
  if (const QString refusal = files_.RefusalToChange(paths, true); !refusal.isEmpty()) return refusal;
  // The copy kept must still be there as the search found it, or nothing would be left.
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  // The size stands for "as it was found": a kept file recorded with 4096 bytes that now has 5000
  // is refused, as is one whose identity cannot be read.
  if (!platform::FileIdentity(kept->GetFullPath(), &device, &inode, &size) || size != kept->Size())
    return QStringLiteral("\"%1\" is no longer there as it was found: nothing was changed. Look for duplicates again.")
        .arg(NameForView(kept->GetFullPath()));
  return {};
}

// Prepares the paths and the question, then leaves asking, trashing and updating the result to
// DeleteItems. A kept item that has lost its mark ends it without a word.
void TDuplicateActions::TrashOthers(PFolderInfo kept, const std::vector<PFolderInfo>& copies) {
  const TCopyMark* mark = context_.reports.CopyMarkOf(kept);
  if (!mark) return;
  const int64_t frees = mark->wasted;
  std::vector<std::string> others;
  for (PFolderInfo copy : copies)
    if (copy != kept) others.push_back(copy->GetFullPath());
  if (const QString refusal = Refusal(kept, copies); !refusal.isEmpty()) {
    context_.ShowMessage(refusal);
    return;
  }
  // All three texts go in through one arg call, so a file name that itself contains "%2" is not
  // filled in. Passing a question also makes DeleteItems leave out its own estimate of the space
  // freed.
  files_.DeleteItems(others, QStringLiteral("Keep \"%1\" and move %2 to the trash?\n\n"
                                            "This frees %3 once the trash is emptied.")
                                 .arg(NameForView(kept->GetFullPath()), OtherCopies(others.size()), FormatSizeAuto(frees)));
  // The result and the report follow the deletion there.
}

// Works only on copies whose blocks are not yet those of the kept one, and asks here because the
// operation is started directly rather than through DeleteItems.
void TDuplicateActions::ShareBlocks(PFolderInfo kept, const std::vector<PFolderInfo>& copies) {
  const TCopyMark* keptMark = context_.reports.CopyMarkOf(kept);
  if (!keptMark) return;
  const int64_t frees = keptMark->wasted;
  const std::string keptPath = kept->GetFullPath();
  std::vector<PFolderInfo> others;
  // The kept copy stays at index 0; the device check and the source list below both start at 1
  // because of it.
  std::vector<std::string> paths{keptPath};
  // Equal store numbers mean the blocks are already shared. With stores 1, 1, 2 and the first copy
  // kept, only the third is replaced.
  for (PFolderInfo copy : copies)
    if (const TCopyMark* mark = context_.reports.CopyMarkOf(copy); copy != kept && mark && mark->store != keptMark->store) {
      others.push_back(copy);
      paths.push_back(copy->GetFullPath());
    }
  if (others.empty()) {
    context_.ShowMessage(QStringLiteral("The copies already share all their blocks: there is nothing to free."));
    return;
  }
  if (const QString refusal = Refusal(kept, copies); !refusal.isEmpty()) {
    context_.ShowMessage(refusal);
    return;
  }
  // Blocks are shared within one file system only.
  uint64_t keptDevice = 0, inode = 0;
  int64_t size = 0;
  platform::FileIdentity(keptPath, &keptDevice, &inode, &size);
  for (size_t i = 1; i < paths.size(); ++i) {
    uint64_t device = 0;
    // A copy whose identity cannot be read is passed over by this check and stays in the
    // operation.
    if (platform::FileIdentity(paths[i], &device, &inode, &size) && device != keptDevice) {
      context_.ShowMessage(QStringLiteral("\"%1\" lies on another file system than \"%2\": blocks can be shared within "
                                          "one file system only.")
                               .arg(NameForView(paths[i]), NameForView(keptPath)));
      return;
    }
  }
  const QString question = QStringLiteral("Replace %1 of \"%2\" by clones that share its blocks?\n\n"
                                          "Every name stays, with its owner, mode and times; this frees %3.")
                               .arg(OtherCopies(others.size()), NameForView(keptPath), FormatSizeAuto(frees));
  // The answer is the index of the button, so anything but 0 leaves the files alone.
  if (context_.environment.ask(question, {QStringLiteral("Share Blocks"), QStringLiteral("Cancel")}) != 0) return;
  // A walk (sync) reading these folders is stopped before their entries change.
  for (PFolderInfo copy : others) context_.control.StopWalksTouching(copy);
  auto op = std::make_unique<platform::TGXFileOperation>();
  op->FileOperation = platform::TGXOperation::foShareBlocks;
  op->SourceFiles.assign(paths.begin() + 1, paths.end());
  op->Destination = {keptPath};
  // The kept path is included, so that its scan root is listed too.
  op->Roots = files_.ScanRootsOf(paths);
  // The callback holds the path and count by value, since these locals may be gone when the
  // operation ends.
  files_.Operation().Start(std::move(op), QStringLiteral("Sharing blocks..."),
                           [this, keptPath, count = others.size()](platform::TGXFileOperation& ended) {
                             // Counts the outcomes that are done, so a partly failed run reads as
                             // "1 of 2 copies" and its error is shown after.
                             int done = 0;
                             for (const platform::FileOpOutcome& outcome : ended.Outcomes())
                               done += outcome.state == platform::FileOpOutcome::State::Done;
                             context_.SetStatus(0, QStringLiteral("%1 of %2 copies now share the blocks of \"%3\".")
                                                       .arg(done)
                                                       .arg(count)
                                                       .arg(NameForView(keptPath)));
                             if (!ended.Error().empty()) context_.ShowMessage(NameForDisplay(ended.Error()));
                             SearchAgain();
                           });
}

// The scan is tested first, so with both running the user is told of the scan.
QString TDuplicateActions::BusyRefusal() const {
  if (files_.Scanning()) return QStringLiteral("Duplicates cannot be resolved while a scan runs.");
  if (files_.Operation().Running()) return QStringLiteral("Duplicates cannot be resolved while a file operation runs.");
  return {};
}

// Showing the report anew computes it for the folder focused now; if the user has moved to another
// report meanwhile, that one is left as it is.
void TDuplicateActions::SearchAgain() {
  if (details_.Report() == kDuplicatesReport) details_.Show(navigation_.FocusedFolder());
}
