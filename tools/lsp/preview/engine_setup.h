// The composition root's wiring, once per editing UI, on its thread, before the loop
// runs: the steps of `engine_steps()` through which the load cycle and the dispatcher
// reach the selection, the simulation data, the palette, the verdicts and the undo
// history; the editing UI's start-up state; and the binding table's handlers.
#pragma once

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// Adds the steps of the parts built into this program to the moments of `engine_steps()`.
void connect_engine_parts();

// The three steps above for `api`, the facade of the editing UI attached to the road.
void setup_engine(const ui::Api& api);

}  // namespace tarno_lsp::preview
