/*
 * Loads a saved project as a baseline and keeps the views in step with it. LoadBaselineFrom does
 * the swap, ShowColumns gives both models a lookup that asks the baseline about an item, and
 * UpdateNote reports in the status bar whether the two have folders in common. The baseline is
 * owned here and context_.baseline only borrows it, so the views must let go of its items before
 * it is replaced or freed.
 */
#include "app/commands/CompareCommands.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeView>

#include "app/window/DetailsView.h"
#include "app/MainContext.h"
#include "core/Baseline.h"
#include "store/Export.h"
#include "store/Log.h"
#include "store/ProjectFile.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/reports/ChangesListModel.h"
#include "core/ChangesReport.h"
#include "views/reports/ReportBuilder.h"

TCompareCommands::TCompareCommands(TMainContext& context, TDetailsView& details, QObject* parent)
    : QObject(parent), context_(context), details_(details) {}

// The window closes the comparison (Close) while its lists still exist.
TCompareCommands::~TCompareCommands() = default;

void TCompareCommands::CompareWithProject() {
  const QString name = context_.environment.chooseFile(QStringLiteral("Compare With Project"),
                                                       QStringLiteral("Dirtell Project (*.dtp)"), false, nullptr);
  if (!name.isEmpty()) LoadBaselineFrom(name);
}

bool TCompareCommands::LoadBaselineFrom(const QString& fileName, bool later) {
  // Loading pumps events through the callback below, so a second request can arrive in the middle
  // of the first; it is turned away without a message.
  if (loading_) return false;
  QString error;
  std::unique_ptr<TBaseline> loaded;
  {
    const QScopedValueRollback loading(loading_, true);
    const TLongWork work(context_, QStringLiteral("Loading the project to compare with...please wait"));
    TProjectCallbacks callbacks;
    callbacks.pump = [this] { context_.Pump(); };
    loaded = LoadBaseline(fileName, callbacks, &error);
  }
  if (!loaded) {
    context_.failed = true;
    TheLog().Write(QStringLiteral("The project to compare with could not be loaded: %1: %2").arg(fileName, error));
    context_.ShowMessage(QStringLiteral("The file can not be loaded!\n\n%1: %2").arg(fileName, error));
    return false;
  }
  // Rows of the changes list may be the old baseline's items.
  PFolderInfo shown = details_.CurrentModel().Folder();
  // The old baseline is still alive here and is freed by the move below, so the changes list and
  // the details view drop its items first.
  context_.changes.Clear();
  details_.ForgetBaseline();
  baseline_ = std::move(loaded);
  context_.baseline = baseline_.get();
  fileName_ = fileName;
  if (later) {
    // The folder is asked for again when the timer fires, since another may be shown by then, and
    // the baseline may have been closed in between.
    QTimer::singleShot(0, this, [this] {
      if (!baseline_) return;
      ShowColumns();
      details_.Show(details_.CurrentModel().Folder());
    });
  } else {
    ShowColumns();
    details_.Show(shown);
  }
  UpdateNote();
  return true;
}

void TCompareCommands::ShowColumns() {
  // The lookup reads baseline_ at each call instead of holding a pointer to it, so it follows a
  // replaced baseline and gives an empty change when there is none.
  const auto lookup = [this](PFolderInfo item) {
    return baseline_ ? baseline_->ChangeOf(item, context_.model.SizeOnDisk()) : TItemChange{};
  };
  // Asked before the column is shown, as the answer differs afterwards. Only a newly added column
  // is sized, so loading a second project leaves the width as it is.
  const bool added = !context_.model.HasChangeColumn();
  context_.model.ShowChangeColumn(lookup);
  context_.details.ShowChangeColumn(lookup);
  if (added) {
    QTreeView* tree = context_.layout.folderTree;
    const QFontMetrics metrics(tree->font());
    tree->header()->resizeSection(TFolderTreeModel::ColumnChange,
                                  metrics.horizontalAdvance(QStringLiteral("+1,023.99 MB")) + 16);
    details_.FitTreeNames();
  }
}

// The order matters: views and lookups let go first, then the borrowed pointer is cleared, and
// only then is the baseline freed. Without a baseline the call does nothing.
void TCompareCommands::Close() {
  if (!baseline_) return;
  details_.ForgetBaseline();
  context_.changes.Clear();
  context_.model.ShowChangeColumn(nullptr);
  context_.details.ShowChangeColumn(nullptr);
  context_.baseline = nullptr;
  baseline_.reset();
  fileName_.clear();
}

void TCompareCommands::UpdateNote() {
  if (!baseline_) return;
  // The list's own note that nothing is compared goes once something is.
  if (auto* hint = context_.layout.changesList->viewport()->findChild<QLabel*>(QStringLiteral("ChangesHint"))) hint->hide();
  if (!baseline_->Overlaps(context_.tree)) {
    context_.SetStatus(0, NothingToCompare());
    return;
  }
  const QString name = QFileInfo(fileName_).fileName();
  context_.SetStatus(0, QStringLiteral("Compared with \"%1\".").arg(name));
}

QString TCompareCommands::NothingToCompare() const {
  return QStringLiteral("\"%1\" holds none of the scanned folders: there is nothing to compare.")
      .arg(QFileInfo(fileName_).fileName());
}

// The reason is written only when `error` is given; it may be null.
bool TCompareCommands::ExportChanges(const QString& fileName, QString* error) {
  if (!baseline_) {
    if (error) *error = QStringLiteral("Nothing was compared: no project to compare with was loaded.");
    return false;
  }
  // A list of no changes would read as "nothing changed".
  if (!baseline_->Overlaps(context_.tree)) {
    if (error) *error = NothingToCompare();
    return false;
  }
  return ExportChangesCsv(BuildChangesReport(*baseline_, context_.tree, context_.model.SizeOnDisk()), fileName, error);
}
