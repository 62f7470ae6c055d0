#pragma once
// A project file inflated on a thread of its own into a ring that the loader reads from,
// so that reading the layout goes on while zlib works instead of after it, and no
// decompressed copy is ever written.
#include <QFile>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class InflatingSource {
 public:
  explicit InflatingSource(const QString& path);
  ~InflatingSource();
  InflatingSource(const InflatingSource&) = delete;
  InflatingSource& operator=(const InflatingSource&) = delete;

  // Up to `room` bytes; none once the data have ended or failed. Waits with the pump.
  size_t Read(char* into, size_t room, const std::function<void()>& pump);
  // Why the stream did not end whole, once it has ended (empty when it did).
  QString Problem();
  // Whether the stream ended whole, its checksum included. What the layout did not read
  // is passed over until the end, `limit` bytes of it at most: past that it counts as
  // not whole and inflating stops.
  bool EndedWhole(const std::function<void()>& pump, uint64_t limit = UINT64_MAX);

 private:
  static constexpr size_t kRing = size_t(4) << 20;

  void Run();

  QFile file_;
  std::unique_ptr<char[]> ring_;
  // Bytes put in and taken out since the start; the ring holds those between.
  uint64_t head_ = 0, tail_ = 0;
  bool done_ = false, whole_ = false, stop_ = false;
  QString problem_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};
