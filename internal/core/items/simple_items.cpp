/*
 * Fills the constant tables through which the item tree reaches the simple visual items. A render
 * entry gets a type-erased item, casts it back to its concrete type and hands it, or an accessor
 * over its properties, to one call of the item renderer; the decision it returns tells the walk
 * how to go on with the children. The tables start from shared standard entries and replace just
 * what an item does differently: the bounds of shadows and blurs, the children's transform, the
 * clip's input filter. The functions keep no state and read the properties at the moment they are
 * called.
 */
#include "core/items/simple_items.h"

#include <algorithm>
#include <cmath>

#include "core/item_rendering/item_renderer.h"
#include "core/items/clip.h"

namespace i_tarno_core::items {

namespace {

using item_rendering::CornerRadii;
using item_rendering::ItemRenderer;
using standard::Bounds;
using standard::Filter;
using standard::Layout;

// A corner radius as renderers take it: negative or NaN draws the corner square.
float corner(const properties::Property<LogicalLength>& radius) {
  // A comparison with NaN is false, so this single test sends NaN, zero and negative radii to 0:
  // -4 gives 0 and 6 stays 6.
  const float value = radius.get().value;
  return value > 0 ? value : 0;
}

// The accessors through which renderers read the items while they draw them.
class RectangleAccess final : public item_rendering::RenderRectangle {
 public:
  // Holds a reference, not a copy: the accessor must not outlive the item, and here it lives just
  // as long as the draw call it is passed to.
  explicit RectangleAccess(const properties::Property<graphics::Brush>& background) : background_(background) {}
  // The property is read when the renderer asks for it, so the read falls inside whatever tracking
  // the renderer runs at that point.
  graphics::Brush background() const override { return background_.get(); }

 private:
  const properties::Property<graphics::Brush>& background_;
};

// One accessor for both bordered rectangles, which differ in how they store their radii; the
// choice is made at compile time.
template <class Item>
class BorderAccess final : public item_rendering::RenderBorderRectangle {
 public:
  explicit BorderAccess(const Item& item) : item_(item) {}
  graphics::Brush background() const override { return item_.background.get(); }
  LogicalLength border_width() const override { return item_.border_width.get(); }
  CornerRadii border_radius() const override {
    // `if constexpr` drops the branch not taken, so each instantiation compiles although neither
    // item has all the members that the two branches name.
    if constexpr (std::is_same_v<Item, BasicBorderRectangle>) {
      const float radius = corner(item_.border_radius);
      // The single radius, already cleaned by `corner`, goes to all four corners.
      return {radius, radius, radius, radius};
    } else {
      // The order here is clockwise from the top left, while the item declares bottom left before
      // bottom right; the values are matched by position, so swapping two would round the wrong
      // corners. `border_radius` of this item is not read here.
      return {corner(item_.border_top_left_radius), corner(item_.border_top_right_radius),
              corner(item_.border_bottom_right_radius), corner(item_.border_bottom_left_radius)};
    }
  }
  graphics::Brush border_color() const override { return item_.border_color.get(); }

