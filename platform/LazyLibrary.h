#pragma once
// System libraries that only a rarely used feature needs are loaded when it is first
// used, not with the program, whose every start would otherwise map them and their
// dependencies.
#include <initializer_list>

namespace platform {

// The library lib<name>.so.<version> (<name>.dll on Windows, where versions do not
// apply), the first of `versions` that loads; null when none does. Kept for the run,
// never unloaded, since a worker's thread may be the one that loads it.
void* LoadLibraryForGood(const char* name, std::initializer_list<int> versions);

// The library's function of that name, or null when it is missing.
void* LibraryFunction(void* library, const char* name);

// Sets `function` to the library's function of that name (typed by the library's own
// header); false when it is missing.
template <typename Function>
bool Resolve(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(LibraryFunction(library, name));
  return function != nullptr;
}

}  // namespace platform
