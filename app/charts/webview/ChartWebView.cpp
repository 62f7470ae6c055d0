// The chart's web view: a local page in an off-the-record web engine profile, with nothing
// from the network, no context menu, no drops, no script messages, and an object the page
// knows as window.external through which its clicks come back.
#include "app/charts/ChartWebView.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace {

// What the page sees as window.external.
class TChartExternal : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // A click on entry `position` of the data drawn as `generation`.
  Q_INVOKABLE void ChartClicked(int position, int generation) { emit Clicked(position, generation); }
  // The page's side of the channel is up.
  Q_INVOKABLE void PageReady() { emit Ready(); }

 signals:
  void Clicked(int position, int generation);
  void Ready();
};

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

class TWebView final : public QObject, public TChartWebView {
 public:
  // Owned by the program's chart page; the view itself is a child of `host`.
  explicit TWebView(QWidget* host) {
    // Off the record: nothing of the page is kept on disk.
    profile_ = new QWebEngineProfile(this);
    page_ = new TQuietPage(profile_, this);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    page_->setBackgroundColor(QColor(0xF8, 0xF8, 0xD8));

    auto* external = new TChartExternal(this);
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("external"), external);
    page_->setWebChannel(channel);
    QWebEngineScript bootstrap;
    bootstrap.setName(QStringLiteral("dirtell-external"));
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    bootstrap.setSourceCode(BootstrapScript());
    page_->scripts().insert(bootstrap);

    view_ = new QWebEngineView(host);
    view_->setObjectName(QStringLiteral("WebBrowser"));
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    if (auto* layout = qobject_cast<QVBoxLayout*>(host->layout())) layout->addWidget(view_, 1);

    connect(external, &TChartExternal::Clicked, this, [this](int position, int generation) {
      if (onClicked) onClicked(position, generation);
    });
    connect(external, &TChartExternal::Ready, this, [this] {
      channelUp_ = true;
      CheckReady();
    });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] { loaded_ = channelUp_ = false; });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
      loaded_ = true;
      CheckReady();
    });
  }
  ~TWebView() override {
    // The view (unless its host took it along) and the page go before their profile.
    delete view_.data();
    delete page_;
    delete profile_;
  }

  QWidget* View() const override { return view_; }
  void Load(const QString& file) override {
    loaded_ = channelUp_ = false;
    const QUrl url = QUrl::fromLocalFile(file);
    page_->allowed = url;
    page_->load(url);
  }
  bool IsReady() const override { return loaded_ && channelUp_; }
  void RunScript(const QString& script) override { page_->runJavaScript(script); }

 private:
  void CheckReady() {
    if (IsReady() && onReady) onReady();
  }

  QWebEngineProfile* profile_ = nullptr;
  TQuietPage* page_ = nullptr;
  QPointer<QWebEngineView> view_;
  bool loaded_ = false;
  bool channelUp_ = false;
};

}  // namespace

extern "C" Q_DECL_EXPORT TChartWebView* DirtellMakeChartWebView(QWidget* host) { return new TWebView(host); }

// A hidden GL widget is the cheapest child that switches its window, the same way the
// view's own widget would. Only where windows can be composed with GL for sure (X11 and
// Wayland, with a working context): elsewhere the window would fail to paint, and the
// view is left to do what it does there.
extern "C" Q_DECL_EXPORT void DirtellComposeWithGl(QWidget* host) {
  static const QString name = QStringLiteral("GlComposition");
  const QString platform = QGuiApplication::platformName();
  const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) return;
  if (!shared || !shared->isValid() || host->findChild<QOpenGLWidget*>(name)) return;
  auto* switcher = new QOpenGLWidget(host);
  switcher->setObjectName(name);
  switcher->hide();
}

#include "ChartWebView.moc"
