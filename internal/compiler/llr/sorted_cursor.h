// Finds entries of a name-sorted map (an element's member maps, a builtin
// type's properties) for names asked in increasing order, in one pass over
// the map instead of a search per name.
#pragma once

#include <cstddef>
#include <string_view>

namespace i_tarno_compiler::llr {

template <class Map>
class SortedCursor {
 public:
  explicit SortedCursor(const Map& map) : begin_(map.begin()), at_(map.begin()), end_(map.end()) {}
  const typename Map::mapped_type* find(std::string_view name) {
    while (at_ != end_ && std::string_view(at_->first) < name) ++at_;
    return at_ != end_ && at_->first == name ? &at_->second : nullptr;
  }
  // The position in the map of the entry the last `find` found.
  std::size_t position() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  typename Map::const_iterator begin_;
  typename Map::const_iterator at_;
  typename Map::const_iterator end_;
};

}  // namespace i_tarno_compiler::llr
