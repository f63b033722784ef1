// List-view virtualisation: a repeater inside a list view keeps instances only for the
// rows that meet the visible area (and, for a pending scroll to a row, that row), and
// estimates every other row at the average height of the rows it laid out last, from
// which it derives the content height and keeps the scroll position consistent.
//
// Three vertical coordinates: view y (from the top of the visible area), content y (from
// the top of the content) and the viewport y (the list view's `content-y`, 0 at the top,
// negative when scrolled), with view y = content y + viewport y. The work of an update is
// proportional to the rows it lays out, never to the row count: a far position is reached
// by one division (seeking). Rows are laid out in at most four passes. UI thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "core/item_tree/item_rc.h"
#include "core/lengths.h"
#include "core/model/repeater/scroll_to_row.h"
#include "core/properties/property.h"

namespace i_tarno_core::model {

// All zero for a new repeater and after its model was replaced.
struct ListViewLayoutState {
  // The model row that slot 0 shows.
  std::size_t first_row = 0;
  // Average height of the rows laid out last; 0 before any.
  float item_height_estimate = 0;
  float last_viewport_y = 0;
  // Always first_row x item_height_estimate.
  float first_row_content_y = 0;
  float first_row_view_y = 0;
  friend bool operator==(const ListViewLayoutState&, const ListViewLayoutState&) = default;
};

// The list view's content properties as the update reads and writes them.
class ListViewProperties {
 public:
  // The current `content-y`, tracked, and whether it holds a binding.
  virtual float content_y() = 0;
  virtual bool content_y_bound() = 0;
  virtual float content_y_untracked() = 0;
  virtual void set_content_y(float value) = 0;
  // Content width and height may be missing; their setters then do nothing.
  virtual bool has_content_height() = 0;
  virtual void set_content_width(float value) = 0;
  virtual void set_content_height(float value) = 0;

 protected:
  ~ListViewProperties() = default;
};

// The list view's Flickable properties as compiled components pass them; width and height
// may be missing. Content y counts as bound while it holds a binding.
class PropertyListViewProperties final : public ListViewProperties {
 public:
  PropertyListViewProperties(properties::Property<LogicalLength>& content_y,
                             properties::Property<LogicalLength>* content_width,
                             properties::Property<LogicalLength>* content_height)
      : content_y_(content_y), content_width_(content_width), content_height_(content_height) {}
  float content_y() override { return content_y_.get().value; }
  bool content_y_bound() override { return content_y_.handle().has_binding(); }
  float content_y_untracked() override { return content_y_.get_untracked().value; }
  void set_content_y(float value) override { content_y_.set(LogicalLength{value}); }
  bool has_content_height() override { return content_height_ != nullptr; }
  void set_content_width(float value) override {
    if (content_width_ != nullptr) content_width_->set(LogicalLength{value});
  }
  void set_content_height(float value) override {
    if (content_height_ != nullptr) content_height_->set(LogicalLength{value});
  }

