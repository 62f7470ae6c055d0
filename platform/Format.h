#pragma once
// Messages of the platform layer are UTF-8 text built from a pattern with "%1".."%9",
// the way the layers above build theirs.
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The pattern with each "%N" replaced by the Nth argument; a "%" not followed by a
// digit of an argument stays as it is.
inline std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
        static_cast<size_t>(pattern[i + 1] - '1') < args.size()) {
      out.append(*(args.begin() + (pattern[i + 1] - '1')));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform
