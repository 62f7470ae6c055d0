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

// At the start of each region. A region is closed when its thread takes no more from it;
// closed and empty, it goes back to the system.
struct alignas(64) Region {
  std::atomic<int64_t> live{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> released{false};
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

void Release(Region* region) {
  bool expected = false;
  if (!region->released.compare_exchange_strong(expected, true)) return;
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
  region->closed.store(true);
  if (region->live.load() == 0) Release(region);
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

}  // namespace

void* Allocate(size_t bytes) {
  if (bulkDepth > 0 && bytes <= kLargest) {
    // Items hold nothing wider than 8 bytes: rounding to 16, as malloc does, would cost a
    // megabyte on a million-file tree.
    const size_t rounded = (bytes + 7) & ~size_t{7};
    Filling& f = Shared();
    std::lock_guard lock(f.mutex);
    if (!f.region || static_cast<size_t>(f.limit - f.cursor) < rounded) {
      Close(f);
      Open(f);
    }
    if (f.region) {
      void* memory = f.cursor;
      f.cursor += rounded;
      f.region->live.fetch_add(1);
      return memory;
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
  if (region->live.fetch_sub(1) == 1 && region->closed.load()) Release(region);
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
  Filling& f = Shared();
  std::lock_guard lock(f.mutex);
  if (--f.builders == 0) Close(f);
}

}  // namespace itemmemory
