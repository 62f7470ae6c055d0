/*
 * Runs one duplicate search at a time on a worker thread and hands the matched rows on through
 * Found. Start collects the candidates on the calling thread, the worker compares them, and PostTo
 * brings the answer to Finish, which looks the paths up in the tree again. The shared progress
 * object carries the stop flag in and the byte counts out, while generation_ tells a current
 * answer from an outdated one.
 */
#include "app/window/DuplicatesSearch.h"

#include <QMainWindow>
#include <QProgressBar>

#include "app/MainContext.h"
#include "core/HandOver.h"
#include "core/PathHelpers.h"
#include "text/SizeText.h"

TDuplicatesSearch::TDuplicatesSearch(TMainContext& context, QObject* parent) : QObject(parent), context_(context) {
  tick_.setInterval(250);
  connect(&tick_, &QTimer::timeout, this, &TDuplicatesSearch::ShowProgress);
}

TDuplicatesSearch::~TDuplicatesSearch() { Stop(); }

// The stop flag is raised before the join, because the caller blocks there until FindDuplicates
// returns. Raising generation_ makes Finish ignore an answer already posted. The bar is cleared
// only if the timer ran, so stopping an idle search leaves it alone.
void TDuplicatesSearch::Stop() {
  ++generation_;
  if (progress_) progress_->stop = true;
  if (worker_.joinable()) worker_.join();
  progress_.reset();
  if (tick_.isActive()) {
    tick_.stop();
    context_.layout.progressBar->setValue(0);
  }
}

void TDuplicatesSearch::Start(PFolderInfo folder) {
  Stop();
  if (!folder || !folder->IsFolderItem()) {
    emit Found({}, {}, folder);
    return;
  }
  folderPath_ = folder->GetFullPath();
  // Candidates by size, from the result, here: the thread never reads the tree.
  std::vector<TDuplicateCandidate> candidates = CollectCandidates(folder, context_.settings.DuplicatesMinSize);
  progress_ = std::make_shared<TDuplicateProgress>();
  // Read after Stop has raised it: two starts in a row from 0 carry 1 and 2, and an answer
  // carrying 1 is then dropped.
  const uint64_t generation = generation_;
  worker_ = std::thread([this, progress = progress_, candidates = std::move(candidates), generation]() mutable {
    TDuplicateResult result = FindDuplicates(std::move(candidates), *progress);
    PostTo(this, [this, generation, result = std::move(result)] { Finish(generation, result); });
  });
  context_.SetStatus(0, QStringLiteral("Looking for duplicate files..."));
  tick_.start();
}

void TDuplicatesSearch::ShowProgress() {
  if (!progress_) return;
  const int64_t total = progress_->bytesToRead.load(), read = progress_->bytesRead.load();
  // With 50 of 200 bytes read the bar shows 25; a total of 0 shows 0 instead of dividing by it.
  const int share = total > 0 ? static_cast<int>(100 * read / total) : 0;
  context_.layout.progressBar->setValue(share);
  context_.SetStatus(0, QStringLiteral("Looking for duplicate files: %1 of %2 read")
                            .arg(FormatSizeAuto(read), FormatSizeAuto(total)));
}

void TDuplicatesSearch::Finish(uint64_t generation, const TDuplicateResult& result) {
  if (generation != generation_) return;  // stopped or started again since
  if (worker_.joinable()) worker_.join();
  progress_.reset();
  tick_.stop();
  context_.layout.progressBar->setValue(0);
  // The result may have changed while the files were read: each name is looked up again.
  PFolderInfo folder = context_.tree.FindItemByPath(WithTrailingSeparator(folderPath_, PathStyleOf(folderPath_)));
  std::vector<PFolderInfo> rows;
  std::unordered_map<PFolderInfo, TCopyMark> marks;
  if (folder)
    for (size_t g = 0; g < result.groups.size(); ++g) {
      const TDuplicateGroup& group = result.groups[g];
      for (size_t i = 0; i < group.paths.size(); ++i)
        if (PFolderInfo item = context_.tree.FindItemByPath(group.paths[i]); item && !item->IsFolderItem()) {
          rows.push_back(item);
          // Group numbers start at 1, for g = 0. Without storage entries each file counts as its
          // own storage, named by its index i.
          marks[item] = {static_cast<int>(g + 1), static_cast<int>(group.paths.size()), group.Wasted(),
                         group.SharesBlocks(i), group.storage.empty() ? static_cast<int>(i) : group.storage[i]};
        }
    }
  // Worded from the search result, not from the rows matched above.
  QString status = result.groups.empty()
                       ? QStringLiteral("No duplicate files of %1 or more.").arg(FormatSizeAuto(context_.settings.DuplicatesMinSize))
                       : QStringLiteral("%1 group(s) of duplicate files: %2 could be freed.")
                             .arg(result.groups.size())
                             .arg(FormatSizeAuto(result.wasted));
  if (result.unreadable > 0) status += QStringLiteral(" %1 file(s) could not be read.").arg(result.unreadable);
  context_.SetStatus(0, status);
  emit Found(rows, marks, folder);
}
