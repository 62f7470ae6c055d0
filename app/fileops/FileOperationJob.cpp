/*
 * Runs one file operation at a time on a worker thread while the window's thread shows its
 * progress. Start launches the worker, a timer polls the operation for the progress box, and the
 * worker's last act is to post Finish back. Questions travel the other way through Ask, which
 * blocks the worker until the window's thread has answered. The mutex guards the answers and the
 * abandoned flag; the generation number tells a finished run from an abandoned one.
 */
#include "app/fileops/FileOperationJob.h"

#include <QAction>
#include <QMainWindow>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/MainContext.h"
#include "core/HandOver.h"
#include "core/Names.h"

namespace {

// Names at most ten paths, to keep the question short: twelve give ten lines and "... and 2 more".
QString ListOf(const std::vector<std::string>& paths) {
  QStringList lines;
  for (size_t i = 0; i < paths.size() && i < 10; ++i) lines << NameForView(paths[i]);
  if (paths.size() > 10) lines << QStringLiteral("... and %1 more").arg(paths.size() - 10);
  return lines.join(u'\n');
}

}  // namespace

TFileOperationJob::TFileOperationJob(TMainContext& context, QObject* parent) : QObject(parent), context_(context) {
  tick_ = new QTimer(this);
  tick_->setInterval(100);
  connect(tick_, &QTimer::timeout, this, &TFileOperationJob::Tick);
}

// The worker has to be joined before the members go, since destroying a joinable std::thread ends
// the program.
TFileOperationJob::~TFileOperationJob() { Abandon(); }

// Runs on the worker: the question is asked on the window's thread, the worker waits for
// the answer, or for Abandon, which answers `cancelled` for a window that is closing.
template <typename Result, typename Question>
Result TFileOperationJob::Ask(Result cancelled, Question question) {
  // Shared: an abandoned wait returns while the posted question may still be queued.
  auto answer = std::make_shared<std::optional<Result>>();
  {
    const std::lock_guard lock(mutex_);
    if (abandoned_) return cancelled;
  }
  PostTo(this, [this, answer, question] {
    {
      const std::lock_guard lock(mutex_);
      // Looked at again because the job may have been abandoned while the question was queued.
      if (abandoned_) return;
    }
    // Tick does nothing while this is set, so a timer firing during the question cannot bring the
    // progress box back over it.
    asking_ = true;
    const bool shown = progress_ && progress_->isVisible();
    if (shown) progress_->hide();
    const Result result = question();
    if (shown && progress_) progress_->show();
    asking_ = false;
    {
      // Stored under the mutex so that the worker cannot miss it between testing its condition and
      // going to sleep.
      const std::lock_guard lock(mutex_);
      *answer = result;
    }
    answered_.notify_all();
  });
  std::unique_lock lock(mutex_);
  // The condition also covers an answer that came before the wait began, and spurious wake-ups.
  answered_.wait(lock, [&] { return answer->has_value() || abandoned_; });
  return answer->has_value() ? **answer : cancelled;
}

