#pragma once
// Where the exports write their bytes. The pieces of an item are copied into a buffer
// with one room check each; what becomes of a full buffer is the subclass's: TextOut
// writes it to a file, MemoryOut keeps growing.
#include <QByteArray>
#include <QString>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

class QFileDevice;
class QSaveFile;

// Why a write to the file failed: the toolkit's text, or the system's where the toolkit
// has none to give ("Unknown error" for a full disk, whose reason `error`, the errno saved
// right after the failing call, still holds).
QString WriteErrorText(const QFileDevice& file, int error);

class ByteOut {
 public:
  virtual ~ByteOut() = default;
  ByteOut& operator<<(const QString& text) { return *this << text.toUtf8(); }
  ByteOut& operator<<(const char* text) {
    Put(std::string_view(text));
    return *this;
  }
  ByteOut& operator<<(const QByteArray& bytes) {
    Put(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return *this;
  }
  void Put(std::string_view bytes) {
    while (static_cast<size_t>(end_ - p_) < bytes.size()) {
      const size_t part = static_cast<size_t>(end_ - p_);
      if (part) std::memcpy(p_, bytes.data(), part);
      p_ = end_;
      bytes.remove_prefix(part);
      Flush();
    }
    std::memcpy(p_, bytes.data(), bytes.size());
    p_ += bytes.size();
  }
  void Put(char c) {
    if (p_ == end_) Flush();
    *p_++ = c;
  }
  void PutNumber(int64_t value) {
    if (end_ - p_ < 24) Flush();
    p_ = std::to_chars(p_, end_, value).ptr;
  }
  // Room for n bytes (far less than a buffer) written at the pointer returned; Used takes
  // the end of what was written.
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) Flush();
    return p_;
  }
  void Used(char* end) { p_ = end; }

 protected:
  static constexpr size_t kBufferSize = 256 * 1024;
  // Leaves at least kBufferSize bytes of room.
  virtual void Flush() = 0;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// Bytes kept in memory, for a part of an export formatted on another thread.
class MemoryOut : public ByteOut {
 public:
  struct Storage {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
  };
  std::string_view Bytes() const { return {data_.get(), static_cast<size_t>(p_ - data_.get())}; }
  // Starts over, empty, in storage another one gave up: its pages are there already, where
  // fresh memory would cost a page fault every 4 KB.
  void Adopt(Storage storage) {
    data_ = std::move(storage.data);
    p_ = data_.get();
    end_ = p_ + storage.capacity;
  }
  Storage Take() {
    const size_t capacity = static_cast<size_t>(end_ - data_.get());
    p_ = end_ = nullptr;
    return {std::move(data_), capacity};
  }

 protected:
  void Flush() override { Grow(data_ ? 2 * static_cast<size_t>(end_ - data_.get()) : kBufferSize); }

 private:
  void Grow(size_t capacity);
  std::unique_ptr<char[]> data_;
};

// Text out through two buffers: a full buffer goes to the file on a thread of its own
// while the other fills, so that formatting and the kernel's copying overlap, and no item
// costs a system call.
// A file is written beside its target and put in its place only when complete and on
// disk, so a failed export never leaves a cut-off file where a good one was; a target
// that is no regular file (a device, a pipe) is written directly, every write checked.
// A third thread syncs the file in steps while it is written: a disk (or a virtual
// machine's host) that keeps what it is given in a cache then writes it out as it comes,
// and the last sync waits for the last step only. Past some hundreds of megabytes the
// steps are written behind instead and leave the cache once on disk: an export of
// gigabytes would otherwise fill the cache, and the system would spend its time winning
// memory back (18 GB beside a tree of 7 GB: 13 s so, 31 s with a sync every step).
class TextOut : public ByteOut {
 public:
  explicit TextOut(const QString& path);
  ~TextOut() override;
  bool Open(QString* error);
  // Writes what is left and puts the file in place, calling pump while it waits for the
  // disk; false with the reason in the error given to Open when anything failed.
  bool Close(const std::function<void()>& pump = {});

 protected:
  void Flush() override;

 private:
  void WriterLoop();
  void SyncerLoop(int fd);
  void StopWriter();
  void Write(std::string_view bytes);
  void Sync();
  QString path_;
  QString writeError_;
  std::unique_ptr<QFileDevice> file_;
  QSaveFile* saveFile_ = nullptr;
  std::unique_ptr<char[]> buffers_[2];
  int current_ = 0;
  std::thread writer_;
  std::thread syncer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string_view> pending_;  // a full buffer not yet taken by the writer
  bool writing_ = false;
  bool syncing_ = false;  // the writer is asked to sync the file, or syncing it
  bool stop_ = false;
  static constexpr int64_t kSyncStep = 8 << 20;
  static constexpr int64_t kCachedAtMost = int64_t{512} << 20;
  int64_t written_ = 0;  // bytes the writer handed to the file
  int64_t synced_ = 0;   // of these, the ones on disk or going there by the syncer
  QString syncError_;    // why a sync of the syncer's failed
  QString* error_ = nullptr;
  bool ok_ = true;
};
