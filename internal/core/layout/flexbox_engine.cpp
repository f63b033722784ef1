/*
 * Sizes and places the boxes of one container by working in main and cross terms and turning them
 * back into x and y at the end. Each stage feeds the next: styles become sanitised items with a
 * base size, items are split into lines, each line grows or shrinks its items, the resulting main
 * sizes decide the cross sizes, and lines and items are then positioned. Direction and wrap
 * reversal wait until the end, where finished positions are mirrored, so the earlier stages think
 * only in forward order. The item and line buffers stay with the thread between calls, but their
 * contents are reset each time.
 */
#include "core/layout/flexbox_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace i_tarno_core::layout::flexbox_engine {

namespace {

// Stands for "no limit" while staying finite, so subtracting two such values gives 0, where two
// infinities would give NaN.
constexpr float unbounded = std::numeric_limits<float>::max();

// A length to compute with: NaN is 0, infinities are held at the largest float.
float sane(float value) {
  if (std::isnan(value)) return 0;
  // An infinite input lands exactly on the unbounded value, so the later comparisons with it
  // recognise it as no limit.
  return std::clamp(value, -unbounded, unbounded);
}
// None stays none and so keeps meaning auto, while a NaN that was given becomes a given size of 0.
std::optional<float> sane(std::optional<float> value) {
  if (!value) return std::nullopt;
  return sane(*value);
}
// A maximum: NaN or none is no maximum.
float sane_max(std::optional<float> value) {
  // NaN has to be caught before the general rule, which would turn it into a maximum of 0 and
  // collapse the item.
  if (!value || std::isnan(*value)) return unbounded;
  return sane(*value);
}
// Used for paddings, gaps, minimums and flex factors, none of which the later sums expect to be
// negative.
float non_negative(float value) { return std::max(sane(value), 0.f); }

// The minimum wins over the maximum, as in CSS.
float clamp_size(float value, float min, float max) { return std::max(min, std::min(value, max)); }

bool is_row(Direction direction) { return direction == Direction::row || direction == Direction::row_reverse; }
bool is_reverse(Direction direction) {
  return direction == Direction::row_reverse || direction == Direction::column_reverse;
}

// Where the first of `count` boxes starts and what is added between two, for `free` space.
std::pair<float, float> distribute(AlignContent alignment, float free, std::size_t count) {
  const auto n = static_cast<float>(count);
  if (free < 0) {
    // Overflowing space distributions fall back the way CSS does.
    if (alignment == AlignContent::space_between) alignment = AlignContent::start;
    // Centring a negative amount makes the boxes overflow equally on both sides: with -20 free the
    // first one starts at -10.
    if (alignment == AlignContent::space_around || alignment == AlignContent::space_evenly)
      alignment = AlignContent::center;
  }
  switch (alignment) {
    // Stretched lines have already been enlarged by the caller before it gets here, so no space is
    // added around them.
    case AlignContent::start:
    case AlignContent::stretch:
      return {0, 0};
    case AlignContent::end:
      // A negative amount is kept as it is, so boxes that do not fit stick out past the start edge
      // and still line up at the end.
      return {free, 0};
    case AlignContent::center:
      return {free / 2, 0};
    case AlignContent::space_between:
      // A single box has no neighbour, and n - 1 would be a division by zero, so it stays at the
      // start.
      return count > 1 ? std::pair{0.f, free / (n - 1)} : std::pair{0.f, 0.f};
    case AlignContent::space_around:
      // Every box gets half a share on each side: 60 free around 3 boxes starts at 10 and adds 20
      // between them.
      return {free / n / 2, free / n};
    case AlignContent::space_evenly:
      // The two ends count as full gaps: 60 free with 3 boxes makes four gaps of 15.
      return {free / (n + 1), free / (n + 1)};
  }
  // Reached only by a value that is none of the enumerators; it is treated like start.
  return {0, 0};
}

// One item in main and cross terms.
struct FlexItem {
  // Position in the caller's list, used to ask for measurements and to store the result.
  std::size_t index = 0;
  // The base is the size before flexing, the hypothetical size is the base within its bounds and
  // decides line breaks, and the target is the final main size.
  float base = 0, hypothetical = 0, target = 0;
  float min_main = 0, max_main = unbounded, min_cross = 0, max_cross = unbounded;
  // None means auto: the cross size is then measured and may be stretched to the line.
  std::optional<float> cross_size;
  float grow = 0, shrink = 0;
  // Set once the target is final, which takes the item out of later sharing rounds.
  bool frozen = false;
  float cross = 0;
  // Both count from the container's outer start edges, padding included, and run forward even in
  // reversed layouts.
  float main_position = 0, cross_position = 0;
  AlignItems align = AlignItems::stretch;
};

// A half-open range of consecutive items, with the line's cross size and its cross offset in the
// container.
struct Line {
  std::size_t begin = 0, end = 0;
  float cross = 0, position = 0;
};

// The buffers of one call, grouped so that the capacity of both can outlive it.
struct Scratch {
  std::vector<FlexItem> items;
  std::vector<Line> lines;
};

// Growing or shrinking the items of one line to fill `inner_main` (CSS "resolve flexible
// lengths"): every round freezes at least one item, so it ends after at most n rounds.
void resolve_flexible_lengths(std::span<FlexItem> items, float inner_main, float gaps) {
  float hypothetical_sum = gaps;
  for (const FlexItem& item : items) hypothetical_sum += item.hypothetical;
  // Decided once for the whole line from the bounded sizes; later rounds never switch between
  // growing and shrinking.
  const bool growing = hypothetical_sum < inner_main;
  float initial_free = inner_main - gaps;
  for (FlexItem& item : items) {
    const float factor = growing ? item.grow : item.shrink;
    // Besides items without a factor, those whose bound already moved them against the direction
    // are settled at once: one cut down by its maximum cannot grow, one raised by its minimum
    // cannot shrink.
    item.frozen = !(factor > 0) || (growing && item.base > item.hypothetical) ||
                  (!growing && item.base < item.hypothetical);
    item.target = item.hypothetical;
    // Settled items count with their final size and flexible ones with their base, which gives the
    // space there was before any sharing.
    initial_free -= item.frozen ? item.target : item.base;
  }
  for (std::size_t round = 0; round <= items.size(); ++round) {
    // Worked out anew each round, because items frozen in the round before now take their bounded
    // size instead of their share.
    float free = inner_main - gaps, factors = 0, scaled_shrink = 0;
    bool any_unfrozen = false;
    for (const FlexItem& item : items) {
      if (item.frozen) {
        free -= item.target;
        continue;
      }
      any_unfrozen = true;
      free -= item.base;
      factors += growing ? item.grow : item.shrink;
      // Shrinking is weighted by base size, so bases of 100 and 300 with equal factors that lack
      // 80 give up 20 and 60.
      scaled_shrink += item.shrink * item.base;
    }
    if (!any_unfrozen) return;
    // Factors adding up to less than 1 claim only that part of the space: a lone item growing by
    // 0.5 into 100 free pixels takes 50.
    if (factors < 1) {
      const float limited = initial_free * factors;
      if (std::abs(limited) < std::abs(free)) free = limited;
    }
    float violation = 0;
    for (FlexItem& item : items) {
      if (item.frozen) continue;
      float target = item.base;
      if (growing && factors > 0) target += free * (item.grow / factors);
      // The weights add up to 0 when the flexible items all have a base of 0; they then keep it,
      // and the division is skipped.
      if (!growing && scaled_shrink > 0) target += free * (item.shrink * item.base / scaled_shrink);
      const float clamped = clamp_size(sane(target), item.min_main, item.max_main);
      // Positive when minimums added more than maximums took away, negative in the opposite case.
      violation += clamped - sane(target);
      item.target = clamped;
    }
    for (FlexItem& item : items) {
      if (item.frozen) continue;
      const bool at_min = item.target <= item.min_main, at_max = item.target >= item.max_main;
      // Only the side that dominates is frozen, and the rest share again. With 100 to fill, two
      // items of base 0 and factor 1 get 50 each; a maximum of 30 on one makes the sum -20 and
      // freezes it, and the other then gets 70.
      if (violation == 0 || (violation > 0 && at_min) || (violation < 0 && at_max)) item.frozen = true;
    }
    if (violation == 0) return;
  }
}

float round_edge(float value) { return std::round(value); }

// A function, not `outer ? std::optional(...) : std::nullopt`: GCC 12's optimiser
// takes the empty branch's value for one read later without its check.
std::optional<float> inside_padding(std::optional<float> outer, float padding) {
  if (!outer) return std::nullopt;
  // Padding larger than the size leaves an inner size of 0, not a negative one.
  return std::max(*outer - padding, 0.f);
}

}  // namespace

