#include "store/TextOut.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "core/Names.h"
#include "store/WaitPumping.h"

void MemoryOut::Grow(size_t capacity) {
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  const size_t used = data_ ? static_cast<size_t>(p_ - data_.get()) : 0;
  if (used) std::memcpy(bigger.get(), data_.get(), used);
  data_ = std::move(bigger);
  p_ = data_.get() + used;
  end_ = data_.get() + capacity;
}

TextOut::TextOut(const QString& path) : path_(path) {
  for (auto& buffer : buffers_) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  p_ = buffers_[0].get();
  end_ = p_ + kBufferSize;
}

QString WriteErrorText(const QFileDevice& file, int error) {
  const bool vague = file.error() == QFileDevice::NoError || file.errorString() == QLatin1String("Unknown error") ||
                     file.errorString().isEmpty();
  if (vague && error != 0) return QString::fromLocal8Bit(std::strerror(error));
  return file.errorString();
}

TextOut::~TextOut() { StopWriter(); }

bool TextOut::Open(QString* error) {
  error_ = error;
  const QFileInfo info(path_);
  if (info.exists() && !info.isFile()) {
    file_ = std::make_unique<QFile>(path_);
    if (file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return true;
  } else {
    // The name may be a link someone else planted; the save would follow it.
    std::string target, why;
    if (!platform::TargetForWriting(ToNativePath(path_), &target, &why)) {
      if (error) *error = NameForDisplay(why);
      return false;
    }
    auto save = std::make_unique<QSaveFile>(FromNativePath(target));
    saveFile_ = save.get();
    file_ = std::move(save);
    if (file_->open(QIODevice::WriteOnly)) return true;
  }
  if (error) *error = file_->errorString();
  return false;
}

bool TextOut::Close(const std::function<void()>& pump) {
  if (writer_.joinable()) {
    Flush();
    if (saveFile_) {
      // The last sync waits for the disk: the writer does it, and the window is kept
      // painting meanwhile, before the file takes its target's place.
      std::unique_lock lock(mutex_);
      syncing_ = true;
      changed_.notify_all();
      WaitPumping(lock, changed_, [this] { return !syncing_; }, pump);
    }
    StopWriter();
    if (!syncError_.isEmpty() && ok_) {
      ok_ = false;
      writeError_ = syncError_;
    }
  } else {
    Write(std::string_view(end_ - kBufferSize, static_cast<size_t>(p_ - (end_ - kBufferSize))));
    if (saveFile_) Sync();
  }
  if (saveFile_) {
    if (ok_) {
      const platform::TReplacedFile previous(ToNativePath(path_));
      ok_ = saveFile_->commit();
      if (!ok_ && writeError_.isEmpty()) writeError_ = WriteErrorText(*file_, errno);
    } else {
      saveFile_->cancelWriting();
    }
  } else {
    file_->close();
    ok_ = ok_ && file_->error() == QFileDevice::NoError;
    if (!ok_ && writeError_.isEmpty()) writeError_ = WriteErrorText(*file_, errno);
  }
  if (!ok_ && error_ && error_->isEmpty()) *error_ = writeError_.isEmpty() ? file_->errorString() : writeError_;
  if (!ok_ && error_ && error_->isEmpty()) *error_ = QStringLiteral("The file could not be written.");
  return ok_;
}

// Hands the full buffer over once the writer is done with the other one, then fills that.
void TextOut::Flush() {
  char* start = end_ - kBufferSize;
  if (!writer_.joinable()) {
    writer_ = std::thread([this] { WriterLoop(); });
    if (saveFile_) syncer_ = std::thread([this, fd = file_->handle()] { SyncerLoop(fd); });
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
    pending_ = std::string_view(start, static_cast<size_t>(p_ - start));
  }
  changed_.notify_all();
  current_ = 1 - current_;
  p_ = buffers_[current_].get();
  end_ = p_ + kBufferSize;
}

void TextOut::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || syncing_ || stop_; });
    if (!pending_ && syncing_) {
      lock.unlock();
      Sync();
      lock.lock();
      syncing_ = false;
      changed_.notify_all();
      continue;
    }
    if (!pending_) return;
    const std::string_view bytes = *pending_;
    pending_.reset();
    writing_ = true;
    lock.unlock();
    Write(bytes);
    lock.lock();
    writing_ = false;
    written_ += static_cast<int64_t>(bytes.size());
    changed_.notify_all();
  }
}

// Only the file's descriptor is used here, never the device the writer writes through.
void TextOut::SyncerLoop(int fd) {
  std::unique_lock lock(mutex_);
  int64_t done = 0;  // where the pages still in the cache start
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || written_ - synced_ >= kSyncStep; });
    if (stop_) return;
    const int64_t from = synced_;
    synced_ = written_;
    const int64_t to = synced_;
    lock.unlock();
    std::string why;
    // While the cache holds the file at little cost, the whole file is synced every step,
    // which is quicker for it; past that, the steps are written behind and dropped.
    const bool cached = to <= kCachedAtMost;
    const bool synced = cached ? platform::SyncFileData(fd, &why) : platform::WriteBehind(fd, done, from, to, &why);
    if (!cached) done = from;
    lock.lock();
    if (!synced && syncError_.isEmpty()) syncError_ = QString::fromLocal8Bit(why);
  }
}

void TextOut::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (syncer_.joinable()) syncer_.join();
}

// On the writer's thread while there is one; it alone touches the file meanwhile.
void TextOut::Write(std::string_view bytes) {
  const auto size = static_cast<qint64>(bytes.size());
  if (ok_ && size > 0) ok_ = file_->write(bytes.data(), size) == size;
  if (!ok_ && writeError_.isEmpty()) writeError_ = WriteErrorText(*file_, errno);
}

// Checked here: the commit's own sync ignores a failure, which would put a file the disk
// lost in its target's place.
void TextOut::Sync() {
  std::string why;
  if (ok_ && file_->flush() && !platform::SyncFileData(file_->handle(), &why)) {
    ok_ = false;
    writeError_ = QString::fromLocal8Bit(why);
  }
}
