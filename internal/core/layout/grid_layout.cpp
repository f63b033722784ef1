#include "core/layout/grid_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/debug_log.h"

namespace i_tarno_core::layout {

namespace {

constexpr std::size_t kMaxOrganizedEntries = 65536;

std::uint32_t step_of(std::span<const std::uint32_t> steps, std::size_t repeater) {
  return repeater < steps.size() ? steps[repeater] : 1;
}

// Where each cell's entries go, cell after cell: the next slot of the leading part for a
// plain cell, the next entries of its repeater's area in the trailing part for a repeated
// one; a repeater's own slot is written (through `write_repeater`) when its first cell
// comes. The same walk as the box layout's cache generator, with areas of `step` cells per
// instance.
class SlotWalk {
 public:
  SlotWalk(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> steps, std::size_t entries_per_slot,
           std::size_t length)
      : indices_(indices), steps_(steps), entries_(entries_per_slot) {
    std::size_t repeated = 0;
    for (std::size_t p = 0; 2 * p + 1 < indices.size(); ++p)
      repeated += std::size_t{indices[2 * p + 1]} * step_of(steps, p);
    if (length < repeated * entries_per_slot)
      i_tarno_common::internal_error("assertion failed: result.len() >= total_repeated_cells * 2");
    area_ = length - repeated * entries_per_slot;
  }

  template <class WriteRepeater>
  std::size_t next(WriteRepeater&& write_repeater) {
    while (2 * pair_ + 1 < indices_.size()) {
      const std::size_t first = indices_[2 * pair_];
      const std::size_t step = step_of(steps_, pair_);
      const std::size_t cells = std::size_t{indices_[2 * pair_ + 1]} * step;
      if (counter_ == first && !written_) {
        write_repeater(entries_ * free_slot_++, area_, entries_ * step);
        written_ = true;
      }
      if (counter_ < first) break;
      if (counter_ - first == cells) {
        area_ += cells * entries_;
        ++pair_;
        written_ = false;
        continue;
      }
      return area_ + (counter_++ - first) * entries_;
    }
    ++counter_;
    return entries_ * free_slot_++;
  }

 private:
  std::span<const std::uint32_t> indices_;
  std::span<const std::uint32_t> steps_;
  std::size_t entries_;
  std::size_t counter_ = 0, pair_ = 0, free_slot_ = 0, area_ = 0;
  bool written_ = false;
};

std::uint16_t clamp_to_u16(std::string_view name, float value, std::vector<std::string>& messages) {
  if (value < 0) {
    messages.push_back(fmt::format("cell {} {} is negative, clamping to 0", name, value));
    return 0;
  }
  if (value > 65535) {
    messages.push_back(fmt::format("cell {} {} is too large, clamping to 65535", name, value));
    return 65535;
  }
  if (std::isnan(value)) return 0;
  return static_cast<std::uint16_t>(value);
}

void log_layout_errors(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) debug_log::log_message("Tarno layout error: " + message);
}

// The repeater pairs limited to the first `cells` cells.
std::vector<std::uint32_t> clip_repeaters(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> steps,
                                          std::size_t cells) {
  std::vector<std::uint32_t> clipped;
  for (std::size_t p = 0; 2 * p + 1 < indices.size(); ++p) {
    const std::size_t first = indices[2 * p], step = step_of(steps, p);
    if (first > cells) break;
    const std::size_t room = (cells - first) / std::max<std::size_t>(step, 1);
    clipped.push_back(static_cast<std::uint32_t>(first));
    clipped.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(indices[2 * p + 1], room)));
  }
  return clipped;
}

}  // namespace

std::size_t grid_cell_capacity(std::size_t repeaters) {
  return kMaxOrganizedEntries / 4 > repeaters ? kMaxOrganizedEntries / 4 - repeaters : 0;
}

