#include "core/layout/box_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/float_order.h"

namespace i_tarno_core::layout {

namespace {

// The larger and smaller of two bounds; a NaN term leaves the other one.
float max_bound(float a, float b) { return std::fmax(a, b); }
float min_bound(float a, float b) { return std::fmin(a, b); }

using grid_internal::can_change;
using grid_internal::Direction;
using grid_internal::room;

// What segment i stands for: `counts[i]` alike columns of a grid's run, or one cell where
// there are no counts. A count multiplies only sums, so with none the box layout's
// arithmetic is exactly that of one segment per cell.
float count_of(std::span<const float> counts, std::size_t i) { return counts.empty() ? 1.0f : counts[i]; }

// The segment that takes a remainder that the weighted steps could no longer hand out.
std::optional<std::size_t> remainder_target(std::span<LayoutSegment> segments, Direction direction,
                                            bool by_stretch) {
  std::optional<std::size_t> target;
  if (by_stretch) {
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (can_change(segments[i], direction) &&
          (!target ||
           float_total_order_key(segments[i].stretch) >= float_total_order_key(segments[*target].stretch)))
        target = i;
    return target;
  }
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!can_change(segments[i], direction)) continue;
    if (!first) first = i;
    if (segments[i].stretch >= 1) target = i;
  }
  return target ? target : first;
}

// A segment taking part in one weighting phase: how far it can move before it meets its
// bound, measured in steps (room / weight), its weight as one column and as all it stands for.
struct Mover {
  float steps_to_bound;
  float weight;
  float total_weight;
  std::uint32_t index;
};

// Rounds of partitioning before the remaining movers are sorted instead: each round settles
// every mover that the current step certainly takes to its bound, which is nearly everything
// in real layouts, while crafted bounds could make each round settle one.
constexpr int kPartitionRounds = 4;

// `parts`: the remainder would go to one column of a segment standing for several.
enum class PhaseEnd { all_bounded, done, parts };

// Moves every segment that can change by weight × step towards its bound, with the one step
// that hands out `amount`: segments whose bound the step would pass stop at it and leave the
// rest to the others. The pass-by-pass form of this (each pass stopping at the nearest
// bound) ran one sweep per distinct bound; the step is found here with a few linear rounds.
PhaseEnd spread(std::span<LayoutSegment> segments, std::span<const float> counts, std::vector<Mover>& movers,
                float amount, Direction direction, bool by_stretch) {
  movers.clear();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const LayoutSegment& segment = segments[i];
    if (!can_change(segment, direction)) continue;
    const float weight = by_stretch ? segment.stretch : 1;
    // Weight 0 beside positive stretches: the segment waits for the next phase.
    if (!(weight > 0)) continue;
    movers.push_back(
        {room(segment, direction) / weight, weight, weight * count_of(counts, i), static_cast<std::uint32_t>(i)});
  }
  // The final step is never below amount / weight of the movers still free, so every mover
  // whose bound lies within that reaches it; settling them raises the estimate, until no
  // free mover lies within it.
  auto settle = [&](const Mover& mover) { amount -= mover.total_weight * mover.steps_to_bound; };
  std::size_t free_begin = 0;
  for (int round = 0; free_begin < movers.size(); ++round) {
    float free_weight = 0;
    for (std::size_t i = free_begin; i < movers.size(); ++i) free_weight += movers[i].total_weight;
    const float step = amount / free_weight;
    if (round == kPartitionRounds) {
      std::sort(movers.begin() + static_cast<std::ptrdiff_t>(free_begin), movers.end(),
                [](const Mover& a, const Mover& b) { return a.steps_to_bound < b.steps_to_bound; });
      while (free_begin < movers.size() && free_weight > 0 &&
             movers[free_begin].steps_to_bound <= amount / free_weight) {
        settle(movers[free_begin]);
        free_weight -= movers[free_begin++].total_weight;
      }
      break;
    }
    const auto bounded = std::partition(movers.begin() + static_cast<std::ptrdiff_t>(free_begin), movers.end(),
                                        [&](const Mover& mover) { return mover.steps_to_bound <= step; });
    const auto settled_end = static_cast<std::size_t>(bounded - movers.begin());
    if (settled_end == free_begin) break;
    for (std::size_t i = free_begin; i < settled_end; ++i) settle(movers[i]);
    free_begin = settled_end;
  }

  const float sign = direction == Direction::grow ? 1.0f : -1.0f;
  for (std::size_t i = 0; i < free_begin; ++i) {
    LayoutSegment& segment = segments[movers[i].index];
    segment.size = direction == Direction::grow ? segment.max : segment.min;
  }
  if (free_begin == movers.size()) return PhaseEnd::all_bounded;
  float free_weight = 0;
  for (std::size_t i = free_begin; i < movers.size(); ++i) free_weight += movers[i].total_weight;
  const float step = std::fmax(amount / free_weight, 0.0f);
  float changed = 0;
  for (std::size_t i = free_begin; i < movers.size(); ++i) {
    LayoutSegment& segment = segments[movers[i].index];
    const float before = segment.size;
    segment.size += sign * movers[i].weight * step;
    changed += std::fabs(segment.size - before);
  }
  // Steps too small to change any size (sizes so large that the step vanishes) give the
  // whole amount to one segment, so the layout still adds up.
  if (free_begin == 0 && !(changed > 0) && amount > 0)
    if (const std::optional<std::size_t> target = remainder_target(segments, direction, by_stretch)) {
      if (count_of(counts, *target) != 1) return PhaseEnd::parts;
      segments[*target].size += sign * amount;
    }
  return PhaseEnd::done;
}