 private:
  const Item& item_;
};

RenderingDecision render_rectangle(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                                   LogicalSize size) {
  // The accessor is a temporary that dies at the end of this statement, so it serves the renderer
  // during the call and no longer.
  renderer.draw_rectangle(RectangleAccess(self.as<Rectangle>().background), own, size, rendering_cache(self));
  return RenderingDecision::draw_children;
}

// `Item` must be the type whose table holds this instantiation, since `self` is cast to it.
template <class Item>
RenderingDecision render_border(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                                LogicalSize size) {
  renderer.draw_border_rectangle(BorderAccess<Item>(self.as<Item>()), own, size, rendering_cache(self));
  return RenderingDecision::draw_children;
}

RenderingDecision render_box_shadow(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                                    LogicalSize size) {
  // The renderer gets the item itself and reads what it needs from its properties; no accessor
  // stands in between.
  renderer.draw_box_shadow(self.as<BoxShadow>(), own, size);
  return RenderingDecision::draw_children;
}

LogicalRect box_shadow_bounds(item_tree::ItemRef self, const window::WindowAdapterRc&, const item_tree::ItemRc&,
                              LogicalRect geometry) {
  const BoxShadow& shadow = self.as<BoxShadow>();
  // An inset shadow is painted inside the item, so the geometry already covers it.
  if (shadow.inset.get()) return geometry;
  // A negative spread counts as 0 and does not shrink the bounds. With spread 2, blur 8 and offset
  // (3, 4), `grow` is 10 and the geometry (0, 0, 100, 50) becomes (-7, -6, 120, 70).
  const float spread = shadow.spread.get().value;
  const float grow = (spread > 0 ? spread : 0) + shadow.blur.get().value;
  return {geometry.x + shadow.offset_x.get().value - grow, geometry.y + shadow.offset_y.get().value - grow,
          geometry.width + 2 * grow, geometry.height + 2 * grow};
}

RenderingDecision render_backdrop_blur(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                                       LogicalSize size) {
  renderer.draw_backdrop_blur(self.as<BackdropBlur>(), own, size);
  return RenderingDecision::draw_children;
}

// Three standard deviations of the blur around the geometry.
LogicalRect backdrop_blur_bounds(item_tree::ItemRef self, const window::WindowAdapterRc&, const item_tree::ItemRc&,
                                 LogicalRect geometry) {
  // A negative or NaN blur grows nothing. A blur of 4 grows each side by 12, so (0, 0, 100, 50)
  // becomes (-12, -12, 124, 74).
  const float blur = self.as<BackdropBlur>().blur.get().value;
  const float grow = 3 * (blur > 0 ? blur : 0);
  return {geometry.x - grow, geometry.y - grow, geometry.width + 2 * grow, geometry.height + 2 * grow};
}

RenderingDecision render_clip(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                              LogicalSize size) {
  // Unlike the draw functions, this returns the renderer's own decision, so the renderer settles
  // whether the walk goes on to the children.
  return renderer.visit_clip(self.as<Clip>(), own, size);
}

// Reads the same property as `clip_filter`, so input and painting agree on whether this item
// clips.
bool clip_clips_children(item_tree::ItemRef self) { return self.as<Clip>().clip.get(); }

// Presses outside a clipping Clip stop at it; its edges count as inside, NaN too.
InputEventFilterResult clip_filter(item_tree::ItemRef self, const input::MouseEvent& event,
                                   const window::WindowAdapterRc&, const item_tree::ItemRc& own, MouseCursorInner&) {
  const auto children_only = InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
  const std::optional<LogicalPosition> position = event.event_position();
  // Events without a position, and all events while clipping is off, pass on to the children; the
  // item itself never handles them.
  if (!position || !self.as<Clip>().clip.get()) return children_only;
  // Just the size is used: the event's position is relative to the item, so the left and top edges
  // are at 0. With a width of 100, x = 100 still passes and x = 100.5 is intercepted.
  const LogicalRect geometry = own.geometry();
  const bool outside = position->x < 0 || position->y < 0 || position->x > geometry.width ||
                       position->y > geometry.height;
  return outside ? InputEventFilterResult::of(InputEventFilterResultKind::intercept_event) : children_only;
}

RenderingDecision render_opacity(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                                 LogicalSize size) {
  return renderer.visit_opacity(self.as<Opacity>(), own, size);
}

RenderingDecision render_layer(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc& own,
                               LogicalSize size) {
  return renderer.visit_layer(self.as<Layer>(), own, size);
}

// Scales and rotates the children about the origin; the walk restores the state after them.
RenderingDecision render_transform(item_tree::ItemRef self, ItemRenderer& renderer, const item_tree::ItemRc&,
                                   LogicalSize) {
  const Transform& transform = self.as<Transform>();
  const LogicalPosition origin = transform.transform_origin.get();
  const float scale_x = transform.transform_scale_x.get();
  const float scale_y = transform.transform_scale_y.get();
  const float rotation = transform.transform_rotation.get();
  // The two opposite translations keep the origin point in place while the rest scales and turns
  // around it.
  renderer.translate(origin);
  renderer.scale(scale_x, scale_y);
  renderer.rotate(rotation);
  renderer.translate({-origin.x, -origin.y});
  return RenderingDecision::draw_children;
}

// Rotates and scales about the origin: p -> R·S·(p - origin) + origin.
std::optional<ItemTransform> transform_children(item_tree::ItemRef self) {
  const Transform& transform = self.as<Transform>();
  const LogicalPosition origin = transform.transform_origin.get();
  const float scale_x = transform.transform_scale_x.get();
  const float scale_y = transform.transform_scale_y.get();
  // std::sin and std::cos take radians while the property is in degrees, hence the factor of pi /
  // 180: 90 becomes about 1.5708.
  const float angle = transform.transform_rotation.get() * 0.017453292f;
  const float sin = std::sin(angle), cos = std::cos(angle);
  // The translation starts at zero so that `map` below applies the linear part alone to the
  // negated origin; adding the origin then gives the final translation. For 90 degrees, scale 1
  // and origin (10, 0), the mapped point is (0, -10) and the translation (10, -10), which takes
  // (10, 0) back to itself.
  ItemTransform result{scale_x * cos, scale_x * sin, -scale_y * sin, scale_y * cos, 0, 0};
  const LogicalPosition shifted = result.map({-origin.x, -origin.y});
  result.m31 = shifted.x + origin.x;
  result.m32 = shifted.y + origin.y;
  return result;
}

// Starts from the table these items share: stretching layout, events for the children alone,
// bounds equal to the geometry. It is constexpr because the constinit tables below call it.
constexpr ItemVTable painting_item(decltype(ItemVTable::render) render) {
  ItemVTable table = standard::vtable(Layout::stretchy, Filter::children_only, Bounds::geometry);
  table.render = render;
  return table;
}

}  // namespace

bool Opacity::need_layer(const item_tree::ItemRc& self, float opacity) {
  // Exactly 1 needs no blending at all; 0.999 still goes through the tests below.
  if (opacity == 1) return false;
  std::optional<item_tree::ItemRc> child = self.first_child();
  if (!child) return false;
  // Siblings may overlap. At opacity 0.5 drawn one by one, the lower of two opaque children would
  // show through the upper one with a weight of 0.25; a layer blends the finished picture once.
  if (child->next_sibling()) return true;
  // A single child with children of its own may overlap them in the same way.
  return child->first_child().has_value();
}

// constinit makes the compiler set up these tables before any code runs, so initialisers in other
// translation units can use them in any order.
constinit const ItemVTable EmptyVTable = standard::vtable(Layout::stretchy, Filter::children_only, Bounds::empty);
constinit const ItemVTable RectangleVTable = painting_item(&render_rectangle);
constinit const ItemVTable BasicBorderRectangleVTable = painting_item(&render_border<BasicBorderRectangle>);
constinit const ItemVTable BorderRectangleVTable = painting_item(&render_border<BorderRectangle>);
constinit const ItemVTable BoxShadowVTable = [] {
  ItemVTable table = painting_item(&render_box_shadow);
  table.bounding_rect = &box_shadow_bounds;
  return table;
}();
constinit const ItemVTable BackdropBlurVTable = [] {
  ItemVTable table = painting_item(&render_backdrop_blur);
  table.bounding_rect = &backdrop_blur_bounds;
  return table;
}();
constinit const ItemVTable OpacityVTable = painting_item(&render_opacity);
constinit const ItemVTable LayerVTable = painting_item(&render_layer);
constinit const ItemVTable TransformVTable = [] {
  ItemVTable table = painting_item(&render_transform);
  table.children_transform = &transform_children;
  return table;
}();
// All three replaced entries have to go together: one paints the clip, one reports it and one
// applies it to input.
constinit const ItemVTable ClipVTable = [] {
  ItemVTable table = painting_item(&render_clip);
  table.clips_children = &clip_clips_children;
  table.input_event_filter_before_children = &clip_filter;
  return table;
}();

// Each type hands out its one table, which also serves to recognise the type, as a check with
// `is_of_type` does.
const ItemVTable& Empty::static_vtable() { return EmptyVTable; }
const ItemVTable& Rectangle::static_vtable() { return RectangleVTable; }
const ItemVTable& BasicBorderRectangle::static_vtable() { return BasicBorderRectangleVTable; }
const ItemVTable& BorderRectangle::static_vtable() { return BorderRectangleVTable; }
const ItemVTable& BoxShadow::static_vtable() { return BoxShadowVTable; }
const ItemVTable& BackdropBlur::static_vtable() { return BackdropBlurVTable; }
const ItemVTable& Opacity::static_vtable() { return OpacityVTable; }
const ItemVTable& Layer::static_vtable() { return LayerVTable; }
const ItemVTable& Transform::static_vtable() { return TransformVTable; }
const ItemVTable& Clip::static_vtable() { return ClipVTable; }

}  // namespace i_tarno_core::items