OrganizedData organize_grid_layout(std::span<const GridLayoutInputData> input,
                                   std::span<const std::uint32_t> repeater_indices,
                                   std::span<const std::uint32_t> repeater_steps) {
  std::vector<std::string> messages;
  const std::size_t repeaters = repeater_indices.size() / 2;
  // Offsets are 16-bit: a grid whose data would pass them keeps the cells that fit.
  std::vector<std::uint32_t> clipped;
  std::size_t cells = input.size();
  if (4 * (cells + repeaters) > kMaxOrganizedEntries) {
    cells = grid_cell_capacity(repeaters);
    clipped = clip_repeaters(repeater_indices, repeater_steps, cells);
    repeater_indices = clipped;
    messages.push_back(fmt::format("grid of {} cells is too large, placing the first {}", input.size(), cells));
  }
  const std::size_t length = 4 * (cells + repeater_indices.size() / 2);
  OrganizedData result = OrganizedData::alloc_with_capacity(length);
  std::fill_n(result.unique_data(), length, std::uint16_t{0});
  result.set_size(length);
  std::span<std::uint16_t> entries = result.make_mut_slice();
  SlotWalk walk(repeater_indices, repeater_steps, 4, length);
  std::uint16_t current_row = 0, next_column = 0;
  for (std::size_t i = 0; i < cells; ++i) {
    const GridLayoutInputData& cell = input[i];
    if (cell.new_row && i != 0) {
      next_column = 0;
      current_row = current_row == 65535 ? current_row : static_cast<std::uint16_t>(current_row + 1);
    }
    std::uint16_t row = current_row;
    if (cell.row != 65536) {
      row = clamp_to_u16("row", cell.row, messages);
      if (row != current_row) next_column = 0;
    }
    const std::uint16_t column = cell.col == 65536 ? next_column : clamp_to_u16("col", cell.col, messages);
    const std::uint16_t colspan = clamp_to_u16("colspan", cell.colspan, messages);
    const std::uint16_t rowspan = clamp_to_u16("rowspan", cell.rowspan, messages);
    const std::size_t at = walk.next([&](std::size_t slot, std::size_t offset, std::size_t stride) {
      entries[slot] = static_cast<std::uint16_t>(std::min<std::size_t>(offset, 65535));
      entries[slot + 1] = static_cast<std::uint16_t>(std::min<std::size_t>(stride, 65535));
    });
    if (at + 4 > length) i_tarno_common::internal_error("organized data written beyond its end");
    entries[at] = std::min<std::uint16_t>(column, static_cast<std::uint16_t>(65535 - colspan));
    entries[at + 1] = colspan;
    entries[at + 2] = row;
    entries[at + 3] = rowspan;
    next_column = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{column} + colspan, 65535));
    current_row = row;
  }
  log_layout_errors(messages);
  return result;
}

std::pair<std::uint16_t, std::uint16_t> col_or_row_and_span(const OrganizedData& data, std::int32_t cell_index,
                                                            items::Orientation orientation,
                                                            std::span<const std::uint32_t> repeater_indices,
                                                            std::span<const std::uint32_t> repeater_steps) {
  const auto cell = static_cast<std::size_t>(std::max(cell_index, 0));
  // A cell past those organized has no entry, though the offsets below, counted over the
  // repeaters' whole rows, could land on another cell's.
  if (cell >= grid_cell_capacity(repeater_indices.size() / 2)) return {0, 0};
  std::size_t adjust = 0;
  std::optional<std::size_t> offset;
  for (std::size_t p = 0; 2 * p + 1 < repeater_indices.size(); ++p) {
    const std::size_t first = repeater_indices[2 * p];
    const std::size_t step = step_of(repeater_steps, p);
    if (cell < first) break;
    const std::size_t cells = std::size_t{repeater_indices[2 * p + 1]} * step;
    if (cells > 0 && cell < first + cells) {
      const std::size_t slot = first - adjust;
      if (data.size() < 4 * slot + 2) return {0, 0};
      const std::size_t relative = cell - first;
      std::size_t found = data[4 * slot] + (relative % step) * 4 + (relative / step) * data[4 * slot + 1];
      if (data[4 * slot] == 0) found = 4 * (cell - adjust);
      offset = found;
      break;
    }
    adjust += cells - 1;
  }
  const std::size_t at = offset.value_or(4 * (cell - adjust));
  const std::size_t field = orientation == items::Orientation::horizontal ? at : at + 2;
  if (field + 1 >= data.size()) return {0, 0};
  return {data[field], data[field + 1]};
}