// Overwrites the result, whose item list can thus be reused between calls. An empty measure
// function is allowed and counts content as 0 by 0.
void compute(const ContainerStyle& container, std::span<const ItemStyle> styles, const Measure& measure,
             float available_width, float available_height, Layout& result) {
  const bool row = is_row(container.direction);
  // These three helpers carry the swap of axes, so the stages below are written once for rows and
  // columns.
  auto main_of = [row](const Size& size) { return row ? size.width : size.height; };
  auto cross_of = [row](const Size& size) { return row ? size.height : size.width; };
  auto pair_of = [row](float main, float cross) {
    return row ? std::pair{main, cross} : std::pair{cross, main};
  };

  const float padding_main_start = non_negative(row ? container.padding_left : container.padding_top);
  const float padding_main_end = non_negative(row ? container.padding_right : container.padding_bottom);
  const float padding_cross_start = non_negative(row ? container.padding_top : container.padding_left);
  const float padding_cross_end = non_negative(row ? container.padding_bottom : container.padding_right);
  const float padding_main = padding_main_start + padding_main_end;
  const float padding_cross = padding_cross_start + padding_cross_end;
  // Items of a row are separated by the column gap and its lines by the row gap; a column layout
  // takes them the other way round.
  const float gap_main = non_negative(row ? container.column_gap : container.row_gap);
  const float gap_cross = non_negative(row ? container.row_gap : container.column_gap);

  const std::optional<float> given_main = sane(main_of(container.size));
  const std::optional<float> given_cross = sane(cross_of(container.size));
  const float available_main = sane(row ? available_width : available_height);
  const float available_cross = sane(row ? available_height : available_width);
  // The inner sizes known before the items are: the given ones, else what is available.
  const std::optional<float> definite_inner_main = inside_padding(given_main, padding_main);
  const std::optional<float> definite_inner_cross = inside_padding(given_cross, padding_cross);
  // The unbounded case is passed on untouched, since the wrapping decision tests for exactly that
  // value. Otherwise 200 available with 10 of padding on each side leaves 180.
  const float line_limit = definite_inner_main ? *definite_inner_main
                           : available_main >= unbounded ? unbounded
                                                         : std::max(available_main - padding_main, 0.f);
  const float inner_available_cross = definite_inner_cross ? *definite_inner_cross
                                      : available_cross >= unbounded
                                          ? unbounded
                                          : std::max(available_cross - padding_cross, 0.f);

  auto measured = [&](std::size_t index, std::optional<float> known_main, std::optional<float> known_cross) {
    const auto [known_width, known_height] =
        row ? std::pair{known_main, known_cross} : std::pair{known_cross, known_main};
    const auto [space_width, space_height] = pair_of(line_limit, inner_available_cross);
    std::pair<float, float> size{0, 0};
    if (measure) size = measure(index, known_width, known_height, space_width, space_height);
    // A known size wins over what the measure function returned for that axis.
    const float width = known_width ? *known_width : sane(size.first);
    const float height = known_height ? *known_height : sane(size.second);
    return row ? std::pair{width, height} : std::pair{height, width};
  };

  // The outermost call keeps its buffers per thread: large layouts would otherwise map and
  // fault in fresh pages on every call. A measure function may lay out a nested layout,
  // and that call gets buffers of its own.
  thread_local Scratch outermost;
  // Tells a call made from inside a measure function that the thread's buffers are taken; resizing
  // them there would invalidate the references the outer call holds.
  thread_local bool outermost_in_use = false;
  Scratch nested;
  const bool reuse = !outermost_in_use;
  Scratch& scratch = reuse ? outermost : nested;
  // Clears the flag through its destructor, hence also when the measure function throws, and only
  // in the call that set it.
  struct InUse {
    bool active;
    explicit InUse(bool active) : active(active) {
      if (active) outermost_in_use = true;
    }
    ~InUse() {
      if (active) outermost_in_use = false;
    }
  } in_use(reuse);
  std::vector<FlexItem>& items = scratch.items;
  // Resets every field left over from an earlier call while keeping the allocated capacity.
  items.assign(styles.size(), FlexItem{});
  for (std::size_t i = 0; i < styles.size(); ++i) {
    const ItemStyle& style = styles[i];
    FlexItem& item = items[i];
    item.index = i;
    item.min_main = non_negative(main_of(style.min_size).value_or(0));
    // A negative maximum becomes 0. It may still lie below the minimum, which then wins when the
    // two are applied.
    item.max_main = std::max(sane_max(main_of(style.max_size)), 0.f);
    item.min_cross = non_negative(cross_of(style.min_size).value_or(0));
    item.max_cross = std::max(sane_max(cross_of(style.max_size)), 0.f);
    item.cross_size = sane(cross_of(style.size));
    item.grow = non_negative(style.flex_grow);
    item.shrink = non_negative(style.flex_shrink);
    item.align = style.align_self.value_or(container.align_items);
    // The first known of basis, main size and measured content is taken, so measuring happens only
    // when both styles are open.
    if (const std::optional<float> basis = sane(style.flex_basis)) {
      item.base = std::max(*basis, 0.f);
    } else if (const std::optional<float> main = sane(main_of(style.size))) {
      item.base = std::max(*main, 0.f);
    } else {
      item.base = std::max(measured(i, std::nullopt, item.cross_size).first, 0.f);
    }
    item.hypothetical = clamp_size(item.base, item.min_main, item.max_main);
  }

  // Lines: everything on one unless wrapping and the main size is limited.
  std::vector<Line>& lines = scratch.lines;
  lines.clear();
  // Without a limit there is nothing to wrap against, so one line takes everything.
  const bool wraps = container.wrap != Wrap::no_wrap && line_limit < unbounded;
  {
    Line line;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The gap is charged only from the second item of a line on. With a limit of 100, a gap of
      // 10 and items of 40, the sums are 40, 90 and 140, so the third item opens a new line.
      const float needed = (i == line.begin ? 0 : used + gap_main) + items[i].hypothetical;
      // The first item of a line is accepted at any size; one longer than the limit gets its own
      // line instead of leaving an empty one behind.
      if (wraps && i > line.begin && needed > line_limit) {
        line.end = i;
        lines.push_back(line);
        line = Line{i, i};
        used = items[i].hypothetical;
        continue;
      }
      used = needed;
    }
    // Closes the last line. Without items this still stores one empty line, which the later line
    // count minus one and the division by the line count rely on.
    line.end = items.size();
    lines.push_back(line);
  }

  // The container's inner main size: given, else its longest line within what is available.
  float inner_main = 0;
  if (definite_inner_main) {
    inner_main = *definite_inner_main;
  } else {
    for (const Line& line : lines) {
      float length = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) length += items[i].hypothetical;
      // The count is unsigned, so an empty line must be caught before 1 is subtracted.
      length += gap_main * static_cast<float>(line.end - line.begin > 0 ? line.end - line.begin - 1 : 0);
      inner_main = std::max(inner_main, length);
    }
    // Items longer than the limit do not widen the container; the next stage shrinks them instead.
    inner_main = std::min(inner_main, line_limit);
  }

  for (const Line& line : lines) {
    const std::size_t count = line.end - line.begin;
    const float gaps = gap_main * static_cast<float>(count > 0 ? count - 1 : 0);
    resolve_flexible_lengths(std::span(items).subspan(line.begin, count), inner_main, gaps);
  }

  // Cross sizes: each item's own, then each line's.
  for (FlexItem& item : items) {
    // Has to follow the resolving of main sizes, because content such as wrapped text gets its
    // height from its final width.
    const float cross = item.cross_size ? *item.cross_size : measured(item.index, item.target, std::nullopt).second;
    item.cross = clamp_size(cross, item.min_cross, item.max_cross);
  }
  // Goes by the wrap mode and not by the number of lines: a wrapping container with a single line
  // still obeys align-content.
  const bool single_line = container.wrap == Wrap::no_wrap;
  for (Line& line : lines) {
    // The only line takes the container's whole inner size, so items align against the container
    // and not against the largest item.
    if (single_line && definite_inner_cross) {
      line.cross = *definite_inner_cross;
      continue;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) line.cross = std::max(line.cross, items[i].cross);
  }
  const float cross_gaps = gap_cross * static_cast<float>(lines.size() - 1);
  float lines_cross = cross_gaps;
  for (const Line& line : lines) lines_cross += line.cross;
  if (!single_line && definite_inner_cross && container.align_content == AlignContent::stretch &&
      lines_cross < *definite_inner_cross) {
    // The surplus is split evenly, whatever the lines measure: lines of 20 and 40 in 100 without a
    // gap become 40 and 60.
    const float extra = (*definite_inner_cross - lines_cross) / static_cast<float>(lines.size());
    for (Line& line : lines) line.cross += extra;
    lines_cross = *definite_inner_cross;
  }
  const float inner_cross = definite_inner_cross ? *definite_inner_cross : lines_cross;

  // Lines across the main axis, items along and across each line.
  {
    const auto [start, between] =
        single_line ? std::pair{0.f, 0.f}
                    : distribute(container.align_content, inner_cross - lines_cross, lines.size());
    float position = padding_cross_start + start;
    for (Line& line : lines) {
      line.position = position;
      position += line.cross + gap_cross + between;
    }
  }
  for (const Line& line : lines) {
    const std::size_t count = line.end - line.begin;
    float used = gap_main * static_cast<float>(count > 0 ? count - 1 : 0);
    for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].target;
    // Space is left over only when items did not grow into it, and is negative when they could not
    // shrink enough.
    const auto [start, between] = distribute(container.justify_content, inner_main - used, count);
    float position = padding_main_start + start;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items[i];
      item.main_position = position;
      position += item.target + gap_main + between;
      // A given cross size rules out stretching. A stretched item takes the line's size within its
      // own bounds and is not measured again.
      const bool stretches = item.align == AlignItems::stretch && !item.cross_size;
      if (stretches) item.cross = clamp_size(line.cross, item.min_cross, item.max_cross);
      // Start and stretch keep 0. An item larger than its line gets a negative offset for end and
      // center and sticks out at the start.
      float offset = 0;
      if (item.align == AlignItems::end) offset = line.cross - item.cross;
      if (item.align == AlignItems::center) offset = (line.cross - item.cross) / 2;
      item.cross_position = line.position + offset;
    }
  }

  const float outer_main = inner_main + padding_main, outer_cross = inner_cross + padding_cross;
  const bool reverse_main = is_reverse(container.direction);
  const bool reverse_cross = container.wrap == Wrap::wrap_reverse;
  const auto [container_width, container_height] = pair_of(outer_main, outer_cross);
  result.container = {0, 0, round_edge(container_width), round_edge(container_height)};
  result.items.resize(items.size());
  for (const FlexItem& item : items) {
    float main = item.main_position, cross = item.cross_position;
    // Reversed within the content box, so each padding stays on its own side.
    if (reverse_main) main = 2 * padding_main_start + inner_main - main - item.target;
    if (reverse_cross) cross = 2 * padding_cross_start + inner_cross - cross - item.cross;
    const auto [x, y] = pair_of(main, cross);
    const auto [width, height] = pair_of(item.target, item.cross);
    const float left = round_edge(x), top = round_edge(y);
    // The size is the difference of rounded edges, not a rounded size: 10.4 wide at 10.4 runs from
    // 10 to 21 and becomes 11, and a neighbour starting at 20.8 also begins at 21.
    result.items[item.index] = {left, top, round_edge(x + width) - left, round_edge(y + height) - top};
  }
}

}  // namespace i_tarno_core::layout::flexbox_engine
