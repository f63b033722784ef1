// Finds entries of a name-sorted map (an element's member maps, a builtin
// type's properties) for names asked in increasing order, in one pass over
// the map instead of a search per name.
#pragma once

#include <compare>
#include <cstddef>
#include <string_view>

#include "compiler/support/name_map.h"

namespace i_tarno_compiler::llr {

template <class Map>
class SortedCursor {
 public:
  explicit SortedCursor(const Map& map) : begin_(map.begin()), at_(map.begin()), end_(map.end()) {}
  const typename Map::mapped_type* find(std::string_view name) {
    // One comparison per entry passed, made in line: names are short.
    for (; at_ != end_; ++at_) {
      const std::strong_ordering order = name_key_detail::compare(std::string_view(at_->first), name);
      if (order >= 0) return order == 0 ? &at_->second : nullptr;
    }
    return nullptr;
  }
  // The position in the map of the entry the last `find` found.
  std::size_t position() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  typename Map::const_iterator begin_;
  typename Map::const_iterator at_;
  typename Map::const_iterator end_;
};

}  // namespace i_tarno_compiler::llr
