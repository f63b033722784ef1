// The item-tree walk of the generator decides the order; this sink only
// writes the numbers down. Items inside an instantiated sub-component take
// their numbers but are not this component's to write.
#include "compiler/passes/generate_item_indices.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/generator/item_tree_numbering.h"

namespace i_tarno_compiler::passes {

namespace {

void set_once(std::optional<std::uint32_t>& field, std::uint32_t value) {
  if (field) i_tarno_common::internal_error("an item index set twice");
  field = value;
}

class ItemNumbering {
 public:
  // Whether the block lies inside an instantiated sub-component.
  using FrameData = bool;

  // Components of the repeated elements go to `repeated`, to be numbered on
  // their own.
  ItemNumbering(std::vector<ComponentRc>& repeated, ItemTreeExtents& extents)
      : repeated_(repeated), extents_(extents) {}

  void enter_root(const ElementRc& root, const ComponentRc&) {
    if (!inside_) number(*root, 0, 1);
    inside_ = true;
  }
  void visit_root(const ElementRc& root) {
    if (!inside_) item(*root, 0, 1);
  }
  bool list(const ItemBlock&) const { return inside_; }
  void descend(bool inside, const ItemBlock& block, std::uint32_t i, const ElementRc& child, bool instance,
               std::uint32_t children_offset) {
    if (!inside) item(*child, block.first_item + i, children_offset);
    inside_ = inside || instance;
  }
  void pass_through(const ElementRc&, const ComponentRc&, std::uint32_t) {}
  void close(bool, const ItemBlock&) {}
  // Nothing below an instance is this component's to number.
  std::optional<ItemTreeExtent> skipped_extent(bool, const ElementRc& instance) {
    return extents_.below_instance(instance);
  }

 private:
  void item(Element& element, std::uint32_t index, std::uint32_t children_offset) {
    if (!element.repeated) {
      number(element, index, children_offset);
      return;
    }
    set_once(element.item_index, index);
    if (element.base_type.is(ElementTypeKind::Component) && element.base_type.as_component())
      repeated_.push_back(element.base_type.as_component());
  }

  static void number(Element& element, std::uint32_t index, std::uint32_t children_offset) {
    set_once(element.item_index, index);
    set_once(element.first_child_item_index, children_offset);
  }

  std::vector<ComponentRc>& repeated_;
  ItemTreeExtents& extents_;
  // Whether the next listed block lies inside an instantiated sub-component.
  bool inside_ = false;
};

}  // namespace

void generate_item_indices(const ComponentRc& component) {
  ItemTreeExtents extents;
  generate_item_indices(component, extents);
}

void generate_item_indices(const ComponentRc& component, ItemTreeExtents& extents) {
  // Each component is numbered from 0 on its own, so the ones found inside
  // wait in a list: repeaters nest as deep as the source does.
  std::vector<ComponentRc> pending{component};
  while (!pending.empty()) {
    const ComponentRc next = std::move(pending.back());
    pending.pop_back();
    if (is_sub_component_instance(*next->root_element)) {
      // The root stands for the component it instantiates, whose items are all its.
      set_once(next->root_element->item_index, 0);
      set_once(next->root_element->first_child_item_index, 1);
    } else {
      ItemNumbering numbering(pending, extents);
      walk_item_tree(next, numbering);
    }
    for (const PopupWindow& popup : next->popup_windows) pending.push_back(popup.component);
    for (const ComponentRc& item : next->menu_item_tree) pending.push_back(item);
  }
}

}  // namespace i_tarno_compiler::passes
