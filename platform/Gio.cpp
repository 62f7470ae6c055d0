/*
 * Loads GIO once through a static initializer and caches the resulting function table, or null,
 * for the run.
 */
#include "platform/Gio.h"

#include "platform/LazyLibrary.h"

namespace platform {

const TGio* Gio() {
  static const TGio* const gio = []() -> const TGio* {
    void* library = LoadLibraryForGood("gio-2.0", {0});
    if (!library) return nullptr;
    static TGio functions;
    bool complete = true;
// Resolve stands first so that && never skips a lookup.
#define DIRTELL_GIO_RESOLVE(name) complete = Resolve(library, functions.name, "g_" #name) && complete;
    DIRTELL_GIO_FUNCTIONS(DIRTELL_GIO_RESOLVE)
#undef DIRTELL_GIO_RESOLVE
    return complete ? &functions : nullptr;
  }();
  return gio;
}

}  // namespace platform
