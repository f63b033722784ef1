// A rectangle that combines "border-radius" with some corner radii gets the
// border radius on every corner it leaves unset; one that sets only
// "border-radius" is left as it is, the item reads that alone.
#pragma once

#include <array>
#include <string_view>

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// In the order they are handled.
inline constexpr std::array<std::string_view, 4> kCorners = {"border-top-left-radius", "border-top-right-radius",
                                                             "border-bottom-right-radius",
                                                             "border-bottom-left-radius"};

void handle_border_radius(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
