#include "platform/Gio.h"

#include <QLibrary>

namespace platform {

const TGio* Gio() {
  static const TGio* const gio = []() -> const TGio* {
    // Never unloaded, nor destroyed at exit: it may be made on a worker's thread.
    static auto* const library = new QLibrary(QStringLiteral("gio-2.0"), 0);
    if (!library->load()) return nullptr;
    static TGio functions;
    bool complete = true;
#define DIRTELL_GIO_RESOLVE(name)                                                                 \
  functions.name = reinterpret_cast<decltype(functions.name)>(library->resolve("g_" #name)); \
  complete = complete && functions.name;
    DIRTELL_GIO_FUNCTIONS(DIRTELL_GIO_RESOLVE)
#undef DIRTELL_GIO_RESOLVE
    return complete ? &functions : nullptr;
  }();
  return gio;
}

}  // namespace platform