// Grows or shrinks the segments towards `available`: first weighted by stretch among the
// segments with a positive stretch, then, once all of those met their bounds, equally
// among the rest. Linear apart from the rare sort in `spread`. False where a segment
// standing for several columns would part.
bool distribute(std::span<LayoutSegment> segments, std::span<const float> counts, float available,
                Direction direction) {
  std::vector<Mover> movers;
  // Two phases suffice: after the stretch phase only segments of stretch 0 can change.
  for (int phase = 0; phase < 2; ++phase) {
    float total = 0, total_stretch = 0;
    bool any_changing = false, blocking_weight = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const LayoutSegment& segment = segments[i];
      total += segment.size * count_of(counts, i);
      if (!can_change(segment, direction)) continue;
      any_changing = true;
      total_stretch += segment.stretch * count_of(counts, i);
      // A negative or infinite stretch leaves no room for any positive step.
      blocking_weight = blocking_weight || segment.stretch < 0 || std::isinf(segment.stretch);
    }
    if (!any_changing) return true;
    const bool by_stretch = total_stretch > 0;
    if (by_stretch && blocking_weight) return true;
    const float amount = direction == Direction::grow ? available - total : total - available;
    if (!(amount > 0)) return true;
    if (movers.capacity() == 0) movers.reserve(segments.size());
    const PhaseEnd end = spread(segments, counts, movers, amount, direction, by_stretch);
    if (end == PhaseEnd::parts) return false;
    if (end == PhaseEnd::done) return true;
  }
  return true;
}

// Below this a stretch weighs nothing against a length: one pixel over it would pass the
// largest float. NaN weighs nothing either.
constexpr float kSmallestStretch = 1e-6f;

float weighable_stretch(float stretch) {
  if (std::isnan(stretch) || (stretch > 0 && stretch < kSmallestStretch)) return 0;
  return stretch;
}

// A cell's bounds with its percentages of `base`.
LayoutSegment segment_of(const LayoutInfo& info, float base) {
  LayoutSegment segment;
  segment.min = max_bound(info.min, info.min_percent * base / 100);
  segment.max = min_bound(info.max, info.max_percent * base / 100);
  segment.pref = max_bound(min_bound(info.preferred, segment.max), segment.min);
  segment.stretch = weighable_stretch(info.stretch);
  return segment;
}

bool uses_layout_order(std::span<const LayoutItemInfo> cells) {
  return std::any_of(cells.begin(), cells.end(), [](const LayoutItemInfo& cell) { return cell.layout_order != 0; });
}

// Places segments at their preferred sizes when they do not fill the layout.
void align_segments(std::span<LayoutSegment*> ordered, LayoutAlignment alignment, float begin, float extra,
                    float spacing) {
  const auto cells = static_cast<float>(ordered.size());
  const float spacings = spacing * (cells - 1);
  float position = begin;
  float gap = spacing;
  switch (alignment) {
    case LayoutAlignment::stretch:
    case LayoutAlignment::start:
      break;
    case LayoutAlignment::center:
      position = begin + (extra - spacings) * 0.5f;
      break;
    case LayoutAlignment::end:
      position = begin + extra - spacings;
      break;
    case LayoutAlignment::space_between:
      gap = extra / (cells - 1);
      break;
    case LayoutAlignment::space_around:
      gap = extra / cells;
      position = begin + gap * 0.5f;
      break;
    case LayoutAlignment::space_evenly:
      gap = extra / (cells + 1);
      position = begin + gap;
      break;
  }
  for (LayoutSegment* segment : ordered) {
    segment->size = segment->pref;
    segment->pos = position;
    position += segment->size + gap;
  }
}

}  // namespace

