// Clip: the native item that cuts its children off at its own rectangle while `clip` is
// set. The compiler also wraps an element with `visible: false` in a Clip whose
// `is-visibility-clip` is set; the window watches the `clip` of such enclosing items to
// take the focus away from an item that became invisible. The item reads neither itself
// here. UI thread only.
#pragma once

#include "core/item_tree/item_rc.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

class Clip {
 public:
  static const item_tree::ItemVTable& static_vtable();

  properties::Property<bool> clip;
  properties::Property<bool> is_visibility_clip;
};

extern const item_tree::ItemVTable ClipVTable;

}  // namespace i_tarno_core::items
