// The compressing half of a project save: the layout file into one zlib stream.
#include <QFile>
#include <QSaveFile>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "store/ProjectFile.h"
#include "store/TextOut.h"
#include "core/Names.h"
#include "store/WaitPumping.h"

namespace projectfile {

namespace {

// CMF 0x78: deflate with a 32 KiB window; FLG 0x9C: the default level, check bits.
constexpr char kHeader[2] = {'\x78', '\x9C'};
constexpr size_t kTrailerSize = 4;  // the Adler-32, most significant byte first

// Unmaps what is still mapped however the save ends.
struct MappedOutput {
  void* data = nullptr;
  int64_t size = 0;
  bool Unmap() { return platform::UnmapWritten(std::exchange(data, nullptr), size); }
  ~MappedOutput() { Unmap(); }
};

}  // namespace

// One zlib stream (default level, 32 KiB window) that any reader inflates, made on two
// threads at once: the front of the layout by zlib, ended by a sync flush (a block
// boundary on a byte, not the last block), the rest by libdeflate, whose last block ends
// the stream; the trailer is the Adler-32 of the whole. zlib takes about three times
// libdeflate's time per byte, so it gets a quarter and both end together. The layout is
// mapped from its file, not copied; the caller's pump keeps the window painting meanwhile.
//
// The stream is made in the new file itself, mapped, with room for the most each part
// can take: the back then moves down against the front's end and the file is cut after
// the trailer. So nothing of it stays in memory that the system cannot write out and drop
// (at a hundred million entries it is gigabytes). Where the file cannot be mapped or the
// room not reserved, the parts are made in memory and written afterwards.
bool Compress(const QString& from, const QString& to, const std::function<void()>& pump, QString* error,
              TCompressInto into) {
  std::string target, refusal;
  if (!platform::TargetForWriting(ToNativePath(to), &target, &refusal)) {
    if (error) *error = NameForDisplay(refusal);
    return false;
  }
  QFile in(from);
  QSaveFile out(FromNativePath(target));
  const auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("%1: %2").arg(to, reason);
    return false;
  };
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
  if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
  const size_t size = static_cast<size_t>(in.size());
  const uchar* input = size > 0 ? in.map(0, static_cast<qint64>(size)) : nullptr;
  if (size > 0 && !input) return fail(in.errorString());
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(6), libdeflate_free_compressor);
  if (!compressor) return fail(QStringLiteral("out of memory"));

  // Small layouts are not worth a second thread.
  const size_t frontSize = size >= (size_t(1) << 20) ? size / 4 : 0;
  const size_t backSize = size - frontSize;
  const size_t frontRoom = frontSize > 0 ? deflateBound(nullptr, static_cast<uLong>(frontSize)) + 64 : 0;
  const size_t backRoom = libdeflate_deflate_compress_bound(compressor.get(), backSize);
  MappedOutput mapped;
  if (into == TCompressInto::File) {
    const auto room = static_cast<int64_t>(sizeof kHeader + frontRoom + backRoom + kTrailerSize);
    mapped.data = platform::MapForWriting(out.handle(), room);
    mapped.size = room;
  }
  // In memory, left unfilled: zeroing a bound the size of the layout would hold the
  // window, and only the pages written are ever touched.
  std::unique_ptr<char[]> front, back;
  char* frontOut = nullptr;
  char* backOut = nullptr;
  if (mapped.data) {
    frontOut = static_cast<char*>(mapped.data) + sizeof kHeader;
    backOut = frontOut + frontRoom;
  } else {
    try {
      front = std::make_unique_for_overwrite<char[]>(frontRoom);
      back = std::make_unique_for_overwrite<char[]>(backRoom);
    } catch (const std::bad_alloc&) {
      return fail(QStringLiteral("out of memory"));
    }
    frontOut = front.get();
    backOut = back.get();
  }
  size_t frontBytes = 0, backBytes = 0;
  bool frontOk = frontSize == 0;
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  std::vector<std::thread> workers;
  const auto finish = [&] {
    std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };
  running = frontSize > 0 ? 3 : 2;  // with the checksum
  if (frontSize > 0)
    workers.emplace_back([&] {
      z_stream z{};
      if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
        z.next_in = const_cast<Bytef*>(input);
        z.avail_in = static_cast<uInt>(frontSize);
        z.next_out = reinterpret_cast<Bytef*>(frontOut);
        z.avail_out = static_cast<uInt>(frontRoom);
        frontOk = deflate(&z, Z_SYNC_FLUSH) == Z_OK && z.avail_in == 0 && z.avail_out > 0;
        frontBytes = frontRoom - z.avail_out;
        deflateEnd(&z);
      }
      finish();
    });
  workers.emplace_back([&] {
    backBytes = libdeflate_deflate_compress(compressor.get(), input + frontSize, backSize, backOut, backRoom);
    finish();
  });
  uint32_t adler = 0;
  workers.emplace_back([&] {
    adler = libdeflate_adler32(1, input, size);
    finish();
  });
  const auto wait = [&] {
    std::unique_lock lock(mutex);
    WaitPumping(lock, finished, [&] { return running == 0; }, pump);
  };
  wait();
  for (std::thread& worker : workers) worker.join();
  if (!frontOk || backBytes == 0) return fail(QStringLiteral("compression failed"));
  // Writing (or moving the back) and syncing gigabytes take a while: another thread does
  // both, so that the commit on this one finds nothing left to do.
  bool written = false;
  QString syncError;
  running = 1;
  std::thread writer([&] {
    const char trailer[kTrailerSize] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    if (mapped.data) {
      std::memcpy(mapped.data, kHeader, sizeof kHeader);
      std::memmove(frontOut + frontBytes, backOut, backBytes);
      std::memcpy(frontOut + frontBytes + backBytes, trailer, sizeof trailer);
      written = mapped.Unmap() && out.resize(static_cast<qint64>(sizeof kHeader + frontBytes + backBytes + sizeof trailer));
    } else {
      written = out.write(kHeader, sizeof kHeader) == sizeof kHeader &&
                out.write(front.get(), static_cast<qint64>(frontBytes)) == static_cast<qint64>(frontBytes) &&
                out.write(back.get(), static_cast<qint64>(backBytes)) == static_cast<qint64>(backBytes) &&
                out.write(trailer, sizeof trailer) == sizeof trailer && out.flush();
    }
    if (!written) syncError = WriteErrorText(out, errno);
    // Checked here: the commit's own sync ignores a failure, which would put a file the
    // disk lost in the project's place.
    std::string syncWhy;
    if (written && !platform::SyncFileData(out.handle(), &syncWhy)) {
      written = false;
      syncError = QString::fromLocal8Bit(syncWhy);
    }
    finish();
  });
  wait();
  writer.join();
  if (!written) {
    mapped.Unmap();
    out.cancelWriting();
    return fail(syncError.isEmpty() ? out.errorString() : syncError);
  }
  const platform::TReplacedFile previous(ToNativePath(to));
  if (!out.commit()) return fail(WriteErrorText(out, errno));
  return true;
}

}  // namespace projectfile
