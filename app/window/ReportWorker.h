#pragma once
// Builds the reports over large folders on a thread of its own, so that the window
// stays live while a hundred million items are walked and their rows sorted. One build
// at a time; a newer request stops the one under way at its next folder, and so does any
// change of the tree (the tree's readers are stopped before an item is freed, moved or
// renamed). The rows come back on the window's thread only while the tree is as it was
// when they were asked for: its items are then still there.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/ChangesReport.h"
#include "views/ItemListModel.h"
#include "views/reports/ReportBuilder.h"

class TTreeReaders;

struct TReportRequest {
  PFolderInfo folder = nullptr;
  int code = kLargestFilesReport;  // an item report, kLongPathsReport or kChangesReport
  TReportOptions options;
  // What the Changes report compares with. Whatever frees it stops the tree's readers
  // first, as for the tree's own items.
  const TBaseline* baseline = nullptr;
  // The list's sort, done on the thread when its column sorts by a key (else the list sorts).
  int sortColumn = -1;
  Qt::SortOrder sortOrder = Qt::DescendingOrder;
  std::function<TItemListModel::TRowKey(PFolderInfo)> sortKey;
};

struct TReportRows {
  TReportRequest request;
  std::vector<PFolderInfo> rows;
  std::vector<TChangeRow> changes;  // the Changes report's rows
  size_t undated = 0;
  bool sorted = false;
  TItemListModel::TRowFigures figures;
};

class TReportWorker : public QObject {
  Q_OBJECT

 public:
  explicit TReportWorker(TTreeReaders& readers, QObject* parent = nullptr);
  ~TReportWorker() override;  // Stop
  // Ends the build and the thread for good: before the tree or its readers go.
  void Stop();

  // On the window's thread. The folder must stay in the tree until the answer, or until
  // a change of the tree stops the build.
  void Request(TReportRequest request);
  // Stops what is built or waiting; nothing more comes back for it.
  void Cancel();

 signals:
  // The rows, when the tree has not changed since they were asked for; the receiver may
  // take them (millions of rows are moved, not copied).
  void Built(const std::shared_ptr<TReportRows>& rows);
  // A change of the tree stopped the build, or came before its rows: ask again.
  void Interrupted();

 private:
  void Run();

  TTreeReaders& readers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<TReportRequest> pending_;
  uint64_t ticket_ = 0;
  std::atomic<uint64_t> generation_{0};
  bool quit_ = false;
  std::thread thread_;
};
