// ComponentContainer: the native item whose dynamic node below it embeds a component made
// by its `component-factory`, for example the previewed design inside the editing UI.
//
// The embedded tree is rebuilt in `ensure_updated`, which the owning tree calls from its
// instantiation pass, whenever the factory changed; the owning tree answers its dynamic
// node with `subtree_component`. Its node must be an item node whose only child is that
// dynamic node. It holds its own tree weakly, so the tree it lives in is not kept alive by
// itself. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/component_factory.h"
#include "core/graphics/brush.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"

namespace i_tarno_core::items {

class ComponentContainer : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<ComponentFactory> component_factory;
  properties::Property<bool> has_component;

  void init(const item_tree::ItemRc& self);
  // Rebuilds the embedded tree when the factory changed and instantiates its dynamic
  // content; whether anything changed.
  bool ensure_updated();
  // The embedded tree; none when nothing is embedded.
  std::optional<item_tree::ItemTreeWeak> subtree_component() const;
  // Makes the current binding depend on the embedded tree, so a visit or a measure made
  // inside it is redone when another tree is embedded.
  void track_embedded_tree() const { (void)tree_changed_.get(); }
  // The embedded tree's constraints, the rigid defaults without one; tracked.
  layout::LayoutInfo embedded_layout_info(Orientation orientation) const;
  // The embedded window item's background, else transparent.
  graphics::Brush background() const;

 private:
  std::unique_ptr<properties::PropertyTracker<>> factory_tracker_;
  ComponentFactory factory_;
  item_tree::ItemTreeRc embedded_;
  // Bumped whenever the embedded tree is replaced; readers depend on it.
  properties::Property<std::uint32_t> tree_changed_;
  item_tree::ItemTreeWeak own_tree_;
  std::uint32_t embedding_index_ = 0;
  item_tree::ItemWeak self_;
};

extern const ItemVTable ComponentContainerVTable;

}  // namespace i_tarno_core::items
