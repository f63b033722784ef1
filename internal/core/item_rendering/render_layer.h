// Layers: the children of a Layer or Opacity item rendered once into an off-screen image,
// reused until something their rendering read changes, or what can be seen of them.
// The image type is the renderer's.
//
// The layer covers the children's bounding rectangle within what can be seen (the
// current clip): an item far larger than the window costs a layer of the window's size,
// drawn again when the clip around it changes. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/item_rendering/blend_budget.h"
#include "core/item_rendering/item_cache.h"
#include "core/item_rendering/item_renderer.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::item_rendering {

// A rendered layer and where it goes, in physical pixels of the item's coordinates.
template <class Image>
struct LayerImage {
  float x = 0, y = 0;
  Image image;
  // The clip it was drawn for, in the item's logical coordinates.
  LogicalRect visible;
  // What drawing it took from the frame's blend budget, taken again whenever it is kept,
  // and whether it was drawn to be blended translucent (its pieces weighed as faded).
  BlendBudget::Taken blended{};
  bool faded = false;
};

template <class Image>
using LayerCache = ItemCache<std::optional<LayerImage<Image>>>;

// In the item's logical coordinates: its children's transformed bounding rectangle
// intersected with the current clip; the empty rectangle at (0, 0) when they do not
// meet. Reads with tracking switched off.
LogicalRect layer_rectangle(ItemRenderer& renderer, const item_tree::ItemRc& item,
                            const window::WindowAdapterRc& adapter);

// What the items of faded groups cover, kept for one frame, so that groups nested in one
// another are measured in one walk, the outermost's, which keeps each group it passes:
// charging each group's layer by a walk of its own took a frame 70 ms for the walks alone
// at a thousand small groups deep. Each item's bounds are summed in its parent's
// coordinates and then mapped into its grandparent's, so that a kept group's bounds give
// exactly what a walk through it gives (a turned group's bounds box its items' boxes, not
// their corners, where `layer_rectangle` maps every corner: never smaller). Items must
// keep their geometry while it is in use. UI thread only.
class FadedGroupBounds {
 public:
  // `layer_rectangle` of the group, as both renderers charge its layer.
  LogicalRect layer_rectangle(ItemRenderer& renderer, const item_tree::ItemRc& group,
                              const window::WindowAdapterRc& adapter);
  // Forgets what was kept (a tree that changed since).
  void clear() { kept_.clear(); }

 private:
  LogicalRect children_bounds(const item_tree::ItemRc& group, const window::WindowAdapterRc& adapter);
  struct KeyHash {
    std::size_t operator()(const std::pair<const void*, std::uint32_t>& key) const {
      return std::hash<const void*>()(key.first) * 31 + key.second;
    }
  };
  std::unordered_map<std::pair<const void*, std::uint32_t>, LogicalRect, KeyHash> kept_;
};

// The item's layer from `cache`; `render_children(LogicalRect)` makes a new one (or none
// when no image can be made) under the entry's tracker, so only a change of what it read,
// or of the current clip, renders the children again. A copy of the cached value is
// returned.
// `kept_again(layer)` answers whether a layer that would be kept still may be (false: it is
// rendered again); it may take what keeping it costs.
// `rectangle()` gives the layer's rectangle where it is made anew (a renderer that measured
// it already, for a faded group).
template <class Image, class Rectangle, class Render, class Kept>
std::optional<LayerImage<Image>> render_layer_over(LayerCache<Image>& cache, const item_tree::ItemRc& item,
                                                   ItemRenderer& renderer, Rectangle&& rectangle,
                                                   Render&& render_children, Kept&& kept_again) {
  const LogicalRect visible = renderer.get_current_clip();
  std::optional<LayerImage<Image>>& kept = cache.get_or_update_cache_entry_ref_unless(
      item,
      [&]() -> std::optional<LayerImage<Image>> {
        std::optional<LayerImage<Image>> layer = render_children(rectangle());
        if (layer) layer->visible = visible;
        return layer;
      },
      [&](const std::optional<LayerImage<Image>>& layer) {
        return layer && (!(layer->visible == visible) || !kept_again(*layer));
      });
  std::optional<LayerImage<Image>> copy = kept;
  cache.release_ref();
  return copy;
}

template <class Image, class Render, class Kept>
std::optional<LayerImage<Image>> render_layer(LayerCache<Image>& cache, const item_tree::ItemRc& item,
                                              ItemRenderer& renderer, const window::WindowAdapterRc& adapter,
                                              Render&& render_children, Kept&& kept_again) {
  return render_layer_over(
      cache, item, renderer,
      [&] { return properties::with_current_binding(nullptr, [&] { return layer_rectangle(renderer, item, adapter); }); },
      std::forward<Render>(render_children), std::forward<Kept>(kept_again));
}

template <class Image, class Render>
std::optional<LayerImage<Image>> render_layer(LayerCache<Image>& cache, const item_tree::ItemRc& item,
                                              ItemRenderer& renderer, const window::WindowAdapterRc& adapter,
                                              Render&& render_children) {
  return render_layer(cache, item, renderer, adapter, std::forward<Render>(render_children),
                      [](const LayerImage<Image>&) { return true; });
}

}  // namespace i_tarno_core::item_rendering
