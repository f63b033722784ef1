// The one rule that turns the style "native" into an embedded widget style for a target.
#pragma once

#include <string_view>

namespace i_tarno_common {

// target: a platform triple or any description of it, possibly empty. Returns "material",
// "fluent" or "cupertino" (static text). Case-sensitive word tests; never fails.
std::string_view get_native_style(std::string_view target);

}  // namespace i_tarno_common
