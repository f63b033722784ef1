// The composition root's wiring, once per editing UI, on its thread, before the loop
// runs: the entries of `engine_parts()` through which the load cycle and the dispatcher
// reach the selection, the simulation data, the palette, the verdicts and the undo
// actions; the editing UI's start-up state; and the binding table's handlers.
#pragma once

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// Fills the entries of `engine_parts()` with the parts built into this program.
void connect_engine_parts();

// The three steps above for `api`, the facade of the editing UI attached to the road.
void setup_engine(const ui::Api& api);

}  // namespace tarno_lsp::preview
