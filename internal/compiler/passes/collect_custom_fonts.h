// Imported font files registered at start-up: one call per font in the
// start-up code of every exported root, by path, or, when resources are
// embedded, by the index of the font file's resource.
#pragma once

#include <vector>

#include "compiler/loader/configuration.h"
#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// `documents` are the root document and every loaded one; a font file that
// several import is registered once, fonts in path order.
void collect_custom_fonts(Document& document, const std::vector<const Document*>& documents, EmbedResourcesKind kind);

}  // namespace i_tarno_compiler::passes
