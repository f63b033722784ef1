/*
 * Walks depth first from the exported roots and the popup-menu implementation, and appends a base
 * component only after its own walk has ended, so the document's list comes out in dependency
 * order, with one visited set shared by all the walks.
 */
#include "compiler/passes/collect_subcomponents.h"

#include <unordered_set>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

class SubComponentCollector {
 public:
  void collect(const ComponentRc& component) {
    // Marked before the walk below, so a base met again, under this component or a later root, is
    // neither walked nor listed twice.
    visited_.insert(component.get());
    recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      if (!element->base_type.is(ElementTypeKind::Component)) return 0;
      const ComponentRc& base = element->base_type.as_component();
      if (!base || visited_.contains(base.get())) return 0;
      collect(base);
      if (!base->parent_element()) result_.push_back(base);
      return 0;
    });
    for (const PopupWindow& popup : component->popup_windows) collect(popup.component);
  }
  std::vector<ComponentRc> take() && { return std::move(result_); }

 private:
  std::unordered_set<const Component*> visited_;
  std::vector<ComponentRc> result_;
};

}  // namespace

void collect_subcomponents(Document& document) {
  SubComponentCollector collector;
  for (const ComponentRc& root : document.exported_roots()) collector.collect(root);
  if (document.popup_menu_impl) collector.collect(document.popup_menu_impl);
  document.used_types.sub_components = std::move(collector).take();
}

}  // namespace i_tarno_compiler::passes
