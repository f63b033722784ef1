/*
 * Records a frame's primitives as small items beside typed lists of their drawing data, and keeps
 * track of the items that cross the line being drawn. PrepareScene gives an item an index into the
 * list of its kind and a span of shape clips; Scene::start then sorts the items for the dirty
 * region and next_line moves the sweep down, both leaving the active items at the front of the
 * list, topmost first. draw_scene_item_line turns one item and one line into pixels. Recording has
 * to be over before start reorders the items, because z is taken from the list's length.
 */
#include "renderers/software/scene/scene.h"

#include <algorithm>

#include "common/internal_error.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::SharedImageBuffer;
using i_tarno_core::graphics::SharedImageBufferKind;

// Recorded items hold indices and clip spans into these lists, so they have to go at the same
// time, as Scene::clear sees to. The vectors keep their capacity for the next frame.
void SceneCommandStore::clear() {
  textures.clear();
  rounded_rectangles.clear();
  shared_buffers.clear();
  linear_gradients.clear();
  radial_gradients.clear();
  conic_gradients.clear();
  box_shadows.clear();
  shape_clips.clear();
}

// The clips of all items share one list. The start is read before appending and the count is the
// growth afterwards, so it holds however many clips append_shape_clips adds: with 5 stored and 3
// added, the item gets start 5 and count 3.
void PrepareScene::add_item(const PhysicalRect& geometry, SceneCommandKind kind, std::uint32_t index,
                            PremultipliedRgbaColor color, RoundedClips clips, const std::optional<ShapeClip>& extra_clip) {
  const auto clip_start = static_cast<std::uint32_t>(store_.shape_clips.size());
  append_shape_clips(clips, geometry, store_.shape_clips);
  if (extra_clip) store_.shape_clips.push_back(*extra_clip);
  SceneItem item;
  item.x = geometry.x;
  item.y = geometry.y;
  item.width = static_cast<std::uint16_t>(geometry.width);
  item.height = static_cast<std::uint16_t>(geometry.height);
  item.z = static_cast<std::uint32_t>(items_.size());
  item.kind = kind;
  item.color = color;
  item.index = index;
  item.clip_start = clip_start;
  item.clip_count = static_cast<std::uint32_t>(store_.shape_clips.size()) - clip_start;
  items_.push_back(item);
}

// Stores a value and returns its index, ready to be an argument of add_item. The callers test for
// an empty geometry first, so a primitive that gets no item leaves no unused entry here either.
template <class T>
static std::uint32_t append(std::vector<T>& list, T value) {
  list.push_back(std::move(value));
  return static_cast<std::uint32_t>(list.size() - 1);
}

void PrepareScene::process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips clips) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::texture, append(store_.textures, texture), {}, clips, std::nullopt);
}

void PrepareScene::process_shared_buffer(SharedBufferCommand command, const PhysicalRect& geometry, RoundedClips clips) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::shared_buffer, append(store_.shared_buffers, std::move(command)), {}, clips,
           std::nullopt);
}

void PrepareScene::process_target_texture(const TargetTexture& texture, const PhysicalRect& clip, RoundedClips clips) {
  const auto extra = texture_extra_for(texture, clip);
  if (!extra) return;
  if (const auto* borrowed = std::get_if<BorrowedTextureSource>(&texture.source)) {
    // The stride is turned into pixels: 400 bytes at 4 bytes a pixel give 100. A row shorter than
    // one pixel gives 0 and draws nothing.
    const auto stride = static_cast<std::uint32_t>(borrowed->byte_stride / i_tarno_common::bytes_per_pixel(borrowed->format));
    if (stride == 0 || borrowed->data.empty()) return;
    process_scene_texture(SceneTexture::make(borrowed->data, stride, extra->first, borrowed->format), extra->second, clips);
    return;
  }
  const auto& shared = std::get<SharedTextureSource>(texture.source);
  if (!shared.buffer) return;
  SharedBufferCommand command{*shared.buffer, shared.rect, extra->first};
  if (!command.as_texture()) return;
  process_shared_buffer(std::move(command), extra->second, clips);
}

void PrepareScene::process_rectangle(const DrawRectangleArgs& args, const PhysicalRect& clip, RoundedClips clips) {
  process_rectangle_impl(*this, args, clip, clips);
}

void PrepareScene::process_simple_rectangle(const PhysicalRect& geometry, PremultipliedRgbaColor color, RoundedClips clips) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::solid_rectangle, 0, color, clips, std::nullopt);
}

void PrepareScene::process_rounded_rectangle(const PhysicalRect& geometry, const RoundedRectangle& rectangle,
                                             RoundedClips clips) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::rounded_rectangle, append(store_.rounded_rectangles, rectangle), {}, clips,
           std::nullopt);
}

void PrepareScene::process_linear_gradient(const PhysicalRect& geometry, const LinearGradientCommand& command,
                                           RoundedClips clips, std::optional<ShapeClip> extra_clip) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::linear_gradient, append(store_.linear_gradients, command), {}, clips, extra_clip);
}

