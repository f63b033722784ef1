/*
 * Redraws only what changed, by comparing each visited item with what the cache kept of it from
 * earlier frames. apply_dirty_region() comes first in a frame: it walks the item trees, refreshes
 * the cache and settles the dirty region. Drawing then asks filter_item() whether an item touches
 * that region, and the draw and visit calls run under the item's property tracker. A property that
 * changes later makes the tracker dirty, which the next walk turns into a dirty area. The state's
 * one cache is borrowed exclusively, so code that needs it must not run inside another borrow.
 */
#include "core/partial_renderer/partial_renderer.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "common/internal_error.h"
#include "core/item_rendering/item_walks.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::item_rendering {
namespace {

using item_tree::ItemRc;
using item_tree::ItemTreeRc;

Transform2D to_2d(const ItemTransform& t) { return {t.m11, t.m12, t.m21, t.m22, t.m31, t.m32}; }

const void* tree_identity(item_tree::ItemTreeRef tree) { return tree.object; }

// The on-screen rectangle of `rect` under `transform`, clipped to `clip`; empty when none.
LogicalRect clipped_screen_rect(LogicalRect rect, const ItemTransform& transform, LogicalRect clip) {
  std::optional<LogicalRect> on_screen = screen_rect(rect, to_2d(transform));
  if (!on_screen) return {};
  return rect_intersection(*on_screen, clip);
}

// Reads inside `f` do not become dependencies of the evaluation in progress.
template <class F>
decltype(auto) untracked(F&& f) {
  return properties::with_current_binding(nullptr, std::forward<F>(f));
}

// Compared exactly, so the smallest change counts as a move, and a NaN never equals itself.
bool same_transform(const ItemTransform& a, const ItemTransform& b) {
  return a.m11 == b.m11 && a.m12 == b.m12 && a.m21 == b.m21 && a.m22 == b.m22 && a.m31 == b.m31 && a.m32 == b.m32;
}

// Stops at 65535 instead of wrapping to 0, where a late sibling would pass for an early one.
std::uint16_t saturating_increment(std::uint16_t value) {
  return value == std::numeric_limits<std::uint16_t>::max() ? value : static_cast<std::uint16_t>(value + 1);
}

// Releases the state's cache when a scope ends, however it ends.
struct CacheBorrow {
  // Borrowing while another borrow lives is an internal error, so the scopes of these objects must
  // not nest.
  explicit CacheBorrow(PartialRenderingState& state) : state(state), cache(state.borrow_cache()) {}
  ~CacheBorrow() { state.release_cache(); }
  CacheBorrow(const CacheBorrow&) = delete;
  CacheBorrow& operator=(const CacheBorrow&) = delete;
  PartialRenderingState& state;
  PartialRenderingCache& cache;
};

}  // namespace

// Maps the children's coordinates to those of the item's parent. A plain item's rectangle is its
// bounding rectangle, which need not start at the item's origin, so the offset is kept apart. A
// clipping item stores its own geometry, whose corner is that origin.
ItemTransform CachedItemBoundingBoxAndTransform::children_transform() const {
  switch (kind) {
    case CachedGeometryKind::plain_item: return ItemTransform::translation(offset.x, offset.y);
    case CachedGeometryKind::transformed_item: return transform;
    case CachedGeometryKind::clipping_item: return ItemTransform::translation(rect.x, rect.y);
  }
  return {};
}

// Only the fields that the kind uses are compared. A change of kind is a change of geometry, even
// with equal rectangles.
bool CachedItemBoundingBoxAndTransform::same_geometry(const CachedItemBoundingBoxAndTransform& other) const {
  if (kind != other.kind) return false;
  bool same_rect = rect.x == other.rect.x && rect.y == other.rect.y && rect.width == other.rect.width &&
                   rect.height == other.rect.height;
  switch (kind) {
    case CachedGeometryKind::plain_item: return same_rect && offset.x == other.offset.x && offset.y == other.offset.y;
    case CachedGeometryKind::transformed_item: return same_rect && same_transform(transform, other.transform);
    case CachedGeometryKind::clipping_item: return same_rect;
  }
  return false;
}

