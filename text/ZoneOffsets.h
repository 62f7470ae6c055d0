#pragma once
// The local zone's offsets, for the date texts; not for use elsewhere.
#include <QDateTime>
#include <QTimeZone>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace datetext {

// The local zone's offset from UTC, kept per stretch between two transitions: lists and
// exports convert millions of times, and asking the zone each time would dominate.
class ZoneOffsets {
 public:
  struct Stretch {
    int64_t from, to;  // [from, to) in ms since the epoch, UTC
    int offset;        // seconds east of UTC
  };
  std::optional<int> OffsetAt(int64_t msecs) {
    const std::optional<Stretch> s = StretchAt(msecs);
    if (!s) return std::nullopt;
    return s->offset;
  }
  std::optional<Stretch> StretchAt(int64_t msecs) {
    std::lock_guard lock(mutex_);
    for (const Stretch& s : stretches_)
      if (msecs >= s.from && msecs < s.to) return s;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!at.isValid() || !zone_.isValid()) return std::nullopt;
    Stretch s;
    s.offset = zone_.offsetFromUtc(at);
    const QTimeZone::OffsetData previous = zone_.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = zone_.nextTransition(at);
    s.from = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : INT64_MIN;
    s.to = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : INT64_MAX;
    if (s.from > msecs || s.to <= msecs) return Stretch{msecs, msecs + 1, s.offset};  // no usable transitions
    if (stretches_.size() >= 256) stretches_.clear();
    stretches_.push_back(s);
    return s;
  }

 private:
  std::mutex mutex_;
  QTimeZone zone_ = QTimeZone::systemTimeZone();
  std::vector<Stretch> stretches_;
};

// One for the process.
inline ZoneOffsets& Offsets() {
  static ZoneOffsets offsets;
  return offsets;
}

}  // namespace datetext
