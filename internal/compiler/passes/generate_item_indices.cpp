// The item-tree walk of the generator decides the order; this builder only
// counts and writes the numbers down. The state is whether the walk is inside
// an instantiated sub-component, whose elements are not this component's.
#include "compiler/passes/generate_item_indices.h"

#include <cstdint>

#include "common/internal_error.h"
#include "compiler/generator.h"

namespace i_tarno_compiler::passes::generate_item_indices {

namespace {

using object_tree::ComponentRc;
using object_tree::ElementRc;

void set_once(std::optional<std::uint32_t>& field, std::uint32_t value) {
  if (field) i_tarno_common::internal_error("an item index set twice");
  field = value;
}

class Numbering final : public generator::ItemTreeBuilder<bool> {
 public:
  bool enter_component(const ElementRc& instance, const ComponentRc&, std::uint32_t children_offset,
                       const bool& inside_sub_component) override {
    if (!inside_sub_component) number(*instance, children_offset);
    return true;
  }
  void enter_component_children(const ElementRc&, std::uint32_t, const bool&, const bool&) override {}
  void push_repeated_item(const ElementRc& element, std::uint32_t, std::uint32_t,
                          const bool& inside_sub_component) override {
    if (!inside_sub_component) {
      set_once(element->item_index, next_);
      if (element->base_type.is(element_type::ElementTypeKind::Component) && element->base_type.as_component())
        generate_item_indices(element->base_type.as_component());
    }
    ++next_;
  }
  void push_native_item(const ElementRc& element, std::uint32_t children_offset,
                        const bool& inside_sub_component) override {
    if (!inside_sub_component) number(*element, children_offset);
    ++next_;
  }

 private:
  void number(object_tree::Element& element, std::uint32_t children_offset) {
    set_once(element.item_index, next_);
    set_once(element.first_child_item_index, children_offset);
  }

  std::uint32_t next_ = 0;
};

}  // namespace

void generate_item_indices(const ComponentRc& component) {
  Numbering numbering;
  generator::build_item_tree<bool>(component, false, numbering);
  for (const object_tree::PopupWindow& popup : component->popup_windows) generate_item_indices(popup.component);
  for (const ComponentRc& item : component->menu_item_tree) generate_item_indices(item);
}

}  // namespace i_tarno_compiler::passes::generate_item_indices