std::optional<LayoutAlignment> layout_alignment_from(std::string_view text) {
  static constexpr std::string_view names[] = {"stretch",       "center",       "start",        "end",
                                               "space-between", "space-around", "space-evenly"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (names[i] == text) return static_cast<LayoutAlignment>(i);
  return std::nullopt;
}

std::string_view debug_name(CrossAxisAlignment alignment) {
  switch (alignment) {
    case CrossAxisAlignment::auto_:
      return "Auto";
    case CrossAxisAlignment::stretch:
      return "Stretch";
    case CrossAxisAlignment::start:
      return "Start";
    case CrossAxisAlignment::end:
      return "End";
    case CrossAxisAlignment::center:
      return "Center";
  }
  return "Auto";
}

LayoutCache zeroed_layout_cache(std::size_t length) {
  LayoutCache cache = LayoutCache::alloc_with_capacity(length);
  std::fill_n(cache.unique_data(), length, 0.0f);
  cache.set_size(length);
  return cache;
}

namespace grid_internal {

bool size_runs(std::span<LayoutSegment> segments, std::span<const float> counts, float columns, float size,
               float spacing) {
  float pref_total = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i].size = segments[i].pref;
    pref_total += segments[i].pref * count_of(counts, i);
  }
  const float available = size - spacing * (columns - 1);
  if (available >= pref_total) return distribute(segments, counts, available, Direction::grow);
  if (pref_total > available) return distribute(segments, counts, available, Direction::shrink);
  return true;
}

void layout_items(std::span<LayoutSegment> segments, float start, float size, float spacing) {
  size_runs(segments, {}, static_cast<float>(segments.size()), size, spacing);
  float position = start;
  for (LayoutSegment& segment : segments) {
    segment.pos = position;
    position += segment.size + spacing;
  }
}

}  // namespace grid_internal

LayoutCacheGenerator::LayoutCacheGenerator(std::span<const std::uint32_t> repeater_indices, std::span<float> result,
                                           std::size_t entries_per_slot)
    : repeater_indices_(repeater_indices), result_(result), entries_per_slot_(entries_per_slot) {
  std::size_t total_instances = 0;
  for (std::size_t i = 1; i < repeater_indices.size(); i += 2) total_instances += repeater_indices[i];
  if (result.size() < total_instances * entries_per_slot)
    i_tarno_common::internal_error(
        fmt::format("assertion failed: result.len() >= total_repeated_cells * {}", entries_per_slot));
  repeat_slot_ = result.size() / entries_per_slot - total_instances;
}

void LayoutCacheGenerator::add_slot(std::span<const float> values) {
  const std::size_t width = entries_per_slot_;
  std::optional<std::size_t> slot;
  while (!slot && next_pair_ + 1 < repeater_indices_.size()) {
    const std::size_t first = repeater_indices_[next_pair_];
    const std::size_t count = repeater_indices_[next_pair_ + 1];
    if (counter_ == first) {
      if (width * next_free_slot_ + width > result_.size())
        i_tarno_common::internal_error("layout cache written beyond its end");
      for (std::size_t k = 0; k < width; ++k)
        result_[width * next_free_slot_ + k] = static_cast<float>(width * repeat_slot_ + k);
      ++next_free_slot_;
    }
    if (counter_ < first) break;
    if (counter_ - first == count) {
      repeat_slot_ += count;
      next_pair_ += 2;
      continue;
    }
    slot = repeat_slot_ + (counter_ - first);
  }
  if (!slot) slot = next_free_slot_++;
  if (width * *slot + width > result_.size() || values.size() != width)
    i_tarno_common::internal_error("layout cache written beyond its end");
  for (std::size_t k = 0; k < width; ++k) result_[width * *slot + k] = values[k];
  ++counter_;
}

