/*
 * Turns the cells of a flexbox layout into styles for the engine, runs it, and hands back either
 * the rectangles as a layout cache or the minimum and preferred size across the main axis. A
 * builder translates the parameters when constructed and has to compute a layout before rectangles
 * are read from it. Inside it the leaves are in placement order, while callers and measure
 * functions use item indices, and the builder maps between the two. Solving may build and run a
 * second time as a single column when wrapped columns do not fit the width; the size query runs
 * the engine with two different measure functions.
 */
#include "core/layout/flexbox_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/internal_error.h"

namespace i_tarno_core::layout {

namespace {

namespace engine = flexbox_engine;

// The same value the engine takes as unbounded, so it can be passed as available space directly.
constexpr float largest = std::numeric_limits<float>::max();

bool is_row(FlexboxLayoutDirection direction) {
  return direction == FlexboxLayoutDirection::row || direction == FlexboxLayoutDirection::row_reverse;
}

// `preferred` lowered to `max`, then raised to `min`; NaN bounds are skipped.
float preferred_size(const LayoutInfo& info) {
  float size = info.preferred;
  if (size > info.max) size = info.max;
  // Applied last, so the minimum wins over a smaller maximum: a preferred 50 with a maximum of 40
  // and a minimum of 45 gives 45.
  if (size < info.min) size = info.min;
  return size;
}

// Null where the list is shorter than the item count, which leaves the default to the caller. The
// pointer leads into the caller's cells and lasts no longer than they do.
const LayoutInfo* cell_at(std::span<const LayoutItemInfo> cells, std::size_t index) {
  return index < cells.size() ? &cells[index].constraint : nullptr;
}

std::optional<float> unless_unbounded(float value) {
  // Written as a negated comparison so that NaN also ends up as no limit.
  if (!(value < largest)) return std::nullopt;
  return value;
}

// Serves both the main axis and the lines. Along the main axis the engine places stretch like
// start; the filling comes from the grow factors set by the builder.
engine::AlignContent content_alignment(LayoutAlignment alignment) {
  switch (alignment) {
    case LayoutAlignment::stretch: return engine::AlignContent::stretch;
    case LayoutAlignment::center: return engine::AlignContent::center;
    case LayoutAlignment::start: return engine::AlignContent::start;
    case LayoutAlignment::end: return engine::AlignContent::end;
    case LayoutAlignment::space_between: return engine::AlignContent::space_between;
    case LayoutAlignment::space_around: return engine::AlignContent::space_around;
    case LayoutAlignment::space_evenly: return engine::AlignContent::space_evenly;
  }
  // Only a value outside the enumeration gets here, as with the final returns of the next three
  // conversions.
  return engine::AlignContent::stretch;
}

// An automatic alignment on the container means stretch. An item's own automatic alignment is not
// converted here, since the builder leaves it unset.
engine::AlignItems items_alignment(CrossAxisAlignment alignment) {
  switch (alignment) {
    case CrossAxisAlignment::auto_:
    case CrossAxisAlignment::stretch: return engine::AlignItems::stretch;
    case CrossAxisAlignment::start: return engine::AlignItems::start;
    case CrossAxisAlignment::end: return engine::AlignItems::end;
    case CrossAxisAlignment::center: return engine::AlignItems::center;
  }
  return engine::AlignItems::stretch;
}

engine::Direction engine_direction(FlexboxLayoutDirection direction) {
  switch (direction) {
    case FlexboxLayoutDirection::row: return engine::Direction::row;
    case FlexboxLayoutDirection::row_reverse: return engine::Direction::row_reverse;
    case FlexboxLayoutDirection::column: return engine::Direction::column;
    case FlexboxLayoutDirection::column_reverse: return engine::Direction::column_reverse;
  }
  return engine::Direction::row;
}

engine::Wrap engine_wrap(FlexboxLayoutWrap wrap) {
  switch (wrap) {
    case FlexboxLayoutWrap::wrap: return engine::Wrap::wrap;
    case FlexboxLayoutWrap::no_wrap: return engine::Wrap::no_wrap;
    case FlexboxLayoutWrap::wrap_reverse: return engine::Wrap::wrap_reverse;
  }
  return engine::Wrap::wrap;
}

// The list of item properties may be shorter than the list of cells; the remaining items follow
// the container.
CrossAxisAlignment self_alignment(std::span<const FlexItemProps> props, std::size_t item) {
  return item < props.size() ? props[item].cross_axis_self_alignment : CrossAxisAlignment::auto_;
}

// A size given as (flag, value): only below the largest float.
std::optional<float> given(std::optional<float> size) {
  // NaN and unbounded sizes count as not given, which makes the container fit its content on that
  // axis.
  if (!size || !(*size < largest)) return std::nullopt;
  return size;
}

// A function, not `size ? std::optional(...) : std::nullopt`: GCC 12's optimiser
// takes the empty branch's value for one read later without its check.
std::optional<float> inside_padding(std::optional<float> size, const Padding& padding) {
  if (!size) return std::nullopt;
  return std::max(*size - padding.begin - padding.end, 0.f);
}

}  // namespace

// The horizontal cells set the number of leaves; vertical cells and item properties may be fewer.
// Everything is read from the parameters here, so changing them later calls for a new builder.
FlexboxEngineBuilder::FlexboxEngineBuilder(const FlexboxBuildParameters& p) {
  const std::size_t count = p.cells_h.size();
  const bool row = is_row(p.direction);

  // Both index maps stay empty when no item has an order of its own, and an empty map means that
  // position and item index are the same.
  bool reordered = false;
  for (std::size_t i = 0; i < std::min(count, p.flex_props.size()); ++i) reordered |= p.flex_props[i].layout_order != 0;
  if (reordered) {
    placement_.resize(count);
    std::iota(placement_.begin(), placement_.end(), std::size_t{0});
    auto order = [&](std::size_t item) { return item < p.flex_props.size() ? p.flex_props[item].layout_order : 0; };
    // Stability keeps source order among equal values: orders 1, 0, 0 place the items as 1, 2, 0.
    std::stable_sort(placement_.begin(), placement_.end(),
                     [&](std::size_t a, std::size_t b) { return order(a) < order(b); });
    // The inverse map, for looking up results by item. For the placement 1, 2, 0 it holds 2, 0, 1.
    position_of_item_.resize(count);
    for (std::size_t position = 0; position < count; ++position) position_of_item_[placement_[position]] = position;
  }

  const std::span<const LayoutItemInfo> main_cells = row ? p.cells_h : p.cells_v;
  // One stretching cell anywhere along the main axis changes how the others grow, so this must be
  // known before the first leaf is filled.
  const bool has_stretch =
      std::any_of(main_cells.begin(), main_cells.end(), [](const LayoutItemInfo& c) { return c.constraint.stretch > 0; });
  const std::optional<float> width = given(p.width), height = given(p.height);
  // Percentages refer to the space inside the padding and are ignored on an axis whose size is not
  // given.
  const std::optional<float> content_width = inside_padding(width, p.padding_h);
  const std::optional<float> content_height = inside_padding(height, p.padding_v);

  leaves_.resize(count);
  for (std::size_t position = 0; position < count; ++position) {
    const std::size_t item = placement_.empty() ? position : placement_[position];
    const LayoutInfo& horizontal = p.cells_h[item].constraint;
    const LayoutInfo* vertical = cell_at(p.cells_v, item);
    const LayoutInfo* main = cell_at(main_cells, item);
    engine::ItemStyle& leaf = leaves_[position];

    // A row has its preferred width as basis, so the engine never measures it. A column in
    // measured mode leaves the basis open, which makes the engine ask for the height; in the other
    // modes it is the preferred height, or 0 without a vertical cell.
    if (row) {
      leaf.flex_basis = preferred_size(horizontal);
    } else if (p.measure_mode != FlexboxMeasureMode::measured) {
      leaf.flex_basis = vertical ? preferred_size(*vertical) : 0.f;
    }
    // If no cell stretches, all grow equally; otherwise each grows by its own factor, and cells
    // with 0 stay as they are. Other alignments leave the grow factor at 0, so that free space
    // remains to be distributed.
    if (p.alignment == LayoutAlignment::stretch) leaf.flex_grow = has_stretch ? (main ? main->stretch : 0) : 1;
    leaf.flex_shrink = p.flex_shrink;

    float min_width = horizontal.min;
    // A percentage can only raise the minimum: 25 percent of 200 inside the padding turns a
    // minimum of 30 into 50. A NaN percentage fails the comparison and is skipped.
    if (content_width && horizontal.min_percent > 0)
      min_width = std::max(min_width, horizontal.min_percent * *content_width / 100);
    leaf.min_size.width = min_width;
    float min_height = vertical ? vertical->min : 0;
    if (vertical && content_height && vertical->min_percent > 0)
      min_height = std::max(min_height, vertical->min_percent * *content_height / 100);
    leaf.min_size.height = min_height;

    float max_width = horizontal.max;
    // From 100 percent on, the percentage sets no limit. Below that it can only lower the maximum,
    // as 50 percent of 300 caps it at 150.
    if (content_width && horizontal.max_percent < 100)
      max_width = std::min(max_width, horizontal.max_percent * *content_width / 100);
    // Width is the cross axis of a column, and an item there may not exceed the content width
    // unless its minimum does, since the engine lets the minimum win.
    if (!row && content_width) max_width = std::min(max_width, *content_width);
    leaf.max_size.width = unless_unbounded(max_width);
    // Without a vertical cell the height has no maximum of its own, though the cap for rows below
    // still applies.
    float max_height = vertical ? vertical->max : largest;
    if (vertical && content_height && vertical->max_percent < 100)
      max_height = std::min(max_height, vertical->max_percent * *content_height / 100);
    if (row && content_height) max_height = std::min(max_height, *content_height);
    leaf.max_size.height = unless_unbounded(max_height);

    const CrossAxisAlignment own = self_alignment(p.flex_props, item);
    const CrossAxisAlignment effective = own == CrossAxisAlignment::auto_ ? p.cross_axis_alignment : own;
    // Judged by the alignment in effect, whether it comes from the item or from the container.
    const bool placed = effective == CrossAxisAlignment::start || effective == CrossAxisAlignment::end ||
                        effective == CrossAxisAlignment::center;
    // Without a measure function, an item that is not stretched gets its preferred cross size as a
    // fixed one. A size of 0 is left open, and the engine then asks the resolver.
    if (p.measure_mode == FlexboxMeasureMode::none && placed) {
      const float cross = row ? (vertical ? preferred_size(*vertical) : 0) : preferred_size(horizontal);
      if (cross > 0) (row ? leaf.size.height : leaf.size.width) = cross;
    }
    // Left unset, the engine falls back on the container's alignment.
    if (own != CrossAxisAlignment::auto_) leaf.align_self = items_alignment(own);
  }

  // An axis without a size stays automatic, and the engine derives it from the items.
  container_.size = {width, height};
  container_.padding_left = p.padding_h.begin;
  container_.padding_right = p.padding_h.end;
  container_.padding_top = p.padding_v.begin;
  container_.padding_bottom = p.padding_v.end;
  // The spacings belong to screen axes and not to main and cross, so they are passed on alike for
  // every direction; the engine picks the one it needs.
  container_.column_gap = p.spacing_h;
  container_.row_gap = p.spacing_v;
  container_.direction = engine_direction(p.direction);
  container_.wrap = engine_wrap(p.flex_wrap);
  container_.justify_content = content_alignment(p.alignment);
  container_.align_content = content_alignment(p.cross_axis_line_alignment);
  container_.align_items = items_alignment(p.cross_axis_alignment);
}

// Replaces the layout of any earlier run, including the rectangles handed out by reference. The
// resolver is used only during the call.
void FlexboxEngineBuilder::compute_layout(const engine::Measure& resolver, float available_width,
                                          float available_height) {
  // The engine numbers leaves in placement order; the resolver speaks item indices.
  const engine::Measure by_item = [&](std::size_t position, std::optional<float> known_width,
                                      std::optional<float> known_height, float space_width, float space_height) {
    const std::size_t item = placement_.empty() ? position : placement_[position];
    return resolver(item, known_width, known_height, space_width, space_height);
  };
  engine::compute(container_, leaves_, by_item, available_width, available_height, layout_);
}

const engine::Rect& FlexboxEngineBuilder::item_rect(std::size_t item) const {
  // An item index has to be turned into a placement position, because the engine's results follow
  // the order of the leaves.
  const std::size_t position = position_of_item_.empty() ? item : position_of_item_[item];
  // Also catches asking before a layout was computed, when there are no rectangles yet.
  if (position >= layout_.items.size()) i_tarno_common::internal_error("flexbox item without a layout node");
  return layout_.items[position];
}

// The returned function keeps the spans and the pointer, not the cells or the measure function, so
// these must outlive it.
engine::Measure resolve_measure_defaults(std::span<const LayoutItemInfo> cells_h,
                                         std::span<const LayoutItemInfo> cells_v, const FlexboxMeasure* measure) {
  return [cells_h, cells_v, measure](std::size_t item, std::optional<float> known_width,
                                     std::optional<float> known_height, float, float) {
    const LayoutInfo* horizontal = cell_at(cells_h, item);
    // The engine's known width comes first, then the cell's preferred width, then 0 for an item
    // without a horizontal cell.
    const float width = known_width ? *known_width : horizontal ? preferred_size(*horizontal) : 0;
    // With the height known there is nothing left to ask, so the custom measure function is not
    // called.
    if (known_height) return std::pair{width, *known_height};
    const LayoutInfo* vertical = cell_at(cells_v, item);
    const float height = vertical ? preferred_size(*vertical) : 0;
    // The custom function receives the resolved width and the preferred height as a default, and
    // its answer replaces both.
    if (measure != nullptr && *measure) return (*measure)(item, width, height);
    return std::pair{width, height};
  };
}

// Makes content count for nothing, so that what remains of an open size is the item's minimum.
engine::Measure zero_measure() {
  return [](std::size_t, std::optional<float>, std::optional<float>, float, float) { return std::pair{0.f, 0.f}; };
}

namespace {

// Whether every item lies inside the layout's width, half a pixel of slack on each side.
bool columns_fit(const FlexboxEngineBuilder& builder, const FlexboxLayoutData& data) {
  for (std::size_t item = 0; item < data.cells_h.size(); ++item) {
    const engine::Rect& rect = builder.item_rect(item);
    // Both tests are negated so that NaN counts as not fitting. In a width of 200 with 10 of
    // padding on each side, an item may reach from 9.5 to 190.5.
    if (!(rect.x >= data.padding_h.begin - 0.5f) || !(rect.x + rect.width <= data.width - data.padding_h.end + 0.5f))
      return false;
  }
  return true;
}

FlexboxBuildParameters parameters_of(const FlexboxLayoutData& data, const FlexboxMeasure* measure) {
  FlexboxBuildParameters p;
  // A size of 0 or less is treated as not given, so the container takes its size from the items
  // instead of collapsing.
  if (data.width > 0) p.width = data.width;
  if (data.height > 0) p.height = data.height;
  p.cells_h = data.cells_h;
  p.cells_v = data.cells_v;
  p.flex_props = data.flex_props;
  p.padding_h = data.padding_h;
  p.padding_v = data.padding_v;
  p.flex_wrap = data.flex_wrap;
  p.cross_axis_alignment = data.cross_axis_alignment;
  p.alignment = data.alignment;
  p.cross_axis_line_alignment = data.cross_axis_line_alignment;
  p.spacing_h = data.spacing_h;
  p.spacing_v = data.spacing_v;
  // An empty measure function counts as none, as it does in the resolver, so the builder and the
  // resolver agree on whether content is measured.
  p.measure_mode = measure != nullptr && *measure ? FlexboxMeasureMode::measured : FlexboxMeasureMode::none;
  p.direction = data.direction;
  return p;
}

}  // namespace

// The result has cells in source order whatever their layout order, since that is what readers of
// the cache index by.
LayoutCache solve_flexbox_layout_with_measure(const FlexboxLayoutData& data,
                                              std::span<const std::uint32_t> repeater_indices,
                                              const FlexboxMeasure* measure) {
  const std::size_t count = data.cells_h.size();
  // Four floats per cell plus a slot of four per repeater, which has two entries in the index
  // list: 5 cells with one repeater need 20 + 4 = 24.
  LayoutCache result = zeroed_layout_cache(4 * count + 2 * repeater_indices.size());
  if (count == 0) return result;

  FlexboxBuildParameters parameters = parameters_of(data, measure);
  const engine::Measure resolver = resolve_measure_defaults(data.cells_h, data.cells_v, measure);
  const bool row = is_row(data.direction);
  // Only the main axis is limited, which is what makes lines wrap; the cross axis is left open so
  // that lines can pile up beyond the container.
  const float available_width = row ? data.width : largest;
  const float available_height = row ? largest : data.height;
  // Held in an optional so that the second attempt below can replace the builder in place.
  std::optional<FlexboxEngineBuilder> builder(std::in_place, parameters);
  builder->compute_layout(resolver, available_width, available_height);

  // Wrapped columns that stick out sideways are given up for a single column. This applies to
  // plain wrapping with a known width, not to reversed wrapping.
  if (data.width > 0 && !row && data.flex_wrap == FlexboxLayoutWrap::wrap && !columns_fit(*builder, data)) {
    // The height of all items stacked in one column, with padding and spacing.
    float needed = data.padding_v.begin + data.padding_v.end +
                   data.spacing_v * static_cast<float>(data.cells_v.size() > 0 ? data.cells_v.size() - 1 : 0);
    for (const LayoutItemInfo& cell : data.cells_v) needed += preferred_size(cell.constraint);
    parameters.flex_wrap = FlexboxLayoutWrap::no_wrap;
    // Items that are too tall together keep their base heights and run past the bottom instead of
    // being squeezed: two of 60 with a spacing of 10 need 130, so a height of 120 turns shrinking
    // off. A lone item may always shrink.
    parameters.flex_shrink = count == 1 || needed <= data.height ? 1 : 0;
    // The first builder and its rectangles are gone after this; the cache is filled from the
    // second run.
    builder.emplace(parameters);
    builder->compute_layout(resolver, available_width, available_height);
  }

  // Four entries per slot to match the rectangles; the generator expects them in cell order, which
  // is why the loop runs over item indices.
  LayoutCacheGenerator generator(repeater_indices, result.make_mut_slice(), 4);
  for (std::size_t item = 0; item < count; ++item) {
    const engine::Rect& rect = builder->item_rect(item);
    generator.add_slot(std::array{rect.x, rect.y, rect.width, rect.height});
  }
  return result;
}

// The main size is fixed first, given or estimated, and the engine then runs twice with the cross
// size open, so that the container's resulting extent is the answer. The maximum is only set for a
// layout without cells.
LayoutInfo flexbox_layout_info_cross_axis_with_measure(const FlexboxCrossAxisQuery& query,
                                                       const FlexboxMeasure* measure) {
  const bool row = is_row(query.direction);
  LayoutInfo info;
  // Without cells there is nothing but padding, and the size is fixed at it. Vertical cells
  // without horizontal ones would mean the two lists disagree, which is an internal error.
  if (query.cells_h.empty()) {
    if (!query.cells_v.empty()) i_tarno_common::internal_error("assertion failed: cells_v.is_empty()");
    const Padding& across = row ? query.padding_v : query.padding_h;
    info.min = info.max = info.preferred = across.begin + across.end;
    return info;
  }

  float size = query.main_axis_size;
  // Zero, negative, NaN and unbounded sizes all count as no usable main size.
  if (!(size > 0 && size < largest)) {
    // Passing on the unbounded value puts everything on one line, because the builder drops it as
    // a given size and the engine has no limit to wrap at.
    if (query.flex_wrap == FlexboxLayoutWrap::no_wrap || size >= largest) {
      size = largest;
    } else {
      // A wrapping layout without a main size: about square.
      const Padding& along = row ? query.padding_h : query.padding_v;
      const std::span<const LayoutItemInfo> main_cells = row ? query.cells_h : query.cells_v;
      const float spacing = row ? query.spacing_h : query.spacing_v;
      float area = 0;
      // Only cells present in both lists have an area to add.
      for (std::size_t i = 0; i < std::min(query.cells_h.size(), query.cells_v.size()); ++i) {
        const float width = preferred_size(query.cells_h[i].constraint);
        const float height = preferred_size(query.cells_v[i].constraint);
        area += (row ? width * height : height * width);
      }
      // Spacing is counted as if all cells stood in one line. Four cells of 50 by 50 with a
      // spacing of 10 give 100 + 30 = 130, which holds two cells to a line.
      size = along.begin + along.end +
             spacing * static_cast<float>(main_cells.size() > 0 ? main_cells.size() - 1 : 0) + std::sqrt(area);
    }
  }

  FlexboxBuildParameters p;
  (row ? p.width : p.height) = size;
  p.cells_h = query.cells_h;
  p.cells_v = query.cells_v;
  p.flex_props = query.flex_props;
  p.padding_h = query.padding_h;
  p.padding_v = query.padding_v;
  p.flex_wrap = query.flex_wrap;
  // Neither alignment changes the outcome: with the cross size open the container is exactly as
  // large as its lines, and alignment only moves items within them.
  p.cross_axis_alignment = CrossAxisAlignment::stretch;
  p.alignment = query.alignment;
  p.cross_axis_line_alignment = LayoutAlignment::stretch;
  p.spacing_h = query.spacing_h;
  p.spacing_v = query.spacing_v;
  p.direction = query.direction;
  const float available_width = row ? size : largest;
  const float available_height = row ? largest : size;
  auto cross_of = [row](const engine::Rect& rect) { return row ? rect.height : rect.width; };

  // This mode keeps main sizes at their preferred values, so lines form as they would with real
  // content while the zero measure reduces each cross size to its minimum. A row with minimum
  // heights of 20 and 30 on one line gives 30 plus padding.
  p.measure_mode = FlexboxMeasureMode::cross_sizes_only;
  FlexboxEngineBuilder minimum(p);
  minimum.compute_layout(zero_measure(), available_width, available_height);
  info.min = cross_of(minimum.container_rect());

  p.measure_mode = FlexboxMeasureMode::measured;
  // A fresh builder is needed because the mode decides how the leaves are set up: in a column the
  // heights are now measured too.
  FlexboxEngineBuilder preferred(p);
  preferred.compute_layout(resolve_measure_defaults(query.cells_h, query.cells_v, measure), available_width,
                           available_height);
  info.preferred = cross_of(preferred.container_rect());
  return info;
}

}  // namespace i_tarno_core::layout
