/*
 * Decompresses a zlib file on its own thread and hands the bytes to a single reader through a ring
 * buffer. Run fills the ring and advances head_; Read and EndedWhole advance tail_. Both are
 * running totals, so head_ - tail_ is the unread amount, and the remainder by kRing is the place
 * in the ring. Each move is announced through changed_. EndedWhole belongs after the last Read,
 * since it discards what is unread.
 */
#include "store/InflatingSource.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/ProjectLayout.h"
#include "store/WaitPumping.h"

using projectlayout::kBufferSize;

InflatingSource::InflatingSource(const QString& path)
    : file_(path), ring_(std::make_unique_for_overwrite<char[]>(kRing)) {
  if (file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    thread_ = std::thread([this] { Run(); });
  } else {
    // No thread will run, so this is what keeps Read from waiting forever.
    done_ = true;
    problem_ = file_.exists() ? file_.errorString() : QStringLiteral("the file does not exist");
  }
}

InflatingSource::~InflatingSource() {
  {
    std::lock_guard lock(mutex_);
    // Run may be asleep before a full ring; the flag wakes it so that the join can finish.
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

size_t InflatingSource::Read(char* into, size_t room, const std::function<void()>& pump) {
  uint64_t available;
  {
    std::unique_lock lock(mutex_);
    WaitPumping(lock, changed_, [this] { return head_ > tail_ || done_; }, pump);
    available = head_ - tail_;
  }
  const size_t at = static_cast<size_t>(tail_ % kRing);
  // A copy stops at the ring's end, so a call may return less than is ready; the next one goes on
  // from the start.
  const size_t n = static_cast<size_t>(std::min<uint64_t>({available, room, kRing - at}));
  // Copied without the lock: Run does not reuse these bytes until tail_ has moved.
  std::memcpy(into, ring_.get() + at, n);
  {
    std::lock_guard lock(mutex_);
    tail_ += n;
  }
  changed_.notify_all();
  return n;
}

QString InflatingSource::Problem() {
  std::lock_guard lock(mutex_);
  return problem_;
}

bool InflatingSource::EndedWhole(const std::function<void()>& pump, uint64_t limit) {
  std::unique_lock lock(mutex_);
  uint64_t passed = 0;
  for (;;) {
    passed += head_ - tail_;
    tail_ = head_;
    // With a limit of 10, ten leftover bytes are accepted and the eleventh stops the thread.
    if (passed > limit) {
      stop_ = true;
      changed_.notify_all();
      return false;
    }
    changed_.notify_all();
    if (done_) return whole_;
    WaitPumping(lock, changed_, [this] { return done_ || head_ > tail_; }, pump);
  }
}

void InflatingSource::Run() {
  z_stream z{};
  bool whole = false;
  QString problem = QStringLiteral("out of memory");
  if (inflateInit2(&z, 15) == Z_OK) {
    problem.clear();
    std::vector<char> input(kBufferSize);
    for (;;) {
      if (z.avail_in == 0) {
        const qint64 n = file_.read(input.data(), static_cast<qint64>(input.size()));
        if (n <= 0) {
          // Truncated: the stream never ended.
          problem = n < 0 ? file_.errorString()
                : z.total_in == 0 ? QStringLiteral("the file is empty")
                                  : QStringLiteral("damaged: it ends early, at byte %1").arg(z.total_in);
          break;
        }
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(n);
      }
      size_t room;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return head_ - tail_ < kRing || stop_; });
        if (stop_) break;
        // Limited by the free space and by the distance to the ring's end, as inflate needs one
        // contiguous block.
        room = std::min<size_t>(kRing - static_cast<size_t>(head_ - tail_), kRing - head_ % kRing);
      }
      z.next_out = reinterpret_cast<Bytef*>(ring_.get() + head_ % kRing);
      z.avail_out = static_cast<uInt>(room);
      const int status = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR means only that no progress was possible, so the loop goes on with more input
      // or room.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        // A stream that fails in its two-byte header was never a project.
        problem = z.total_in <= 2 && z.total_out == 0 ? QStringLiteral("not a project file")
                                                      : QStringLiteral("damaged at byte %1").arg(z.total_in);
        break;
      }
      {
        std::lock_guard lock(mutex_);
        head_ += room - z.avail_out;
      }
      changed_.notify_all();
      if (status == Z_STREAM_END) {
        whole = true;
        break;
      }
    }
    inflateEnd(&z);
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    whole_ = whole;
    if (!stop_) problem_ = problem;
  }
  changed_.notify_all();
}
