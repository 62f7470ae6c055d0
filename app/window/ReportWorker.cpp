/*
 * Builds report rows on a thread of its own and hands them back through PostTo, holding at most
 * one waiting request. Request and Cancel replace or drop that request under the mutex and raise
 * generation_. Run takes it with its ticket and generation, reads the tree while a Reader is
 * alive, and sorts once the Reader is gone. The posted call compares the numbers again before it
 * emits, so an outdated answer is dropped.
 */
#include "app/window/ReportWorker.h"

#include <algorithm>

#include "core/HandOver.h"
#include "core/TreeReaders.h"

TReportWorker::TReportWorker(TTreeReaders& readers, QObject* parent) : QObject(parent), readers_(readers) {
  thread_ = std::thread([this] { Run(); });
}

TReportWorker::~TReportWorker() { Stop(); }

// The lock ends before the join, because Run needs the mutex to wake and see quit_. Raising
// generation_ makes a build under way give up early. A second call, as from the destructor, finds
// nothing to join.
void TReportWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    pending_.reset();
    ++generation_;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TReportWorker::Request(TReportRequest request) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    pending_ = std::move(request);
    // Taken with the request, not when the thread gets to it, so a ticket change while the request
    // waits still counts against it.
    ticket_ = readers_.Ticket();
    ++generation_;
  }
  wake_.notify_all();
}

void TReportWorker::Cancel() {
  std::lock_guard lock(mutex_);
  pending_.reset();
  ++generation_;
}

void TReportWorker::Run() {
  for (;;) {
    TReportRows answer;
    uint64_t ticket = 0;
    uint64_t generation = 0;
    {
      std::unique_lock lock(mutex_);
      // The condition also covers a request made before the thread first waits, whose notification
      // nobody heard.
      wake_.wait(lock, [this] { return quit_ || pending_; });
      if (quit_) return;
      answer.request = std::move(*pending_);
      pending_.reset();
      ticket = ticket_;
      generation = generation_.load();
    }
    const TReportRequest& request = answer.request;
    bool built = false;
    bool interrupted = false;
    std::vector<std::pair<TItemListModel::TRowKey, size_t>> keyed;
    {
      TTreeReaders::Reader reader(readers_, ticket);
      // With generation 5 taken here, a new Request makes it 6 and the build stops.
      const auto stopped = [&] { return reader.Stopped() || generation_.load(std::memory_order_relaxed) != generation; };
      if (!reader.Stopped() && request.code == kChangesReport) {
        if (request.baseline)
          answer.changes = BuildChangesReport(*request.baseline, request.folder, request.options.sizeOnDisk,
                                              kChangesReportLimit, stopped);
        // Without a baseline the changes stay empty, yet the report counts as built.
        built = !stopped();
      } else if (!reader.Stopped()) {
        answer.rows = request.code == kLongPathsReport
                          ? BuildLongPathsReport(request.folder, stopped)
                          : BuildItemReport(request.folder, request.code, request.options, &answer.undated, stopped);
        // The keys and figures are read here, while the items may be; the sort needs only
        // the keys, and the list only the figures.
        if (!stopped()) answer.figures = TItemListModel::FiguresOf(answer.rows);
        if (!stopped() && request.sortKey) {
          keyed.reserve(answer.rows.size());
          for (size_t i = 0; i < answer.rows.size(); ++i) keyed.emplace_back(request.sortKey(answer.rows[i]), i);
        }
        built = !stopped();
      }
      // A replaced or cancelled request ends silently; Interrupted is for one still wanted.
      interrupted = !built && reader.Stopped() && generation_.load() == generation;
    }
    if (built && request.sortKey) {
      // As the list sorts: stable, and in descending order the later of two equal keys
      // never comes first.
      const bool descending = request.sortOrder == Qt::DescendingOrder;
      // Keys 3, 7, 3 at rows 0, 1, 2 come out descending as rows 1, 0, 2.
      std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        return descending ? b.first < a.first : a.first < b.first;
      });
      std::vector<PFolderInfo> sorted;
      sorted.reserve(keyed.size());
      for (const auto& [key, index] : keyed) sorted.push_back(answer.rows[index]);
      answer.rows = std::move(sorted);
      answer.sorted = true;
    }
    if (built) {
      auto rows = std::make_shared<TReportRows>(std::move(answer));
      PostTo(this, [this, rows = std::move(rows), generation, ticket] {
        // A request made since wins; a change of the tree since may have freed rows.
        if (generation_.load() != generation) return;
        if (readers_.Ticket() != ticket) {
          emit Interrupted();
          return;
        }
        emit Built(rows);
      });
    } else if (interrupted) {
      PostTo(this, [this, generation] {
        if (generation_.load() == generation) emit Interrupted();
      });
    }
  }
}
