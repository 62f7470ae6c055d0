#pragma once
// "Measure Shared Blocks" on a folder of the tree: what deleting it frees once the blocks
// its files share with other files (reflink copies, snapshots on btrfs or XFS) are known,
// measured on demand from each file's extents on a thread of its own, with the progress
// in the status bar; the answer says when it was measured. Asking again ends a
// measurement under way. The thread holds paths only.
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>

#include "core/Reclaimable.h"

class QAction;
class TFileCommands;
struct TMainContext;

struct TMeasuredFolder {
  std::string path;
  TExtentMeasure figures;
  QDateTime at;
};

class TSharedBlocksMeasure : public QObject {
  Q_OBJECT

 public:
  TSharedBlocksMeasure(TMainContext& context, TFileCommands& files, QObject* parent = nullptr);
  ~TSharedBlocksMeasure() override;  // Stop

  QAction* Action() const { return action_; }
  void Start(PFolderInfo folder);
  void Stop();
  bool Running() const { return worker_.joinable(); }
  // The last measurement that ended.
  const TMeasuredFolder& Last() const { return last_; }

 signals:
  void Measured(const TMeasuredFolder& result);

 private:
  struct TRun {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
    int64_t total = 0;
  };
  void Finish(uint64_t generation, const TExtentMeasure& figures);
  void ShowProgress();

  TMainContext& context_;
  TFileCommands& files_;
  QAction* action_;
  std::shared_ptr<TRun> run_;
  std::thread worker_;
  std::string path_;
  int64_t allocated_ = 0;
  uint64_t generation_ = 0;
  QTimer tick_;
  TMeasuredFolder last_;
};