LayoutCache solve_box_layout(const BoxLayoutData& data, std::span<const std::uint32_t> repeater_indices) {
  LayoutCache result = zeroed_layout_cache(2 * data.cells.size() + repeater_indices.size());
  if (data.cells.empty()) return result;
  const auto cells = static_cast<float>(data.cells.size());
  const float size_without_padding = data.size - data.padding.begin - data.padding.end;
  const float spacings = data.spacing * (cells - 1);
  const float content = size_without_padding - spacings;

  std::vector<LayoutSegment> segments;
  segments.reserve(data.cells.size());
  float pref_total = 0;
  for (const LayoutItemInfo& cell : data.cells) {
    segments.push_back(segment_of(cell.constraint, content));
    pref_total += segments.back().pref;
  }
  // The distribution runs over the segments in layout order; the cache is written in cell
  // order whatever that order is.
  std::vector<LayoutSegment> ordered_storage;
  std::vector<std::size_t> order;
  std::span<LayoutSegment> placed = segments;
  if (uses_layout_order(data.cells)) {
    order.resize(segments.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return data.cells[a].layout_order < data.cells[b].layout_order;
    });
    ordered_storage.reserve(segments.size());
    for (std::size_t index : order) ordered_storage.push_back(segments[index]);
    placed = ordered_storage;
  }

  if (data.alignment == LayoutAlignment::stretch || pref_total + spacings >= size_without_padding) {
    grid_internal::layout_items(placed, data.padding.begin, size_without_padding, data.spacing);
  } else {
    std::vector<LayoutSegment*> pointers;
    pointers.reserve(placed.size());
    for (LayoutSegment& segment : placed) pointers.push_back(&segment);
    align_segments(pointers, data.alignment, data.padding.begin, size_without_padding - pref_total, data.spacing);
  }
  for (std::size_t i = 0; i < order.size(); ++i) segments[order[i]] = ordered_storage[i];

  LayoutCacheGenerator generator(repeater_indices, result.make_mut_slice());
  for (const LayoutSegment& segment : segments) generator.add(segment.pos, segment.size);
  return result;
}

LayoutCache solve_box_layout_ortho(const BoxLayoutOrthoData& data, std::span<const std::uint32_t> repeater_indices) {
  LayoutCache result = zeroed_layout_cache(2 * data.cells.size() + repeater_indices.size());
  if (data.cells.empty()) return result;
  const float available = data.size - data.padding.begin - data.padding.end;
  LayoutCacheGenerator generator(repeater_indices, result.make_mut_slice());
  for (const LayoutItemInfo& cell : data.cells) {
    const CrossAxisAlignment alignment = cell.cross_axis_self_alignment == CrossAxisAlignment::auto_
                                             ? data.cross_axis_alignment
                                             : cell.cross_axis_self_alignment;
    const bool fills = alignment == CrossAxisAlignment::auto_ || alignment == CrossAxisAlignment::stretch;
    const LayoutSegment bounds = segment_of(cell.constraint, available);
    const float size = max_bound(min_bound(fills ? available : cell.constraint.preferred, bounds.max), bounds.min);
    float position = data.padding.begin;
    if (alignment == CrossAxisAlignment::end) position = data.padding.begin + available - size;
    if (alignment == CrossAxisAlignment::center) position = data.padding.begin + (available - size) * 0.5f;
    generator.add(position, size);
  }
  return result;
}

LayoutInfo box_layout_info(std::span<const LayoutItemInfo> cells, float spacing, Padding padding,
                           LayoutAlignment alignment) {
  const bool stretch = alignment == LayoutAlignment::stretch;
  LayoutInfo info;
  if (cells.empty()) {
    info.min = info.preferred = padding.begin + padding.end;
    info.max = stretch ? info.min : kLargest;
    return info;
  }
  const float extra = padding.begin + padding.end + spacing * (static_cast<float>(cells.size()) - 1);
  float min = 0, max = 0, preferred = 0, stretch_total = 0;
  for (const LayoutItemInfo& cell : cells) {
    const LayoutInfo& c = cell.constraint;
    min += c.min;
    max += c.max;
    preferred += max_bound(min_bound(c.preferred, c.max), c.min);
    stretch_total += c.stretch;
  }
  info.min = min + extra;
  info.max = stretch ? max_bound(max + extra, info.min) : kLargest;
  info.preferred = preferred + extra;
  info.stretch = stretch_total;
  return info;
}

LayoutInfo box_layout_info_ortho(std::span<const LayoutItemInfo> cells, Padding padding) {
  LayoutInfo merged{kLargest, 100, 0, 0, 0, kLargest};
  for (const LayoutItemInfo& cell : cells) {
    merged.min = max_bound(merged.min, cell.constraint.min);
    merged.max = min_bound(merged.max, cell.constraint.max);
    merged.preferred = max_bound(merged.preferred, cell.constraint.preferred);
    merged.stretch = min_bound(merged.stretch, cell.constraint.stretch);
  }
  merged.max = max_bound(merged.max, merged.min);
  merged.preferred = min_bound(max_bound(merged.preferred, merged.min), merged.max);
  const float extra = padding.begin + padding.end;
  merged.min += extra;
  merged.max += extra;
  merged.preferred += extra;
  return merged;
}

}  // namespace i_tarno_core::layout
