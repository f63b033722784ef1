// RenderPath: how renderers read a path item for `draw_path`: the fitted events and the
// fill and stroke settings, never the item's own sampling state.
//
// Every query reads the item's properties through the property engine, so the evaluation
// in progress (a partial renderer's tracker) records them. Held only while drawing.
#pragma once

#include <optional>

#include "core/graphics/brush.h"
#include "core/graphics/path_data.h"
#include "core/items/enums.h"
#include "core/lengths.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::item_tree {
class ItemRc;
}

namespace i_tarno_core::item_rendering {

class RenderPath {
 public:
  // None without elements.
  virtual std::optional<graphics::FittedPathEvents> fitted_path_events(const item_tree::ItemRc& self) const = 0;
  virtual graphics::Brush fill() const = 0;
  virtual items::FillRule fill_rule() const = 0;
  virtual graphics::Brush stroke() const = 0;
  virtual LogicalLength stroke_width() const = 0;
  virtual items::LineCap stroke_line_cap() const = 0;
  virtual items::LineJoin stroke_line_join() const = 0;
  virtual float stroke_miter_limit() const = 0;
  // Logical lengths, shared with the item.
  virtual SharedVector<float> stroke_dash_array() const = 0;
  virtual LogicalLength stroke_dash_offset() const = 0;
  virtual bool anti_alias() const = 0;

 protected:
  ~RenderPath() = default;
};

}  // namespace i_tarno_core::item_rendering
