// Runs after the optimisations: constant propagation and alias removal
// leave properties that nothing reads any more.
#include "compiler/passes/remove_unused_properties.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/object_tree/walkers.h"
#include "compiler/passes/materialize_fake_properties.h"

namespace i_tarno_compiler::passes::remove_unused_properties {

namespace {

using expression_tree::TwoWayBinding;
using object_tree::Element;

bool is_used(const Element& element, const std::string& name, const object_tree::PropertyDeclaration& declaration,
             bool keep_testable) {
  if (declaration.exposed_in_api) return true;
  if (element.named_references.is_referenced(name)) return true;
  if (auto analysis = element.property_analysis.find(name); analysis != element.property_analysis.end()) {
    const object_tree::PropertyAnalysis& facts = analysis->second;
    if (facts.is_read || facts.is_read_externally || facts.is_set || facts.is_set_in_derived) return true;
  }
  if (element.change_callbacks.contains(name)) return true;
  if (auto binding = element.bindings.find(name); binding != element.bindings.end()) {
    const auto& links = binding->second.two_way_bindings;
    if (std::any_of(links.begin(), links.end(), [](const TwoWayBinding& link) {
          return std::holds_alternative<TwoWayBinding::ModelData>(link.value);
        }))
      return true;
  }
  return keep_testable && declaration.testable;
}

void remove_from_element(Element& element, bool keep_testable) {
  std::vector<std::string> unused;
  for (const auto& [name, declaration] : element.property_declarations)
    if (!is_used(element, name, declaration, keep_testable)) unused.push_back(name);
  // One pass per map: a root holds the members of a whole inlined tree, and
  // erasing them one by one would move the rest each time. The names are in
  // key order, as collected.
  if (!unused.empty()) {
    const auto is_unused = [&](const auto& entry) {
      return std::binary_search(unused.begin(), unused.end(), entry.first);
    };
    erase_if(element.property_declarations, is_unused);
    erase_if(element.property_analysis, is_unused);
    erase_if(element.bindings, is_unused);
  }
  erase_if(element.change_callbacks, [&](const auto& entry) {
    return !materialize_fake_properties::has_declared_property(element, entry.first);
  });
}

}  // namespace

void remove_unused_properties(const object_tree::Document& document, bool keep_testable) {
  document.visit_all_used_components([&](const object_tree::ComponentRc& component) {
    object_tree::recurse_elem_including_sub_components_no_borrow<int>(
        component, 0, [&](const object_tree::ElementRc& element, const int&) {
          remove_from_element(*element, keep_testable);
          return 0;
        });
  });
}

}  // namespace i_tarno_compiler::passes::remove_unused_properties
