#pragma once
// The window side of the settings: what the settings read into the window at start and
// take from it at exit — unit, size-on-disk mode, panes and their sizes, placement, the
// list layouts.
#include <functional>
#include <vector>

#include "store/Setting.h"

class QMainWindow;
class TItemListModel;
class TFolderTreeModel;
class TMainActions;
struct TMainLayout;

class TWindowState : public TSettingsTarget {
 public:
  TWindowState(QMainWindow& window, TMainLayout& layout, TMainActions& actions, TFolderTreeModel& model,
               std::vector<TItemListModel*> lists);

  // Called after anything that changes how figures show (unit, size on disk).
  std::function<void()> DisplayChanged;
  // The unit action the user clicked, or the size-on-disk button.
  void UnitActionTriggered(int code);
  void SizeOnDiskTriggered();

  uint8_t UnitMode() const override;
  void SetUnitMode(uint8_t mode) override;
  bool SizeOnDisk() const override;
  void SetSizeOnDisk(bool on) override;
  bool ViewDriveInfo() const override;
  void SetViewDriveInfo(bool on) override;
  bool ViewChart() const override;
  void SetViewChart(bool on) override;
  int ChartType() const override;
  void SetChartType(int type) override;
  bool ViewLargeMap() const override;
  void SetViewLargeMap(bool on) override;
  bool ChartAnimate() const override;
  void SetChartAnimate(bool on) override;
  int FolderTreeWidth() const override;
  void SetFolderTreeWidth(int width) override;
  int DriveInfoHeight() const override;
  void SetDriveInfoHeight(int height) override;
  int ChartHeight() const override;
  void SetChartHeight(int height) override;
  QRect WindowRect() const override;
  void SetWindowRect(const QRect& rect) override;
  bool IsMaximized() const override;
  void Maximize() override;
  TScreenFacts Screens() const override;
  QByteArray HeaderState(TListId list) const override;
  bool RestoreHeaderState(TListId list, const QByteArray& state) override;

 private:
  void Changed() {
    if (DisplayChanged) DisplayChanged();
  }
  QMainWindow& window_;
  TMainLayout& layout_;
  TMainActions& actions_;
  TFolderTreeModel& model_;
  std::vector<TItemListModel*> lists_;  // the details list and the report lists
  int driveInfoHeight_ = 0;  // kept while the pane is hidden
  int chartHeight_ = 0;
};
