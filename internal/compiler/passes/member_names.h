// Questions about an element's members asked by a prefix of their names: the
// members are sorted by name, so one search answers for every name that
// shares the prefix, where a search per name would compare many more.
#pragma once

#include <string_view>

namespace i_tarno_compiler::passes {

// Whether the map, sorted by name, holds a key that starts with `prefix`.
template <class Map>
bool has_key_with_prefix(const Map& map, std::string_view prefix) {
  auto first = map.lower_bound(prefix);
  return first != map.end() && first->first.starts_with(prefix);
}

}  // namespace i_tarno_compiler::passes
