/*
 * Executes an operation on a worker thread while the calling thread sits in a local event loop, so
 * the call holds its caller but not the window. The worker's questions are carried to the window's
 * thread, where a timer also polls the operation's progress into a dialog. The worker ends by
 * posting a quit to the loop, and it is joined before the locals it refers to go away.
 */
#include "app/fileops/FileOperationRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <limits>
#include <thread>

#include "app/MainContext.h"
#include "core/HandOver.h"
#include "core/Names.h"

namespace {

// Whether a question of the operation is being asked; the progress box stays out of its
// way meanwhile (it would cover the question and take its keys).
struct TAsking {
  // Null until the runner has built its box; a question asked before that has nothing to hide.
  QProgressDialog* progress = nullptr;
  bool now = false;
};

// Runs `question` on the window's thread and waits for its answer, the progress box
// hidden while it is asked.
template <typename Result, typename Question>
Result AskOnWindowThread(TAsking& asking, Question question) {
  Result result{};
  CallOn(qApp, [&] {
    asking.now = true;
    // A box not yet shown stays hidden afterwards; the tick decides when it first appears.
    const bool shown = asking.progress && asking.progress->isVisible();
    if (shown) asking.progress->hide();
    result = question();
    if (shown) asking.progress->show();
    asking.now = false;
  });
  return result;
}

// Names at most ten paths, one a line: for 12 paths the list ends with "... and 2 more".
QString ListOf(const std::vector<std::string>& paths) {
  QStringList lines;
  for (size_t i = 0; i < paths.size() && i < 10; ++i) lines << NameForView(paths[i]);
  if (paths.size() > 10) lines << QStringLiteral("... and %1 more").arg(paths.size() - 10);
  return lines.join(u'\n');
}

}  // namespace

void RunFileOperation(TMainContext& context, platform::TGXFileOperation& op, const QString& title) {
  using platform::ClashAnswer;
  TMainFormEnvironment& environment = context.environment;
  TAsking asking;
  if (!op.onClash)
    op.onClash = [&environment, &asking](const std::string& source, const std::string& target) {
      return AskOnWindowThread<ClashAnswer>(asking, [&] {
        const int answer = environment.ask(
            QStringLiteral("\"%1\" already exists.\n\nReplace it with \"%2\"?").arg(NameForView(target), NameForView(source)),
            {QStringLiteral("Replace"), QStringLiteral("Keep Both"), QStringLiteral("Skip"), QStringLiteral("Cancel")});
        // The answer is the index of the button. Any value but 0, 1 or 2 cancels, so an unforeseen
        // one replaces nothing.
        return answer == 0 ? ClashAnswer::Replace : answer == 1 ? ClashAnswer::KeepBoth : answer == 2 ? ClashAnswer::Skip
                                                                                                       : ClashAnswer::Cancel;
      });
    };
  if (!op.onNoTrash)
    op.onNoTrash = [&environment, &asking](const std::vector<std::string>& paths) {
      return AskOnWindowThread<bool>(asking, [&] {
        // Only the first button permits deletion; whatever else comes back counts as a refusal.
        return environment.ask(QStringLiteral("These items cannot be moved to the trash: their volume has none.\n\n%1\n\n"
                                              "Delete them permanently? This cannot be undone.")
                                   .arg(ListOf(paths)),
                               {QStringLiteral("Delete Permanently"), QStringLiteral("Cancel")}) == 0;
      });
    };

  QEventLoop loop;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    op.Execute();
    // Set before the quit is posted, so that work finished before the loop starts skips the loop.
    done.store(true);
    PostTo(&loop, [&loop] { loop.quit(); });
  });

  QProgressDialog progress(title, QStringLiteral("Cancel"), 0, 1000, &context.window);
  progress.setWindowTitle(op.ProgressTitle.empty() ? title : NameForDisplay(op.ProgressTitle));
  progress.setWindowModality(Qt::WindowModal);
  // Shown by the tick below, never by the box itself, so that it never opens over a question.
  progress.setMinimumDuration(std::numeric_limits<int>::max());
  asking.progress = &progress;
  QElapsedTimer clock;
  clock.start();
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  progress.setValue(0);
  // Cancelling does not end the loop by itself; that still takes Execute returning on the worker.
  QObject::connect(&progress, &QProgressDialog::canceled, [&op] { op.Cancel(); });
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // The box is hidden during a question and would pass the test below, so a tick that fires
    // meanwhile must not reach it.
    if (asking.now) return;
    if (!progress.isVisible() && clock.elapsed() >= 500) progress.show();
    const platform::FileOpProgress now = op.Progress();
    // Bytes where there are any to copy, else items.
    const double share = now.bytes > 0 ? double(now.bytesDone) / double(now.bytes)
                         : now.items > 0 ? double(now.itemsDone) / double(now.items)
                                         : 0.0;
    // In thousandths: 3 of 4 bytes give 750. The cap of 999 keeps the bar short of full while the
    // operation runs.
    progress.setValue(std::clamp(int(share * 1000), 0, 999));
    progress.setLabelText(QStringLiteral("%1\n%2 of %3 items").arg(title).arg(now.itemsDone).arg(now.items));
  });
  tick.start(100);
  context.SetStatus(0, title);
  if (!done.load()) loop.exec();
  worker.join();
  tick.stop();
  progress.close();
  context.SetStatus(0, QStringLiteral("Idle"));
}
