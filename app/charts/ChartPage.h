#pragma once
// The web page a chart is drawn in, through the web view module (ChartWebView.h), loaded
// on first use. Script handed over before the page is ready is kept (only the newest) and
// run once it is.
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/charts/ChartWebView.h"

class QWidget;

class TChartPage : public QObject {
  Q_OBJECT

 public:
  // Before the application object exists: what the web engine needs of the process that
  // cannot wait (no sandbox when running as root, which it refuses otherwise).
  static void PrepareProcess();
  // Loads what a page needs (the shared GL context, the web view module and the engine's
  // libraries) without holding the window where it can, then runs `ready` on `receiver`'s
  // thread, unless the receiver is gone by then; at once (in an event of its own) when
  // that is done already.
  static void Prepare(QObject* receiver, std::function<void()> ready);
  // The web view made a child of `host`, filling it; none, with the reason, when the
  // module cannot be loaded. Loads what Prepare would, if it has not. The view sets itself
  // up in steps a moment apart; a page loaded meanwhile comes once it can.
  static TChartPage* Make(QWidget* host, QString* error);
  ~TChartPage() override;

  QWidget* View() const { return view_->View(); }
  void Load(const QString& file);
  bool IsReady() const { return view_->IsReady(); }
  // Runs script text in the page, now or once it is ready; errors are ignored.
  void Run(const QString& script);
  // The view's current picture at its size.
  QImage Grab() const;

 signals:
  void Clicked(int position, int generation);
  // The page is ready and any waiting script has run.
  void Ready();
  // The view could not be made, and why.
  void Failed(const QString& why);

 private:
  TChartPage(QWidget* host, TChartWebView* view);

  std::unique_ptr<TChartWebView> view_;
  QString waiting_;
};
