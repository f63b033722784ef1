// The turns of a UI thread's event loop: each handles what is queued (timers, events,
// posted closures), then draws the frames asked for meanwhile. An event loop begins each
// turn; work that is shared out by turn (the interpreter's budget of steps per frame)
// reads the turn's number. A thread whose loop never begins a turn stays in turn 0.
#pragma once

#include <cstdint>

namespace i_tarno_core::context {

// Called by an event loop on its UI thread at the start of each turn, outside any
// evaluation: the bindings put off from the last turn are made dirty again.
void begin_ui_turn();

// The number of this thread's current turn; 0 before its first.
std::uint64_t ui_turn();

// The binding being evaluated (the one whose dependencies are tracked now) is made dirty
// again when the next turn begins, so that what it put off is evaluated then.
void evaluate_again_next_turn();

}  // namespace i_tarno_core::context
