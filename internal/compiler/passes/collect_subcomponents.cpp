#include "compiler/passes/collect_subcomponents.h"

#include <unordered_set>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes::collect_subcomponents {

namespace {

using object_tree::ComponentRc;
using object_tree::ElementRc;

class Collector {
 public:
  void collect(const ComponentRc& component) {
    visited_.insert(component.get());
    object_tree::recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      if (!element->base_type.is(element_type::ElementTypeKind::Component)) return 0;
      const ComponentRc& base = element->base_type.as_component();
      if (!base || visited_.contains(base.get())) return 0;
      collect(base);
      if (!base->parent_element()) result_.push_back(base);
      return 0;
    });
    for (const object_tree::PopupWindow& popup : component->popup_windows) collect(popup.component);
  }
  std::vector<ComponentRc> take() && { return std::move(result_); }

 private:
  std::unordered_set<const object_tree::Component*> visited_;
  std::vector<ComponentRc> result_;
};

}  // namespace

void collect_subcomponents(object_tree::Document& document) {
  Collector collector;
  for (const ComponentRc& root : document.exported_roots()) collector.collect(root);
  if (document.popup_menu_impl) collector.collect(document.popup_menu_impl);
  document.used_types.sub_components = std::move(collector).take();
}

}  // namespace i_tarno_compiler::passes::collect_subcomponents
