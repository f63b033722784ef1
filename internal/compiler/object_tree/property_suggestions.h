// Advice for a binding that names a property the element does not have: a
// replacement message for CSS-like names on a flexbox layout, and (declared
// with `Element`) `Element::did_you_mean_property`, the did-you-mean tail with
// the closest property name.
//
// Neither reports anything; the callers build and report the unknown-property
// error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/types/element_type.h"

namespace i_tarno_compiler {

// "Use spacing instead of gap" and the like, for the four CSS spellings that
// authors write on a `FlexboxLayout` (names compared exactly); none otherwise.
std::optional<std::string> css_property_suggestion(std::string_view name, const ElementType& base_type);

}  // namespace i_tarno_compiler
