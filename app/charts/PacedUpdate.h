#pragma once
// An update asked for often and run at most once in a while: many asks make one run, at
// once when the last run was long enough ago, else when it will be.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <utility>

class TPacedUpdate {
 public:
  template <typename Update>
  TPacedUpdate(int quietMs, QObject* owner, Update update) : quietMs_(quietMs) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, owner, std::move(update));
  }

  void Ask() {
    if (timer_.isActive()) return;
    const qint64 since = last_.isValid() ? last_.elapsed() : quietMs_;
    timer_.start(since >= quietMs_ ? 0 : static_cast<int>(quietMs_ - since));
  }
  // At the start of a run, asked for or not: what was asked is being done.
  void Stop() { timer_.stop(); }
  // The run did its work: the pause counts from now.
  void Ran() { last_.start(); }
  // The run could not be done now: again after a pause.
  void Retry() { timer_.start(quietMs_); }

 private:
  const int quietMs_;
  QTimer timer_;
  QElapsedTimer last_;
};
