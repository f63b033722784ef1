/*
 * Maps each name a library import exports to its library, which later lets globals and types be
 * imported instead of generated.
 */
#include "compiler/passes/collect_libraries.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::passes {

void collect_libraries(Document& document) {
  for (const ImportedTypes& import : document.imports) {
    if (!import.library) continue;
    for (const ExportedName& name : import.library->exports)
      document.library_exports.insert_or_assign(name.name, *import.library);
  }
}

}  // namespace i_tarno_compiler::passes