void PrepareScene::process_radial_gradient(const PhysicalRect& geometry, const RadialGradientCommand& command,
                                           RoundedClips clips, std::optional<ShapeClip> extra_clip) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::radial_gradient, append(store_.radial_gradients, command), {}, clips, extra_clip);
}

void PrepareScene::process_conic_gradient(const PhysicalRect& geometry, const ConicGradientCommand& command,
                                          RoundedClips clips, std::optional<ShapeClip> extra_clip) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::conic_gradient, append(store_.conic_gradients, command), {}, clips, extra_clip);
}

void PrepareScene::process_box_shadow(const PhysicalRect& geometry, const BoxShadowCommand& command, RoundedClips clips) {
  if (geometry.is_empty()) return;
  add_item(geometry, SceneCommandKind::box_shadow, append(store_.box_shadows, command), {}, clips, std::nullopt);
}

namespace {

// Among items starting on the same line the upper one comes first, so a group that becomes active
// together already has the order of the active set and can be merged in without sorting.
bool by_top_line_then_z_descending(const SceneItem& a, const SceneItem& b) {
  return a.y != b.y ? a.y < b.y : a.z > b.z;
}
bool by_z_descending(const SceneItem& a, const SceneItem& b) { return a.z > b.z; }

}  // namespace

void Scene::clear() {
  items.clear();
  store.clear();
  dirty_region = {};
  current_line = 0;
  current_line_ranges.clear();
  active_count = next_item = 0;
  ranges_valid_until = 0;
  items_valid_until = 32767;
}

void Scene::start(PhysicalRegion region) {
  dirty_region = region;
  std::int16_t first_line = 0;
  bool any = false;
  for (const PhysicalBox& box : region.boxes_in_use()) {
    first_line = any ? std::min(first_line, box.min_y) : box.min_y;
    any = true;
  }
  std::erase_if(items, [first_line](const SceneItem& item) { return item.end_line() <= first_line; });
  std::sort(items.begin(), items.end(), by_top_line_then_z_descending);
  const auto first_future = std::upper_bound(items.begin(), items.end(), first_line,
                                             [](std::int16_t line, const SceneItem& item) { return line < item.y; });
  std::sort(items.begin(), first_future, by_z_descending);
  active_count = next_item = static_cast<std::size_t>(first_future - items.begin());
  current_line = first_line;
  const std::optional<std::int16_t> next = region_line_ranges(dirty_region, current_line, current_line_ranges);
  // Without a further change the limit is 0, so next_line asks for the ranges again on each line
  // from 0 on.
  ranges_valid_until = next.value_or(0);
  scratch_.reserve(items.size());
  update_items_valid_until_line();
}

void Scene::update_items_valid_until_line() {
  if (active_count > items.size()) i_tarno_common::internal_error("a scene's active items exceed its items");
  std::int32_t until = 32767;
  if (next_item < items.size()) until = items[next_item].y;
  for (std::size_t i = 0; i < active_count; ++i) until = std::min(until, items[i].end_line());
  items_valid_until = until;
}

// Merges two runs that are both sorted by descending z: the active items that go on, and the
// waiting items that start here. The second run is sorted because its items share one top line,
// which holds while no starting line is jumped over; rebuild_active_items is for the other case.
void Scene::step_active_items() {
  scratch_.clear();
  const std::int32_t line = current_line;
  std::size_t a = 0, b = next_item;
  const auto still_active = [&](std::size_t i) { return items[i].end_line() > line; };
  while (true) {
    while (a < active_count && !still_active(a)) ++a;
    const bool has_a = a < active_count;
    const bool has_b = b < items.size() && items[b].y <= line;
    if (!has_a && !has_b) break;
    if (has_a && (!has_b || items[a].z > items[b].z)) {
      scratch_.push_back(items[a++]);
    } else {
      if (items[b].end_line() > line) scratch_.push_back(items[b]);
      ++b;
    }
  }
  next_item = b;
  // Everything in scratch_ came from slots before next_item, so the copy fits in front of the
  // waiting items and overwrites none of them.
  std::copy(scratch_.begin(), scratch_.end(), items.begin());
  active_count = scratch_.size();
}

// After a jump the newly started items can have different top lines and are then not in z order as
// a whole, so the collected set is sorted instead of merged.
void Scene::rebuild_active_items() {
  scratch_.clear();
  const std::int32_t line = current_line;
  for (std::size_t i = 0; i < active_count; ++i) {
    if (items[i].end_line() > line) scratch_.push_back(items[i]);
  }
  while (next_item < items.size() && items[next_item].y <= line) {
    if (items[next_item].end_line() > line) scratch_.push_back(items[next_item]);
    ++next_item;
  }
  std::sort(scratch_.begin(), scratch_.end(), by_z_descending);
  std::copy(scratch_.begin(), scratch_.end(), items.begin());
  active_count = scratch_.size();
}

