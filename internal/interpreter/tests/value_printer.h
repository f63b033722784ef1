// Values print as their debug text in the tests' failure messages.
#pragma once

#include <ostream>

#include "interpreter/value.h"

namespace tarno_interpreter {

inline void PrintTo(const Value& value, std::ostream* out) { *out << debug_string(value); }

}  // namespace tarno_interpreter