// The generation is compared before the index is used: a record from another cache, or from before
// a clear(), may hold an index that now belongs to another item.
PartialRenderingCachedData* PartialRenderingCache::entry(const items::ItemRenderingCache& record) {
  if (record.generation != generation_ || record.entry_index >= slots_.size()) return nullptr;
  std::optional<PartialRenderingCachedData>& data = slots_[record.entry_index].data;
  return data ? &*data : nullptr;
}

// An entry that the record already names would not be released here, so the caller first checks
// that entry() gives null.
void PartialRenderingCache::insert(items::ItemRenderingCache& record, PartialRenderingCachedData data) {
  std::size_t index = slots_.size();
  // Vacant slots form a linked list of index plus one, with 0 as its end. Removing slot 4 sets the
  // head to 5, and the next insertion takes slot 4 again.
  if (vacant_head_ != 0) {
    index = vacant_head_ - 1;
    vacant_head_ = slots_[index].next_vacant;
  } else {
    slots_.emplace_back();
  }
  slots_[index].data.emplace(std::move(data));
  ++occupied_;
  record.entry_index = index;
  record.generation = generation_;
}

void PartialRenderingCache::remove(items::ItemRenderingCache& record) {
  // An item this cache does not hold has nothing to release, so items that were never drawn may be
  // passed too.
  if (record.generation != generation_) return;
  if (record.entry_index >= slots_.size() || !slots_[record.entry_index].data)
    i_tarno_common::internal_error("an item's partial rendering record names no cache entry");
  Slot& slot = slots_[record.entry_index];
  // Destroys the item's property tracker along with its geometry.
  slot.data.reset();
  slot.next_vacant = vacant_head_;
  vacant_head_ = record.entry_index + 1;
  --occupied_;
  // No cache has generation 0, so a second removal of the same record does nothing.
  record.generation = 0;
}

void PartialRenderingCache::clear() {
  slots_.clear();
  occupied_ = 0;
  vacant_head_ = 0;
  // The new generation outdates all records at once, without visiting the items that hold them.
  generation_ = next_generation();
  item_tree_areas.clear();
}

