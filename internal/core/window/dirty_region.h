// DirtyRegion: the part of a window that must be drawn again, as a short list of boxes in
// logical window coordinates. Renderers merge the boxes as they see fit.
#pragma once

#include <vector>

#include "core/logical_geometry.h"

namespace i_tarno_core::item_rendering {

struct DirtyRegion {
  std::vector<LogicalRect> boxes;
  // Empty boxes change nothing.
  void add_box(const LogicalRect& box) {
    if (box.width > 0 && box.height > 0) boxes.push_back(box);
  }
  bool is_empty() const { return boxes.empty(); }
};

}  // namespace i_tarno_core::item_rendering
