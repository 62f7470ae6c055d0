#include "platform/LazyLibrary.h"

#include <string>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

#if defined(_WIN32)
void* LoadLibraryForGood(const char* name, std::initializer_list<int>) {
  // Only from the system's folder: the program's or the current folder could hold a
  // planted library of that name.
  return LoadLibraryExA((std::string(name) + ".dll").c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* LibraryFunction(void* library, const char* name) {
  return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}
#else
void* LoadLibraryForGood(const char* name, std::initializer_list<int> versions) {
  for (int version : versions)
    if (void* library = dlopen(("lib" + std::string(name) + ".so." + std::to_string(version)).c_str(), RTLD_LAZY))
      return library;
  return nullptr;
}

void* LibraryFunction(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }
#endif

}  // namespace platform
