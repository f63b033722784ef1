#include "core/context/ui_turn.h"

#include <memory>

#include "core/properties/property.h"

namespace i_tarno_core::context {

namespace {

struct Turns {
  std::uint64_t number = 0;
  // Read by the bindings put off: set at the next turn, it makes them dirty.
  properties::Property<std::uint64_t> again{0};
  bool pending = false;
};

Turns& turns() {
  thread_local Turns state;
  return state;
}

}  // namespace

void begin_ui_turn() {
  Turns& state = turns();
  ++state.number;
  if (state.pending) {
    state.pending = false;
    state.again.set(state.number);
  }
}

std::uint64_t ui_turn() { return turns().number; }

void evaluate_again_next_turn() {
  Turns& state = turns();
  (void)state.again.get();
  state.pending = true;
}

}  // namespace i_tarno_core::context
