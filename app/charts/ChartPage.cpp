#include "app/charts/ChartPage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QWidget>
#include <unistd.h>
#include <utility>

namespace {

const char* const kModule = "dirtell-chart-webview";

#ifndef DIRTELL_MODULE_DIR
#define DIRTELL_MODULE_DIR ""
#endif

// Beside the program (a build), or in the library folder it was installed with.
QString ModulePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {dir + QStringLiteral("/lib%1.so"), QStringLiteral(DIRTELL_MODULE_DIR "/lib%1.so"),
                                   dir + QStringLiteral("/../lib/dirtell/lib%1.so")}) {
    const QString path = candidate.arg(QLatin1String(kModule));
    if (QFileInfo::exists(path)) return path;
  }
  return QStringLiteral("lib%1").arg(QLatin1String(kModule));
}

}  // namespace

// QtGui's own (exported, not in its public headers): the context every other one shares.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// What the web engine would do had it been loaded before the application object: a GL
// context for all to share. Made here, when the chart is first drawn, it costs the
// program's start nothing (on software GL it takes a good part of a second to load).
void ShareOneGlContext() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  context->setFormat(QSurfaceFormat::defaultFormat());
  context->create();
  qt_gl_set_global_share_context(context);
}

}  // namespace

void TChartPage::PrepareProcess() {
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Without a sandbox the engine needs no zygote (the process that forks its renderers),
  // and waiting for that process to start holds the window some 200 ms when the engine
  // starts. With a sandbox the zygote stays: the sandbox needs it.
  const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  if (sandbox.isEmpty() || sandbox == "0") return;
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains("--no-zygote")) return;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? QByteArray("--no-zygote") : flags + " --no-zygote");
}

TChartPage* TChartPage::Make(QWidget* host, QString* error) {
  ShareOneGlContext();
  // Loaded once and never unloaded: the engine it starts lives as long as the process.
  static QLibrary module(ModulePath());
  auto make = reinterpret_cast<TMakeChartWebView>(module.resolve("DirtellMakeChartWebView"));
  if (!make) {
    if (error) *error = module.errorString();
    return nullptr;
  }
  return new TChartPage(host, make(host));
}

TChartPage::TChartPage(QWidget* host, TChartWebView* view) : QObject(host), view_(view) {
  view_->onClicked = [this](int position, int generation) { emit Clicked(position, generation); };
  view_->onReady = [this] {
    if (!waiting_.isEmpty()) view_->RunScript(std::exchange(waiting_, QString()));
    emit Ready();
  };
}

TChartPage::~TChartPage() = default;

void TChartPage::Load(const QString& file) { view_->Load(file); }

void TChartPage::Run(const QString& script) {
  if (!view_->IsReady()) {
    waiting_ = script;
    return;
  }
  view_->RunScript(script);
}

QImage TChartPage::Grab() const { return view_->View()->grab().toImage(); }
