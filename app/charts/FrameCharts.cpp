#include "app/charts/FrameCharts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QStringConverter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/Platform.h"
#include "app/charts/ChartPage.h"
#include "app/charts/ImageFile.h"
#include "app/charts/TreemapView.h"
#include "store/Log.h"
#include "text/LocaleConventions.h"

namespace {

const char* const kLibrarySource = "/usr/share/javascript/chart.js/chart.min.js";

// A template as text: UTF-8 unless a byte-order mark says otherwise.
QString ReadTemplate(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
  }
  const QByteArray bytes = file.readAll();
  const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
  QStringDecoder decode(encoding);
  return decode(bytes);
}

// A file of ours put in place when missing, never over one the user may have changed.
void InstallMissing(const QString& source, const QString& target) {
  if (!QFileInfo::exists(target) && QFileInfo::exists(source)) QFile::copy(source, target);
}

}  // namespace

TFrameCharts::TFrameCharts(QAction* pie, QAction* bar, QAction* map, QAction* exportImage, QWidget* parent)
    : QWidget(parent), pie_(pie), bar_(bar), mapAction_(map) {
  setObjectName(QStringLiteral("FrameCharts"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolbarChart"));
  toolbar->setIconSize(QSize(16, 16));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  const auto button = [toolbar](const char* name, QAction* action) {
    auto* tool = new QToolButton(toolbar);
    tool->setObjectName(QString::fromLatin1(name));
    tool->setDefaultAction(action);
    toolbar->addWidget(tool);
    return tool;
  };
  pie->setToolTip(QStringLiteral("Pie Chart"));
  bar->setToolTip(QStringLiteral("Bar Chart"));
  button("tbPie", pie);
  button("tbBar", bar);
  button("tbMap", map);
  toolbar->addSeparator();
  auto* animate = new QAction(QStringLiteral("Animate"), this);
  animate->setObjectName(QStringLiteral("actChartAnimate"));
  animate->setToolTip(QStringLiteral("Animated Chart"));
  animate->setCheckable(true);
  animate->setChecked(true);
  animateButton_ = button("tbAnimate", animate);
  toolbar->addSeparator();
  button("tbExportChartImage", exportImage);
  layout->addWidget(toolbar);

  host_ = new QWidget(this);
  host_->setObjectName(QStringLiteral("ChartHost"));
  auto* hostLayout = new QVBoxLayout(host_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  host_->setAutoFillBackground(true);
  QPalette palette = host_->palette();
  palette.setColor(QPalette::Window, kChartBlankColour);
  host_->setPalette(palette);
  layout->addWidget(host_, 1);

  connect(pie, &QAction::triggered, this, [this] {
    SetChartType(ctPie);
    WriteChartPage();
    emit UpdateWanted();
  });
  connect(bar, &QAction::triggered, this, [this] {
    SetChartType(ctBar);
    WriteChartPage();
    emit UpdateWanted();
  });
  connect(map, &QAction::triggered, this, [this] {
    SetChartType(ctMap);
    emit UpdateWanted();
  });
  connect(animate, &QAction::triggered, this, [this](bool on) {
    SetAnimate(on);
    WriteChartPage();
    emit UpdateWanted();
  });
  SetChartType(ctPie);
}

TFrameCharts::~TFrameCharts() = default;

void TFrameCharts::SetUp(const QString& chartFolder, bool webPage) {
  chartFolder_ = chartFolder;
  webPage_ = webPage;
  QDir().mkpath(chartFolder);
  for (const char* name : {"indexP.tpl", "indexB.tpl"})
    InstallMissing(QStringLiteral(":/dirtell/chart/") + QLatin1String(name), chartFolder + QLatin1String(name));
  // The chart library comes from the system, copied beside the page: never from the network.
  InstallMissing(QString::fromLatin1(kLibrarySource), chartFolder + QStringLiteral("chart.min.js"));
  QString error;
  pieTemplate_ = ReadTemplate(chartFolder + QStringLiteral("indexP.tpl"), &error);
  barTemplate_ = ReadTemplate(chartFolder + QStringLiteral("indexB.tpl"), &error);
  // The chart stays blank without its template; why is kept in the log.
  if (!error.isEmpty()) TheLog().Write(QStringLiteral("A chart template could not be read: %1").arg(error));
}

void TFrameCharts::SetChartType(int type) {
  chartType_ = type;
  // Another value presses no button.
  pie_->setChecked(type == ctPie);
  bar_->setChecked(type == ctBar);
  mapAction_->setChecked(type == ctMap);
  animateButton_->setEnabled(type != ctMap);
  if (map_) {
    map_->setVisible(type == ctMap);
    host_->setVisible(type != ctMap);
  }
}

void TFrameCharts::SetMapView(TTreemapView* map) {
  map_ = map;
  layout()->addWidget(map);
  static_cast<QVBoxLayout*>(layout())->setStretchFactor(map, 1);
  SetChartType(chartType_);
}

void TFrameCharts::SetAnimate(bool on) {
  animate_ = on;
  animateButton_->defaultAction()->setChecked(on);
}

void TFrameCharts::UpdateChartFrom(const std::vector<PFolderInfo>& rows, const TChartOptions& options) {
  UpdateChartFrom(ChartRowsOf(rows, options.onDisk), options);
}

void TFrameCharts::UpdateChartFrom(const TChartRows& rows, const TChartOptions& options) {
  TChartOptions chosen = options;
  chosen.bar = chartType_ == ctBar;
  data_ = BuildChartData(rows, chosen, TLocaleConventions::System());
  // What the picture shows, for those who cannot see it.
  setAccessibleName(QStringLiteral("Chart"));
  setAccessibleDescription(data_.description.isEmpty() ? QStringLiteral("No chart") : data_.description.trimmed());
  ++generation_;
  if (ShowsMap()) return;  // the web page waits until it is the one shown
  if (page_)
    Draw();
  else
    MakePageLater();
}

void TFrameCharts::ForgetItems() {
  data_.items.clear();
  ++generation_;
}

void TFrameCharts::MakePageLater() {
  // The window paints when it is first exposed; until then the engine would only delay it.
  const QWindow* shown = window()->windowHandle();
  if (!webPage_ || page_ || pageComing_ || !isVisible() || !shown || !shown->isExposed() || (busy_ && busy_()))
    return;
  // Starting the engine holds the window: its libraries and GL context are loaded aside
  // where they can be (170 ms), and what must be done here goes in steps a moment apart,
  // so that the window paints and takes input between them: the view's window, the
  // engine's start, compiling the view, the view, and the page's first load. The longest
  // left take some 50 ms each on software GL (three tenths more once with the sandbox's
  // zygote). All of it waits while a scan runs: loading aside would slow it.
  pageComing_ = true;
  auto notNow = [this] {
    if (!busy_ || !busy_()) return false;
    pageComing_ = false;
    return true;
  };
  QTimer::singleShot(0, this, [this, notNow] {
    if (notNow()) return;
    TChartPage::Prepare(this, [this, notNow] {
      if (notNow()) return;
      QString error;
      page_ = TChartPage::Make(host_, &error);
      if (!page_) return ShowProblem(error);
      connect(page_, &TChartPage::Clicked, this, &TFrameCharts::SelectChartItem);
      connect(page_, &TChartPage::Ready, this, &TFrameCharts::PageReady);
      connect(page_, &TChartPage::Ready, this, [this] { drawn_ = true; });
      connect(page_, &TChartPage::Failed, this, [this](const QString& why) {
        page_->View()->hide();
        ShowProblem(why);
      });
      QTimer::singleShot(kChartStepGapMs, this, [this] {
        if (!pageWritten_) WriteChartPage();
      });
    });
  });
}

void TFrameCharts::ShowProblem(const QString& why) {
  problem_ = true;
  auto* note = new QLabel(QStringLiteral("The chart cannot be shown: %1").arg(why), host_);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignCenter);
  host_->layout()->addWidget(note);
}

void TFrameCharts::Draw() {
  if (!pageWritten_)
    WriteChartPage();
  else
    page_->Run(data_.script + QStringLiteral("\nchartGeneration = %1;\nRefreshChart();").arg(generation_));
}

void TFrameCharts::WriteChartPage() {
  if (chartFolder_.isEmpty() || !page_) return;
  QString page = ChartPageText(Template(), animate_);
  page.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  page.replace(u'\n', QStringLiteral("\r\n"));
  const QString file = chartFolder_ + QStringLiteral("index.html");
  QSaveFile out(file);
  QByteArray bytes("\xEF\xBB\xBF");
  bytes += page.toUtf8();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    // The chart stays blank: why shows in its place, and is kept in the log.
    const QString why = QStringLiteral("the page could not be written to %1: %2").arg(file, out.errorString());
    TheLog().Write(why);
    ShowProblem(why);
    return;
  }
  pageWritten_ = true;
  page_->Load(file);
  // The new page draws the current data once it is ready.
  Draw();
}

void TFrameCharts::SelectChartItem(int position, int generation) {
  if (generation != generation_ || position < 0 || position >= static_cast<int>(data_.items.size())) return;
  emit ItemChosen(data_.items[static_cast<size_t>(position)]);
}

bool TFrameCharts::SaveChartImage(const QString& file, QString* error) const {
  // A page still on its way would give a blank picture reported as saved.
  if (ShowsMap() && map_ && map_->Picture().image.isNull()) {
    if (error) *error = QStringLiteral("There is no map yet: it is still being drawn. Try again in a moment.");
    return false;
  }
  if (!ShowsMap() && webPage_ && !drawn_ && !problem_) {
    if (error) *error = QStringLiteral("There is no chart yet: it is still being drawn. Try again in a moment.");
    return false;
  }
  const QImage image = ShowsMap() && map_ ? map_->Picture().image : page_ ? page_->Grab() : host_->grab().toImage();
  // Put in place when complete, like every file the program writes for the user.
  return WriteImageFile(image, file, "jpg", error);
}

bool TFrameCharts::eventFilter(QObject* watched, QEvent* event) {
  // Charted before the window was first shown on screen: the page is made now.
  if (event->type() == QEvent::Expose && watched == window()->windowHandle()) MakePageLater();
  return QWidget::eventFilter(watched, event);
}

void TFrameCharts::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* shown = window()->windowHandle()) shown->installEventFilter(this);
  emit UpdateWanted();
}
