// The chart's web view: a local page in an off-the-record web engine profile, with nothing
// from the network, no context menu, no drops, no script messages, and an object the page
// knows as window.external through which its clicks come back.
// The page is drawn by Qt Quick in a window of its own inside the chart's frame: the main
// window stays on raster painting (a web view widget would switch all of it to GL
// composition and repaint it, the longest stall of the chart's start), and the Quick render
// thread, not the window's, sets up GL for the page.
#include "app/charts/ChartWebView.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLayout>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWidget>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <memory>
#include <optional>
#include <utility>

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

// Stays on the chart page (the main frame goes nowhere else; links and drops go nowhere),
// shows no context menu and keeps the script's messages to itself.
const char* const kViewSource = R"(
import QtQuick
import QtWebEngine
import QtWebChannel

WebEngineView {
  property string allowed
  signal loadEnded()
  anchors.fill: parent
  webChannel: WebChannel {}
  settings.localContentCanAccessRemoteUrls: false
  settings.javascriptCanOpenWindows: false
  settings.javascriptCanAccessClipboard: false
  settings.pluginsEnabled: false
  settings.navigateOnDropEnabled: false
  settings.localStorageEnabled: false
  settings.errorPageEnabled: false
  settings.focusOnNavigationEnabled: false
  activeFocusOnPress: false
  onNavigationRequested: function (request) {
    if (request.isMainFrame && request.url.toString() !== allowed)
      request.action = WebEngineNavigationRequest.IgnoreRequest
  }
  onContextMenuRequested: function (request) { request.accepted = true }
  onJavaScriptConsoleMessage: function (level, message, line, source) {}
  onLoadingChanged: function (info) { if (!loading) loadEnded() }
  // The same address again is loaded again: the file behind it was written anew.
  function open(address) {
    allowed = address
    if (url.toString() === address) reload()
    else url = address
  }
}
)";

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

// The engine's QML types register three value types that Qt 6.4 warns about each time: of
// no concern to a user, so kept out of the program's output while the view is made.
class TQuietRegistration {
 public:
  TQuietRegistration() { previous_ = qInstallMessageHandler(&Filter); }
  ~TQuietRegistration() { qInstallMessageHandler(previous_); }
  TQuietRegistration(const TQuietRegistration&) = delete;
  TQuietRegistration& operator=(const TQuietRegistration&) = delete;

 private:
  static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("is neither a QObject, nor default- and copy-constructible")))
      return;
    previous_(type, context, message);
  }
  static inline QtMessageHandler previous_ = nullptr;
};

// The page's window. What is dragged over it and dropped on it goes to the main window
// (a folder dropped there is scanned), as it did before the page had a window of its own.
class TPageWindow final : public QQuickWindow {
 public:
  explicit TPageWindow(QWidget* host) : host_(host) {}

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        if (host_) return QCoreApplication::sendEvent(host_->window(), event);
        break;
      default:
        break;
    }
    return QQuickWindow::event(event);
  }

 private:
  QPointer<QWidget> host_;
};

class TWebView final : public QObject, public TChartWebView {
  Q_OBJECT

 public:
  // Owned by the program's chart page; the view's frame is a child of `host`. The window
  // comes at once; the engine, the view's compiling, the view and its page follow in
  // steps a moment apart (the engine's start and the page's share of it each hold the
  // window some 40 to 50 ms).
  explicit TWebView(QWidget* host) {
    window_ = new TPageWindow(host);
    window_->setColor(kChartBlankColour);
    // The chart is read and clicked, never typed into: it takes no keys, so that focus
    // (and what screen readers announce as focused) stays with the list a click leads to.
    window_->setFlag(Qt::WindowDoesNotAcceptFocus);
    frame_ = QWidget::createWindowContainer(window_, host);
    frame_->setFocusPolicy(Qt::NoFocus);
    frame_->setObjectName(QStringLiteral("WebBrowser"));
    if (QLayout* layout = host->layout()) layout->addWidget(frame_);
    QTimer::singleShot(kChartStepGapMs, this, [this] {
      // Off the record: nothing of the page is kept on disk.
      engine_ = new QQmlEngine(this);
      profile_ = new QQuickWebEngineProfile(this);
      QTimer::singleShot(kChartStepGapMs, this, [this] {
        // Compiled here, made in a step of its own: making it starts the page's share of
        // the engine right after, which nothing else should join.
        std::optional<TQuietRegistration> quiet(std::in_place);
        component_ = new QQmlComponent(engine_);
        component_->setData(kViewSource, QUrl());
        quiet.reset();
        QTimer::singleShot(kChartStepGapMs, this, [this] { MakeView(); });
      });
    });
  }
  ~TWebView() override {
    // The view goes before its profile, the window (unless its frame took it along)
    // and the view's component before the engine.
    delete component_;
    delete view_.data();
    delete frame_.data();
    delete profile_;
  }

