#pragma once
// Where the tree's items live. Normally on the heap; while a thread builds many items at
// once (a scan worker, a project being loaded), it takes them from regions in huge pages,
// each given back to the system when the last item in it is freed. Items made later (a
// change from the disk) come from the heap again, so a hole left by a deleted item is
// never more than the tree that was built.
#include <cstddef>

namespace itemmemory {

// At least 8-byte aligned; throws std::bad_alloc.
void* Allocate(size_t bytes);
// Whatever Allocate gave, on any thread.
void Free(void* memory);

// Regions not yet given back.
size_t RegionsInUse();

// While one lives, Allocate on this thread takes from regions.
class BulkScope {
 public:
  BulkScope();
  ~BulkScope();
  BulkScope(const BulkScope&) = delete;
  BulkScope& operator=(const BulkScope&) = delete;
};

}  // namespace itemmemory
