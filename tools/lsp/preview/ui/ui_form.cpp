/*
 * Hands out the editing UI's root component from its stored compiled form, and compiles the
 * embedded sources instead when that form cannot be read with the current sources key or holds no
 * PreviewUi.
 */
#include <memory>
#include <utility>

#include <spdlog/spdlog.h>

#include "compiler/llr/deserialize.h"
#include "lsp/preview/ui/stored_ui.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {

UiBuild load_preview_ui() { return load_preview_ui(stored::bytes()); }

UiBuild load_preview_ui(std::span<const std::uint8_t> stored) {
  auto unit = i_tarno_compiler::llr::read_stored_unit(stored, ui_sources_key());
  if (!unit) {
    spdlog::warn("The editing UI's compiled form cannot be read ({}, at byte {}); compiling it from its sources",
                 unit.error().description, unit.error().offset);
    return compile_preview_ui();
  }
  auto definitions =
      tarno_interpreter::definitions_of(std::make_shared<const tarno_interpreter::CompilationUnit>(std::move(*unit)));
  auto root = definitions.find("PreviewUi");
  if (root == definitions.end()) {
    spdlog::warn("The editing UI's compiled form has no PreviewUi; compiling it from its sources");
    return compile_preview_ui();
  }
  // Diagnostics stay empty on this path: no source is compiled here, so errors and warnings can
  // come from the fallback alone.
  UiBuild build;
  build.root = root->second;
  return build;
}

}  // namespace tarno_lsp::preview::ui
