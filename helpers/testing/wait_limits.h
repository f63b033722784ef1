// How long the end-to-end tests wait for what the programs they drive must
// do. A wait ends as soon as its event comes, so only a failing test spends
// its limit: the limits hold for the sanitizer build, about ten times slower
// than the optimised one, on a machine loaded three times over its cores,
// where the suite's own processes share them too.
#pragma once

#include <chrono>

namespace tarno_testing {

// An answer, a notification or a frame that follows from one step: tens of
// milliseconds in the optimised build, seconds in the sanitizer build.
inline constexpr std::chrono::milliseconds event_limit = std::chrono::seconds(120);

// A program's start up to its first picture, which compiles its editing UI
// first: a second in the optimised build, 16 seconds in the sanitizer build.
inline constexpr std::chrono::milliseconds first_picture_limit = std::chrono::seconds(300);

}  // namespace tarno_testing