std::size_t PartialRenderingCache::next_generation() {
  // Zero is the record of an item no cache has seen.
  static std::atomic<std::size_t> last{0};
  // The counter is shared by all caches, so an item that moves from one window to another finds no
  // entry there. Relaxed order is enough, since only the uniqueness of the numbers matters.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

LogicalRect& PartialRenderingCache::tree_area(const ItemTreeRc& tree, DirtyRegion& vanished) {
  const void* identity = tree_identity(tree.borrow());
  if (auto found = item_tree_areas.find(identity); found != item_tree_areas.end()) return found->second.area;
  // Trees that have died are swept out only when the map has grown to the threshold, and the area
  // each last covered goes to `vanished` to be painted over. The threshold then becomes twice what
  // is left: 20 trees give 40, and 5 give the minimum of 16.
  if (item_tree_areas.size() >= sweep_at_) {
    std::erase_if(item_tree_areas, [&](const auto& entry) {
      if (entry.second.owner.upgrade()) return false;
      vanished.add_box(entry.second.area);
      return true;
    });
    sweep_at_ = std::max<std::size_t>(16, item_tree_areas.size() * 2);
  }
  return item_tree_areas.emplace(identity, TreeArea{tree.downgrade(), {}}).first->second.area;
}

// The borrow is a flag and not a count: one release ends it.
PartialRenderingCache& PartialRenderingState::borrow_cache() {
  if (cache_borrowed_) i_tarno_common::internal_error("the partial rendering cache is already borrowed");
  cache_borrowed_ = true;
  return cache_;
}

void PartialRenderingState::clear_cache() {
  CacheBorrow borrow(*this);
  borrow.cache.clear();
}

// The region is kept until the next apply_dirty_region() takes it.
void PartialRenderingState::mark_dirty_region(const DirtyRegion& region) {
  forced_dirty_region = forced_dirty_region.union_with(region);
}

// Must run while the cache is not borrowed, so not from within an item's drawing.
void PartialRenderingState::free_graphics_resources(item_tree::ItemTreeRef tree,
                                                    std::span<const item_tree::ItemRef> items) {
  CacheBorrow borrow(*this);
  if (auto area = borrow.cache.item_tree_areas.find(tree_identity(tree)); area != borrow.cache.item_tree_areas.end()) {
    // The area the tree covered at the last walk has to be saved before its entry goes, or its
    // pixels would stay on screen.
    forced_dirty_region.add_box(area->second.area);
    borrow.cache.item_tree_areas.erase(area);
  }
  // Frees the slots for other items and resets each record, so an item that is used again counts
  // as new.
  for (const item_tree::ItemRef& item : items) borrow.cache.remove(items::rendering_cache(item));
}

// Returns what changed in this frame, while the renderer is left with the region to draw, which
// also covers `existing_buffer_region`. Only the region to draw is clipped to the window.
DirtyRegion PartialRenderingState::apply_dirty_region(PartialRenderer& renderer, std::span<const WindowItemTree> trees,
                                                      LogicalSize window_size,
                                                      std::optional<DirtyRegion> existing_buffer_region) {
  for (const WindowItemTree& entry : trees) {
    ItemTreeRc tree = entry.tree.upgrade();
    if (!tree) continue;
    renderer.compute_dirty_regions(tree, entry.origin, window_size);
  }
  const LogicalRect screen{0, 0, window_size.width, window_size.height};
  // Exchanged for an empty region, so a forced area is redrawn in one frame only.
  renderer.dirty_region = renderer.dirty_region.union_with(std::exchange(forced_dirty_region, DirtyRegion{}));
  // Comes after the walk, which is needed even for a full redraw: it refreshes the cache and
  // registers what the next redraw depends on.
  if (force_full_redraw) {
    force_full_redraw = false;
    renderer.dirty_region = DirtyRegion{};
    renderer.dirty_region.add_box(screen);
  }
  DirtyRegion changed = renderer.expand_to_backdrop_blurs(renderer.dirty_region);
  // Expanded a second time, as the added region may touch blurs that the change alone did not
  // reach.
  DirtyRegion to_draw =
      existing_buffer_region ? renderer.expand_to_backdrop_blurs(changed.union_with(*existing_buffer_region)) : changed;
  renderer.dirty_region = to_draw.intersection(screen);
  return changed;
}

// One level of the walk: the children of one parent being visited, with the state the
// parent passes down and the sibling counters of that level.
struct PartialRenderingState::WalkFrame {
  std::vector<ItemRc> children;
  std::size_t next = 0;
  WalkState state;
  // `visited` counts all siblings passed so far, `cached` only those that had a cache entry;
  // comparing the two across frames shows a changed order.
  std::uint16_t visited = 0;
  std::uint16_t cached = 0;
};

// Constructor and destructor are defined here because the vector of frames needs the complete
// WalkFrame.
PartialRenderingState::PartialRenderingState() = default;
PartialRenderingState::~PartialRenderingState() = default;

// Walks the tree depth first, parents before children, with a stack of levels instead of
// recursion. Each item is placed twice, by the transforms of this frame and by those of the
// previous one, so that both the area it leaves and the area it enters become dirty.
void PartialRenderer::compute_dirty_regions(const ItemTreeRc& tree, LogicalPosition origin, LogicalSize window_size) {
  using State = PartialRenderingState::WalkState;
  using Frame = PartialRenderingState::WalkFrame;
  // The levels are kept by the window's state and reused, with their children lists, so
  // that the walk of an unchanged frame allocates nothing.
  std::vector<Frame>& frames = state_.walk_frames_;
  std::size_t depth = 0;
  // A level without children is filled but not counted in `depth`, so the next call uses the same
  // frame again.
  auto open_level = [&](const ItemTreeRc& of_tree, std::intptr_t index, const State& state) {
    if (depth == frames.size()) frames.emplace_back();
    Frame& frame = frames[depth];
    frame.children.clear();
    frame.next = 0;
    frame.state = state;
    frame.visited = frame.cached = 0;
    item_rendering::collect_children(of_tree, index, frame.children);
    if (frame.children.empty()) return;
    ++depth;
  };
  const void* area_tree = nullptr;
  LogicalRect* tree_area = nullptr;
  const ItemTransform start = ItemTransform::translation(origin.x, origin.y);
  // Both transforms start from the same origin, so only a change further down the tree counts as a
  // move.
  open_level(tree, -1, {start, start, {0, 0, window_size.width, window_size.height}, 0, false});

  while (depth > 0) {
    Frame& frame = frames[depth - 1];
    if (frame.next == frame.children.size()) {
      // Lets go of the items but keeps the list's memory for the next frame.
      frame.children.clear();
      --depth;
      continue;
    }
    // A reference: a level opened below moves its own list only, never this one's items.
    const ItemRc& item = frame.children[frame.next++];
    const State state = frame.state;
    const item_tree::ItemRef ref = item.borrow();
    const std::uint16_t position = frame.visited;
    // Read before this item is counted: it is the number of earlier siblings that were already
    // cached.
    const std::uint16_t cached_before = frame.cached;
    frame.visited = saturating_increment(frame.visited);

    // Tracked: what a frame reads is what the next redraw waits for, so an item that
    // only moves still brings one.
    const LogicalRect geometry = item.geometry();
    CachedItemBoundingBoxAndTransform new_geometry = untracked([&] {
      // Children of a clipping item cannot show outside it, so its geometry serves as the bounds
      // and no bounding rectangle is asked for.
      if (ref.vtable->clips_children(ref)) return CachedItemBoundingBoxAndTransform::clipping_item(geometry);
      LogicalRect bounds = ref.vtable->bounding_rect(ref, window_adapter_, item, geometry);
      std::optional<ItemTransform> children =
          options_.supports_transformations ? item.children_transform() : std::nullopt;
      // The item's own transform applies first, then the shift to its position, so the stored
      // transform leads straight to the parent's coordinates.
      if (children)
        return CachedItemBoundingBoxAndTransform::transformed_item(
            bounds, children->then(ItemTransform::translation(geometry.x, geometry.y)));
      return CachedItemBoundingBoxAndTransform::plain_item(bounds, {geometry.x, geometry.y});
    });
    const LogicalRect on_screen = clipped_screen_rect(new_geometry.rect, state.screen_transform, state.visible_clip);

    State child_state = state;
    child_state.depth = state.depth + 1;
    LogicalRect clip_area = on_screen;
    {
      // The borrow covers only the bookkeeping. The item's geometry and bounding rectangle were
      // read before it, so code they run may use the cache.
      CacheBorrow borrow(state_);
      PartialRenderingCache& cache = borrow.cache;
      const void* identity = tree_identity(item.item_tree().borrow());
      // Siblings mostly share a tree: the map is searched only when the tree changes.
      if (identity != area_tree) {
        area_tree = identity;
        tree_area = &cache.tree_area(item.item_tree(), dirty_region);
      }
      LogicalRect& area = *tree_area;
      // The root comes before the other items of its tree, so the area is emptied here and built
      // up again from the items that follow.
      if (item.index() == 0) area = {};
      area = rect_union(area, on_screen);

      items::ItemRenderingCache& record = items::rendering_cache(ref);
      PartialRenderingCachedData* entry = cache.entry(record);
      // A new item has no earlier place, so only its present one becomes dirty. Its tracker is
      // made when it is first drawn.
      if (entry == nullptr) {
        dirty_region.add_box(on_screen);
        child_state.screen_transform = new_geometry.children_transform().then(state.screen_transform);
        child_state.previous_screen_transform = new_geometry.children_transform().then(state.previous_screen_transform);
        cache.insert(record, {new_geometry, position, nullptr});
      } else {
        frame.cached = saturating_increment(frame.cached);
        // Say A, B and C were stored at 0, 1 and 2. A new item put before A has no entry, so A
        // still finds 0 cached siblings before it and keeps its order. If A goes, B finds 0
        // instead of 1 and is redrawn. At the limit of the counter positions can no longer be told
        // apart, so the item is taken as reordered.
        bool reordered =
            entry->sibling_position != cached_before || cached_before == std::numeric_limits<std::uint16_t>::max();
        entry->sibling_position = position;
        // A copy, because the entry may be overwritten below while the children still need the old
        // transform.
        const CachedItemBoundingBoxAndTransform old_geometry = entry->geometry;
        bool geometry_changed = !old_geometry.same_geometry(new_geometry);
        bool tracker_dirty = entry->tracker && entry->tracker->is_dirty();
        // The item itself may be unchanged while an ancestor moved it on screen.
        bool moved = !same_transform(state.screen_transform, state.previous_screen_transform);
        const LogicalRect old_on_screen =
            clipped_screen_rect(old_geometry.rect, state.previous_screen_transform, state.visible_clip);
        // The old place must be painted over and the new one drawn. `refresh_children` forces this
        // for everything below a clip or opacity that changed.
        if (geometry_changed || tracker_dirty || reordered || moved || state.refresh_children) {
          dirty_region.add_box(old_on_screen);
          dirty_region.add_box(on_screen);
          entry->geometry = new_geometry;
          // Clip and opacity alter how their whole subtree looks, although no descendant's own
          // properties change, so the flag is passed down through all levels below.
          bool layer_like = ref.vtable == &items::ClipVTable || ref.vtable == &items::OpacityVTable;
          if (layer_like && (geometry_changed || tracker_dirty)) {
            entry->tracker.reset();
            child_state.refresh_children = true;
          }
        } else if (entry->tracker) {
          // An unchanged item may not be drawn in this frame, so its earlier reads are passed on
          // to the running evaluation. Otherwise a later change to them would bring no redraw.
          entry->tracker->register_as_dependency_to_current_binding();
        }
        child_state.screen_transform = new_geometry.children_transform().then(state.screen_transform);
        // Built from the old geometry, so a child that kept its place in a moved parent still
        // shows up as moved.
        child_state.previous_screen_transform = old_geometry.children_transform().then(state.previous_screen_transform);
        // An item that starts to clip (a hidden element's wrapper, a parent whose clip is
        // turned on) did not bound where its children were drawn: the area they leave
        // lies outside its new clip, so they are walked within the enclosing one.
        clip_area = old_geometry.kind == CachedGeometryKind::clipping_item ? rect_union(old_on_screen, on_screen)
                                                                          : state.visible_clip;
      }
    }

    // Unchanged blurs are collected too, as something behind them may have changed.
    if (options_.draws_backdrop_blur && ref.vtable == &items::BackdropBlurVTable && !is_empty(on_screen))
      backdrop_blur_areas.push_back(on_screen);

    if (ref.vtable->clips_children(ref)) {
      child_state.visible_clip = rect_intersection(state.visible_clip, clip_area);
      // Nothing below can show, so the subtree is skipped and its cache entries stay as they are.
      if (is_empty(child_state.visible_clip)) continue;
    }
    // Has to be the last step of the pass: adding a level may move the frames in memory, and
    // `frame` would no longer be valid.
    open_level(item.item_tree(), item.index(), child_state);
  }
}

// A blur shows what lies behind it, so a change under one part of it calls for drawing all of it.
DirtyRegion PartialRenderer::expand_to_backdrop_blurs(DirtyRegion region) const {
  std::vector<LogicalRect> remaining = backdrop_blur_areas;
  // Each blur added enlarges the region and may make it reach another, so the search starts over:
  // a change under A pulls in A, and then B if A overlaps it. Every round removes one rectangle,
  // which ends the loop.
  while (!remaining.empty()) {
    auto hit = std::find_if(remaining.begin(), remaining.end(),
                            [&](const LogicalRect& rect) { return region.draw_intersects(rect); });
    if (hit == remaining.end()) break;
    LogicalRect rect = *hit;
    *hit = remaining.back();
    remaining.pop_back();
    region.add_box(rect);
  }
  return region;
}

// `rect` and the clip are in the renderer's current coordinates, so they are intersected first and
// only the result is mapped to the window, where the dirty region lies.
bool PartialRenderer::item_is_drawn(LogicalRect rect) {
  const LogicalRect clip = inner_.get_current_clip();
  const float left = std::max(rect.x, clip.x), top = std::max(rect.y, clip.y);
  const float right = std::min(rect.x + rect.width, clip.x + clip.width);
  const float bottom = std::min(rect.y + rect.height, clip.y + clip.height);
  // Written as negations, so that a NaN edge counts as not drawn.
  if (!(left < right) || !(top < bottom)) return false;
  if (dirty_region.is_empty()) return false;
  const LogicalRect on_screen = inner_.current_transform().map_rect({left, top, right - left, bottom - top});
  return dirty_region.draw_intersects(on_screen);
}

// Relies on the walk of the same frame for the cached rectangle and the dirty region. An item
// without an entry, such as one below an empty clip that was never walked, is judged by its
// bounding rectangle instead.
item_rendering::FilterResult PartialRenderer::filter_item(const ItemRc& item, const window::WindowAdapterRc& adapter) {
  const item_tree::ItemRef ref = item.borrow();
  std::optional<bool> drawn;
  {
    // The borrow ends before the geometry and bounding rectangle are read below, since those calls
    // may run other code.
    CacheBorrow borrow(state_);
    if (PartialRenderingCachedData* entry = borrow.cache.entry(items::rendering_cache(ref))) {
      drawn = item_is_drawn(entry->geometry.rect);
      // A cached plain item off the dirty region is skipped without reading its geometry.
      if (!*drawn && entry->geometry.kind == CachedGeometryKind::plain_item)
        return {false, entry->geometry.offset, std::nullopt};
    }
  }
  // Untracked, so that testing an item adds no dependency to the evaluation that draws the frame.
  const LogicalRect geometry = untracked([&] { return item.geometry(); });
  if (!drawn) drawn = item_is_drawn(ref.vtable->bounding_rect(ref, adapter, item, geometry));
  return {*drawn, {geometry.x, geometry.y}, LogicalSize{geometry.width, geometry.height}};
}

// Runs `draw` so that the properties it reads are recorded for this item alone; a later change to
// one of them makes only this item's tracker dirty.
template <class F>
decltype(auto) PartialRenderer::tracked(const ItemRc& self, F&& draw) {
  // Held for as long as `draw` runs, which keeps `entry` in place. Calling filter_item(), another
  // tracked drawing or clear_cache() from within `draw` is therefore an internal error.
  CacheBorrow borrow(state_);
  PartialRenderingCachedData* entry = borrow.cache.entry(items::rendering_cache(self.borrow()));
  if (entry == nullptr) {
    // Whatever evaluation draws the frame still depends on where the item is.
    (void)self.geometry();
    return draw();
  }
  // Made at the first drawing, so items that are never drawn carry no tracker.
  if (!entry->tracker) entry->tracker = std::make_unique<properties::PropertyTracker<>>();
  return entry->tracker->evaluate(std::forward<F>(draw));
}

void PartialRenderer::draw_rectangle(const item_rendering::RenderRectangle& rectangle, const ItemRc& self,
                                     LogicalSize size, items::ItemRenderingCache& cache) {
  tracked(self, [&] { inner_.draw_rectangle(rectangle, self, size, cache); });
}
void PartialRenderer::draw_border_rectangle(const item_rendering::RenderBorderRectangle& rectangle, const ItemRc& self,
                                            LogicalSize size, items::ItemRenderingCache& cache) {
  tracked(self, [&] { inner_.draw_border_rectangle(rectangle, self, size, cache); });
}
void PartialRenderer::draw_window_background(const item_rendering::RenderRectangle& rectangle, const ItemRc& self,
                                             LogicalSize size, items::ItemRenderingCache& cache) {
  tracked(self, [&] { inner_.draw_window_background(rectangle, self, size, cache); });
}
void PartialRenderer::draw_image(const item_rendering::RenderImage& image, const ItemRc& self, LogicalSize size,
                                 items::ItemRenderingCache& cache) {
  tracked(self, [&] { inner_.draw_image(image, self, size, cache); });
}
void PartialRenderer::draw_text(const item_rendering::RenderText& text, const ItemRc& self, LogicalSize size,
                                items::ItemRenderingCache& cache) {
  tracked(self, [&] { inner_.draw_text(text, self, size, cache); });
}
void PartialRenderer::draw_text_input(const item_rendering::RenderTextInput& input, const ItemRc& self,
                                      LogicalSize size) {
  tracked(self, [&] { inner_.draw_text_input(input, self, size); });
}
void PartialRenderer::draw_path(const item_rendering::RenderPath& path, const ItemRc& self, LogicalSize size) {
  tracked(self, [&] { inner_.draw_path(path, self, size); });
}
void PartialRenderer::draw_box_shadow(items::BoxShadow& shadow, const ItemRc& self, LogicalSize size) {
  tracked(self, [&] { inner_.draw_box_shadow(shadow, self, size); });
}
void PartialRenderer::draw_backdrop_blur(items::BackdropBlur& blur, const ItemRc& self, LogicalSize size) {
  tracked(self, [&] { inner_.draw_backdrop_blur(blur, self, size); });
}
// The visit calls are tracked like the drawing ones, and the decision of the inner renderer is
// passed back unchanged. For opacity and clip, the tracker is also what tells the walk to refresh
// the subtree.
items::RenderingDecision PartialRenderer::visit_opacity(items::Opacity& opacity, const ItemRc& self, LogicalSize size) {
  return tracked(self, [&] { return inner_.visit_opacity(opacity, self, size); });
}
items::RenderingDecision PartialRenderer::visit_layer(items::Layer& layer, const ItemRc& self, LogicalSize size) {
  return tracked(self, [&] { return inner_.visit_layer(layer, self, size); });
}
items::RenderingDecision PartialRenderer::visit_clip(items::Clip& clip, const ItemRc& self, LogicalSize size) {
  return tracked(self, [&] { return inner_.visit_clip(clip, self, size); });
}

// From here on the calls go straight to the inner renderer. Clip, transform and opacity thus stay
// in one place, and item_is_drawn() reads the same state that the drawing uses.
bool PartialRenderer::combine_clip(LogicalRect rectangle, item_rendering::CornerRadii radius,
                                   LogicalLength border_width) {
  return inner_.combine_clip(rectangle, radius, border_width);
}
LogicalRect PartialRenderer::get_current_clip() { return inner_.get_current_clip(); }
void PartialRenderer::translate(LogicalPosition distance) { inner_.translate(distance); }
ItemTransform PartialRenderer::current_transform() { return inner_.current_transform(); }
void PartialRenderer::rotate(float angle_in_degrees) { inner_.rotate(angle_in_degrees); }
void PartialRenderer::scale(float x_factor, float y_factor) { inner_.scale(x_factor, y_factor); }
void PartialRenderer::apply_opacity(float opacity) { inner_.apply_opacity(opacity); }
bool PartialRenderer::global_alpha_transparent() { return inner_.global_alpha_transparent(); }
void PartialRenderer::save_state() { inner_.save_state(); }
void PartialRenderer::restore_state() { inner_.restore_state(); }
float PartialRenderer::scale_factor() { return inner_.scale_factor(); }
// Not run through tracked(): what `update` reads counts for the evaluation already in progress.
void PartialRenderer::draw_cached_pixmap(const ItemRc& self, const std::function<void(const DrawPixmap&)>& update) {
  inner_.draw_cached_pixmap(self, update);
}
void PartialRenderer::draw_string(std::string_view text, graphics::Color color) { inner_.draw_string(text, color); }
void PartialRenderer::draw_image_direct(const graphics::Image& image) { inner_.draw_image_direct(image); }
item_tree::ItemWindow& PartialRenderer::window() { return inner_.window(); }

}  // namespace i_tarno_core::item_rendering
