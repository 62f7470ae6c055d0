#pragma once
// The dialogs that prepare scans: "Select Locations" for several drives or folders at
// once, and the scan filter, which the workers honour while the filter action is checked.
#include <QObject>

class TFilterForm;
class TScanCommands;
class TScanSetupForm;
struct TMainContext;
class TDTFilter;

class TScanDialogs : public QObject {
  Q_OBJECT

 public:
  TScanDialogs(TMainContext& context, TScanCommands& scans, TDTFilter& filter, QObject* parent = nullptr);

  // actScanMultiple: the dialog, then one scan per chosen location that is a folder; the
  // others are named.
  void ScanMultiple();
  // actFilter's check mark changed: checked shows the dialog (Cancel takes the mark off);
  // the filter is on exactly while the mark is.
  void FilterToggled(bool checked);

  // Made on first use: the window shows sooner without them.
  TScanSetupForm& SetupForm();
  TFilterForm& FilterForm();

 private:
  TMainContext& context_;
  TScanCommands& scans_;
  TDTFilter& filter_;
  TScanSetupForm* setup_ = nullptr;
  TFilterForm* filterForm_ = nullptr;
};
