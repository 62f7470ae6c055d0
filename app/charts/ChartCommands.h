#pragma once
// The chart in the window: refreshed from the current details list after every change of
// what it shows or how sizes are measured (batched, at most about four times a second while
// figures stream in during a scan), a click choosing the item in the tree or the list, and
// "Export Chart Image...".
#include <QObject>

#include "app/charts/PacedUpdate.h"

#include "core/FolderInfo.h"

class TDetailsView;
class TFrameCharts;
class TNavigation;
struct TMainContext;

class TChartCommands : public QObject {
  Q_OBJECT

 public:
  TChartCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, TFrameCharts& frame,
                 QObject* parent = nullptr);

  // Charts the current list now (when the chart and the window are visible).
  void UpdateChart();
  // Asks for a chart soon; many asks make one refresh.
  void ScheduleUpdate();
  void SelectItem(PFolderInfo item);
  void ExportChartImage();

 private:
  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& details_;
  TFrameCharts& frame_;
  TPacedUpdate pace_;
};
