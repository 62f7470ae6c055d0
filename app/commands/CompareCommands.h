#pragma once
// Comparing the result with a saved project (File › "Compare With Project...", "-compare"):
// the project is loaded as a baseline beside the result, never in its place; while it is
// loaded the folder tree and the details list show a Change column and the "Changes"
// report lists what grew, shrank, is new or gone. "-changes FILE" writes that report of
// the scanned roots as CSV.
#include <QObject>
#include <QString>
#include <memory>

class TBaseline;
class TDetailsView;
struct TMainContext;

class TCompareCommands : public QObject {
  Q_OBJECT

 public:
  TCompareCommands(TMainContext& context, TDetailsView& details, QObject* parent = nullptr);
  ~TCompareCommands() override;

  void CompareWithProject();
  // The project becomes the baseline. One that cannot be loaded is refused with "The file
  // can not be loaded!" and leaves the result and the baseline before as they were.
  // `later`: the columns come with the next turn of the event loop, after the lists'
  // stored layouts were applied at start (they hold the columns the lists always have).
  bool LoadBaselineFrom(const QString& fileName, bool later = false);
  // Drops the baseline and the Change columns (before the list layouts are saved, which
  // keep the columns the lists always have).
  void Close();
  const TBaseline* Baseline() const { return baseline_.get(); }
  // The status bar's word on what can be compared: the result may have changed since.
  void UpdateNote();
  // The Changes report of every scanned root, as CSV; false with the reason when none is
  // loaded or the file cannot be written.
  bool ExportChanges(const QString& fileName, QString* error);

 private:
  // The note that the baseline holds none of the scanned folders.
  QString NothingToCompare() const;
  void ShowColumns();

  TMainContext& context_;
  TDetailsView& details_;
  std::unique_ptr<TBaseline> baseline_;
  QString fileName_;
  bool loading_ = false;
};