namespace column_runs {

// Columns between two cell edges are alike: every cell covers all of them or none, so they
// start equal and every share a span hands out treats them alike. A run stands for them, so
// a cell costs the runs it covers rather than the columns.
struct Run {
  LayoutSegment segment;
  float count;
};

// Every run's maximum is the least upper bound of the cells covering it, and a run no cell
// covers keeps no stretch. Cells taken in order of their bound paint only runs not yet
// painted, skipping painted stretches in one jump, so this costs the runs and the cells,
// not the runs each cell covers; the least of the bounds is the same in any order.
template <class UpperBound>
std::vector<bool> cap_by_covering_cells(std::span<Run> runs, std::span<const std::uint32_t> run_at,
                                        std::span<const std::pair<std::uint16_t, std::uint16_t>> placed,
                                        UpperBound&& upper_bound) {
  std::vector<float> bound(placed.size());
  std::vector<std::uint32_t> order;
  order.reserve(placed.size());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    // The first touch leaves the largest bound, which fmin keeps against a NaN.
    bound[i] = std::fmin(kLargest, upper_bound(i));
    if (placed[i].second > 0) order.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return bound[a] < bound[b]; });
  // next_unpainted[r]: the first run at or after r not yet painted (runs.size() for none).
  std::vector<std::uint32_t> next_unpainted(runs.size() + 1);
  for (std::size_t r = 0; r <= runs.size(); ++r) next_unpainted[r] = static_cast<std::uint32_t>(r);
  auto find = [&](std::uint32_t r) {
    std::uint32_t root = r;
    while (next_unpainted[root] != root) root = next_unpainted[root];
    while (next_unpainted[r] != root) r = std::exchange(next_unpainted[r], root);
    return root;
  };
  std::vector<bool> touched(runs.size(), false);
  for (std::uint32_t cell : order) {
    const auto [position, span] = placed[cell];
    const std::uint32_t end = run_at[std::size_t{position} + span];
    for (std::uint32_t r = find(run_at[position]); r < end; r = find(r)) {
      touched[r] = true;
      runs[r].segment.stretch = 1;
      runs[r].segment.max = bound[cell];
      next_unpainted[r] = r + 1;
    }
  }
  return touched;
}

bool same_bits(const LayoutSegment& a, const LayoutSegment& b) {
  auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  return bits(a.min) == bits(b.min) && bits(a.max) == bits(b.max) && bits(a.pref) == bits(b.pref) &&
         bits(a.stretch) == bits(b.stretch);
}

// Neighbouring runs whose bounds became equal stay equal under every share a span hands out
// over both, so they are kept as one group: a span costs the groups it covers, which stay
// few where many spans overlap alike (3,000 spans one column apart cover a handful each
// rather than 3,000 runs). A span's edges part a group; groups left equal join again. Only a
// group's first run holds the group's bounds.
class AlikeRuns {
 public:
  AlikeRuns(std::span<Run> runs, std::span<const std::uint32_t> first_column)
      : runs_(runs), first_column_(first_column), heads_((runs.size() + 64) / 64, 0) {
    for (std::size_t r = 0; r < runs.size(); ++r) set_head(r);
    set_head(runs.size());
  }

  // The bounds and column counts of the groups of runs [begin, end), parting groups at both
  // ends.
  void gather(std::size_t begin, std::size_t end, std::vector<LayoutSegment>& groups, std::vector<float>& counts) {
    part_at(begin);
    part_at(end);
    groups.clear();
    counts.clear();
    for (std::size_t head = begin; head < end;) {
      const std::size_t next = next_head(head);
      groups.push_back(runs_[head].segment);
      counts.push_back(static_cast<float>(first_column_[next] - first_column_[head]));
      head = next;
    }
  }

  // Writes the groups gathered from [begin, end) back and joins neighbours left equal.
  void scatter(std::size_t begin, std::size_t end, std::span<const LayoutSegment> groups) {
    std::size_t head = begin;
    for (const LayoutSegment& group : groups) {
      runs_[head].segment = group;
      head = next_head(head);
    }
    std::size_t previous = begin > 0 ? head_of(begin - 1) : begin;
    for (head = begin; head <= end && head < runs_.size(); head = next_head(head)) {
      if (head != previous && same_bits(runs_[previous].segment, runs_[head].segment)) {
        clear_head(head);
        continue;
      }
      previous = head;
    }
  }

  // The bounds of each run, asked for run after run from the first.
  const LayoutSegment& segment_of(std::size_t run) {
    if (is_head(run)) current_ = run;
    return runs_[current_].segment;
  }

 private:
  bool is_head(std::size_t r) const { return (heads_[r / 64] >> (r % 64)) & 1; }
  void set_head(std::size_t r) { heads_[r / 64] |= std::uint64_t{1} << (r % 64); }
  void clear_head(std::size_t r) { heads_[r / 64] &= ~(std::uint64_t{1} << (r % 64)); }

