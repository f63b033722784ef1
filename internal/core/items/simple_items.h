// The simple visual native items: the empty item, rectangles with and without borders,
// box shadows, backdrop blurs, opacity, layers and transforms. Plain records of
// properties in declaration order (the order reflection lists them in), each with its
// exported table. What they draw goes through the frame's item renderer. UI thread only.
#pragma once

#include "core/graphics/brush.h"
#include "core/item_tree/item_rc.h"
#include "core/graphics/color.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

class Empty : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
};

class Rectangle : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<graphics::Brush> background;
};

class BasicBorderRectangle : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<graphics::Brush> background;
  properties::Property<LogicalLength> border_width;
  properties::Property<LogicalLength> border_radius;
  properties::Property<graphics::Brush> border_color;
};

class BorderRectangle : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<graphics::Brush> background;
  properties::Property<LogicalLength> border_width;
  properties::Property<LogicalLength> border_radius;
  properties::Property<LogicalLength> border_top_left_radius;
  properties::Property<LogicalLength> border_top_right_radius;
  properties::Property<LogicalLength> border_bottom_left_radius;
  properties::Property<LogicalLength> border_bottom_right_radius;
  properties::Property<graphics::Brush> border_color;
};

class BoxShadow : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<graphics::Brush> background;
  properties::Property<graphics::Brush> border_color;
  properties::Property<LogicalLength> border_width;
  properties::Property<LogicalLength> border_top_left_radius;
  properties::Property<LogicalLength> border_top_right_radius;
  properties::Property<LogicalLength> border_bottom_left_radius;
  properties::Property<LogicalLength> border_bottom_right_radius;
  properties::Property<LogicalLength> offset_x;
  properties::Property<LogicalLength> offset_y;
  properties::Property<graphics::Color> color;
  properties::Property<LogicalLength> blur;
  properties::Property<LogicalLength> spread;
  properties::Property<bool> inset;
};

class BackdropBlur : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<LogicalLength> blur;
  properties::Property<LogicalLength> border_top_left_radius;
  properties::Property<LogicalLength> border_top_right_radius;
  properties::Property<LogicalLength> border_bottom_left_radius;
  properties::Property<LogicalLength> border_bottom_right_radius;
};

class Opacity : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  // Whether the children must go through an off-screen layer blended with `opacity`,
  // rather than be drawn with the opacity in the global alpha: not at exactly 1, and not
  // for a single child without children.
  static bool need_layer(const item_tree::ItemRc& self, float opacity);
  properties::Property<float> opacity;
  properties::Property<bool> wraps_backdrop_blur;
};

class Layer : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<bool> cache_rendering_hint;
  properties::Property<bool> wraps_backdrop_blur;
};

class Transform : public NativeItem {
 public:
  static const ItemVTable& static_vtable();
  properties::Property<float> transform_rotation;
  properties::Property<float> transform_scale_x;
  properties::Property<float> transform_scale_y;
  properties::Property<LogicalPosition> transform_origin;
};

extern const ItemVTable EmptyVTable;
extern const ItemVTable RectangleVTable;
extern const ItemVTable BasicBorderRectangleVTable;
extern const ItemVTable BorderRectangleVTable;
extern const ItemVTable BoxShadowVTable;
extern const ItemVTable BackdropBlurVTable;
extern const ItemVTable OpacityVTable;
extern const ItemVTable LayerVTable;
extern const ItemVTable TransformVTable;

}  // namespace i_tarno_core::items
