#include "compiler/passes/collect_libraries.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::passes::collect_libraries {

void collect_libraries(object_tree::Document& document) {
  for (const object_tree::ImportedTypes& import : document.imports) {
    if (!import.library) continue;
    for (const object_tree::ExportedName& name : import.library->exports)
      document.library_exports.insert_or_assign(name.name, *import.library);
  }
}

}  // namespace i_tarno_compiler::passes::collect_libraries
