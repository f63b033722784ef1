/*
 * Hands each thread its own step lists, empty until filled there.
 */
#include "lsp/preview/engine/steps.h"

namespace tarno_lsp::preview {

EngineSteps& engine_steps() {
  thread_local EngineSteps steps;
  return steps;
}

}  // namespace tarno_lsp::preview
