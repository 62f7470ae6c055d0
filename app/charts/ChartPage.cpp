#include "app/charts/ChartPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <unistd.h>
#include <utility>

namespace {

// Stays on the chart page: links and drops go nowhere, script messages are not shown.
class TQuietPage : public QWebEnginePage {
 public:
  TQuietPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
  QUrl allowed;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return !isMainFrame || url == allowed;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// Run before the page's own script: a window.external that keeps clicks until the
// channel is up, then the real object in its place, the kept clicks replayed.
QString BootstrapScript() {
  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString channelCode;
  if (channelJs.open(QIODevice::ReadOnly)) channelCode = QString::fromUtf8(channelJs.readAll());
  return QStringLiteral(
             "(function () {\n"
             "  var kept = [];\n"
             "  window.external = { ChartClicked: function (k, g) { kept.push([k, g]); } };\n") +
         channelCode +
         QStringLiteral(
             "\n  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
             "    var external = channel.objects.external;\n"
             "    window.external = external;\n"
             "    kept.forEach(function (c) { external.ChartClicked(c[0], c[1]); });\n"
             "    external.PageReady();\n"
             "  });\n"
             "})();\n");
}

}  // namespace

void TChartPage::PrepareProcess() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

TChartPage::TChartPage(QWidget* host) : QObject(host) {
  // Off the record: nothing of the page is kept on disk.
  profile_ = new QWebEngineProfile(this);
  auto* page = new TQuietPage(profile_, this);
  page_ = page;
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
  page->setBackgroundColor(QColor(0xF8, 0xF8, 0xD8));

  external_ = new TChartExternal(this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("external"), external_);
  page->setWebChannel(channel_);
  QWebEngineScript bootstrap;
  bootstrap.setName(QStringLiteral("dirtell-external"));
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(QWebEngineScript::MainWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(BootstrapScript());
  page->scripts().insert(bootstrap);

  view_ = new QWebEngineView(host);
  view_->setObjectName(QStringLiteral("WebBrowser"));
  view_->setPage(page);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setAcceptDrops(false);
  if (auto* layout = qobject_cast<QVBoxLayout*>(host->layout())) layout->addWidget(view_, 1);

  connect(external_, &TChartExternal::Clicked, this, &TChartPage::Clicked);
  connect(external_, &TChartExternal::Ready, this, [this] {
    channelUp_ = true;
    CheckReady();
  });
  connect(page, &QWebEnginePage::loadStarted, this, [this] { loaded_ = channelUp_ = false; });
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
    loaded_ = true;
    CheckReady();
  });
}

TChartPage::~TChartPage() {
  // The view and the page go before the profile they use.
  delete view_;
  delete page_;
  delete profile_;
}

QWidget* TChartPage::View() const { return view_; }

void TChartPage::Load(const QString& file) {
  loaded_ = channelUp_ = false;
  const QUrl url = QUrl::fromLocalFile(file);
  static_cast<TQuietPage*>(view_->page())->allowed = url;
  // The same address again would be a reload that keeps nothing new: load it afresh.
  view_->page()->load(url);
}

void TChartPage::Run(const QString& script) {
  if (!IsReady()) {
    waiting_ = script;
    return;
  }
  view_->page()->runJavaScript(script);
}

void TChartPage::CheckReady() {
  if (!IsReady()) return;
  if (!waiting_.isEmpty()) view_->page()->runJavaScript(std::exchange(waiting_, QString()));
  emit Ready();
}

QImage TChartPage::Grab() const { return view_->grab().toImage(); }
