// Path: the native item that fills and strokes a path fitted into its rectangle (its view
// box or its own bounds scaled by `fit` into the item less the stroke width, centred), and
// samples points and angles along it for the language's path functions.
//
// Renderers fit the path inside their own tracking; sampling keeps the fitted, measured
// path in a lazily made slot under a tracker of what the fitting read, so repeated samples
// of an unchanged path cost a search and an interpolation. UI thread only.
#pragma once

#include <optional>
#include <utility>

#include "core/graphics/brush.h"
#include "core/graphics/path_data.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/item_tree/item_rc.h"
#include "core/lengths.h"
#include "core/once_box/once_box.h"
#include "core/properties/property_tracker.h"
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
  properties::Property<SharedVector<float>> stroke_dash_array;
  properties::Property<LogicalLength> stroke_dash_offset;
  properties::Property<float> viewbox_x;
  properties::Property<float> viewbox_y;
  properties::Property<float> viewbox_width;
  properties::Property<float> viewbox_height;
  properties::Property<ImageFit> fit;
  properties::Property<bool> clip;
  properties::Property<bool> anti_alias;

  // What renderers draw; none without elements.
  std::optional<graphics::FittedPathEvents> fitted_path_events(const item_tree::ItemRc& self) const;

  // The point and the tangent's angle (degrees, in (-180, 180]) at `progress` of the path's
  // length (its fractional part; 0 the start, 1, 2, -1 the end). None for a path without
  // length.
  std::optional<std::pair<i_tarno_common::PathPoint, float>> sample_at(const item_tree::ItemRc& self, float progress);
  // (0, 0) when there is nothing to sample.
  i_tarno_common::PathPoint point_at(const item_tree::ItemRc& self, float progress);

 private:
  // Holds the fitted and measured path; made on the first sample.
  once_box::OnceBox fitted_path_;
  // What the last fitting read.
  properties::PropertyTracker<> fitted_path_tracker_;
};

extern const ItemVTable PathVTable;

}  // namespace i_tarno_core::items
