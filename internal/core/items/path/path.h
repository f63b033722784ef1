// Path: the native item that fills and strokes a path fitted into its rectangle.
// UI thread only.
#pragma once

#include "core/graphics/brush.h"
#include "core/graphics/path_data.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::items {

class Path : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<graphics::PathData> elements;
  properties::Property<graphics::Brush> fill;
  properties::Property<FillRule> fill_rule;
  properties::Property<graphics::Brush> stroke;
  properties::Property<LogicalLength> stroke_width;
  properties::Property<LineCap> stroke_line_cap;
  properties::Property<LineJoin> stroke_line_join;
  properties::Property<float> stroke_miter_limit;
  properties::Property<sharedvector::SharedVector<float>> stroke_dash_array;
  properties::Property<LogicalLength> stroke_dash_offset;
  properties::Property<float> viewbox_x;
  properties::Property<float> viewbox_y;
  properties::Property<float> viewbox_width;
  properties::Property<float> viewbox_height;
  properties::Property<ImageFit> fit;
  properties::Property<bool> clip;
  properties::Property<bool> anti_alias;
};

extern const ItemVTable PathVTable;

}  // namespace i_tarno_core::items
