#include "app/window/MainLayout.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <functional>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/charts/FrameCharts.h"
#include "app/window/MainActions.h"
#include "views/DetailsListModel.h"
#include "text/DateText.h"
#include "views/FolderTreeModel.h"
#include "views/HeaderState.h"
#include "views/reports/ChangesListModel.h"
#include "views/reports/ReportListModel.h"

namespace {

// Item views colour a selection by whether the window is active, not by whether the view
// has the keys, so in an active window every list looks focused. Without the keys a
// list's selection takes a neutral grey, a fifth of the way from its background to its
// text: plain on light and dark themes alike. A context menu leaves it coloured.
class TSelectionShade final : public QObject {
 public:
  explicit TSelectionShade(QAbstractItemView& list) : QObject(&list), list_(list) {
    list.installEventFilter(this);
    Apply(list.hasFocus());
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn)
      Apply(true);
    else if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
      Apply(false);
    return false;
  }

 private:
  void Apply(bool focused) {
    const QPalette theme = list_.parentWidget() ? list_.parentWidget()->palette() : QApplication::palette();
    QPalette palette = list_.palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
      palette.setColor(QPalette::Active, role, theme.color(QPalette::Active, role));
      palette.setColor(QPalette::Inactive, role, theme.color(QPalette::Inactive, role));
    }
    if (!focused) {
      const QColor base = theme.color(QPalette::Active, QPalette::Base);
      const QColor text = theme.color(QPalette::Active, QPalette::Text);
      const QColor neutral((base.red() * 4 + text.red()) / 5, (base.green() * 4 + text.green()) / 5,
                           (base.blue() * 4 + text.blue()) / 5);
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, neutral);
        palette.setColor(group, QPalette::HighlightedText, text);
      }
    }
    list_.setPalette(palette);
  }

  QAbstractItemView& list_;
};

}  // namespace

using A = TMainAction;

namespace {

// A header menu with every column from `first` on, each with a check mark that shows or
// hides it.
// `shown` runs after the user shows a column.
void AddColumnMenu(QTreeView* view, const QString& name, int first = 0, std::function<void(int)> shown = {}) {
  QHeaderView* header = view->header();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(header, &QWidget::customContextMenuRequested, view, [view, name, first, shown](const QPoint& at) {
    QMenu menu;
    menu.setObjectName(name);
    const QAbstractItemModel* model = view->model();
    for (int c = first; c < model->columnCount(); ++c) {
      QAction* column = menu.addAction(model->headerData(c, Qt::Horizontal).toString());
      column->setCheckable(true);
      column->setChecked(!view->isColumnHidden(c));
      QObject::connect(column, &QAction::toggled, view, [view, c, shown](bool on) {
        view->setColumnHidden(c, !on);
        if (on && shown) shown(c);
      });
    }
    menu.exec(view->header()->mapToGlobal(at));
  });
}

// What the three flat lists share: selection, sorting by a header click, a header menu of
// columns to show, and default widths widened where their text would not fit.
void SetUpList(QTreeView* list, TItemListModel* model) {
  list->setModel(model);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setAllColumnsShowFocus(true);
  QHeaderView* header = list->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(model->SortColumn(), model->SortOrder());
  const QFontMetrics metrics = list->fontMetrics();
  const auto fit = [&](int width, const QString& sample) {
    return std::max(width, metrics.horizontalAdvance(sample) + 16);
  };
  const QString widestDate = DateTimeText(QDate(1899, 12, 30).daysTo(QDate(2028, 12, 28)) + 86398.0 / 86400);
  for (int c = 0; c < model->ColumnCount(); ++c) {
    const int width = model->DefaultWidth(c) > 0 ? model->DefaultWidth(c) : header->defaultSectionSize();
    QString sample = model->Caption(c);
    switch (model->Kind(c)) {
      case TItemColumn::Size:
      case TItemColumn::Allocated:
      case TItemColumn::SizeNow:
      case TItemColumn::SizeThen:
      case TItemColumn::Reclaimable: sample = QStringLiteral("1,023.99 MB"); break;
      case TItemColumn::Change: sample = QStringLiteral("+1,023.99 MB"); break;
      case TItemColumn::Percent: sample = QStringLiteral("100.00 %"); break;
      case TItemColumn::Created:
      case TItemColumn::Modified:
      case TItemColumn::Accessed: sample = widestDate; break;
      default: break;
    }
    list->setColumnWidth(c, model->Kind(c) == TItemColumn::Name || model->Kind(c) == TItemColumn::Path
                                ? width
                                : fit(width, sample));
  }
  AddColumnMenu(list, QStringLiteral("VTHPopupFiles"));
  HideColumnsHiddenByDefault(*list);
}

}  // namespace