  QWidget* View() const override { return frame_; }
  void Load(const QString& file) override {
    loaded_ = channelUp_ = false;
    url_ = QUrl::fromLocalFile(file);
    if (view_) QMetaObject::invokeMethod(view_, "open", Q_ARG(QVariant, url_.toString()));
  }
  bool IsReady() const override { return loaded_ && channelUp_; }
  void RunScript(const QString& script) override {
    if (view_) QMetaObject::invokeMethod(view_, "runJavaScript", Q_ARG(QString, script));
  }
  QImage Grab() const override { return window_ ? window_->grabWindow() : QImage(); }

 private:
  void MakeView() {
    if (!window_) return;
    // Done with when the view is made; it goes before the engine it was compiled by.
    const std::unique_ptr<QQmlComponent> component(std::exchange(component_, nullptr));
    QObject* made = component->beginCreate(engine_->rootContext());
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
      delete made;
      const QList<QQmlError> errors = component->errors();
      if (onFailed) onFailed(errors.isEmpty() ? QStringLiteral("its view could not be made") : errors.first().description());
      return;
    }
    view->setProperty("profile", QVariant::fromValue(profile_));
    view->setProperty("backgroundColor", kChartBlankColour);
    view->setParentItem(window_->contentItem());
    view->setParent(this);
    component->completeCreate();
    view_ = view;

    QWebEngineScript bootstrap;
    bootstrap.setName(QStringLiteral("dirtell-external"));
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    bootstrap.setSourceCode(BootstrapScript());
    QObject* scripts = qvariant_cast<QObject*>(view->property("userScripts"));
    if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, bootstrap)))
      qWarning("The chart's page script could not be set");
    auto* channel = qobject_cast<QWebChannel*>(qvariant_cast<QObject*>(view->property("webChannel")));
    auto* external = new TChartExternal(this);
    if (channel) channel->registerObject(QStringLiteral("external"), external);

    connect(external, &TChartExternal::Clicked, this, [this](int position, int generation) {
      if (onClicked) onClicked(position, generation);
    });
    connect(external, &TChartExternal::Ready, this, [this] {
      channelUp_ = true;
      CheckReady();
    });
    connect(view, SIGNAL(loadEnded()), this, SLOT(LoadEnded()));
    // A page asked for meanwhile loads a moment later.
    if (!url_.isEmpty())
      QTimer::singleShot(kChartStepGapMs, this, [this] { Load(url_.toLocalFile()); });
  }
  void CheckReady() {
    if (IsReady() && onReady) onReady();
  }

 private slots:
  void LoadEnded() {
    loaded_ = true;
    CheckReady();
  }

 private:
  QPointer<QQuickWindow> window_;
  QPointer<QWidget> frame_;
  QQmlEngine* engine_ = nullptr;
  QQmlComponent* component_ = nullptr;
  QQuickWebEngineProfile* profile_ = nullptr;
  QPointer<QQuickItem> view_;
  QUrl url_;
  bool loaded_ = false;
  bool channelUp_ = false;
};

}  // namespace

extern "C" Q_DECL_EXPORT TChartWebView* DirtellMakeChartWebView(QWidget* host) { return new TWebView(host); }

#include "ChartWebView.moc"
