// Stack segments: evaluation nests per expression level and per property read that runs a
// binding, as deep as the compiler lets dependency chains and expressions go, which on a
// small thread stack or in an instrumented build is deeper than the stack. An evaluation
// that nears the end of the stack it runs on continues on a fresh segment of its own, on
// the same thread, so every program the compiler accepts evaluates to its value. The
// segments a thread uses at once are bounded; past that bound `run_on_fresh_segment`
// refuses and the caller gives up.
#pragma once

#include <utility>

namespace tarno_interpreter::stack_segments {

// Whether the calling frame is within the reserve the rest of the program needs of the
// end of the stack it runs on: the thread's own, or the segment it continues on.
bool nearly_exhausted();

// Runs `body(data)` on a fresh segment and returns true, after rethrowing on the calling
// stack what `body` threw; false, without running it, when no segment can be had.
bool run_on_fresh_segment(void (*body)(void*), void* data);

template <class F>
bool run_on_fresh_segment(F& body) {
  return run_on_fresh_segment([](void* f) { (*static_cast<F*>(f))(); }, &body);
}

}  // namespace tarno_interpreter::stack_segments
