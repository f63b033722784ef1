// ItemRenderer: the per-frame drawing interface that the render walk hands to every item's
// `render` entry, in the contract's slot order; and the accessor interfaces through which
// renderers read the items they draw.
//
// Items pass themselves through the accessor of their kind (where an item has state beyond
// what it shows), their own handle, their size and their rendering-cache record. Every
// `save_state` of a walk is matched by one `restore_state`. `visit_clip` and
// `filter_item` have shared default bodies; the clip, origin and alpha with their stack
// are shared by `StatefulItemRenderer`; renderers implement the rest. UI thread only; one
// renderer per frame (or layer).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <string_view>

#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/graphics/image.h"
#include "core/item_tree/item_rc.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::item_tree {
class ItemWindow;
}
namespace i_tarno_core::items {
class Clip;
class Opacity;
class Layer;
class BoxShadow;
class BackdropBlur;
}  // namespace i_tarno_core::items

namespace i_tarno_core::item_rendering {

class RenderText;
class RenderTextInput;
class RenderPath;

// Radii of the four corners, in logical pixels.
struct CornerRadii {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

// What `combine_clip` intersects the clip with: `rectangle` inset by the border width
// (negative and NaN taken as 0, at most half the width, then at most half the height), its
// corner radii (negative taken as 0) reduced by the same width and never below 0. The
// renderers share it, so a border wider than the item clips everything away alike.
struct ClipShape {
  LogicalRect rectangle;
  CornerRadii radius;
};
ClipShape clip_shape(LogicalRect rectangle, CornerRadii radius, LogicalLength border_width);

class RenderRectangle {
 public:
  virtual graphics::Brush background() const = 0;

 protected:
  ~RenderRectangle() = default;
};

class RenderBorderRectangle {
 public:
  virtual graphics::Brush background() const = 0;
  virtual LogicalLength border_width() const = 0;
  virtual CornerRadii border_radius() const = 0;
  virtual graphics::Brush border_color() const = 0;

 protected:
  ~RenderBorderRectangle() = default;
};

// A part of an image, in image pixels.
struct ImageClip {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ImageClip&, const ImageClip&) = default;
};

// What an image item shows: the frame to draw now and how to place it.
class RenderImage {
 public:
  virtual LogicalSize target_size() const = 0;
  // The current frame of an animated source.
  virtual graphics::Image source() const = 0;
  // None: the whole image.
  virtual std::optional<ImageClip> source_clip() const = 0;
  virtual items::ImageFit image_fit() const = 0;
  virtual items::ImageRendering rendering() const = 0;
  virtual graphics::Brush colorize() const = 0;
  virtual std::pair<items::ImageHorizontalAlignment, items::ImageVerticalAlignment> alignment() const = 0;
  virtual std::pair<items::ImageTiling, items::ImageTiling> tiling() const = 0;

 protected:
  ~RenderImage() = default;
};

// What `filter_item` answers: whether to draw the item, the origin of its geometry and,
// when known, its size.
struct FilterResult {
  bool draw = false;
  LogicalPosition origin;
  std::optional<LogicalSize> size;
};

class ItemRenderer {
 public:
  virtual ~ItemRenderer() = default;

  virtual void draw_rectangle(const RenderRectangle& rectangle, const item_tree::ItemRc& self, LogicalSize size,
                              items::ItemRenderingCache& cache) = 0;
  virtual void draw_border_rectangle(const RenderBorderRectangle& rectangle, const item_tree::ItemRc& self,
                                     LogicalSize size, items::ItemRenderingCache& cache) = 0;
  virtual void draw_window_background(const RenderRectangle& rectangle, const item_tree::ItemRc& self, LogicalSize size,
                                      items::ItemRenderingCache& cache) = 0;
  virtual void draw_image(const RenderImage& image, const item_tree::ItemRc& self, LogicalSize size,
                          items::ItemRenderingCache& cache) = 0;
  // Plain or styled, with its selection.
  virtual void draw_text(const RenderText& text, const item_tree::ItemRc& self, LogicalSize size,
                         items::ItemRenderingCache& cache) = 0;
  virtual void draw_text_input(const RenderTextInput& input, const item_tree::ItemRc& self, LogicalSize size) = 0;
  virtual void draw_path(const RenderPath& path, const item_tree::ItemRc& self, LogicalSize size) = 0;
  virtual void draw_box_shadow(items::BoxShadow& shadow, const item_tree::ItemRc& self, LogicalSize size) = 0;
  virtual void draw_backdrop_blur(items::BackdropBlur& blur, const item_tree::ItemRc& self, LogicalSize size) = 0;
  virtual items::RenderingDecision visit_opacity(items::Opacity& opacity, const item_tree::ItemRc& self,
                                                 LogicalSize size) = 0;
  virtual items::RenderingDecision visit_layer(items::Layer& layer, const item_tree::ItemRc& self,
                                               LogicalSize size) = 0;
  // Default: without `clip`, the children draw unclipped; otherwise the current clip is
  // combined with the item's rounded rectangle and its border width, and an empty clip
  // skips the children.
  virtual items::RenderingDecision visit_clip(items::Clip& clip, const item_tree::ItemRc& self, LogicalSize size);
  // Intersects the current clip with a rounded rectangle inset by `border_width` (kept
  // between 0 and half the smaller side; the corners shrink by it); false when the clip
  // became empty.
  virtual bool combine_clip(LogicalRect rectangle, CornerRadii radius, LogicalLength border_width) = 0;
  virtual LogicalRect get_current_clip() = 0;
  virtual void translate(LogicalPosition distance) = 0;
  // From the current item's coordinates to the window's. Only renderers used with partial
  // rendering answer it; the default stops the program.
  virtual ItemTransform current_transform();
  virtual void rotate(float angle_in_degrees) = 0;
  virtual void scale(float x_factor, float y_factor) = 0;
  virtual void apply_opacity(float opacity) = 0;
  // True when the current global alpha makes everything drawn invisible.
  virtual bool global_alpha_transparent() = 0;
  virtual void save_state() = 0;
  virtual void restore_state() = 0;
  virtual float scale_factor() = 0;
  // Draws `width` × `height` premultiplied RGBA8 pixels, rows of `width` pixels, at the
  // current origin.
  using DrawPixmap = std::function<void(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba8)>;
  // Draws the item from a cached pixmap: `update` is called with the drawing function and
  // hands it the item's cached layer.
  virtual void draw_cached_pixmap(const item_tree::ItemRc& self, const std::function<void(const DrawPixmap& draw)>& update) = 0;
  virtual void draw_string(std::string_view text, graphics::Color color) = 0;
  virtual void draw_image_direct(const graphics::Image& image) = 0;
  // Default: draw when the item's bounding rectangle (computed without dependency tracking)
  // meets the current clip.
  virtual FilterResult filter_item(const item_tree::ItemRc& item, const window::WindowAdapterRc& adapter);
  virtual item_tree::ItemWindow& window() = 0;
  // The walk draws a component embedded in the window (a component container's, as the
  // preview's editing UI shows the design) between these two calls.
  virtual void enter_embedded_component() {}
  virtual void leave_embedded_component() {}

  // This renderer as its own class R, for code that knows which renderer draws; null for
  // any other renderer, a wrapper around an R included.
  template <class R>
  R* as() {
    return dynamic_cast<R*>(this);
  }
};

}  // namespace i_tarno_core::item_rendering