 private:
  properties::Property<LogicalLength>& content_y_;
  properties::Property<LogicalLength>* content_width_;
  properties::Property<LogicalLength>* content_height_;
};

namespace list_view_internal {

// floor(value) as a row, saturating: negative and NaN give 0.
inline std::size_t saturating_row(float value) {
  const double floored = std::floor(static_cast<double>(value));
  if (!(floored > 0)) return 0;
  if (floored >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(floored);
}

// No view shows more rows than this at once: rows thinner than a pixel would otherwise
// each get an instance.
inline constexpr std::size_t kMaxRowsLaidOut = 4096;

// A content position as the layout can use it: NaN at the top, the infinities at the
// farthest finite positions.
inline float finite_viewport(float value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

}  // namespace list_view_internal

// Where model row `target` lies, as (view y, height), from the slots `first_row` onwards
// (`slot_height` gives a slot's height, none without instance) and the estimate for
// every other row.
template <class SlotHeight>
std::pair<float, float> locate_row(std::size_t target, std::size_t first_row, std::size_t slots, float estimate,
                                   float first_content_y, float viewport, SlotHeight&& slot_height) {
  if (target < first_row)
    return {first_content_y - static_cast<float>(first_row - target) * estimate + viewport, estimate};
  const std::size_t offset = target - first_row;
  float sum = 0;
  for (std::size_t slot = 0; slot < std::min(offset, slots); ++slot) sum += slot_height(slot).value_or(estimate);
  if (offset < slots) return {first_content_y + sum + viewport, slot_height(offset).value_or(estimate)};
  return {first_content_y + sum + static_cast<float>(offset - slots) * estimate + viewport, estimate};
}

// Lays out the rows that meet the visible area of width `width` and height `height`.
// `Operations` offers slot_count(), splice(at, remove, insert), ensure_updated(slot, row)
// -> bool (true when it created an instance), height(slot) -> optional length (none
// without instance) and listview_layout(slot, y&) -> minimum width, which places the row
// at y and advances y by its height. True when an instance was created.
template <class Operations>
bool update_visible_instances(Operations& ops, ListViewLayoutState& state, std::optional<ScrollToRowRequest>& request,
                              std::size_t row_count, ListViewProperties& properties, float width, float height) {
  using list_view_internal::saturating_row;
  const std::size_t n_rows = row_count;
  const float view = height;
  bool created = false;
  auto ensure = [&](std::size_t slot, std::size_t row) { created |= ops.ensure_updated(slot, row); };
  auto slot_height = [&](std::size_t slot, float substitute) { return ops.height(slot).value_or(substitute); };

  if (n_rows == 0) {
    request.reset();
    ops.splice(0, ops.slot_count(), 0);
    properties.set_content_height(0);
    properties.set_content_y(0);
    properties.set_content_width(width);
    return false;
  }
  if (view <= 0) {
    ops.splice(0, ops.slot_count(), 0);
    return false;
  }
  const bool moving = request && (request->phase == ScrollToRowPhase::accelerating ||
                                  request->phase == ScrollToRowPhase::decelerating);
  if (request && request->row >= n_rows) request.reset();
  if (moving && request) {
    const std::optional<ScrollToRowRequest::Motion> motion = request->running_motion();
    if (!motion || motion->arrived) request.reset();
  }

  float viewport = list_view_internal::finite_viewport(properties.content_y());
  if (!properties.content_y_bound()) viewport = std::min(viewport, 0.f);

  // The rows between the view and the target of a running motion are laid out too; a
  // motion at full speed still far away jumps to three view heights before the target.
  auto optional_height = [&](std::size_t slot) { return ops.height(slot); };
  const float unit = std::max(view, 1.f), jump_distance = 3 * unit;
  float top_limit = 0, bottom_limit = view;
  bool far_jump = false;
  if (moving && request) {
    const std::size_t slots = ops.slot_count();
    const float estimate = state.item_height_estimate;
    const auto [target_y, target_height] =
        locate_row(request->row, state.first_row, slots, estimate, state.first_row_content_y, viewport,
                   optional_height);
    const float distance = request->align_bottom ? view - (target_y + target_height) : -target_y;
    const std::optional<ScrollToRowRequest::Motion> motion = request->running_motion();
    if (request->phase == ScrollToRowPhase::accelerating && motion && motion->at_full_speed &&
        std::fabs(distance) - jump_distance >= unit) {
      far_jump = true;
      if (request->align_bottom)
        bottom_limit = jump_distance + 2 * view;
      else
        top_limit = -jump_distance;
    } else {
      float extra = std::fabs(distance) <= jump_distance + view ? std::fabs(distance) + view : 0;
      // A NaN candidate leaves the extent as it is.
      auto widen = [&](float candidate) {
        if (candidate > extra) extra = candidate;
      };
      const float first_view_y = state.first_row_content_y + viewport;
      if (distance > 0) {
        if (slots > 0) widen(-(first_view_y + ops.height(0).value_or(estimate) / 2));
        top_limit = -extra;
      } else {
        if (slots > 0) {
          float bottom = first_view_y;
          for (std::size_t slot = 0; slot < slots; ++slot) bottom += ops.height(slot).value_or(estimate);
          widen(bottom - ops.height(slots - 1).value_or(estimate) / 2 - view);
        }
        bottom_limit = view + extra;
      }
    }
  }

  float estimate = state.item_height_estimate;
  if (!(estimate > 0)) {
    float sum = 0;
    std::size_t measured = 0;
    for (std::size_t slot = 0; slot < ops.slot_count(); ++slot)
      if (const std::optional<float> h = ops.height(slot)) {
        sum += *h;
        ++measured;
      }
    if (measured > 0) {
      estimate = sum / static_cast<float>(measured);
    } else {
      state.first_row = std::min(state.first_row, n_rows - 1);
      ops.splice(0, ops.slot_count(), 1);
      ensure(0, state.first_row);
      estimate = slot_height(0, 0);
    }
  }
  state.first_row = std::min(state.first_row, n_rows - 1);
  // Past either end of the content nothing is seen but the gap the passes below close:
  // farther positions only lose the rows' places to rounding.
  if (estimate > 0 && !far_jump)
    viewport = std::clamp(viewport, -static_cast<float>(n_rows) * estimate, std::max(view, 0.f));

  // Where the layout starts: a row and its view y.
  std::size_t start_row = 0;
  float start_y = 0;
  bool jumping = false;
  const std::size_t slots = ops.slot_count();
  if (request && (request->phase == ScrollToRowPhase::instant || far_jump)) {
    const std::size_t target = request->row, first = state.first_row;
    if (target >= first && target < first + slots) {
    } else if (target >= first + slots && target - (first + slots) < slots) {
      const std::size_t added = target - (first + slots) + 1;
      ops.splice(slots, 0, added);
      for (std::size_t k = 0; k < added; ++k) ensure(slots + k, first + slots + k);
    } else if (target < first && first - target <= slots) {
      const std::size_t added = first - target;
      ops.splice(0, 0, added);
      state.first_row = target;
      for (std::size_t k = 0; k < added; ++k) ensure(k, target + k);
    } else {
      ops.splice(0, ops.slot_count(), 1);
      state.first_row = target;
      ensure(0, target);
    }
    ensure(target - state.first_row, target);
    const float target_height = slot_height(target - state.first_row, estimate);
    // An instant request places the row where it belongs; a far jump that far before it.
    const float before = far_jump ? jump_distance : 0;
    start_row = target;
    start_y = request->align_bottom ? before + std::max(view - target_height, 0.f) : -before;
    jumping = true;
  } else {
    const bool seek = state.first_row_content_y > 1.5f * view - viewport ||
                      (properties.has_content_height() &&
                       -viewport > state.first_row_content_y + static_cast<float>(slots + 1) * estimate);
    if (seek) {
      ops.splice(0, slots, 0);
      state.first_row = std::min(saturating_row(-viewport / estimate), n_rows - 1);
      start_row = state.first_row;
      start_y = static_cast<float>(state.first_row) * estimate + viewport;
    } else if (viewport < state.last_viewport_y) {
      // Scrolled towards the end: start at the first row that reaches into the view.
      float y = state.first_row_content_y + viewport;
      start_row = state.first_row + slots;
      for (std::size_t slot = 0; slot < slots && state.first_row + slot < n_rows; ++slot) {
        const std::size_t row = state.first_row + slot;
        ensure(slot, row);
        const float below = y + slot_height(slot, 0);
        if (below > 0 || row == n_rows - 1) {
          start_row = row;
          break;
        }
        y = below;
      }
      start_y = y;
    } else if (viewport == state.last_viewport_y) {
      start_row = state.first_row;
      start_y = state.first_row_view_y;
    } else {
      start_row = state.first_row;
      start_y = state.first_row_content_y + viewport;
    }
  }

  float widest = width;
  bool adjusted = false;
  std::size_t row = 0, laid_end = 0;
  float first_y = 0, end_y = 0;
  // The target's top and bottom when the last pass laid it out.
  std::optional<std::pair<float, float>> target_laid_out;
  for (int pass = 0;; ++pass) {
    target_laid_out.reset();
    row = start_row;
    float y = start_y;
    while (row > state.first_row && y > top_limit) {
      --row;
      y -= slot_height(row - state.first_row, 0);
    }
    for (std::size_t added = 0; row > 0 && y > top_limit && added < list_view_internal::kMaxRowsLaidOut; ++added) {
      --row;
      ops.splice(0, 0, 1);
      state.first_row = row;
      ensure(0, row);
      y -= slot_height(0, 0);
    }
    first_y = (row == 0 && (jumping || adjusted)) ? std::min(y, 0.f) : y;

    y = first_y;
    std::size_t slot = row - state.first_row;
    std::size_t laid = 0;
    auto lay_out = [&](std::size_t at) {
      ++laid;
      ensure(at, state.first_row + at);
      const float top = y;
      const float min_width = ops.listview_layout(at, y);
      if (request && state.first_row + at == request->row) target_laid_out.emplace(top, y);
      if (!std::isnan(min_width)) widest = std::max(widest, min_width);
    };
    while (slot < ops.slot_count() && state.first_row + slot < n_rows && laid < list_view_internal::kMaxRowsLaidOut) {
      lay_out(slot++);
      if (y >= bottom_limit) break;
    }
    while (y < bottom_limit && state.first_row + slot < n_rows && laid < list_view_internal::kMaxRowsLaidOut) {
      ops.splice(slot, 0, 1);
      lay_out(slot++);
    }
    laid_end = slot;
    end_y = y;

    // A gap below the last row: move the rows down and fill in above.
    if (view > end_y && pass < 3 && state.first_row + laid_end >= n_rows) {
      const bool jump_closes = jumping && (row != 0 || first_y < 0);
      if (jump_closes || viewport < 0) {
        if (!jump_closes) {
          viewport += view - end_y;
          adjusted = true;
        }
        start_row = row;
        start_y = first_y + (view - end_y);
        continue;
      }
    }
    break;
  }

  const std::size_t front = row - state.first_row;
  if (front > 0) {
    ops.splice(0, front, 0);
    state.first_row = row;
  }
  const std::size_t kept = laid_end - front;
  if (ops.slot_count() > kept) ops.splice(kept, ops.slot_count() - kept, 0);
  if (ops.slot_count() == 0) return created;

  const auto laid_out = static_cast<float>(ops.slot_count());
  state.item_height_estimate = (end_y - first_y) / laid_out;
  state.first_row_content_y = static_cast<float>(state.first_row) * state.item_height_estimate;
  properties.set_content_height(static_cast<float>(n_rows) * state.item_height_estimate);
  properties.set_content_width(widest);
  const float new_viewport = first_y - state.first_row_content_y;
  if (new_viewport != properties.content_y_untracked()) properties.set_content_y(new_viewport);
  state.last_viewport_y = new_viewport;
  state.first_row_view_y = first_y;

  if (request) {
    auto [target_y, target_height] =
        locate_row(request->row, state.first_row, ops.slot_count(), state.item_height_estimate,
                   state.first_row_content_y, new_viewport, optional_height);
    if (target_laid_out) {
      target_y = target_laid_out->first;
      target_height = target_laid_out->second - target_laid_out->first;
    }
    request = advance_scroll_to_row(std::move(*request), far_jump, target_y, target_height, view);
  }
  return created;
}

}  // namespace i_tarno_core::model
