#include "app/window/MainForm.h"

#include <QLabel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <utility>

#include "app/dialogs/FilterForm.h"
#include "app/dialogs/ScanSetupForm.h"
#include "app/dialogs/AboutForm.h"
#include "app/dialogs/SettingsForm.h"
#include "app/commands/CompareCommands.h"
#include "views/reports/ReportBuilder.h"
#include "app/sync/FileSync.h"
#include "app/charts/ChartCommands.h"
#include "app/charts/FrameCharts.h"
#include "app/charts/MapCommands.h"
#include "app/commands/SharedBlocksMeasure.h"
#include "app/fileops/DuplicateActions.h"
#include "app/fileops/FileCommands.h"
#include "app/fileops/FileOperationJob.h"
#include "app/print/PrintPreviewForm.h"
#include "core/Names.h"
#include "core/PathHelpers.h"
#include "platform/Platform.h"
#include "store/Log.h"

#ifndef DIRTELL_ASSETS_DIR
#define DIRTELL_ASSETS_DIR ""
#endif

namespace {

using A = TMainAction;

const char* const kHomePage = "https://dirtell.brakvell.example/";
const char* const kFaqPage = "https://dirtell.brakvell.example/faq";
const char* const kSupportPage = "https://dirtell.brakvell.example/support";

// The header-click rule of every list: a click on the sort column toggles the direction;
// a click on another column makes it the sort column and keeps the direction.
template <typename Model>
void ConnectHeaderSort(QObject* owner, QTreeView* view, Model* model) {
  QObject::connect(view->header(), &QHeaderView::sectionClicked, owner, [view, model](int section) {
    Qt::SortOrder order = model->SortOrder();
    if (section == model->SortColumn()) order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    view->header()->setSortIndicator(section, order);
    model->sort(section, order);
  });
}

}  // namespace

// The logo lives in the library's resources; a static library's resources are linked only
// when something names them.
static void InitResources() { Q_INIT_RESOURCE(dirtell); }

QString HelpUrl(int context) {
  // An installed program finds its pages beside it (share/dirtell), a build in the sources.
  QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/dirtell/help/index.html");
  if (!QFileInfo::exists(page)) page = QStringLiteral(DIRTELL_ASSETS_DIR "/help/index.html");
  return QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()).toString() + QStringLiteral("#context-%1").arg(context);
}

