#pragma once
// The chart under the details area: a pie or bar chart of the current list's six largest
// items and "Others", drawn by a local web page (app/charts/ChartPage) from the data of
// views/charts/ChartData. The page is made once the window is on screen and the chart
// shown, so the web engine never delays the window's first showing.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "views/charts/ChartData.h"

class QAction;
class QToolButton;
class TChartPage;
class TTreemapView;

// The chart types; the value is stored in the settings.
enum TChartType : int { ctPie = 0, ctBar = 1, ctMap = 2 };

class TFrameCharts : public QWidget {
  Q_OBJECT

 public:
  // `pie`, `bar`, `map`: the chart type actions behind tbPie, tbBar and tbMap;
  // `exportImage` behind tbExportChartImage.
  TFrameCharts(QAction* pie, QAction* bar, QAction* map, QAction* exportImage, QWidget* parent = nullptr);
  ~TFrameCharts() override;

  // The templates from `chartFolder`, the program's own put there first when missing;
  // `webPage` false keeps the data only (unattended runs, most tests).
  void SetUp(const QString& chartFolder, bool webPage);
  // While this says busy (scans running) the web engine is not started: its start holds
  // the window for a moment, which would fall in the middle of the work.
  void SetBusyTest(std::function<bool()> busy) { busy_ = std::move(busy); }
  int ChartType() const { return chartType_; }
  bool ShowsMap() const { return chartType_ == ctMap; }
  // The treemap shown in the page's place for the map type.
  void SetMapView(TTreemapView* map);
  TTreemapView* MapView() const { return map_; }
  void SetChartType(int type);
  bool Animate() const { return animate_; }
  void SetAnimate(bool on);

  // Rebuilds the data from these rows and shows it.
  void UpdateChartFrom(const std::vector<PFolderInfo>& rows, const TChartOptions& options);
  // The same from what was read of the rows already (a report built on a thread).
  void UpdateChartFrom(const TChartRows& rows, const TChartOptions& options);
  // Before items are freed: no click can reach a charted item any more.
  void ForgetItems();
  const std::vector<PFolderInfo>& ChartItems() const { return data_.items; }
  const QString& ChartData() const { return data_.script; }
  int Generation() const { return generation_; }
  // Writes index.html from the chosen template and loads it.
  void WriteChartPage();
  // A click on entry `position` of the data of `generation`: a charted item is chosen;
  // "Others", a stale click or a bad position does nothing.
  void SelectChartItem(int position, int generation);
  // The chart as drawn now, as a JPEG; false with the reason.
  bool SaveChartImage(const QString& file, QString* error) const;
  TChartPage* Page() const { return page_; }

 signals:
  void ItemChosen(PFolderInfo item);
  // The frame's own buttons changed the chart, or the frame came into view: chart again.
  void UpdateWanted();
  // The page loaded and drew what it was given.
  void PageReady();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The web page, once the window is on screen and the chart shown (never within the
  // caller's work).
  void MakePageLater();
  // In the page's place: "The chart cannot be shown: " and why.
  void ShowProblem(const QString& why);
  void Draw();
  QString Template() const { return chartType_ == ctBar ? barTemplate_ : pieTemplate_; }

  QWidget* host_ = nullptr;  // where the page goes
  TChartPage* page_ = nullptr;
  QString chartFolder_;
  QString pieTemplate_;
  QString barTemplate_;
  TChartData data_;
  int generation_ = 0;
  int chartType_ = 0;
  bool animate_ = true;
  bool webPage_ = false;
  bool pageWritten_ = false;
  bool drawn_ = false;    // the page has drawn once
  bool problem_ = false;  // it cannot: its place says why
  bool pageComing_ = false;
  std::function<bool()> busy_;
  QAction* pie_;
  QAction* bar_;
  QAction* mapAction_;
  TTreemapView* map_ = nullptr;
  QToolButton* animateButton_ = nullptr;
};
