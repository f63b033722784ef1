// ComponentContainer: the native item whose dynamic node below it embeds a component made
// by its `component-factory`. UI thread only.
#pragma once

#include "core/component_factory.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

class ComponentContainer : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<ComponentFactory> component_factory;
  properties::Property<bool> has_component;
};

extern const ItemVTable ComponentContainerVTable;

}  // namespace i_tarno_core::items
