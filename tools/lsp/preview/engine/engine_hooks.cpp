/*
 * Gives each thread its own hooks, empty until they are connected.
 */
#include "lsp/preview/engine/engine_hooks.h"

namespace tarno_lsp::preview {

EnginePart& engine_parts() {
  thread_local EnginePart parts;
  return parts;
}

}  // namespace tarno_lsp::preview