  // The head at or before r; run 0 is always one.
  std::size_t head_of(std::size_t r) const {
    std::size_t word = r / 64;
    std::uint64_t bits = heads_[word] & (~std::uint64_t{0} >> (63 - r % 64));
    while (bits == 0) bits = heads_[--word];
    return word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
  }

  // The head after r; runs.size() is always one.
  std::size_t next_head(std::size_t r) const {
    std::size_t word = (r + 1) / 64;
    std::uint64_t bits = (r + 1) % 64 == 0 ? heads_[word] : heads_[word] & (~std::uint64_t{0} << ((r + 1) % 64));
    while (bits == 0) bits = heads_[++word];
    return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  }

  void part_at(std::size_t r) {
    if (is_head(r)) return;
    runs_[r].segment = runs_[head_of(r)].segment;
    set_head(r);
  }

  std::span<Run> runs_;
  std::span<const std::uint32_t> first_column_;
  std::vector<std::uint64_t> heads_;
  std::size_t current_ = 0;
};

}  // namespace column_runs

namespace grid_internal {

namespace {

// Each cell's column (row) and span, and how many columns (rows) they take.
struct Placement {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> cells;
  std::size_t count = 0;
};

Placement place_cells(const OrganizedData& data, std::size_t cells, items::Orientation orientation,
                      std::span<const std::uint32_t> repeater_indices, std::span<const std::uint32_t> repeater_steps) {
  if (data.size() % 4 != 0) i_tarno_common::internal_error("assertion failed: organized_data.len().is_multiple_of(4)");
  Placement placement;
  placement.cells.reserve(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    const auto placed =
        col_or_row_and_span(data, static_cast<std::int32_t>(i), orientation, repeater_indices, repeater_steps);
    placement.cells.push_back(placed);
    placement.count = std::max<std::size_t>(placement.count, std::size_t{placed.first} + std::max<std::uint16_t>(placed.second, 1));
  }
  return placement;
}

// A cell's bounds, its percentages taken of `size` when one is given.
struct CellBounds {
  std::optional<float> size;
  float upper(const LayoutInfo& info) const {
    return size ? std::fmin(info.max, info.max_percent * *size / 100) : info.max;
  }
  float lower(const LayoutInfo& info) const {
    return size ? std::fmax(info.min, info.min_percent * *size / 100) : info.min;
  }
};

// What a cell of one column asks of its column.
void take_single_cell(LayoutSegment& segment, const LayoutInfo& info, const CellBounds& bounds) {
  const float lower = bounds.lower(info);
  const float preferred = std::fmax(std::fmin(info.preferred, bounds.upper(info)), lower);
  segment.min = std::fmax(segment.min, lower);
  segment.pref = std::fmax(segment.pref, preferred);
  segment.stretch = std::fmin(segment.stretch, info.stretch);
}

std::vector<LayoutSegment> by_column(const Placement& placement, std::span<const LayoutItemInfo> cells, float spacing,
                                     const CellBounds& bounds) {
  const auto& placed = placement.cells;
  const std::size_t count = placement.count;
  std::vector<LayoutSegment> segments(count);
  std::vector<bool> touched(count, false);
  bool spans = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const LayoutInfo& info = cells[i].constraint;
    const auto [position, span] = placed[i];
    const float upper = bounds.upper(info);
    for (std::size_t s = position; s < std::size_t{position} + span; ++s) {
      if (!touched[s]) {
        touched[s] = true;
        segments[s].stretch = 1;
        segments[s].max = kLargest;
      }
      segments[s].max = std::fmin(segments[s].max, upper);
    }
    if (span != 1) {
      spans = true;
      continue;
    }
    take_single_cell(segments[position], info, bounds);
  }
  for (std::size_t i = 0; spans && i < cells.size(); ++i) {
    const LayoutInfo& info = cells[i].constraint;
    const auto [position, span] = placed[i];
    if (span <= 1) continue;
    std::span<LayoutSegment> spanned(segments.data() + position, span);
    layout_items(spanned, 0, bounds.lower(info), spacing);
    for (LayoutSegment& segment : spanned) segment.min = std::fmax(segment.min, segment.size);
    layout_items(spanned, 0, bounds.upper(info), spacing);
    for (LayoutSegment& segment : spanned) segment.max = std::fmin(segment.max, segment.size);
    layout_items(spanned, 0, info.preferred, spacing);
    float stretch = 0;
    for (LayoutSegment& segment : spanned) {
      segment.pref = std::fmax(std::fmin(std::fmax(segment.pref, segment.size), segment.max), segment.min);
      stretch += segment.stretch;
    }
    if (stretch > info.stretch)
      for (LayoutSegment& segment : spanned) segment.stretch *= info.stretch / stretch;
  }
  for (std::size_t s = 0; s < count; ++s) {
    LayoutSegment& segment = segments[s];
    if (!touched[s]) segment.stretch = 0;
    if (segment.min > segment.max) segment.max = segment.pref = segment.min;
  }
  return segments;
}

}  // namespace

