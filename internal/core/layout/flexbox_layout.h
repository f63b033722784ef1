// The flexbox layout solver: describes a flexbox layout element and its children to the
// flexbox engine (sizes and limits from the children's constraints, order, alignments,
// gaps), and returns the engine's rounded positions and sizes as a layout cache of four
// floats (x, y, width, height) per slot, relative to the layout element, repeaters'
// instances in the trailing part as in every layout cache. Also the layout's constraints
// across its main axis (height for width in a row layout).
//
// Children whose size along one axis depends on the other are measured through the
// caller's callback. A wrapping column layout whose columns would leave the given width
// is laid out again as one column. One engine tree per solve and at most two runs. Pure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "core/layout/box_layout.h"
#include "core/layout/flexbox_engine.h"
#include "core/layout/layout_info.h"

namespace i_tarno_core::layout {

enum class FlexboxLayoutDirection : std::uint32_t { row, row_reverse, column, column_reverse };
enum class FlexboxLayoutWrap : std::uint32_t { wrap, no_wrap, wrap_reverse };

struct FlexItemProps {
  CrossAxisAlignment cross_axis_self_alignment = CrossAxisAlignment::auto_;
  std::int32_t layout_order = 0;
  friend bool operator==(const FlexItemProps&, const FlexItemProps&) = default;
};

struct FlexboxLayoutData {
  // 0 or less: not given.
  float width = 0;
  float height = 0;
  float spacing_h = 0;
  float spacing_v = 0;
  Padding padding_h;
  Padding padding_v;
  LayoutAlignment alignment = LayoutAlignment::stretch;
  FlexboxLayoutDirection direction = FlexboxLayoutDirection::row;
  LayoutAlignment cross_axis_line_alignment = LayoutAlignment::stretch;
  CrossAxisAlignment cross_axis_alignment = CrossAxisAlignment::auto_;
  FlexboxLayoutWrap flex_wrap = FlexboxLayoutWrap::wrap;
  // One per item.
  std::span<const LayoutItemInfo> cells_h;
  // May be shorter: missing entries constrain nothing.
  std::span<const LayoutItemInfo> cells_v;
  // May be shorter: missing entries are Auto and order 0.
  std::span<const FlexItemProps> flex_props;
};

// (item index, width, height) to (width, height), for children whose height depends on
// their width.
using FlexboxMeasure = std::function<std::pair<float, float>(std::size_t item, float width, float height)>;

// Four floats per item plus two per repeater index; all 0 without items.
LayoutCache solve_flexbox_layout_with_measure(const FlexboxLayoutData& data,
                                              std::span<const std::uint32_t> repeater_indices,
                                              const FlexboxMeasure* measure);

struct FlexboxCrossAxisQuery {
  std::span<const LayoutItemInfo> cells_h;
  std::span<const LayoutItemInfo> cells_v;
  std::span<const FlexItemProps> flex_props;
  float spacing_h = 0;
  float spacing_v = 0;
  // The layout's size along its main axis; not positive or not finite: none.
  float main_axis_size = 0;
  Padding padding_h;
  Padding padding_v;
  FlexboxLayoutDirection direction = FlexboxLayoutDirection::row;
  LayoutAlignment alignment = LayoutAlignment::stretch;
  FlexboxLayoutWrap flex_wrap = FlexboxLayoutWrap::wrap;
};

// The layout's minimum (items measured as nothing) and preferred (items measured) size
// across its main axis.
LayoutInfo flexbox_layout_info_cross_axis_with_measure(const FlexboxCrossAxisQuery& query,
                                                       const FlexboxMeasure* measure);

enum class FlexboxMeasureMode : std::uint8_t { none = 0, measured = 1, cross_sizes_only = 2 };

struct FlexboxBuildParameters {
  std::optional<float> width, height;
  std::span<const LayoutItemInfo> cells_h, cells_v;
  std::span<const FlexItemProps> flex_props;
  Padding padding_h, padding_v;
  FlexboxLayoutWrap flex_wrap = FlexboxLayoutWrap::wrap;
  CrossAxisAlignment cross_axis_alignment = CrossAxisAlignment::auto_;
  LayoutAlignment alignment = LayoutAlignment::stretch;
  LayoutAlignment cross_axis_line_alignment = LayoutAlignment::stretch;
  float spacing_h = 0, spacing_v = 0;
  float flex_shrink = 1;
  FlexboxMeasureMode measure_mode = FlexboxMeasureMode::none;
  FlexboxLayoutDirection direction = FlexboxLayoutDirection::row;
};

// The engine's description of one layout: the container, one leaf per item in placement
// order, and the way back to item order.
class FlexboxEngineBuilder {
 public:
  explicit FlexboxEngineBuilder(const FlexboxBuildParameters& parameters);
  // Runs the engine; an available size at or above the largest float is unbounded.
  void compute_layout(const flexbox_engine::Measure& resolver, float available_width, float available_height);
  // The rounded rectangle of item `item` (in item order) and of the container.
  const flexbox_engine::Rect& item_rect(std::size_t item) const;
  const flexbox_engine::Rect& container_rect() const { return layout_.container; }

 private:
  flexbox_engine::ContainerStyle container_;
  std::vector<flexbox_engine::ItemStyle> leaves_;
  // Placement position to item index; empty when both orders are the same.
  std::vector<std::size_t> placement_;
  std::vector<std::size_t> position_of_item_;
  flexbox_engine::Layout layout_;
};

// The engine's measure function over the children's preferred sizes and the caller's
// callback: a known height is kept as it is, the callback is asked for the rest.
flexbox_engine::Measure resolve_measure_defaults(std::span<const LayoutItemInfo> cells_h,
                                                 std::span<const LayoutItemInfo> cells_v,
                                                 const FlexboxMeasure* measure);
// Measures every item as (0, 0).
flexbox_engine::Measure zero_measure();

}  // namespace i_tarno_core::layout
