#include "app/charts/ChartCommands.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTreeView>

#include "app/window/DetailsView.h"
#include "app/MainContext.h"
#include "app/window/Navigation.h"
#include "app/charts/FrameCharts.h"
#include "core/ScanControl.h"
#include "views/FolderTreeModel.h"
#include "views/ItemListModel.h"
#include "views/reports/ChangesListModel.h"
#include "views/reports/ReportBuilder.h"

namespace {
constexpr int kQuietMs = 250;  // between refreshes while figures stream in
}

TChartCommands::TChartCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details,
                               TFrameCharts& frame, QObject* parent)
    : QObject(parent),
      context_(context),
      navigation_(navigation),
      details_(details),
      frame_(frame),
      pace_(kQuietMs, this, [this] { UpdateChart(); }) {
  for (TItemListModel* list : details_.Models()) {
    // Rows about to go may take their items with them: no click may reach those.
    connect(list, &QAbstractItemModel::modelAboutToBeReset, &frame_, &TFrameCharts::ForgetItems);
    connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, &frame_, &TFrameCharts::ForgetItems);
    connect(list, &QAbstractItemModel::modelReset, this, &TChartCommands::ScheduleUpdate);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &TChartCommands::ScheduleUpdate);
    connect(list, &QAbstractItemModel::rowsInserted, this, &TChartCommands::ScheduleUpdate);
    connect(list, &QAbstractItemModel::dataChanged, this, &TChartCommands::ScheduleUpdate);
  }
  connect(&frame_, &TFrameCharts::UpdateWanted, this, &TChartCommands::ScheduleUpdate);
  connect(&frame_, &TFrameCharts::ItemChosen, this, &TChartCommands::SelectItem);
  frame_.SetBusyTest([&control = context_.control] { return control.RunningCount() > 0 || control.HasWorkers(); });
}

void TChartCommands::ScheduleUpdate() { pace_.Ask(); }

void TChartCommands::UpdateChart() {
  pace_.Stop();
  if (!frame_.isVisible() || !context_.window.isVisible()) return;
  pace_.Ran();
  const TItemListModel& list = details_.CurrentModel();
  TChartOptions options;
  options.onDisk = context_.model.SizeOnDisk();
  options.unitMode = context_.model.UnitMode();
  options.grouping = context_.model.ThousandsSeparator();
  // The largest folders (alone or with files) hold folders together with items below
  // them: their sum would count bytes twice, so the shares are of the focused folder.
  // Every other list takes shares of the sum of its rows, which never overlap by size
  // (a longest path or an oldest file is no part of the next).
  const int report = details_.Report();
  if ((report == kLargestFoldersReport || report == kLargestFilesAndFoldersReport) && list.Folder())
    options.total = list.Folder()->GetSize(options.onDisk);
  if (&list == &context_.changes)
    frame_.UpdateChartFrom(context_.changes.PresentItems(), options);  // what is gone has no share now
  else if (const std::optional<TItemListModel::TRowFigures> figures = list.RowFigures())
    frame_.UpdateChartFrom(figures->chart[options.onDisk], options);  // read on the report's thread
  else
    frame_.UpdateChartFrom(list.Rows(), options);
}

void TChartCommands::SelectItem(PFolderInfo item) {
  if (!item) return;
  if (item->IsFolderItem()) {
    QTreeView* tree = context_.layout.folderTree;
    if (PFolderInfo parent = item->Parent()) tree->expand(context_.model.IndexOf(parent));
    navigation_.FocusFolder(item);
    tree->setFocus();
    return;
  }
  const int row = details_.CurrentModel().RowOf(item);
  if (row < 0) return;
  QTreeView* list = details_.CurrentList();
  const QModelIndex index = details_.CurrentModel().Reveal(row);
  list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(index, QAbstractItemView::PositionAtCenter);
  list->setFocus();
}

void TChartCommands::ExportChartImage() {
  const QString chosen =
      context_.environment.chooseFile(QStringLiteral("Export Chart Image"), QStringLiteral("JPEG Image (*.jpg)"), true, nullptr);
  if (chosen.isEmpty()) return;
  const QString name = ChartImageFileName(chosen);
  // The dialog asked about the name it returned; the name written may be another.
  if (name != chosen && QFileInfo::exists(name) &&
      !context_.environment.confirm(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(name)))
    return;
  QString error;
  if (!frame_.SaveChartImage(name, &error)) {
    context_.failed = true;
    context_.ShowMessage(QStringLiteral("The chart image could not be saved to %1.\n\n%2").arg(name, error));
  }
}