std::vector<LayoutSegment> to_layout_data_by_column(const OrganizedData& data, std::span<const LayoutItemInfo> cells,
                                                    items::Orientation orientation,
                                                    std::span<const std::uint32_t> repeater_indices,
                                                    std::span<const std::uint32_t> repeater_steps, float spacing,
                                                    std::optional<float> size) {
  return by_column(place_cells(data, cells.size(), orientation, repeater_indices, repeater_steps), cells, spacing,
                   CellBounds{size});
}

std::vector<LayoutSegment> to_layout_data(const OrganizedData& data, std::span<const LayoutItemInfo> cells,
                                          items::Orientation orientation,
                                          std::span<const std::uint32_t> repeater_indices,
                                          std::span<const std::uint32_t> repeater_steps, float spacing,
                                          std::optional<float> size) {
  using column_runs::Run;
  const Placement placement = place_cells(data, cells.size(), orientation, repeater_indices, repeater_steps);
  const auto& placed = placement.cells;
  const std::size_t count = placement.count;
  const CellBounds bounds{size};
  // Runs begin at every cell's edges; run_at[c] is the run that begins at column c.
  std::vector<std::uint32_t> run_at(count + 1, 0);
  std::vector<bool> edge(count + 1, false);
  edge[0] = edge[count] = true;
  for (const auto& [position, span] : placed) {
    edge[position] = true;
    edge[std::size_t{position} + std::max<std::uint16_t>(span, 1)] = true;
  }
  std::vector<Run> runs;
  std::vector<std::uint32_t> first_column;
  for (std::size_t c = 0; c < count; ++c) {
    if (edge[c]) {
      runs.push_back({LayoutSegment{}, 0});
      first_column.push_back(static_cast<std::uint32_t>(c));
    }
    run_at[c] = static_cast<std::uint32_t>(runs.size() - 1);
    runs.back().count += 1;
  }
  run_at[count] = static_cast<std::uint32_t>(runs.size());
  first_column.push_back(static_cast<std::uint32_t>(count));
  const std::vector<bool> touched = column_runs::cap_by_covering_cells(
      runs, run_at, placed, [&](std::size_t cell) { return bounds.upper(cells[cell].constraint); });
  bool spans = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto [position, span] = placed[i];
    if (span != 1) {
      spans = true;
      continue;
    }
    const LayoutInfo& info = cells[i].constraint;
    take_single_cell(runs[run_at[position]].segment, info, bounds);
  }
  // Columns never go below their minima nor below nothing (both only ever rise), so a span
  // whose minimum is no more than its spacings leaves every column at its own minimum: the
  // share is skipped unless a negative or infinite stretch, which can stop a share half
  // way, came from a cell.
  // Only placed cells count: one the grid left out (no span) must not change the others.
  bool stretch_can_stop = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const float stretch = cells[i].constraint.stretch;
    if (placed[i].second > 0 && (stretch < 0 || std::isinf(stretch))) stretch_can_stop = true;
  }
  column_runs::AlikeRuns alike(runs, first_column);
  std::vector<LayoutSegment> spanned;
  std::vector<float> counts;
  for (std::size_t i = 0; spans && i < cells.size(); ++i) {
    const LayoutInfo& info = cells[i].constraint;
    const auto [position, span] = placed[i];
    if (span <= 1) continue;
    const std::size_t begin = run_at[position], end = run_at[std::size_t{position} + span];
    alike.gather(begin, end, spanned, counts);
    const auto columns = static_cast<float>(span);
    if (stretch_can_stop || !(bounds.lower(info) - spacing * (columns - 1) <= 0)) {
      if (!size_runs(spanned, counts, columns, bounds.lower(info), spacing))
        return by_column(placement, cells, spacing, bounds);
      for (LayoutSegment& segment : spanned) segment.min = std::fmax(segment.min, segment.size);
    }
    if (!size_runs(spanned, counts, columns, bounds.upper(info), spacing))
      return by_column(placement, cells, spacing, bounds);
    for (LayoutSegment& segment : spanned) segment.max = std::fmin(segment.max, segment.size);
    if (!size_runs(spanned, counts, columns, info.preferred, spacing))
      return by_column(placement, cells, spacing, bounds);
    float stretch = 0;
    for (std::size_t g = 0; g < spanned.size(); ++g) {
      LayoutSegment& segment = spanned[g];
      segment.pref = std::fmax(std::fmin(std::fmax(segment.pref, segment.size), segment.max), segment.min);
      stretch += segment.stretch * counts[g];
    }
    if (stretch > info.stretch)
      for (LayoutSegment& segment : spanned) segment.stretch *= info.stretch / stretch;
    alike.scatter(begin, end, spanned);
  }
  std::vector<LayoutSegment> segments;
  segments.reserve(count);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    LayoutSegment segment = alike.segment_of(r);
    if (!touched[r]) segment.stretch = 0;
    if (segment.min > segment.max) segment.max = segment.pref = segment.min;
    segments.insert(segments.end(), static_cast<std::size_t>(runs[r].count), segment);
  }
  return segments;
}

}  // namespace grid_internal

