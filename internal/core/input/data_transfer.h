// DataTransfer: what a drag carries, as (MIME type, data) pairs in the order they were
// offered. "No data" is the empty list. Compared by value.
#pragma once

#include <utility>
#include <vector>

#include "core/string/shared_string.h"

namespace i_tarno_core::input {

struct DataTransfer {
  std::vector<std::pair<string::SharedString, string::SharedString>> entries;
  bool is_empty() const { return entries.empty(); }
  friend bool operator==(const DataTransfer&, const DataTransfer&) = default;
};

}  // namespace i_tarno_core::input
