/*
 * Looks up a pattern and locale among those this thread has already taken apart, and takes them
 * apart on a miss.
 */
#include "text/DatePattern.h"

#include <memory>

namespace datetext {

const CompiledPattern& Compiled(const QString& pattern, const QLocale& locale) {
  thread_local std::vector<std::unique_ptr<CompiledPattern>> cache;
  for (const auto& compiled : cache)
    if (compiled->Matches(pattern, locale)) return *compiled;
  // A ninth pattern empties the cache, which ends the references returned earlier on this thread.
  if (cache.size() >= 8) cache.clear();
  cache.push_back(std::make_unique<CompiledPattern>(pattern, locale));
  return *cache.back();
}

}  // namespace datetext
