#include "platform/LazyLibrary.h"

namespace platform {

QLibrary* LoadLibraryForGood(const QString& name, std::initializer_list<int> versions) {
  auto* library = new QLibrary;
  for (int version : versions) {
    library->setFileNameAndVersion(name, version);
    if (library->load()) return library;
  }
  delete library;
  return nullptr;
}

}  // namespace platform
