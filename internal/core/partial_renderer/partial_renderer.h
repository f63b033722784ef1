// Partial rendering: a window remembers what every item covered at the last frame, so the
// next frame redraws only the regions that changed. `PartialRenderingState` is that
// memory (one per window, owned by its renderer); `PartialRenderer` wraps the renderer
// that really draws for one frame, skips the items outside the frame's dirty region and
// draws the others under their own dependency trackers, so that a later change of what a
// drawing read makes the item dirty.
//
// Logical window coordinates throughout. Items find their cache entry through the record
// at the start of every native item (slot index and generation); invalidating the whole
// cache is taking a new generation. Generations are unique in the process, so a record a
// cache wrote is never read as valid by another one, nor by a later cache at its address. The cache is borrowed exclusively and briefly;
// re-entering it while a drawing call runs under a tracker stops the program. UI thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/item_rendering/item_renderer.h"
#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_tree.h"
#include "core/partial_renderer/dirty_region.h"
#include "core/properties/property_tracker.h"

namespace i_tarno_core::item_rendering {

enum class CachedGeometryKind : std::uint8_t { plain_item, transformed_item, clipping_item };

// What an item covered at the last frame, in its parent's coordinates.
struct CachedItemBoundingBoxAndTransform {
  CachedGeometryKind kind = CachedGeometryKind::plain_item;
  // The bounding rectangle; the geometry for a clipping item.
  LogicalRect rect;
  // Plain items: the origin of the geometry.
  LogicalPosition offset;
  // Transformed items: the children transform followed by the move to the item's origin.
  ItemTransform transform;

  static CachedItemBoundingBoxAndTransform plain_item(LogicalRect bounding_rect, LogicalPosition offset) {
    return {CachedGeometryKind::plain_item, bounding_rect, offset, {}};
  }
  static CachedItemBoundingBoxAndTransform transformed_item(LogicalRect bounding_rect, ItemTransform transform) {
    return {CachedGeometryKind::transformed_item, bounding_rect, {}, transform};
  }
  static CachedItemBoundingBoxAndTransform clipping_item(LogicalRect geometry) {
    return {CachedGeometryKind::clipping_item, geometry, {}, {}};
  }

  // The transform the item applies to its children.
  ItemTransform children_transform() const;
  // Same kind and equal floats (so a NaN makes them differ).
  bool same_geometry(const CachedItemBoundingBoxAndTransform& other) const;
};

struct PartialRenderingCachedData {
  CachedItemBoundingBoxAndTransform geometry;
  // Among the parent's children at the last visit, saturating.
  std::uint16_t sibling_position = 0;
  // What the item's drawing read; absent until it is first drawn through the renderer.
  std::unique_ptr<properties::PropertyTracker<>> tracker;
};

// A slot array with a free list, the generation that makes items' records valid, and the
// area each item tree covered.
class PartialRenderingCache {
 public:
  std::size_t generation() const { return generation_; }
  // The item's entry when its record is valid.
  PartialRenderingCachedData* entry(const items::ItemRenderingCache& record);
  // Stores `data` in a free slot and points the record at it.
  void insert(items::ItemRenderingCache& record, PartialRenderingCachedData data);
  // Frees the record's slot; a record of this generation naming no entry stops the program.
  void remove(items::ItemRenderingCache& record);
  void clear();
  std::size_t occupied() const { return occupied_; }

  // By the address of the item tree instance; each holds its tree weakly, which keeps the
  // address from going to another tree while the area lives.
  struct TreeArea {
    item_tree::ItemTreeWeak owner;
    LogicalRect area;
  };
  std::map<const void*, TreeArea> item_tree_areas;
  // The area of `tree`, made empty when new; areas of trees gone without being freed are
  // dropped first once enough have gathered, their rectangles added to `vanished`.
  LogicalRect& tree_area(const item_tree::ItemTreeRc& tree, DirtyRegion& vanished);

 private:
  struct Slot {
    std::optional<PartialRenderingCachedData> data;
    std::size_t next_vacant = 0;
  };
  std::vector<Slot> slots_;
  std::size_t occupied_ = 0;
  // One past the slot index of the first vacant slot; 0 when none is vacant.
  std::size_t vacant_head_ = 0;
  std::size_t generation_ = next_generation();
  std::size_t sweep_at_ = 16;

  static std::size_t next_generation();
};

class PartialRenderer;

// A window's item tree with its origin in window coordinates.
struct WindowItemTree {
  item_tree::ItemTreeWeak tree;
  LogicalPosition origin;
  // In window coordinates, what the tree is drawn within; none: the whole window.
  std::optional<LogicalRect> clip;
};

class PartialRenderingState {
 public:
  PartialRenderingState();
  ~PartialRenderingState();
  PartialRenderingState(const PartialRenderingState&) = delete;
  PartialRenderingState& operator=(const PartialRenderingState&) = delete;

  // Walks every item tree, computes what changed in this frame (returned, not clipped to
  // the window, for renderers that pass it back as `existing_buffer_region` later) and
  // stores the region to draw, clipped to the window, in the renderer's `dirty_region`.
  DirtyRegion apply_dirty_region(PartialRenderer& renderer, std::span<const WindowItemTree> trees,
                                 LogicalSize window_size, std::optional<DirtyRegion> existing_buffer_region = {});
  // Next frame every item counts as new.
  void clear_cache();
  // Drops the entries of a tree being destroyed; the area it covered is drawn next frame.
  void free_graphics_resources(item_tree::ItemTreeRef tree, std::span<const item_tree::ItemRef> items);
  // What windows pass to their renderer's `mark_dirty_region`.
  void mark_dirty_region(const DirtyRegion& region);