void Scene::next_line() {
  ++current_line;
  if (current_line >= ranges_valid_until) {
    std::optional<std::int16_t> next = region_line_ranges(dirty_region, current_line, current_line_ranges);
    if (current_line_ranges.empty() && next) {
      current_line = *next;
      next = region_line_ranges(dirty_region, current_line, current_line_ranges);
      ranges_valid_until = next.value_or(0);
      rebuild_active_items();
      update_items_valid_until_line();
      return;
    }
    ranges_valid_until = next.value_or(0);
  }
  if (current_line < items_valid_until) return;
  step_active_items();
  update_items_valid_until_line();
}

// A false answer costs drawing time, a wrong true would leave out visible items beneath, so kinds
// whose pixels are not examined here count as translucent.
bool is_opaque(const SceneItem& item, const SceneCommandStore& store) {
  switch (item.kind) {
    case SceneCommandKind::solid_rectangle: return item.color.alpha == 255;
    case SceneCommandKind::texture: {
      const SceneTexture& texture = store.textures[item.index];
      return texture.format == i_tarno_common::TexturePixelFormat::rgb && texture.extra.alpha == 255;
    }
    case SceneCommandKind::shared_buffer: {
      const SharedBufferCommand& command = store.shared_buffers[item.index];
      const auto* image = std::get_if<SharedImageBuffer>(&command.buffer);
      return image && image->kind() == SharedImageBufferKind::rgb8 && command.extra.alpha == 255;
    }
    case SceneCommandKind::linear_gradient: {
      const auto stops = store.linear_gradients[item.index].stops.stops();
      return !stops.empty() && std::all_of(stops.begin(), stops.end(), [](const auto& s) { return s.color.alpha == 255; });
    }
    case SceneCommandKind::rounded_rectangle:
    case SceneCommandKind::radial_gradient:
    case SceneCommandKind::conic_gradient:
    case SceneCommandKind::box_shadow: return false;
  }
  return false;
}

namespace {

template <BlendablePixel P, class Command>
void draw_item(const SceneItem& item, const SceneCommandStore& store, const Command& command, std::int16_t line,
               std::span<P> pixels, std::int16_t extra_left, std::int16_t extra_right) {
  const PhysicalRect geometry = item.geometry();
  if (item.clip_count == 0) {
    draw_line<P>(command, geometry, line, pixels, extra_left, extra_right);
    return;
  }
  const std::span<const ShapeClip> clips(store.shape_clips.data() + item.clip_start, item.clip_count);
  // The clipped drawing may hand over runs of another pixel type than the target's, so draw_line
  // is chosen by the run's own type.
  draw_line_with_clips<P>(geometry, line, clips, pixels, extra_left, extra_right, [&](auto run, std::int16_t el, std::int16_t er) {
    using Pixel = typename decltype(run)::value_type;
    draw_line<Pixel>(command, geometry, line, run, el, er);
  });
}

}  // namespace

template <BlendablePixel P>
void draw_scene_item_line(const SceneItem& item, const SceneCommandStore& store, std::int16_t line, std::span<P> pixels,
                          std::int16_t extra_left, std::int16_t extra_right) {
  switch (item.kind) {
    case SceneCommandKind::solid_rectangle:
      draw_item(item, store, SolidColor{item.color}, line, pixels, extra_left, extra_right);
      return;
    case SceneCommandKind::texture:
      draw_item(item, store, store.textures[item.index], line, pixels, extra_left, extra_right);
      return;
    case SceneCommandKind::shared_buffer:
      if (const std::optional<SceneTexture> texture = store.shared_buffers[item.index].as_texture()) {
        draw_item(item, store, *texture, line, pixels, extra_left, extra_right);
      }
      return;
    case SceneCommandKind::rounded_rectangle:
      draw_item(item, store, store.rounded_rectangles[item.index], line, pixels, extra_left, extra_right);
      return;
    case SceneCommandKind::linear_gradient:
      draw_item(item, store, store.linear_gradients[item.index], line, pixels, extra_left, extra_right);
      return;
    case SceneCommandKind::radial_gradient:
      draw_item(item, store, store.radial_gradients[item.index], line, pixels, extra_left, extra_right);
      return;
    case SceneCommandKind::conic_gradient:
      draw_item(item, store, store.conic_gradients[item.index], line, pixels, extra_left, extra_right);
      return;
    case SceneCommandKind::box_shadow:
      draw_item(item, store, store.box_shadows[item.index], line, pixels, extra_left, extra_right);
      return;
  }
}

// The template is defined in this source file, so it is instantiated here for the listed target
// pixels; others would not link.
#define TARNO_INSTANTIATE(P)                                                                                            \
  template void draw_scene_item_line<P>(const SceneItem&, const SceneCommandStore&, std::int16_t, std::span<P>,        \
                                        std::int16_t, std::int16_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