void TMainLayout::Build(QMainWindow& window, const TMainActions& actions, TFolderTreeModel* treeModel,
                        TDetailsListModel* details, TReportListModel* reports, TReportListModel* longPaths,
                        TChangesListModel* changes) {
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  for (A id : {A::actFileNew, A::actFileOpen, A::actFileSave, A::actCompareWithProject, A::Count, A::actExportChartImage, A::actExportAs,
               A::actExportDetailsList, A::Count, A::actSettings, A::Count, A::actPrintFolderTree,
               A::actPrintDetailsView, A::Count, A::actExit})
    id != A::Count ? (void)file->addAction(actions[id]) : (void)file->addSeparator();
  // Every menu has its access key, and the commands otherwise only on the toolbars are in
  // the menus too: the keyboard reaches them all.
  QMenu* scan = window.menuBar()->addMenu(QStringLiteral("&Scan"));
  for (A id : {A::actScanDrive, A::actScanFolder, A::actScanMultiple, A::actStopScan, A::actFilter})
    scan->addAction(actions[id]);
  scan->addSeparator();
  scan->addAction(actions[A::actSyncFiles]);
  QMenu* view = window.menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* size = view->addMenu(QStringLiteral("Size"));
  for (int code = 0; code < 6; ++code)
    if (QAction* unit = actions.UnitAction(code)) size->addAction(unit);
  view->addAction(actions[A::actSizeOnDisk]);
  view->addSeparator();
  view->addAction(actions[A::actViewDriveInfo]);
  view->addAction(actions[A::actViewChart]);
  view->addAction(actions[A::actViewLargeMap]);
  QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
  for (A id : {A::actHelp, A::actFAQ, A::actGotoHomepage, A::Count, A::actTellAFriend, A::actSupport, A::Count,
               A::actAbout})
    id != A::Count ? (void)help->addAction(actions[id]) : (void)help->addSeparator();

  toolbar = window.addToolBar(QStringLiteral("tbarFile"));
  toolbar->setObjectName(QStringLiteral("tbarFile"));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setMovable(false);
  for (A id : {A::actFileNew, A::actFileOpen, A::actFileSave, A::actRestartAsAdmin, A::actSyncFiles})
    toolbar->addAction(actions[id]);
  actions[A::actSyncFiles]->setIconText(QStringLiteral("Sync File Sytem Changes"));
  toolbar->addSeparator();
  drivesCombo = new QComboBox(toolbar);
  drivesCombo->setObjectName(QStringLiteral("DrivesCombo"));
  drivesCombo->setToolTip(QStringLiteral("Drives List"));
  drivesCombo->setMinimumContentsLength(10);
  drivesCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  toolbar->addWidget(drivesCombo);
  toolbar->addSeparator();
  for (A id : {A::actScanDrive, A::actScanFolder, A::actScanMultiple, A::actStopScan, A::actFilter})
    toolbar->addAction(actions[id]);
  toolbar->addSeparator();
  for (A id : {A::actNavFolderUp, A::actNavBack, A::actNavForward}) toolbar->addAction(actions[id]);
  // The row wraps before the unit buttons, so that all of it fits the first width.
  window.addToolBarBreak();
  QToolBar* second = window.addToolBar(QStringLiteral("tbarView"));
  second->setObjectName(QStringLiteral("tbarView"));
  second->setMovable(false);
  second->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  for (int code = 0; code < 6; ++code)
    if (QAction* unit = actions.UnitAction(code)) second->addAction(unit);
  second->addSeparator();
  second->addAction(actions[A::actSizeOnDisk]);
  reportButton = new QToolButton(second);
  reportButton->setObjectName(QStringLiteral("btnReportType"));
  reportButton->setToolTip(QStringLiteral("Report Type"));
  reportButton->setText(QStringLiteral("Files and folders"));
  reportButton->setPopupMode(QToolButton::InstantPopup);
  QFont bold = reportButton->font();
  bold.setBold(true);
  reportButton->setFont(bold);
  second->addWidget(reportButton);
  second->addAction(actions[A::actExportDetailsList]);

  // Buttons that need their words keep them; the rest show their icons, with the words
  // in their hints, so that the toolbar fits the window's first width.
  for (A id : {A::actFileNew, A::actFileOpen, A::actFileSave, A::actRestartAsAdmin, A::actSyncFiles,
               A::actScanMultiple, A::actFilter, A::actNavFolderUp, A::actNavBack, A::actNavForward}) {
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(actions[id])))
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }

  folderPopup = new QMenu(&window);
  folderPopup->setObjectName(QStringLiteral("FolderListPopupMenu"));
  // Filled, and opened on a right-click, by the file commands.

  pnlFolderTree = new QWidget;
  pnlFolderTree->setObjectName(QStringLiteral("pnlFolderTree"));
  auto* left = new QVBoxLayout(pnlFolderTree);
  left->setContentsMargins(0, 0, 0, 0);
  splitterDriveInfo = new QSplitter(Qt::Vertical);
  splitterDriveInfo->setObjectName(QStringLiteral("SplitterDriveInfo"));
  folderTree = new QTreeView;
  folderTree->setObjectName(QStringLiteral("FolderTree"));
  folderTree->setModel(treeModel);
  folderTree->setUniformRowHeights(true);
  folderTree->setTextElideMode(Qt::ElideMiddle);
  // Names share the pane with their sizes: each level gives up less of it.
  folderTree->setIndentation(12);
  folderTree->setSortingEnabled(false);
  folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
  folderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderTree->setContextMenuPolicy(Qt::CustomContextMenu);
  folderTree->header()->setSectionsClickable(true);
  folderTree->header()->setSortIndicatorShown(true);
  folderTree->header()->setSortIndicator(0, Qt::AscendingOrder);
  // The size column is as wide as its widest text; the names take the rest of the pane, or
  // as much as the deepest name shown needs (the tree then scrolls sideways): never cut.
  folderTree->header()->setStretchLastSection(false);
  folderTree->setColumnWidth(1, 60);
  // Room for the caption beside the sort indicator: a sorted column keeps its name.
  folderTree->setColumnWidth(TFolderTreeModel::ColumnReclaimable,
                             std::max(80, folderTree->header()->fontMetrics().horizontalAdvance(QStringLiteral("Reclaimable")) + 30));
  // A figure shown in the tree widens its pane by as much, where the window has the room:
  // the names keep theirs.
  AddColumnMenu(folderTree, QStringLiteral("FolderTreeColumns"), TFolderTreeModel::ColumnSize, [this](int column) {
    QList<int> sizes = splitterFileInfo->sizes();
    if (sizes.size() < 2) return;
    const int wider = std::min(folderTree->columnWidth(column), std::max(0, sizes[1] - 300));
    sizes[0] += wider;
    sizes[1] -= wider;
    splitterFileInfo->setSizes(sizes);
  });
  HideColumnsHiddenByDefault(*folderTree);
  driveInfoList = new QTreeView;
  driveInfoList->setObjectName(QStringLiteral("DriveInfoList"));
  driveInfoList->setRootIsDecorated(false);
  driveInfoList->setUniformRowHeights(true);
  driveInfoList->setSelectionBehavior(QAbstractItemView::SelectRows);
  driveInfoList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  driveInfoList->setAllColumnsShowFocus(true);
  driveInfoList->header()->setSectionsClickable(true);
  driveInfoList->header()->setSortIndicatorShown(true);
  splitterDriveInfo->addWidget(folderTree);
  splitterDriveInfo->addWidget(driveInfoList);
  splitterDriveInfo->setStretchFactor(0, 1);
  splitterDriveInfo->setSizes({441, 123});
  left->addWidget(splitterDriveInfo);

  auto* pnlReports = new QWidget;
  pnlReports->setObjectName(QStringLiteral("pnlReports"));
  auto* right = new QVBoxLayout(pnlReports);
  right->setContentsMargins(0, 0, 0, 0);
  splitterChart = new QSplitter(Qt::Vertical);
  splitterChart->setObjectName(QStringLiteral("SplitterChart"));
  pageControlDetails = new QStackedWidget;
  pageControlDetails->setObjectName(QStringLiteral("PageControlDetails"));
  auto page = [this](const char* pageName, const char* listName, QTreeView*& list) {
    auto* tab = new QWidget;
    tab->setObjectName(QString::fromLatin1(pageName));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    list = new QTreeView;
    list->setObjectName(QString::fromLatin1(listName));
    list->setRootIsDecorated(false);
    layout->addWidget(list);
    pageControlDetails->addWidget(tab);
  };
  page("tsFilesFolder", "FilesList", filesList);
  SetUpList(filesList, details);
  filesList->setItemDelegate(new TPercentBarDelegate(details, filesList));
  page("tsReportFiles", "ReportsFilesList", reportsFilesList);
  SetUpList(reportsFilesList, reports);
  page("tsReportPaths", "vstLongPathsList", longPathsList);
  SetUpList(longPathsList, longPaths);
  page("tsReportChanges", "ChangesList", changesList);
  SetUpList(changesList, changes);
  pageControlDetails->setCurrentIndex(0);
  frameCharts = new TFrameCharts(actions[A::actChartTypePie], actions[A::actChartTypeBar], actions[A::actChartTypeMap],
                                 actions[A::actExportChartImage]);
  frameCharts->setMinimumHeight(40);
  // The details pages, or in their place the large treemap.
  detailsArea = new QWidget;
  detailsArea->setObjectName(QStringLiteral("pnlDetails"));
  auto* detailsLayout = new QVBoxLayout(detailsArea);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  detailsLayout->addWidget(pageControlDetails);
  splitterChart->addWidget(detailsArea);
  splitterChart->addWidget(frameCharts);
  splitterChart->setStretchFactor(0, 1);
  splitterChart->setSizes({325, 239});
  right->addWidget(splitterChart);

  splitterFileInfo = new QSplitter(Qt::Horizontal);
  splitterFileInfo->setObjectName(QStringLiteral("SplitterFileInfo"));
  splitterFileInfo->addWidget(pnlFolderTree);
  splitterFileInfo->addWidget(pnlReports);
  // Extra width goes to both panes, most of it to the details.
  // The tree keeps its width; what the window gains or loses is the right side's.
  splitterFileInfo->setStretchFactor(0, 0);
  splitterFileInfo->setStretchFactor(1, 1);
  splitterFileInfo->setSizes({260, 747});
  window.setCentralWidget(splitterFileInfo);

  static const char* const kPanelTexts[] = {"Idle", "Items", "Size", "Progress:"};
  static const int kPanelWidths[] = {500, 200, 100, 250};
  for (int i = 0; i < 4; ++i) {
    panels[i] = new QLabel(QString::fromLatin1(kPanelTexts[i]));
    panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    if (i > 0) panels[i]->setFixedWidth(kPanelWidths[i]);
    // Panel 0 takes what the other three leave.
    window.statusBar()->addWidget(panels[i], i == 0 ? 1 : 0);
  }
  progressBar = new QProgressBar(panels[3]);
  progressBar->setObjectName(QStringLiteral("ProgressBar"));
  progressBar->setTextVisible(false);
  // The list the keys act on is the one whose selection is coloured: the others show
  // theirs in a neutral shade (many styles colour every selection alike).
  for (QAbstractItemView* list : std::initializer_list<QAbstractItemView*>{
           folderTree, filesList, reportsFilesList, longPathsList, changesList, driveInfoList})
    new TSelectionShade(*list);  // owned by the list
  // What screen readers call the main controls.
  folderTree->setAccessibleName(QStringLiteral("Folder tree"));
  filesList->setAccessibleName(QStringLiteral("Details list"));
  reportsFilesList->setAccessibleName(QStringLiteral("Report list"));
  longPathsList->setAccessibleName(QStringLiteral("Longest paths list"));
  changesList->setAccessibleName(QStringLiteral("Changes list"));
  driveInfoList->setAccessibleName(QStringLiteral("Drives"));
  progressBar->setAccessibleName(QStringLiteral("Progress"));
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  // Its width is the panel's less 80, and it ends 20 pixels from the right edge.
  progressBar->setGeometry(60, 2, kPanelWidths[3] - 80, 17);
  window.resize(1007, 564 + window.menuBar()->sizeHint().height() + 2 * toolbar->sizeHint().height() +
                   window.statusBar()->sizeHint().height());
  window.setMinimumSize(600, 350);
}

void TMainLayout::SetStatus(int panel, const QString& text) {
  if (panel >= 0 && panel < 4) panels[panel]->setText(text);
}

QString TMainLayout::Status(int panel) const { return panel >= 0 && panel < 4 ? panels[panel]->text() : QString(); }

QTreeView* TMainLayout::List(TListId list) const {
  QTreeView* const views[liCount] = {filesList, folderTree, reportsFilesList, longPathsList, driveInfoList};
  return list >= 0 && list < liCount ? views[list] : nullptr;
}
