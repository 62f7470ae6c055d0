#pragma once
// What the chart needs of a web view, implemented by a module of its own
// (webview/ChartWebView.cpp, built as dirtell-chart-webview) that the program loads the
// first time a chart is drawn: the web engine's libraries then cost the start-up nothing.
// Plain virtual calls and callbacks only, so that the module needs no symbol of the program.
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>

class QWidget;

// The chart's colour where no page is drawn yet, the frame's and the page's alike.
inline const QColor kChartBlankColour{0xF8, 0xF8, 0xD8};
// The moment left between the steps of starting a page, for the window to paint and take
// input: posted at once, they would run as one.
inline constexpr int kChartStepGapMs = 20;

class TChartWebView {
 public:
  virtual ~TChartWebView() = default;
  virtual QWidget* View() const = 0;
  // Loads a local page; until it has loaded and its channel to us is up it is not ready.
  virtual void Load(const QString& file) = 0;
  virtual bool IsReady() const = 0;
  // Runs script text in the page; errors are ignored.
  virtual void RunScript(const QString& script) = 0;
  // The view as drawn.
  virtual QImage Grab() const = 0;

  // The page's window.external.ChartClicked(position, generation).
  std::function<void(int position, int generation)> onClicked;
  // The page has loaded and its channel is up.
  std::function<void()> onReady;
  // The view could not be made (its set-up goes on after it is made), and why.
  std::function<void(const QString& why)> onFailed;
};

// The module's entry point: a web view whose frame is made a child of `host` and added to
// its layout.
extern "C" TChartWebView* DirtellMakeChartWebView(QWidget* host);
using TMakeChartWebView = TChartWebView* (*)(QWidget* host);
