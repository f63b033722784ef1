// The records that item trees, native items and the three layout solvers exchange: the
// constraints of an item along one axis (`LayoutInfo`, six 32-bit floats in this order), a
// layout's padding, one cell of a layout, and the alignments along and across its axis.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace i_tarno_core::layout {

// The bound of a side that does not limit: a maximum nothing reaches.
inline constexpr float kLargest = std::numeric_limits<float>::max();

struct LayoutInfo {
  float max = kLargest;
  float max_percent = 100;
  float min = 0;
  float min_percent = 0;
  float preferred = 0;
  float stretch = 0;
  friend bool operator==(const LayoutInfo&, const LayoutInfo&) = default;
};

struct Padding {
  float begin = 0, end = 0;
  friend bool operator==(const Padding&, const Padding&) = default;
};

enum class LayoutAlignment : std::uint32_t { stretch, center, start, end, space_between, space_around, space_evenly };
// The language's texts ("stretch", "space-between", ...); none for any other text.
std::optional<LayoutAlignment> layout_alignment_from(std::string_view text);

enum class CrossAxisAlignment : std::uint32_t { auto_, stretch, start, end, center };
// "Auto", "Stretch", "Start", "End", "Center".
std::string_view debug_name(CrossAxisAlignment alignment);

struct LayoutItemInfo {
  LayoutInfo constraint;
  CrossAxisAlignment cross_axis_self_alignment = CrossAxisAlignment::auto_;
  // Cells are placed in ascending order of it; 0 everywhere keeps the source order.
  std::int32_t layout_order = 0;
  friend bool operator==(const LayoutItemInfo&, const LayoutItemInfo&) = default;
};

}  // namespace i_tarno_core::layout
