/*
 * Supplies the dispatch tables of the two image items: a preferred size for layout, drawing
 * through a short-lived source object, and release of the animation when an item is torn down.
 * Both tables come from the same templates and differ in which size their layout reads and which
 * source type the renderer gets. When a renderer asks that source for its image, the call goes to
 * `current_frame` with the item's slot, so reading the image may advance the animation.
 */
#include "core/items/image/image_items.h"

#include "core/items/image/animation.h"

namespace i_tarno_core::items {

namespace {

// The preferred size of a (width, height) picture at the offered width across.
// The item's own width is read only when no width is offered: it is often
// computed from the very layout that asks.
template <class Item>
layout::LayoutInfo picture_layout(float width, float height, Orientation orientation, float cross_axis_constraint,
                                  const Item& image) {
  layout::LayoutInfo info;
  // Also guards the division below: a clip width of 0 arrives here unchecked, while `image_layout`
  // has already turned away empty images.
  if (width == 0) return info;
  if (orientation == Orientation::horizontal) {
    info.preferred = width;
    return info;
  }
  // A negative constraint means no width is offered; 0 counts as offered and gives height 0. A 200
  // by 100 picture offered 50 across prefers 100 * 50 / 200 = 25.
  const float across = cross_axis_constraint >= 0 ? cross_axis_constraint : image.width.get().value;
  info.preferred = height * across / width;
  return info;
}

layout::LayoutInfo image_layout(item_tree::ItemRef item, Orientation orientation, float cross_axis_constraint,
                                const window::WindowAdapterRc&, const item_tree::ItemRc&) {
  const ImageItem& image = item.as<ImageItem>();
  // Reads the source itself, not the current frame, so asking for a layout never advances the
  // animation.
  const auto size = image.source.get().size();
  if (size.width == 0 || size.height == 0) return {};
  return picture_layout(static_cast<float>(size.width), static_cast<float>(size.height), orientation,
                        cross_axis_constraint, image);
}

layout::LayoutInfo clipped_layout(item_tree::ItemRef item, Orientation orientation, float cross_axis_constraint,
                                  const window::WindowAdapterRc&, const item_tree::ItemRc&) {
  const ClippedImage& image = item.as<ClippedImage>();
  return picture_layout(static_cast<float>(image.source_clip_width.get()),
                        static_cast<float>(image.source_clip_height.get()), orientation, cross_axis_constraint,
                        image);
}

template <class Item, class Source>
RenderingDecision render_image(item_tree::ItemRef item, item_rendering::ItemRenderer& renderer,
                               const item_tree::ItemRc& self, LogicalSize size) {
  Item& image = item.as<Item>();
  // The source object is a temporary that refers to the item and lives only until this call
  // returns.
  renderer.draw_image(Source(image), self, size, image.cached_rendering_data);
  return RenderingDecision::draw_children;
}

template <class Item>
void deinit_image(item_tree::ItemRef item, const window::WindowAdapterRc&) {
  release_animation(item.as<Item>().animation);
}

template <class Item, class Source>
constexpr ItemVTable image_vtable(decltype(ItemVTable::layout_info) layout) {
  ItemVTable table = standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
  table.deinit = &deinit_image<Item>;
  table.layout_info = layout;
  table.render = &render_image<Item, Source>;
  return table;
}

}  // namespace

constinit const ItemVTable ImageItemVTable = image_vtable<ImageItem, ImageItemSource>(&image_layout);
constinit const ItemVTable ClippedImageVTable = image_vtable<ClippedImage, ClippedImageSource>(&clipped_layout);

const ItemVTable& ImageItem::static_vtable() { return ImageItemVTable; }
const ItemVTable& ClippedImage::static_vtable() { return ClippedImageVTable; }

// `item_` is a reference, so this const method can still hand out the slot for `current_frame` to
// fill.
graphics::Image ImageItemSource::source() const { return current_frame(item_.animation, item_.source.get()); }

graphics::Image ClippedImageSource::source() const { return current_frame(item_.animation, item_.source.get()); }

}  // namespace i_tarno_core::items
