#pragma once
// System libraries that only a rarely used feature needs are loaded when it is first
// used, not with the program, whose every start would otherwise map them and their
// dependencies.
#include <QLibrary>
#include <QString>
#include <initializer_list>

namespace platform {

// The library lib<name>.so.<version>, the first of `versions` that loads; null when none
// does. Kept for the run, never unloaded nor destroyed at exit, since a worker's thread
// may be the one that loads it.
QLibrary* LoadLibraryForGood(const QString& name, std::initializer_list<int> versions);

// Sets `function` to the library's function of that name (typed by the library's own
// header); false when it is missing.
template <typename Function>
bool Resolve(QLibrary& library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(library.resolve(name));
  return function != nullptr;
}

}  // namespace platform
