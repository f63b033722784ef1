// Documents that embed designs through component containers, as the editing UI embeds the
// previewed design: built with containers enabled, and given factories that embed a design.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/loader/experimental_features.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"

namespace tarno_interpreter {

// The component `name` of the document; an error of the build fails the test.
inline ComponentDefinition container_definition(const std::string& source, const std::string& name) {
  DocumentBuild build{.component = name};
  build.config.experimental_features |=
      1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::ComponentContainer);
  return built_definition(source, build);
}

// A factory of embedded instances of `design`, each kept in `made` (which must outlive it).
inline Value embedding_factory(std::vector<ComponentInstance>& made, const ComponentDefinition& design) {
  return Value(i_tarno_core::ComponentFactory([&made, design](const i_tarno_core::FactoryContext& context) {
    made.push_back(design.create_embedded(context.parent_item_tree.downgrade(), context.parent_item_tree_index));
    return made.back().item_tree();
  }));
}

}  // namespace tarno_interpreter
