// A flexbox layout engine: one container whose children are leaves, laid out by the CSS
// Flexible Box model (direction, wrapping into lines, growing and shrinking within
// min and max sizes, justify-content, align-items, align-self, align-content, gaps and
// padding), with the sizes of leaves that depend on the other axis asked of a measure
// function.
//
// Results are rounded to whole pixels edge by edge (each edge is rounded where it lies
// in the container), so neighbours never gap or overlap. Every length is sanitised on
// the way in: NaN sizes count as 0 (a NaN maximum as none), so no input can make the
// engine loop, divide by zero or write out of range. Each call runs in time linear in the
// number of items, apart from the freezing loop of growing and shrinking, which freezes
// at least one item per round. Pure; no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace i_tarno_core::layout::flexbox_engine {

enum class Direction : std::uint8_t { row, row_reverse, column, column_reverse };
enum class Wrap : std::uint8_t { no_wrap, wrap, wrap_reverse };
// align-items and align-self.
enum class AlignItems : std::uint8_t { start, end, center, stretch };
// justify-content and align-content; stretch only differs from start for align-content.
enum class AlignContent : std::uint8_t { start, end, center, stretch, space_between, space_around, space_evenly };

// Lengths in pixels; none means auto.
struct Size {
  std::optional<float> width, height;
};

struct ItemStyle {
  // None: the item's main size, else its measured content.
  std::optional<float> flex_basis;
  float flex_grow = 0;
  float flex_shrink = 1;
  Size size;
  Size min_size;
  Size max_size;
  // None: the container's align-items.
  std::optional<AlignItems> align_self;
};

struct ContainerStyle {
  Size size;
  float padding_left = 0, padding_right = 0, padding_top = 0, padding_bottom = 0;
  // Between columns and between rows.
  float column_gap = 0, row_gap = 0;
  Direction direction = Direction::row;
  Wrap wrap = Wrap::no_wrap;
  AlignContent justify_content = AlignContent::start;
  AlignContent align_content = AlignContent::stretch;
  AlignItems align_items = AlignItems::stretch;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The content size of item `index` given the sizes already known and the space available
// (unbounded as the largest float).
using Measure = std::function<std::pair<float, float>(std::size_t index, std::optional<float> known_width,
                                                      std::optional<float> known_height, float available_width,
                                                      float available_height)>;

struct Layout {
  // At (0, 0).
  Rect container;
  // Relative to the container, in item order.
  std::vector<Rect> items;
};

// Lays the items out in the space available (the largest float meaning unbounded). The
// measure function is asked only for sizes the styles leave open.
void compute(const ContainerStyle& container, std::span<const ItemStyle> items, const Measure& measure,
             float available_width, float available_height, Layout& result);

}  // namespace i_tarno_core::layout::flexbox_engine