TMainForm::TMainForm(TSetting& settings, const TCommandLine& commandLine, TMainFormEnvironment environment,
                     QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      environment_(std::move(environment)),
      commandLine_(commandLine),
      actions_(*this) {
  setObjectName(QStringLiteral("TMainForm"));
  InitResources();
  environment_.FillDefaults(this);
  const bool realFileSystem = environment_.fs == &platform::DefaultFileSystem();
  control_ = std::make_unique<TScanControl>(tree_, *environment_.fs,
                                            realFileSystem ? &TClusterSizesCache::Instance() : nullptr);
  control_->SetFilter(&filter_);
  control_->SetMountPoints([volumes = environment_.drives.volumes] {
    std::vector<std::string> points;
    for (const platform::MountedVolume& volume : volumes()) points.push_back(volume.mountPoint);
    return points;
  });
  model_ = new TFolderTreeModel(tree_, this);
  details_ = new TDetailsListModel(this);
  reports_ = new TReportListModel(TReportListModel::Kind::Items, this);
  longPaths_ = new TReportListModel(TReportListModel::Kind::LongPaths, this);
  changes_ = new TChangesListModel(this);
  iconSource_.SetFallbacks([this](QStyle::StandardPixmap kind) { return style()->standardIcon(kind); });
  for (TItemListModel* list : ListModels()) {
    list->SetIcons(&iconCache_, &iconSource_);
    list->SetOwnerLookup([owners = environment_.owners](PFolderInfo item) {
      return NameForDisplay(owners->OwnerName(item->GetFullPath(true)));
    });
  }
  layout_.Build(*this, actions_, model_, details_, reports_, longPaths_, changes_);

  context_ = std::make_unique<TMainContext>(TMainContext{*this, settings_, environment_, commandLine_, tree_,
                                                         *control_, *model_, *details_, *reports_, *longPaths_,
                                                         *changes_, layout_, actions_, nullptr, false, {}});
  state_ = std::make_unique<TWindowState>(*this, layout_, actions_, *model_,
                                          std::vector<TItemListModel*>{details_, reports_, longPaths_, changes_});
  navigation_ = new TNavigation(*context_, this);
  detailsView_ = new TDetailsView(*context_, *navigation_, this);
  scans_ = new TScanCommands(*context_, *navigation_, *detailsView_, this);
  projects_ = new TProjectCommands(*context_, *navigation_, *detailsView_, this);
  reportMenu_ = new TReportMenu(*context_, this);
  drivePanel_ = new TDrivePanel(*context_, *scans_, this);
  scanDialogs_ = new TScanDialogs(*context_, *scans_, filter_, this);
  fileCommands_ = new TFileCommands(*context_, *navigation_, *detailsView_, *scans_, this);
  duplicateActions_ = new TDuplicateActions(*context_, *navigation_, *detailsView_, *fileCommands_, this);
  sharedBlocks_ = new TSharedBlocksMeasure(*context_, *fileCommands_, this);
  fileSync_ = new TFileSync(*context_, *navigation_, *detailsView_, *scans_, realFileSystem, this);
  layout_.frameCharts->SetUp(settings_.ChartFolder, environment_.chartPage && !environment_.unattended);
  chartCommands_ = new TChartCommands(*context_, *navigation_, *detailsView_, *layout_.frameCharts, this);
  mapCommands_ = new TMapCommands(*context_, *navigation_, *detailsView_, *layout_.frameCharts,
                                  [this](QTreeView* list, const QPoint& at) { fileCommands_->ContextPopup(list, at); }, this);
  compare_ = new TCompareCommands(*context_, *detailsView_, this);
  projects_->exportChanges = [this](const QString& name, QString* error) { return compare_->ExportChanges(name, error); };
  projects_->exportMap = [this](const QString& name, QSize size, QString* error) {
    return mapCommands_->WriteMapImage(name, size, error);
  };

  if (platform::IsRunningAsAdmin()) {
    QAction* restart = Action(A::actRestartAsAdmin);
    restart->setEnabled(false);
    restart->setToolTip(restart->toolTip() + QStringLiteral("\n\r(The application is already running as Administrator)"));
  }
  setAcceptDrops(true);
  QApplication::setApplicationDisplayName(QString());
  setWindowTitle(WindowTitle());
  model_->SetUnitMode(suMB);
  model_->SetSizeOnDisk(true);

  ConnectActions();
  qApp->installEventFilter(this);
  navigation_->UpdateActions();
  scans_->FillDrives();
  // Before any scan starts, so that the run's export step finds the baseline there.
  if (!commandLine_.compare.isEmpty()) {
    compare_->LoadBaselineFrom(commandLine_.compare, true);
  } else if (FindSwitch(commandLine_.parameters, QStringLiteral("-compare"))) {
    context_->failed = true;
    context_->ShowMessage(QStringLiteral("-compare needs the name of a project file."));
  }
  scans_->HandleScanSwitch();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  // Hidden while the result and the models still exist: an open editor asks for its row.
  hide();
  fileSync_->SetActive(false);
  // The changes list may show the baseline's items.
  compare_->Close();
  // No worker may outlive the tree it fills or reads; the maps' outlive this body.
  mapCommands_->StopDrawing();
  detailsView_->StopBuilding();
  fileCommands_->Operation().Abandon();
  control_->StopAll();
}

void TMainForm::ConnectActions() {
  ConnectHeaderSort(this, layout_.folderTree, model_);
  connect(layout_.folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { navigation_->OnFocusChanged(model_->ItemAt(current)); });
  connect(navigation_, &TNavigation::ShowFolder, detailsView_, &TDetailsView::Show);
  connect(scans_, &TScanCommands::ScansEnded, compare_, &TCompareCommands::UpdateNote);
  connect(scans_, &TScanCommands::ScansEnded, projects_, &TProjectCommands::RunCommandLineExport);
  // The tree's names are fitted again whenever what it shows or its room changes.
  layout_.folderTree->viewport()->installEventFilter(this);
  layout_.folderTree->installEventFilter(this);
  // Once per turn of the event loop, however many folders opened in it.
  fitNames_.setSingleShot(true);
  fitNames_.setInterval(0);
  connect(&fitNames_, &QTimer::timeout, detailsView_, &TDetailsView::FitTreeNames);
  for (auto signal : {&QTreeView::expanded, &QTreeView::collapsed})
    connect(layout_.folderTree, signal, this, [this] {
      if (!navigation_->ExpandingAll()) fitNames_.start();
    });
  connect(navigation_, &TNavigation::BranchExpanded, this, [this] { fitNames_.start(); });
  for (QTreeView* list : layout_.DetailLists()) {
    list->installEventFilter(this);
    ConnectHeaderSort(this, list, static_cast<TItemListModel*>(list->model()));
  }
  connect(reportMenu_, &TReportMenu::Chosen, detailsView_, &TDetailsView::SetReport);
  connect(detailsView_, &TDetailsView::BuiltReportShown, compare_, [this](int code) {
    if (code == kChangesReport) compare_->UpdateNote();
  });
  connect(reportMenu_, &TReportMenu::Chosen, compare_, [this](int code) {
    // Without a compared project the list itself says what to do, in its own place; the
    // note goes with the report.
    static const QString kHint =
        QStringLiteral("Choose File, Compare With Project... to see what changed since a saved project.");
    auto* hint = layout_.changesList->viewport()->findChild<QLabel*>(QStringLiteral("ChangesHint"));
    if (!hint) {
      hint = new QLabel(kHint, layout_.changesList->viewport());
      hint->setObjectName(QStringLiteral("ChangesHint"));
      hint->setWordWrap(true);
      hint->setAlignment(Qt::AlignCenter);
      hint->setTextFormat(Qt::PlainText);
      hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const bool missing = code == kChangesReport && !compare_->Baseline();
    hint->setGeometry(layout_.changesList->viewport()->rect().adjusted(16, 16, -16, -16));
    hint->setVisible(missing);
    // While the report is built on its thread the status line says so; the note follows it.
    if (code == kChangesReport && compare_->Baseline() && !detailsView_->Building()) compare_->UpdateNote();
    const QString note = layout_.Status(0);
    if (code != kChangesReport &&
        (note.startsWith(QStringLiteral("Compared with")) || note.endsWith(QStringLiteral("there is nothing to compare."))))
      context_->SetStatus(0, QStringLiteral("Idle"));
  });
  ConnectHeaderSort(this, layout_.driveInfoList, &drivePanel_->Model());
  // The drives' free space after deleting the selection, as a preview beside the space now.
  connect(detailsView_, &TDetailsView::SelectionSummarised, drivePanel_, [this] {
    const std::vector<PFolderInfo> selected = detailsView_->SelectedItems();
    if (!selected.empty()) detailsView_->UpdateReclaimable(true);
    drivePanel_->PreviewDeletion(selected, [this](PFolderInfo item) { return detailsView_->ReclaimableOf(item); });
  });
  state_->DisplayChanged = [this] { DisplayChanged(); };

  const auto on = [this](TMainAction action, auto slot) { connect(Action(action), &QAction::triggered, this, slot); };
  on(A::actScanDrive, [this] { scans_->ScanSelectedDrive(); });
  on(A::actScanFolder, [this] { scans_->ScanFolder(); });
  on(A::actStopScan, [this] { scans_->Stop(); });
  on(A::actSettings, [this] { ShowOptions(); });
  on(A::actAbout, [this] { ShowAbout(); });
  on(A::actPrintDetailsView, [this] { ShowPrintPreview(detailsView_->CurrentList()); });
  on(A::actPrintFolderTree, [this] { ShowPrintPreview(layout_.folderTree); });
  on(A::actScanMultiple, [this] { scanDialogs_->ScanMultiple(); });
  connect(Action(A::actFilter), &QAction::triggered, this, [this](bool checked) { scanDialogs_->FilterToggled(checked); });
  on(A::ftRescan, [this] { scans_->Rescan(); });
  on(A::actExit, [this] { close(); });
  connect(Action(A::actSyncFiles), &QAction::toggled, fileSync_, &TFileSync::SetActive);
  connect(projects_, &TProjectCommands::ResultsClearing, fileSync_, &TFileSync::ResultsClearing);
  connect(projects_, &TProjectCommands::ResultsClearing, scans_, &TScanCommands::ResultsClearing);
  connect(projects_, &TProjectCommands::ResultsClearing, mapCommands_, &TMapCommands::ResultsClearing);
  connect(fileSync_, &TFileSync::ResultChanged, mapCommands_, &TMapCommands::ScheduleUpdate);
  connect(fileCommands_, &TFileCommands::ResultEdited, fileSync_, &TFileSync::ResultEdited);
  // Switched on once the event loop runs, as the window's first piece of work.
  if (Action(A::actSyncFiles)->isChecked())
    QTimer::singleShot(0, fileSync_, [this] { fileSync_->SetActive(Action(A::actSyncFiles)->isChecked()); });
  on(A::actNavBack, [this] { navigation_->Back(); });
  on(A::actNavForward, [this] { navigation_->Forward(); });
  on(A::actNavFolderUp, [this] { navigation_->Up(); });
  on(A::ftExpandAllSubfolders, [this] { navigation_->ExpandAll(true); });
  on(A::ftCollapseAllSubfolders, [this] { navigation_->ExpandAll(false); });
  connect(actions_.UnitGroup(), &QActionGroup::triggered, this,
          [this](QAction* action) { state_->UnitActionTriggered(actions_.UnitCode(action)); });
  on(A::actSizeOnDisk, [this] {
    state_->SizeOnDiskTriggered();
    detailsView_->BasisChanged();
    chartCommands_->ScheduleUpdate();
    mapCommands_->ScheduleUpdate();
  });
  on(A::actExportChartImage, [this] { chartCommands_->ExportChartImage(); });
  connect(Action(A::actViewDriveInfo), &QAction::triggered, this, [this](bool shown) { state_->SetViewDriveInfo(shown); });
  connect(Action(A::actViewChart), &QAction::triggered, this, [this](bool shown) { state_->SetViewChart(shown); });
  on(A::actRestartAsAdmin, [this] { RestartAsAdmin(); });
  on(A::actFileNew, [this] { projects_->FileNew(); });
  on(A::actFileSave, [this] { projects_->FileSave(); });
  on(A::actFileOpen, [this] { projects_->FileOpen(); });
  on(A::actExportAs, [this] { projects_->ExportAs(); });
  on(A::actCompareWithProject, [this] { compare_->CompareWithProject(); });
  on(A::actExportDetailsList, [this] { projects_->ExportDetailsList(); });
  on(A::actHelp, [this] { environment_.openUrl(HelpUrl(HelpContextOf(focusWidget()))); });
  on(A::actFAQ, [this] { environment_.openUrl(QString::fromLatin1(kFaqPage)); });
  on(A::actGotoHomepage, [this] { environment_.openUrl(QString::fromLatin1(kHomePage)); });
  on(A::actSupport, [this] { environment_.openUrl(QString::fromLatin1(kSupportPage)); });
  on(A::actTellAFriend, [this] {
    QUrl mail(QStringLiteral("mailto:"));
    mail.setQuery(QStringLiteral("subject=%1&body=%2")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Have a look at Dirtell"))),
                           QString::fromLatin1(QUrl::toPercentEncoding(
                               QStringLiteral("Dirtell shows where the space on your disks goes: %1")
                                   .arg(QString::fromLatin1(kHomePage))))));
    environment_.openUrl(mail.toString());
  });
}

TSettingsForm& TMainForm::SettingsForm() {
  // Made on first use, like the scan dialogs: the window paints sooner.
  if (!settingsForm_)
    settingsForm_ = new TSettingsForm(settings_, layout_.filesList, [this] { scans_->FillDrives(); },
                                      platform::IsRunningAsAdmin(), this);
  return *settingsForm_;
}

void TMainForm::ShowOptions() {
  if (environment_.runDialog(SettingsForm()) != QDialog::Accepted) return;
  ApplyDisplaySettings();
  detailsView_->Show(navigation_->FocusedFolder());
  layout_.folderTree->viewport()->update();
}

void TMainForm::ShowAbout() {
  TAboutForm about(QString::fromLatin1(kHomePage), environment_.openUrl, this);
  environment_.runDialog(about);
}

void TMainForm::ShowPrintPreview(QTreeView* view) {
  // The pages are painted from the view's rows: no change from the disk may free an item
  // they show while the preview is open.
  const THoldChanges hold(*context_);
  TPrintPreviewForm preview(environment_, this);
  if (fileSync_->Active()) preview.ShowNote(QStringLiteral("Changes on disk are applied when the preview closes."));
  preview.SetView(view);
  preview.setWindowState(Qt::WindowMaximized);
  environment_.runDialog(preview);
}

void TMainForm::DisplayChanged() {
  detailsView_->FitSizeColumns();
  layout_.folderTree->viewport()->update();
  layout_.filesList->viewport()->update();
  detailsView_->CurrentList()->viewport()->update();
  detailsView_->UpdateSelectionSummary();
  chartCommands_->ScheduleUpdate();
  mapCommands_->ScheduleUpdate();
}

void TMainForm::ApplyDisplaySettings() {
  model_->SetThousandsSeparator(settings_.ThousandsSeparator);
  for (TItemListModel* list : ListModels()) list->SetThousandsSeparator(settings_.ThousandsSeparator);
  DisplayChanged();
}

int TMainForm::HelpContextOf(const QWidget* widget) const {
  if (widget && qobject_cast<const TFilterForm*>(widget->window())) return hcFilter;
  if (widget && qobject_cast<const TScanSetupForm*>(widget->window())) return hcScanSetup;
  // The lists, the toolbar, the drive box and the chart have a topic of their own.
  for (const QWidget* w = widget; w && w != this; w = w->parentWidget())
    if (w == layout_.folderTree || w == layout_.filesList || w == layout_.reportsFilesList ||
        w == layout_.longPathsList || w == layout_.changesList || w == layout_.driveInfoList || w == layout_.drivesCombo ||
        w == layout_.toolbar || w == layout_.frameCharts)
      return hcMainControls;
  return hcMainWindow;
}

void TMainForm::RestartAsAdmin() {
  std::string reason;
  if (platform::RestartElevated(ToNativePath(QCoreApplication::applicationFilePath()), {}, &reason)) {
    close();
    return;
  }
  // The window and its results stay: nothing started in their place.
  const QString why = NameForDisplay(reason);
  TheLog().Write(why);
  context_->ShowMessage(QStringLiteral("The program could not be restarted as administrator.\n\n%1").arg(why));
}

void TMainForm::ShowStartHint() {
  // Over the empty details list, below its header: not over a button a first click is
  // meant for. Any click or key closes it. A first start that scans or opens a project
  // from its command line has made its choice: no hint over its rows.
  const auto top = tree_.TopLevel();
  if (control_->HasWorkers() || top.begin() != top.end()) return;
  const QWidget* list = detailsView_->CurrentList()->viewport();
  const QPoint at = list->mapToGlobal(QPoint(16, 16));
  QToolTip::showText(at,
                     QStringLiteral("Use the buttons or drop down list to select the locations to be scanned.\n"
                                    "Make your choice and start the scan process!"),
                     this, QRect(), 20000);
  startHintShown_ = true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Every worker, quiet ones too, ends before the window and its tree go; sync first, so
  // that no change starts another walk meanwhile.
  fileSync_->SetActive(false);
  // A copy or move under way is cancelled: what it finished stays on disk, complete.
  fileCommands_->Operation().Abandon();
  control_->StopAll();
  event->accept();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  scans_->DropFolders(paths);
  event->acceptProposedAction();
}

bool TMainForm::event(QEvent* event) {
  // Hover texts would replace every panel of the status bar; they show as tooltips.
  if (event->type() == QEvent::StatusTip) return true;
  // The switch to GL composition, when the chart's engine starts, makes the native window
  // anew, above the first run's hint: the hint is raised again once that is done.
  if (event->type() == QEvent::WinIdChange && startHintShown_ && QToolTip::isVisible())
    QTimer::singleShot(0, this, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) top->raise();
    });
  return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (firstPaintComing_ && watched == static_cast<QObject*>(windowHandle()) && event->type() == QEvent::Expose) {
    firstPaintComing_ = false;
    watched->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] { AfterFirstPaint(); });
  }
  if (watched == layout_.folderTree->viewport() && event->type() == QEvent::Resize) detailsView_->FitTreeNames();
  // F1 in one of the window's modal dialogs: the window's own shortcut is blocked there,
  // so the dialog's topic is opened from here.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && qobject_cast<QDialog*>(modal) &&
        watched == (modal->focusWidget() ? static_cast<QObject*>(modal->focusWidget()) : modal)) {
      environment_.openUrl(HelpUrl(HelpContextOf(modal)));
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress &&
      (watched == layout_.folderTree || watched == layout_.filesList || watched == layout_.reportsFilesList ||
       watched == layout_.longPathsList || watched == layout_.changesList)) {
    auto* view = static_cast<QTreeView*>(watched);
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (fileCommands_->HandleKey(view, key) || (view != layout_.folderTree && detailsView_->HandleKey(view, key)))
      return true;
  }
  // The mouse's back and forward buttons navigate anywhere in the window.
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::BackButton) {
      navigation_->Back();
      return true;
    }
    if (mouse->button() == Qt::ForwardButton) {
      navigation_->Forward();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!painted_ && !firstPaintComing_) {
    if (QWindow* shown = windowHandle()) {
      firstPaintComing_ = true;
      shown->installEventFilter(this);
    }
  }
  // A run with nothing to scan (a project to convert, or nothing at all) still takes its
  // export step, once the window is up; a run that scans takes it when the scans end.
  if (!projects_->ExportDone() && control_->RunningCount() == 0 && !control_->HasWorkers())
    QTimer::singleShot(0, this, [this] {
      if (!projects_->ExportDone() && control_->RunningCount() == 0) projects_->RunCommandLineExport();
    });
}

