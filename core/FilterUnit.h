#pragma once
// The scan filter criteria, shared read-only by every worker while scans run.
#include <string_view>

#include "platform/fs.h"

class TDTFilter {
 public:
  virtual ~TDTFilter() = default;
  // Whether the scan leaves the entry out: a rejected folder is neither listed nor
  // entered, a rejected file neither listed nor counted. This one rejects nothing.
  virtual bool IsFiltered(std::string_view name, const platform::EntryFacts& facts) const {
    (void)name;
    (void)facts;
    return false;
  }
};
