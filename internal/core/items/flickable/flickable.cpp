#include "core/items/flickable/flickable.h"

#include <algorithm>
#include <tuple>

namespace i_tarno_core::items {

namespace {

void init_flickable(ItemRef item, const ItemRc& self) { item.as<Flickable>().init(self); }

// The viewport always cuts off the content.
bool flickable_clips_children(ItemRef) { return true; }

// The lowest position of the content on one axis: content larger than the viewport may
// move up to its far edge, smaller content stays at 0.
float lowest_position(float viewport, float content) { return std::min(viewport - content, 0.0f); }

bool out_of_range(float position, float viewport, float content) {
  return position > 0 || position < lowest_position(viewport, content);
}

// (x out of range, y out of range, viewport geometry); all empty for a gone item.
using InBound = std::tuple<bool, bool, LogicalRect>;

}  // namespace

constinit const ItemVTable FlickableVTable = [] {
  ItemVTable table = standard::vtable(standard::Layout::stretchy, standard::Filter::children_only,
                                      standard::Bounds::geometry);
  table.init = &init_flickable;
  table.clips_children = &flickable_clips_children;
  return table;
}();

const ItemVTable& Flickable::static_vtable() { return FlickableVTable; }

LogicalRect Flickable::geometry_without_virtual_keyboard(const item_tree::ItemRc& self) { return self.geometry(); }

Flickable::FlickableDataInner& Flickable::data() {
  if (!data_) data_ = std::make_unique<FlickableDataInner>();
  return *data_;
}

void Flickable::init(const item_tree::ItemRc& self) {
  data().in_bound_change_tracker.init<InBound>(
      self.downgrade(),
      [](const item_tree::ItemWeak& weak) -> InBound {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (!item) return {};
        auto flickable = item->downcast<Flickable>();
        if (!flickable) return {};
        LogicalRect geometry = geometry_without_virtual_keyboard(*item);
        bool x_out = out_of_range(flickable->content_x.get().value, geometry.width,
                                  flickable->content_width.get().value);
        bool y_out = out_of_range(flickable->content_y.get().value, geometry.height,
                                  flickable->content_height.get().value);
        return {x_out, y_out, geometry};
      },
      [](const item_tree::ItemWeak& weak, const InBound& in_bound) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (!item) return;
        auto flickable = item->downcast<Flickable>();
        if (!flickable) return;
        auto [x_out, y_out, geometry] = in_bound;
        flickable->data().move_within_limits(*flickable, x_out, y_out, geometry);
      },
      properties::ChangeTrackerMode::deferred);
}

void Flickable::FlickableDataInner::move_within_limits(Flickable& flickable, bool x_out, bool y_out,
                                                       LogicalRect geometry) {
  auto clamp_axis = [](properties::Property<LogicalLength>& position, float viewport, float content) {
    float value = position.get_untracked().value;
    position.set(LogicalLength{std::clamp(value, lowest_position(viewport, content), 0.0f)});
  };
  if (x_out) clamp_axis(flickable.content_x, geometry.width, flickable.content_width.get_untracked().value);
  if (y_out) clamp_axis(flickable.content_y, geometry.height, flickable.content_height.get_untracked().value);
}

}  // namespace i_tarno_core::items
