// An item renderer for tests: records every call as a line of text ("rect 10x20",
// "translate 5,5", "save", ...) over the shared drawing state, so that walks and items can
// be checked without pixels.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/item_rendering/item_renderer.h"
#include "core/item_rendering/stateful_item_renderer.h"
#include "core/item_tree/item_window.h"
#include "core/items/simple_items.h"

namespace i_tarno_core::testing {

// Drawing calls only add a line to `calls`, while clip, translation, opacity, save and restore are
// also passed to StatefulItemRenderer, so code that asks for the current state during a walk gets
// real answers. A line is added before the base is called, which keeps `calls` in the order the
// walk made them.
class RecordingRenderer : public item_rendering::StatefulItemRenderer {
 public:
  // The starting rectangle runs from -1e9 to 1e9 in both directions, so items at ordinary
  // coordinates lie inside it. Use set_clip for a test that needs a smaller one.
  RecordingRenderer() : StatefulItemRenderer({-1e9f, -1e9f, 2e9f, 2e9f}) {}

  // Lines are only appended here, so a test that walks twice with one renderer sees both walks
  // unless it clears the vector between them.
  std::vector<std::string> calls;
  // Answered by visit_opacity and visit_layer.
  items::RenderingDecision layer_decision = items::RenderingDecision::draw_children;

  void draw_rectangle(const item_rendering::RenderRectangle& rectangle, const item_tree::ItemRc& self, LogicalSize size,
                      items::ItemRenderingCache&) override {
    // Of the background only the alpha is kept: item 3 at 10x20 with alpha 128 gives "rect 3 10x20
    // 128", and two colours of equal alpha give the same line.
    record("rect", self, size, fmt::format(" {}", static_cast<int>(rectangle.background().color().alpha)));
  }
  void draw_border_rectangle(const item_rendering::RenderBorderRectangle& rectangle, const item_tree::ItemRc& self,
                             LogicalSize size, items::ItemRenderingCache&) override {
    const item_rendering::CornerRadii r = rectangle.border_radius();
    // The radii go clockwise from the top left. Item 3 at 10x20 with a border of 2 and rounded
    // upper corners of 4 gives "border 3 10x20 w2 r4,4,0,0".
    record("border", self, size,
           fmt::format(" w{} r{},{},{},{}", rectangle.border_width().value, r.top_left, r.top_right, r.bottom_right,
                       r.bottom_left));
  }
  void draw_window_background(const item_rendering::RenderRectangle&, const item_tree::ItemRc& self, LogicalSize size,
                              items::ItemRenderingCache&) override {
    record("window background", self, size);
  }
  void draw_image(const item_rendering::RenderImage&, const item_tree::ItemRc& self, LogicalSize size,
                  items::ItemRenderingCache&) override {
    record("image", self, size);
  }
  void draw_text(const item_rendering::RenderText&, const item_tree::ItemRc& self, LogicalSize size,
                 items::ItemRenderingCache&) override {
    record("text", self, size);
  }
  void draw_text_input(const item_rendering::RenderTextInput&, const item_tree::ItemRc& self,
                       LogicalSize size) override {
    record("text input", self, size);
  }
  void draw_path(const item_rendering::RenderPath&, const item_tree::ItemRc& self, LogicalSize size) override {
    record("path", self, size);
  }
  void draw_box_shadow(items::BoxShadow&, const item_tree::ItemRc& self, LogicalSize size) override {
    record("shadow", self, size);
  }
  void draw_backdrop_blur(items::BackdropBlur&, const item_tree::ItemRc& self, LogicalSize size) override {
    record("blur", self, size);
  }
  items::RenderingDecision visit_opacity(items::Opacity& opacity, const item_tree::ItemRc& self,
                                         LogicalSize size) override {
    // The suffix tells whether need_layer asks for a layer at the item's current opacity. It does
    // not influence the answer, which is `layer_decision` either way.
    record("opacity", self, size, items::Opacity::need_layer(self, opacity.opacity.get()) ? " layer" : "");
    return layer_decision;
  }
  items::RenderingDecision visit_layer(items::Layer&, const item_tree::ItemRc& self, LogicalSize size) override {
    record("layer", self, size);
    return layer_decision;
  }
  bool combine_clip(LogicalRect rectangle, item_rendering::CornerRadii radius, LogicalLength border_width) override {
    // The line shows the rectangle that clip_shape derives from the radius and border, while the
    // base receives the arguments unchanged. The returned value is the base's own.
    const LogicalRect shape = item_rendering::clip_shape(rectangle, radius, border_width).rectangle;
    calls.push_back(fmt::format("clip {},{} {}x{}", shape.x, shape.y, shape.width, shape.height));
    return StatefulItemRenderer::combine_clip(rectangle, radius, border_width);
  }
  void translate(LogicalPosition distance) override {
    calls.push_back(fmt::format("translate {},{}", distance.x, distance.y));
    StatefulItemRenderer::translate(distance);
  }
  // Rotation and scaling are recorded without being passed to the base, unlike translate.
  void rotate(float angle) override { calls.push_back(fmt::format("rotate {}", angle)); }
  void scale(float x, float y) override { calls.push_back(fmt::format("scale {},{}", x, y)); }
  void apply_opacity(float opacity) override {
    calls.push_back(fmt::format("alpha {}", opacity));
    StatefulItemRenderer::apply_opacity(opacity);
  }
  void save_state() override {
    // Saving and restoring must reach the base too, or a clip or translation made inside the pair
    // would stay in force after it.
    calls.push_back("save");
    StatefulItemRenderer::save_state();
  }
  void restore_state() override {
    calls.push_back("restore");
    StatefulItemRenderer::restore_state();
  }
  void enter_embedded_component() override { calls.push_back("enter embedded"); }
  void leave_embedded_component() override { calls.push_back("leave embedded"); }
  // With a factor of 1, logical and physical lengths are the same number.
  float scale_factor() override { return 1; }
  // Leaves no line in `calls` and never runs the callback.
  void draw_cached_pixmap(const item_tree::ItemRc&, const std::function<void(const DrawPixmap&)>&) override {}
  void draw_string(std::string_view text, graphics::Color) override { calls.push_back("string " + std::string(text)); }
  void draw_image_direct(const graphics::Image&) override { calls.push_back("image direct"); }
  item_tree::ItemWindow& window() override {
    // A reference cannot be empty, so a test whose items ask for the window must set
    // `window_inner` first; otherwise the process ends here. The pointer is not owned, so the
    // window has to outlive its use.
    if (window_inner == nullptr) std::abort();
    return *window_inner;
  }
  // The window items drawn here may ask for; none by default.
  item_tree::ItemWindow* window_inner = nullptr;

  // Replaces the current clip outright instead of intersecting with it, and adds no line to
  // `calls`.
  void set_clip(LogicalRect clip) { mutable_state().clip = clip; }

 private:
  // Builds the common form of name, item index and size, such as "image 3 10x20". `extra` is
  // appended as it is, so callers put the separating space in front of it themselves.
  void record(const char* what, const item_tree::ItemRc& self, LogicalSize size, const std::string& extra = {}) {
    calls.push_back(fmt::format("{} {} {}x{}{}", what, self.index(), size.width, size.height, extra));
  }
};

}  // namespace i_tarno_core::testing
