// The last step of the full pipeline: what a compiled design carries with
// it, chosen by the configuration's `embed_resources` and its resource URL
// mapper. The pipeline's own part is here: the inputs of the embedding
// passes and their order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compiler/loader/configuration.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/passes/embed_glyphs.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// The first size glyphs are rendered at: 12 at the scale factor (1 when
// there is none), clamped to 16 bits and truncated toward zero.
std::int16_t initial_font_size(std::optional<float> scale_factor);

// `document`, then every other document the loader holds, by path.
std::vector<const Document*> documents_in_order(const Document& document, const i_tarno_compiler::TypeLoader& loader);

// The bytes of every font file that `document` and then each loaded document
// import, in import order (loaded documents by path); a file that cannot be
// read is reported at its import and left out.
passes::FontData read_custom_fonts(const Document& document, const i_tarno_compiler::TypeLoader& loader,
                                   BuildDiagnostics& diag);

// Runs the embedding for `document`: suspends only while the URL mapper
// answers, one URL at a time.
i_tarno_compiler::Task<Done> embed_resources(Document& document, i_tarno_compiler::TypeLoader& loader,
                                             BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