  // Redraws the whole window in the next frame.
  bool force_full_redraw = false;
  DirtyRegion forced_dirty_region;

  PartialRenderingCache& borrow_cache();
  void release_cache() { cache_borrowed_ = false; }

 private:
  friend class PartialRenderer;
  // What an item passes to its children during the walk.
  struct WalkState {
    ItemTransform screen_transform;
    ItemTransform previous_screen_transform;
    LogicalRect visible_clip;
    std::size_t depth = 0;
    bool refresh_children = false;
  };
  struct WalkFrame;

  PartialRenderingCache cache_;
  bool cache_borrowed_ = false;
  // Reused by every walk, with the capacity of the deepest one.
  std::vector<WalkFrame> walk_frames_;
};

struct PartialRendererOptions {
  // Children transforms of Transform items are cached and applied (not in the software
  // renderer).
  bool supports_transformations = false;
  // Backdrop blurs are collected and grown into the dirty region.
  bool draws_backdrop_blur = false;
};

// One frame's wrapper around the renderer that draws.
class PartialRenderer final : public item_rendering::ItemRenderer {
 public:
  PartialRenderer(PartialRenderingState& state, item_rendering::ItemRenderer& inner,
                  window::WindowAdapterRc window_adapter, PartialRendererOptions options = {})
      : state_(state), inner_(inner), window_adapter_(std::move(window_adapter)), options_(options) {}

  // The area this frame draws; set by `apply_dirty_region`.
  DirtyRegion dirty_region;
  std::vector<LogicalRect> backdrop_blur_areas;

  // Whether `rect` (in the current item's coordinates) is visible in the current clip and
  // meets the dirty region on screen.
  bool item_is_drawn(LogicalRect rect);
  // A dirty part of a backdrop blur makes all of it dirty, and so on transitively.
  DirtyRegion expand_to_backdrop_blurs(DirtyRegion region) const;

  void draw_rectangle(const item_rendering::RenderRectangle& rectangle, const item_tree::ItemRc& self, LogicalSize size,
                      items::ItemRenderingCache& cache) override;
  void draw_border_rectangle(const item_rendering::RenderBorderRectangle& rectangle, const item_tree::ItemRc& self,
                             LogicalSize size, items::ItemRenderingCache& cache) override;
  void draw_window_background(const item_rendering::RenderRectangle& rectangle, const item_tree::ItemRc& self,
                              LogicalSize size, items::ItemRenderingCache& cache) override;
  void draw_image(const item_rendering::RenderImage& image, const item_tree::ItemRc& self, LogicalSize size,
                  items::ItemRenderingCache& cache) override;
  void draw_text(const item_rendering::RenderText& text, const item_tree::ItemRc& self, LogicalSize size,
                 items::ItemRenderingCache& cache) override;
  void draw_text_input(const item_rendering::RenderTextInput& input, const item_tree::ItemRc& self,
                       LogicalSize size) override;
  void draw_path(const item_rendering::RenderPath& path, const item_tree::ItemRc& self, LogicalSize size) override;
  void draw_box_shadow(items::BoxShadow& shadow, const item_tree::ItemRc& self, LogicalSize size) override;
  void draw_backdrop_blur(items::BackdropBlur& blur, const item_tree::ItemRc& self, LogicalSize size) override;
  items::RenderingDecision visit_opacity(items::Opacity& opacity, const item_tree::ItemRc& self,
                                         LogicalSize size) override;
  items::RenderingDecision visit_layer(items::Layer& layer, const item_tree::ItemRc& self, LogicalSize size) override;
  items::RenderingDecision visit_clip(items::Clip& clip, const item_tree::ItemRc& self, LogicalSize size) override;
  bool combine_clip(LogicalRect rectangle, item_rendering::CornerRadii radius, LogicalLength border_width) override;
  LogicalRect get_current_clip() override;
  void translate(LogicalPosition distance) override;
  ItemTransform current_transform() override;
  void rotate(float angle_in_degrees) override;
  void scale(float x_factor, float y_factor) override;
  void apply_opacity(float opacity) override;
  bool global_alpha_transparent() override;
  void save_state() override;
  void restore_state() override;
  float scale_factor() override;
  void draw_cached_pixmap(const item_tree::ItemRc& self, const std::function<void(const DrawPixmap&)>& update) override;
  void draw_string(std::string_view text, graphics::Color color) override;
  void draw_image_direct(const graphics::Image& image) override;
  item_rendering::FilterResult filter_item(const item_tree::ItemRc& item,
                                           const window::WindowAdapterRc& adapter) override;
  item_tree::ItemWindow& window() override;
  void enter_embedded_component() override { inner_.enter_embedded_component(); }
  void leave_embedded_component() override { inner_.leave_embedded_component(); }

 private:
  friend class PartialRenderingState;
  // Runs `draw` under the item's tracker when it has a cache entry.
  template <class F>
  decltype(auto) tracked(const item_tree::ItemRc& self, F&& draw);
  // The walk of one item tree, back to front from its root item.
  void compute_dirty_regions(const item_tree::ItemTreeRc& tree, LogicalPosition origin, LogicalSize window_size);

  PartialRenderingState& state_;
  item_rendering::ItemRenderer& inner_;
  window::WindowAdapterRc window_adapter_;
  PartialRendererOptions options_;
};

}  // namespace i_tarno_core::item_rendering