bool TFileOperationJob::Start(std::unique_ptr<platform::TGXFileOperation> op, const QString& title, Finished finished) {
  // A refused operation is destroyed with the parameter, and its callback is not called.
  if (Running() || !op) return false;
  using platform::ClashAnswer;
  TMainFormEnvironment& environment = context_.environment;
  if (!op->onClash)
    op->onClash = [this, &environment](const std::string& source, const std::string& target) {
      return Ask(ClashAnswer::Cancel, [&environment, source, target] {
        const int answer = environment.ask(
            QStringLiteral("\"%1\" already exists.\n\nReplace it with \"%2\"?").arg(NameForView(target), NameForView(source)),
            {QStringLiteral("Replace"), QStringLiteral("Keep Both"), QStringLiteral("Skip"), QStringLiteral("Cancel")});
        // The numbers follow the order of the buttons above; a value other than 0, 1 or 2 cancels.
        return answer == 0 ? ClashAnswer::Replace : answer == 1 ? ClashAnswer::KeepBoth : answer == 2 ? ClashAnswer::Skip
                                                                                                       : ClashAnswer::Cancel;
      });
    };
  if (!op->onNoTrash)
    op->onNoTrash = [this, &environment](const std::vector<std::string>& paths) {
      return Ask(false, [&environment, paths] {
        return environment.ask(QStringLiteral("These items cannot be moved to the trash: their volume has none.\n\n%1\n\n"
                                              "Delete them permanently? This cannot be undone.")
                                   .arg(ListOf(paths)),
                               {QStringLiteral("Delete Permanently"), QStringLiteral("Cancel")}) == 0;
      });
    };
  op_ = std::move(op);
  title_ = title;
  finished_ = std::move(finished);
  {
    const std::lock_guard lock(mutex_);
    // Must be cleared before the worker starts: left set by an earlier Abandon, it would make Ask
    // cancel each question unasked.
    abandoned_ = false;
  }
  runs_.emplace(context_.fileOperationRuns, true);
  SetConflictingCommands(false);

  auto* progress = new QProgressDialog(title, QStringLiteral("Cancel"), 0, 1000, &context_.window);
  progress->setWindowTitle(op_->ProgressTitle.empty() ? title : NameForDisplay(op_->ProgressTitle));
  progress->setWindowModality(Qt::WindowModal);
  // Shown by the tick, never by the box itself, so that it never opens over a question.
  progress->setMinimumDuration(std::numeric_limits<int>::max());
  progress->setAutoReset(false);
  progress->setAutoClose(false);
  progress->setValue(0);
  connect(progress, &QProgressDialog::canceled, this, [this] {
    if (op_) op_->Cancel();
  });
  progress_ = progress;
  started_.start();
  tick_->start();
  context_.SetStatus(0, title);

  // The raw pointer stays valid because op_ is released only after the worker has been joined.
  worker_ = std::thread([this, op = op_.get(), generation = ++generation_] {
    op->Execute();
    // The end of an abandoned job is not handled; a later job has another generation.
    PostTo(this, [this, generation] {
      if (generation == generation_) Finish();
    });
  });
  return true;
}

void TFileOperationJob::Tick() {
  if (!op_ || asking_ || !progress_) return;
  // An operation that ends within half a second shows no box.
  if (!progress_->isVisible() && started_.elapsed() >= 500) progress_->show();
  const platform::FileOpProgress now = op_->Progress();
  // Bytes where there are any to copy, else items.
  const double share = now.bytes > 0   ? double(now.bytesDone) / double(now.bytes)
                       : now.items > 0 ? double(now.itemsDone) / double(now.items)
                                       : 0.0;
  // With 50 of 200 bytes done the bar stands at 250. The cap of 999 keeps it from looking full
  // before the operation has ended.
  progress_->setValue(std::clamp(int(share * 1000), 0, 999));
  progress_->setLabelText(QStringLiteral("%1\n%2 of %3 items").arg(title_).arg(now.itemsDone).arg(now.items));
}

void TFileOperationJob::SetConflictingCommands(bool enabled) {
  if (!enabled) {
    // The commands a scan turns off are the ones that start a scan or replace the result.
    for (QAction* action : context_.actions.ScanningSet())
      if (action->isEnabled()) {
        action->setEnabled(false);
        disabled_.push_back(action);
      }
    return;
  }
  for (QAction* action : disabled_) action->setEnabled(true);
  disabled_.clear();
}

void TFileOperationJob::WindDown() {
  // Joined first, so that nothing below is torn down while the operation still runs.
  worker_.join();
  tick_->stop();
  delete progress_;
  SetConflictingCommands(true);
  runs_.reset();
}

void TFileOperationJob::Finish() {
  WindDown();
  context_.SetStatus(0, QStringLiteral("Idle"));
  // Both members are emptied before the callback runs, so it can start another operation without
  // overwriting the one it is being given.
  const std::unique_ptr<platform::TGXFileOperation> op = std::move(op_);
  const Finished finished = std::move(finished_);
  finished_ = nullptr;
  if (finished) finished(*op);
}

void TFileOperationJob::Abandon() {
  if (!Running()) return;
  {
    const std::lock_guard lock(mutex_);
    // The flag and the wake-up must precede the join in WindDown: a worker waiting in Ask for this
    // very thread would otherwise never end.
    abandoned_ = true;
  }
  answered_.notify_all();
  op_->Cancel();
  WindDown();
  // A Finish already posted by the abandoned run, say number 3, now meets 4 and is dropped.
  ++generation_;
  op_.reset();
  finished_ = nullptr;
}
