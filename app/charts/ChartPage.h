#pragma once
// The web page a chart is drawn in: a local page in a web view of its own, with nothing
// from the network, no context menu, no drops, no script messages, and an object the page
// knows as window.external through which its clicks come back. Script handed over before
// the page is ready is kept (only the newest) and run once it is.
#include <QImage>
#include <QObject>
#include <QString>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
class QWebChannel;
class QWidget;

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

class TChartPage : public QObject {
  Q_OBJECT

 public:
  // Before the application object exists: what the web engine needs of the process
  // (shared GL contexts; no sandbox when running as root, which it refuses otherwise).
  static void PrepareProcess();
  // The view is made a child of `host`, filling it.
  explicit TChartPage(QWidget* host);
  ~TChartPage() override;

  QWidget* View() const;
  // Loads a local page; until it has loaded and its channel is up, scripts wait.
  void Load(const QString& file);
  bool IsReady() const { return loaded_ && channelUp_; }
  // Runs script text in the page, now or once it is ready; errors are ignored.
  void Run(const QString& script);
  // The view's current picture at its size.
  QImage Grab() const;

 signals:
  void Clicked(int position, int generation);
  // The page is ready and any waiting script has run.
  void Ready();

 private:
  void CheckReady();

  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  TChartExternal* external_ = nullptr;
  QString waiting_;
  bool loaded_ = false;
  bool channelUp_ = false;
};
