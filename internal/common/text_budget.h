// The most bytes a text the program makes may have: texts that double at every step (a
// property that is the sum of the last one twice, a translation with thousands of
// placeholders for a long argument) reach gigabytes in a few dozen steps, and a text
// past a megabyte is beyond what a window shows anyway.
#pragma once

#include <cstddef>

namespace i_tarno_common {

inline constexpr std::size_t kMadeTextBudget = std::size_t{1} << 20;

}  // namespace i_tarno_common
