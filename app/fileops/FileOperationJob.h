#pragma once
// A file operation (copy, move, trash, shared blocks) run as a job: it starts on a thread
// of its own and the call returns at once; its end is handled in a slot. Meanwhile the
// window stays live with no event loop of its own: a progress box with Cancel appears when
// the work takes longer than half a second, the operation's questions (a taken name, no
// trash) are asked on the window's thread, and what would conflict is off (scans, another
// file operation, the commands that replace the result). One job at a time.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QScopedValueRollback>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/FileOperation.h"

class QAction;
class QProgressDialog;
class QTimer;
struct TMainContext;

class TFileOperationJob : public QObject {
  Q_OBJECT

 public:
  // Called on the window's thread once the operation has ended; its outcomes tell what
  // was done.
  using Finished = std::function<void(platform::TGXFileOperation& op)>;

  explicit TFileOperationJob(TMainContext& context, QObject* parent = nullptr);
  // An operation still running is abandoned (below). The owner abandons it while the
  // window's context still exists: abandoning gives back what the job turned off.
  ~TFileOperationJob() override;

  bool Running() const { return worker_.joinable(); }
  // False, with nothing started, while another operation runs.
  bool Start(std::unique_ptr<platform::TGXFileOperation> op, const QString& title, Finished finished);
  // Cancels the running operation and waits for it, without handling its end: for the
  // window's close, which must not wait on a question nobody will answer.
  void Abandon();

 private:
  template <typename Result, typename Question>
  Result Ask(Result cancelled, Question question);
  void Tick();
  void Finish();
  // The worker joined, the box gone, the commands back: what both ends share.
  void WindDown();
  void SetConflictingCommands(bool enabled);

  TMainContext& context_;
  std::unique_ptr<platform::TGXFileOperation> op_;
  QString title_;
  Finished finished_;
  std::thread worker_;
  QPointer<QProgressDialog> progress_;
  QTimer* tick_ = nullptr;
  QElapsedTimer started_;  // the box appears half a second after the start
  unsigned generation_ = 0;  // of the job whose end a posted Finish belongs to
  bool asking_ = false;  // a question is open: the box stays out of its way
  std::optional<QScopedValueRollback<bool>> runs_;  // the window's "a file operation runs"
  std::vector<QAction*> disabled_;                  // what the job turned off, to turn on again

  // The worker's wait for an answer, ended by the answer or by Abandon.
  std::mutex mutex_;
  std::condition_variable answered_;
  bool abandoned_ = false;
};
