#include "app/charts/ChartPage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <unistd.h>
#include <mutex>
#include <utility>
#include <vector>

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
// context for all to share. Made when the chart is first drawn, it costs the program's
// start nothing (on software GL it takes a tenth of a second or more).
void ShareOneGlContext() {
  if (QOpenGLContext::globalShareContext()) return;
  QCoreApplication* application = QCoreApplication::instance();
  // Made where GL allows it, on a thread of its own, and handed to the window's thread,
  // where it goes with the application object.
  const bool here = QThread::currentThread() == application->thread();
  auto* context = new QOpenGLContext(here ? application : nullptr);
  context->setFormat(QSurfaceFormat::defaultFormat());
  context->create();
  if (!here) context->moveToThread(application->thread());
  qt_gl_set_global_share_context(context);
}

// The module's entry points.
struct TEntries {
  TMakeChartWebView make = nullptr;
  QString error;
};

// The web view module, loaded once and never unloaded: the engine it starts lives as long
// as the process. Filled by whichever thread loads it first, under the lock.
struct TModule {
  std::mutex lock;
  QLibrary library{ModulePath()};
  TEntries entries;
  bool loaded = false;
};

TModule& Module() {
  static TModule module;
  return module;
}

// The entry points, the module loaded first if it is not yet.
TEntries Entries() {
  TModule& module = Module();
  std::lock_guard hold(module.lock);
  if (!module.loaded) {
    ShareOneGlContext();
    module.entries.make = reinterpret_cast<TMakeChartWebView>(module.library.resolve("DirtellMakeChartWebView"));
    if (!module.entries.make) module.entries.error = module.library.errorString();
    module.loaded = true;
  }
  return module.entries;
}

// All on the window's thread. The loading thread runs while `loader` is set.
QThread* loader = nullptr;
bool prepared = false;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;

// The program may end while the module loads: it is not torn down under the loading thread.
void WaitForLoader() {
  if (loader) loader->wait();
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

void TChartPage::Prepare(QObject* receiver, std::function<void()> ready) {
  if (prepared) {
    QTimer::singleShot(0, receiver, std::move(ready));
    return;
  }
  Module();  // made here, so that it belongs to the window's thread
  waiting.emplace_back(receiver, std::move(ready));
  if (loader) return;
  // The context and the libraries take the window's thread some 200 ms on software GL: a
  // thread of their own takes them, where GL allows contexts off the window's thread. Even
  // asking whether it does loads the GL driver, so the thread asks.
  loader = QThread::create([] {
    if (QOpenGLContext::supportsThreadedOpenGL()) Entries();
  });
  QObject::connect(loader, &QThread::finished, QCoreApplication::instance(), [] {
    loader->wait();
    delete std::exchange(loader, nullptr);
    Entries();
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext(); shared && !shared->parent())
      shared->setParent(QCoreApplication::instance());
    prepared = true;
    for (auto& [receiver, call] : std::exchange(waiting, {}))
      if (receiver) QTimer::singleShot(0, receiver.data(), std::move(call));
  });
  qAddPostRoutine(WaitForLoader);  // once: the loading thread runs once
  loader->start(QThread::LowPriority);
}

TChartPage* TChartPage::Make(QWidget* host, QString* error) {
  const TEntries entries = Entries();
  if (!entries.make) {
    if (error) *error = entries.error;
    return nullptr;
  }
  return new TChartPage(host, entries.make(host));
}

TChartPage::TChartPage(QWidget* host, TChartWebView* view) : QObject(host), view_(view) {
  view_->onClicked = [this](int position, int generation) { emit Clicked(position, generation); };
  view_->onFailed = [this](const QString& why) { emit Failed(why); };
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

QImage TChartPage::Grab() const { return view_->Grab(); }