// What the first paint need not wait for, once it has been shown: the actions' icons (the
// icon theme's index and the style's images, some 13 ms), decoding the window's icon, the
// drive panel's rows (a painted row asks the display server where the pointer is, a round
// trip that waits for it to take in the new window) and the first run's hint, which
// points into the window.
void TMainForm::AfterFirstPaint() {
  painted_ = true;
  actions_.SetIcons(*this);
  setWindowIcon(QIcon(QStringLiteral(":/dirtell/dirtell.png")));
  drivePanel_->Fill();
  if (std::exchange(startHintDue_, false)) ShowStartHint();
}

void TMainForm::ShowStartHintWhenPainted() {
  if (painted_)
    QTimer::singleShot(0, this, [this] { ShowStartHint(); });
  else
    startHintDue_ = true;
}

void StartUp(TSetting& settings, TMainForm& window) {
  // The raster engine splits a tall fill across the global thread pool and waits for it,
  // and the pool starts its threads on demand: otherwise inside the window's first paint.
  QThreadPool* pool = QThreadPool::globalInstance();
  for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([] {});
  settings.Load(window.State());
  TheLog().SetEnabled(settings.EnableLog);
  window.ApplyDisplaySettings();
  // A run that nobody watches gets no hint: it would be one more window to close.
  if (settings.FirstRun && !window.Unattended()) window.ShowStartHintWhenPainted();
}

bool ShutDown(TSetting& settings, TMainForm& window, QString* error) {
  window.Compare().Close();
  // Columns a report adds while it shows (the duplicates' groups) are not the list's own:
  // a layout saved with them would not fit the list at the next start.
  window.Details().ClearAll();
  if (settings.Save(window.State(), error)) return true;
  if (error) TheLog().Write(*error);
  return false;
}
