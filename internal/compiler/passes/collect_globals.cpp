#include "compiler/passes/collect_globals.h"

#include <unordered_set>
#include <vector>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/named_reference_visitors.h"

namespace i_tarno_compiler::passes {

namespace {

class GlobalCollector {
 public:
  // A global once seen is listed after everything it refers to.
  void add(const ComponentRc& global) {
    if (!seen_.insert(global.get()).second) return;
    collect_in_component(global);
    result_.push_back(global);
  }

  void collect_in_component(const ComponentRc& component) {
    visit_all_named_references_dyn(component, [&](NamedReference& reference) {
      // References to one element often come in runs (its properties read
      // together, its geometry laid out): the first decided them all, and the
      // rest cost a comparison of the element's weak handle, with no lock.
      const ElementWeak& element = reference.inner().element;
      if (!last_element_.expired() && !element.owner_before(last_element_) && !last_element_.owner_before(element))
        return;
      last_element_ = element;
      ComponentRc owner = reference.element()->enclosing_component.lock();
      if (!owner) i_tarno_common::internal_error("a referenced element without a live component");
      if (owner->is_global()) add(owner);
    });
  }

  std::vector<ComponentRc> take() && { return std::move(result_); }

 private:
  std::unordered_set<const Component*> seen_;
  // The element the last decided reference named; empty before the first.
  ElementWeak last_element_;
  std::vector<ComponentRc> result_;
};

}  // namespace

void collect_globals(Document& document) {
  document.used_types.globals.clear();
  GlobalCollector collector;
  for (const auto& [name, item] : document.exports.entries) {
    const auto* component = std::get_if<ComponentRc>(&item);
    if (component && (*component)->is_global()) collector.add(*component);
  }
  for (const ComponentRc& component : document.used_types.sub_components) collector.collect_in_component(component);
  for (const ComponentRc& component : document.exported_roots()) collector.collect_in_component(component);
  if (document.popup_menu_impl) collector.collect_in_component(document.popup_menu_impl);
  document.used_types.globals = std::move(collector).take();
}

void mark_library_globals(Document& document) {
  for (const ComponentRc& global : document.used_types.globals) {
    auto library = document.library_exports.find(global->id);
    if (library == document.library_exports.end()) continue;
    global->from_library = true;
    Element& root = *global->root_element;
    for (const auto& [name, declaration] : root.property_declarations) {
      PropertyAnalysis& analysis = root.property_analysis[name];
      analysis.is_set_in_derived = true;
      analysis.is_read_externally = true;
    }
    document.used_types.library_global_imports.emplace_back(global->id, library->second);
    document.used_types.library_global_imports.emplace_back("Inner" + global->id, library->second);
  }
}

}  // namespace i_tarno_compiler::passes
