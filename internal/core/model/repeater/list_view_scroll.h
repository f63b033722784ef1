// Scrolling a list view to a row: the language's `ensure-row-visible` on a list view's
// repeater. A far row's place is only an estimate until the row is instantiated, so the
// list view is scrolled by the estimate at once and a request is left for the next
// list-view update, which places the row with the real heights of the rows it lays out.
//
// A smooth request scrolls by a motion that the list-view updates start and steer, or
// like an instant one under reduced motion. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/item_tree/item_rc.h"
#include "core/items/flickable/flickable.h"
#include "core/model/repeater.h"

namespace i_tarno_core::model {

// Scrolls `flickable` (the list view's Flickable) so that model row `row` shows, aligned to
// the top when it lies above or is taller than the view, else to the bottom: at once by
// the estimate, placed exactly by the next update, or, with `animate` and without reduced
// motion, by a motion the next updates start and steer. A row that is not in the model,
// or a flickable that is no Flickable, changes nothing; a row already fully visible drops
// a pending request and stops a running fling.
template <class Data>
void listview_ensure_row_visible(Repeater<Data>& repeater, std::int32_t row, bool animate,
                                 const item_tree::ItemRc& flickable) {
  const std::size_t rows = repeater.model().row_count();
  RepeaterInner<Data>& inner = repeater.inner();
  const std::size_t first_row = inner.first_row;
  const float estimate = inner.list_view.item_height_estimate;
  const float first_content_y = inner.list_view.first_row_content_y;
  std::vector<float> heights;
  heights.reserve(inner.instances.size());
  for (const InstanceSlot<Data>& slot : inner.instances)
    heights.push_back(slot.instance ? slot.instance.tree.vtable()->item_geometry(slot.instance.tree.borrow(), 0).height
                                    : estimate);

  const auto view = flickable.downcast<items::Flickable>();
  if (row < 0 || static_cast<std::size_t>(row) >= rows || !view) return;
  if (items::Flickable::reduced_motion(flickable)) animate = false;
  const auto target = static_cast<std::size_t>(row);
  const float viewport = view->content_y.get().value;
  const float view_height = flickable.geometry().height;
  auto scroll_by = [&](float distance) {
    view->scroll_to(flickable, items::ScrollBehavior::instant,
                    {-view->content_x.get().value, -(viewport + distance)});
  };

  const ScrollToRowPhase phase = animate ? ScrollToRowPhase::not_started : ScrollToRowPhase::instant;
  ScrollToRowRequest request{phase, true, target, flickable.downgrade()};
  if (heights.empty() || !(estimate > 0)) {
    // Nothing to estimate with: only stop a fling; the next update places the row.
    if (!animate) scroll_by(0);
  } else {
    const auto [y, row_height] =
        locate_row(target, first_row, heights.size(), estimate, first_content_y, viewport,
                   [&](std::size_t slot) { return std::optional<float>(heights[slot]); });
    const bool top_aligned = row_height > view_height || y < 0;
    const bool visible =
        (row_height <= view_height && y >= 0 && y + row_height <= view_height) || (top_aligned && y == 0);
    if (visible) {
      inner.scroll_request.reset();
      scroll_by(0);
      return;
    }
    request.align_bottom = !top_aligned;
    if (!animate) scroll_by(top_aligned ? -y : view_height - (y + row_height));
  }
  inner.scroll_request = std::move(request);
  repeater.request_update();
}

}  // namespace i_tarno_core::model
