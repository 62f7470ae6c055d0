#include "core/ItemMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/Platform.h"

namespace itemmemory {
namespace {

constexpr size_t kRegionSize = size_t{32} << 20;
constexpr size_t kLargest = kRegionSize / 8;  // larger items come from the heap

// At the start of each region. `live` counts its items, the items its chunks may still
// make, and one more while it is being filled. Whoever takes it to zero gives the region
// back, and nothing of the region is read after its count: another thread may unmap it.
struct alignas(64) Region {
  std::atomic<int64_t> live{1};
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_set<uintptr_t>& Registry() {
  static std::unordered_set<uintptr_t> regions;
  return regions;
}

thread_local int bulkDepth = 0;

// One region at a time for every thread that builds: a region being filled has a huge
// page partly used, and a region per thread would hold one per thread.
struct Filling {
  std::mutex mutex;
  int builders = 0;  // threads in a BulkScope
  Region* region = nullptr;
  char* cursor = nullptr;
  char* limit = nullptr;
};
Filling& Shared() {
  static Filling filling;
  return filling;
}

// Each building thread takes a chunk of the region being filled at a time and makes its
// items from that without a lock: at eight threads, a lock per item was most of their
// waiting. A chunk counts in its region's live items as many as it could hold, and gives
// back those it did not make when it is retired, so a region is never released while a
// chunk of it can still make items.
constexpr size_t kChunkSize = size_t{256} << 10;
constexpr size_t kDirect = kChunkSize / 16;  // larger items come from the region itself
struct Chunk {
  Region* region = nullptr;
  char* cursor = nullptr;
  char* limit = nullptr;
  int64_t reserved = 0;
  int64_t made = 0;
};
thread_local Chunk chunk;

// By the one that took the region's count to zero.
void Release(Region* region) {
  {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(reinterpret_cast<uintptr_t>(region));
  }
  region->~Region();
  platform::UnmapRegion(region, kRegionSize);
}

// Under the filling's mutex.
void Close(Filling& f) {
  if (!f.region) return;
  Region* region = f.region;
  f.region = nullptr;
  f.cursor = f.limit = nullptr;
  if (region->live.fetch_sub(1) == 1) Release(region);
}

void Open(Filling& f) {
  void* memory = platform::MapAlignedRegion(kRegionSize);
  if (!memory) return;
  f.region = new (memory) Region();
  f.cursor = static_cast<char*>(memory) + sizeof(Region);
  f.limit = static_cast<char*>(memory) + kRegionSize;
  std::lock_guard lock(RegistryMutex());
  Registry().insert(reinterpret_cast<uintptr_t>(memory));
}

// Under the filling's mutex: `bytes` of the region being filled, or of a new one when it
// has less left; null when no region can be had.
char* Carve(Filling& f, size_t bytes) {
  if (!f.region || static_cast<size_t>(f.limit - f.cursor) < bytes) {
    Close(f);
    Open(f);
  }
  if (!f.region) return nullptr;
  char* at = f.cursor;
  f.cursor += bytes;
  return at;
}

// With `trim`, the pages the chunk never reached go back: at the end of a build every
// thread leaves a chunk partly used, and in huge pages those holes would stay resident.
void Retire(Chunk& c, bool trim = false) {
  if (!c.region) return;
  Region* region = c.region;
  const int64_t unused = c.reserved - c.made;
  if (trim) platform::ReleaseUnusedPages(c.cursor, static_cast<size_t>(c.limit - c.cursor));
  c = Chunk{};
  if (unused > 0 && region->live.fetch_sub(unused) == unused) Release(region);
}

}  // namespace

void* Allocate(size_t bytes) {
  if (bulkDepth > 0 && bytes <= kLargest) {
    // Items hold nothing wider than 8 bytes: rounding to 16, as malloc does, would cost a
    // megabyte on a million-file tree.
    const size_t rounded = (bytes + 7) & ~size_t{7};
    Chunk& c = chunk;
    if (rounded <= static_cast<size_t>(c.limit - c.cursor)) {
      void* memory = c.cursor;
      c.cursor += rounded;
      ++c.made;
      return memory;
    }
    Filling& f = Shared();
    if (rounded > kDirect) {
      std::lock_guard lock(f.mutex);
      if (char* at = Carve(f, rounded)) {
        f.region->live.fetch_add(1);
        return at;
      }
    } else {
      Retire(c);
      std::lock_guard lock(f.mutex);
      // The region's last bytes make a smaller chunk rather than being left unused.
      const size_t left = f.region ? static_cast<size_t>(f.limit - f.cursor) : 0;
      const size_t size = left < kChunkSize && left >= rounded ? left : kChunkSize;
      if (char* at = Carve(f, size)) {
        c = {f.region, at + rounded, at + size, static_cast<int64_t>(size / 8), 1};
        f.region->live.fetch_add(c.reserved);
        return at;
      }
    }
  }
  void* memory = std::malloc(bytes);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void Free(void* memory) {
  if (!memory) return;
  const uintptr_t base = reinterpret_cast<uintptr_t>(memory) & ~(uintptr_t{kRegionSize} - 1);
  bool inRegion;
  {
    std::lock_guard lock(RegistryMutex());
    inRegion = Registry().count(base) != 0;
  }
  if (!inRegion) return std::free(memory);
  auto* region = reinterpret_cast<Region*>(base);
  if (region->live.fetch_sub(1) == 1) Release(region);
}

size_t RegionsInUse() {
  std::lock_guard lock(RegistryMutex());
  return Registry().size();
}

BulkScope::BulkScope() {
  if (bulkDepth++ > 0) return;
  Filling& f = Shared();
  std::lock_guard lock(f.mutex);
  ++f.builders;
}

BulkScope::~BulkScope() {
  if (--bulkDepth > 0) return;
  Retire(chunk, true);
  Filling& f = Shared();
  std::lock_guard lock(f.mutex);
  if (--f.builders == 0) {
    // The rest of the last huge page, which no item reached, is resident all the same.
    if (f.region) platform::ReleaseUnusedPages(f.cursor, static_cast<size_t>(f.limit - f.cursor));
    Close(f);
  }
}

}  // namespace itemmemory