LayoutInfo grid_layout_info(const OrganizedData& organized_data, std::span<const LayoutItemInfo> cells,
                            std::span<const std::uint32_t> repeater_indices,
                            std::span<const std::uint32_t> repeater_steps, float spacing, Padding padding,
                            items::Orientation orientation) {
  const std::vector<LayoutSegment> segments = grid_internal::to_layout_data(
      organized_data, cells, orientation, repeater_indices, repeater_steps, spacing, std::nullopt);
  const float padding_sum = padding.begin + padding.end;
  if (segments.empty()) return {padding_sum, 100, padding_sum, 0, padding_sum, 0};
  const float extra = spacing * (static_cast<float>(segments.size()) - 1) + padding_sum;
  LayoutInfo info{0, 100, 0, 0, 0, 0};
  for (const LayoutSegment& segment : segments) {
    info.min += segment.min;
    info.max += segment.max;
    info.preferred += segment.pref;
    info.stretch += segment.stretch;
  }
  info.min += extra;
  info.max += extra;
  info.preferred += extra;
  return info;
}

LayoutCache solve_grid_layout(const GridLayoutData& data, std::span<const LayoutItemInfo> cells,
                              items::Orientation orientation, std::span<const std::uint32_t> repeater_indices,
                              std::span<const std::uint32_t> repeater_steps) {
  std::vector<LayoutSegment> segments = grid_internal::to_layout_data(
      data.organized_data, cells, orientation, repeater_indices, repeater_steps, data.spacing, data.size);
  if (segments.empty()) return {};
  grid_internal::layout_items(segments, data.padding.begin, data.size - (data.padding.end + data.padding.begin),
                              data.spacing);
  const std::size_t length = 2 * cells.size() + 2 * (repeater_indices.size() / 2);
  LayoutCache result = zeroed_layout_cache(length);
  std::span<float> entries = result.make_mut_slice();
  SlotWalk walk(repeater_indices, repeater_steps, 2, length);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto [position, span] =
        col_or_row_and_span(data.organized_data, static_cast<std::int32_t>(i), orientation, repeater_indices,
                            repeater_steps);
    const std::size_t at = walk.next([&](std::size_t slot, std::size_t offset, std::size_t stride) {
      entries[slot] = static_cast<float>(offset);
      entries[slot + 1] = static_cast<float>(stride);
    });
    if (at + 2 > length) i_tarno_common::internal_error("grid layout cache written beyond its end");
    if (position >= segments.size()) continue;
    const float start = segments[position].pos;
    const std::size_t last = std::min<std::size_t>(std::size_t{position} + span, segments.size()) - 1;
    entries[at] = start;
    entries[at + 1] = span == 0 ? 0 : segments[last].pos + segments[last].size - start;
  }
  return result;
}

}  // namespace i_tarno_core::layout
