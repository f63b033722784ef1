// The scenes both renderers' tests of the frame's blend budget draw: the smallest that
// reaches it, and an ordinary design that stays within it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/graphics/path_data.h"
#include "core/item_rendering/blend_budget.h"
#include "core/items/clip.h"
#include "core/items/path/path.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::testing {

// 2,000 px square: the budget holds exactly 25 of its windows.
inline constexpr float budget_window = 2000;
inline constexpr std::uint32_t windows_in_budget =
    static_cast<std::uint32_t>(item_rendering::BlendBudget::max_frame_pixels / (2000 * 2000));
static_assert(item_rendering::BlendBudget::max_frame_pixels % (2000 * 2000) == 0);
// Where the translucent drawing after the fillers lies, and the opaque square after it.
inline constexpr float case_x = 100, case_y = 100, opaque_x = 300, opaque_y = 100, case_side = 40;
// The opaque blue text after them, and a point inside the stem of its "I" (0.10 to 0.20 em
// across, 40 px high: x 4 to 8, y 8 to 37 in its box).
inline constexpr float opaque_text_x = 400, opaque_text_y = 100;
inline constexpr LogicalPosition opaque_text_stem{opaque_text_x + 6, opaque_text_y + 20};

// An "I" 40 px high in `color`, stroked in `stroke` (none: transparent) 3 px wide, in a
// `case_side` square at (x, y).
inline void add_text_i(ItemsTree& t, float x, float y, graphics::Color color, graphics::Color stroke) {
  auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(0, {x, y, case_side, case_side}));
  text.width.set(LogicalLength{case_side});
  text.height.set(LogicalLength{case_side});
  text.text.set(string::SharedString("I"));
  text.font_size.set(LogicalLength{40});
  text.color.set(graphics::Brush(color));
  text.stroke.set(graphics::Brush(stroke));
  text.stroke_width.set(LogicalLength{3});
}

inline const std::string& blend_budget_message() {
  static const std::string message =
      "A frame's translucent drawing covers more than 100000000 pixels: the rest of it is left out";
  return message;
}

// A translucent drawing of the table, in `case_side` square at (case_x, case_y), whose
// colour shows at `probe`. `add` adds its item to the root, calls `then` (which adds the
// root's next children), then adds the item's own children.
struct BlendCase {
  const char* name;
  std::function<void(ItemsTree&, const std::function<void()>& then)> add;
  LogicalPosition probe{case_x + case_side / 2, case_y + case_side / 2};
};

inline std::vector<BlendCase> blend_cases() {
  const graphics::Color red{255, 0, 0, 160};
  return {
      {"a translucent rectangle",
       [=](ItemsTree& t, const std::function<void()>& then) {
         t.item<items::Rectangle>(t.add<items::Rectangle>(0, {case_x, case_y, case_side, case_side})).background.set(red);
         then();
       }},
      {"a shadow",
       [](ItemsTree& t, const std::function<void()>& then) {
         auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, {case_x, case_y, case_side, case_side}));
         s.color.set(graphics::Color{255, 0, 0, 255});
         s.blur.set(LogicalLength{4});
         s.offset_x.set(LogicalLength{60});
         // What casts it.
         s.background.set(graphics::Color{255, 255, 255, 255});
         then();
       },
       {case_x + 60 + case_side / 2, case_y + case_side / 2}},
      {"a translucent path",
       [=](ItemsTree& t, const std::function<void()>& then) {
         using graphics::PathLineTo;
         using graphics::PathMoveTo;
         const std::vector<graphics::PathElement> square = {PathMoveTo{0, 0}, PathLineTo{40, 0}, PathLineTo{40, 40},
                                                            PathLineTo{0, 40}, graphics::PathClose{}};
         auto& path = t.item<items::Path>(t.add<items::Path>(0, {case_x, case_y, case_side, case_side}));
         path.elements.set(graphics::PathData::from_elements(SharedVector<graphics::PathElement>::from(square)));
         path.fill.set(red);
         path.fit.set(items::ImageFit::fill);
         path.anti_alias.set(true);
         path.stroke_miter_limit.set(4);
         then();
       }},
      {"a translucent text",
       [=](ItemsTree& t, const std::function<void()>& then) {
         add_text_i(t, case_x, case_y, red, red);
         then();
       },
       {case_x + 6, case_y + 20}},
      {"an opaque text in a translucent stroke",
       [](ItemsTree& t, const std::function<void()>& then) {
         add_text_i(t, case_x, case_y, graphics::Color{255, 0, 0, 255}, graphics::Color{255, 0, 0, 100});
         then();
       },
       {case_x + 6, case_y + 20}},
      {"a faded group of an opaque text",
       [](ItemsTree& t, const std::function<void()>& then) {
         const std::uint32_t group = t.add<items::Opacity>(0, {case_x, case_y, case_side, case_side});
         t.item<items::Opacity>(group).opacity.set(0.5f);
         then();
         auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(group, {0, 0, case_side, case_side}));
         text.width.set(LogicalLength{case_side});
         text.height.set(LogicalLength{case_side});
         text.text.set(string::SharedString("I"));
         text.font_size.set(LogicalLength{40});
         text.color.set(graphics::Brush(graphics::Color{255, 0, 0, 255}));
       },
       {case_x + 6, case_y + 20}},
      {"a faded group of an opaque square",
       [](ItemsTree& t, const std::function<void()>& then) {
         const std::uint32_t group = t.add<items::Opacity>(0, {case_x, case_y, case_side, case_side});
         t.item<items::Opacity>(group).opacity.set(0.5f);
         then();
         t.item<items::Rectangle>(t.add<items::Rectangle>(group, {0, 0, case_side, case_side}))
             .background.set(graphics::Color{255, 0, 0, 255});
       }},
  };
}

// The window (opaque grey), `fillers` window-sized rectangles of a translucent 2 px border
// (each takes the window's area from the budget and draws little), the case, and an opaque
// green square and an opaque blue text after it.
inline void add_blend_scene(ItemsTree& t, std::uint32_t fillers, const BlendCase& blend_case) {
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, budget_window, budget_window}))
      .background.set(graphics::Color{236, 238, 242, 255});
  for (std::uint32_t i = 0; i < fillers; ++i) {
    auto& filler = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {0, 0, budget_window, budget_window}));
    filler.border_width.set(LogicalLength{2});
    filler.border_color.set(graphics::Color{0, 0, 255, 4});
  }
  blend_case.add(t, [&] {
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {opaque_x, opaque_y, case_side, case_side}))
        .background.set(graphics::Color{0, 160, 0, 255});
    add_text_i(t, opaque_text_x, opaque_text_y, graphics::Color{0, 0, 255, 255}, graphics::Color{0, 0, 0, 0});
  });
}

// How a faded group of three opaque "I"s in red, green and blue, one over the other at
// the case's place, is held.
enum class FadedGroupHolder { none, rounded_clip, kept_layer };

// The window, fillers that leave room for the group's layer (and a rounded clip's) and two
// of its texts but not three, and the group: its blue text, drawn last, is left out,
// whether the group is drawn piece by piece or through a layer (made anew or kept), so
// the green one shows on top at `faded_group_stem`; without its layer charged, the blue
// one would be drawn too. Answers the group's node, whose opacity a test may change.
inline std::uint32_t add_faded_group_past_budget(ItemsTree& t, FadedGroupHolder holder) {
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, budget_window, budget_window}))
      .background.set(graphics::Color{236, 238, 242, 255});
  const auto add_filler = [&](float height) {
    auto& filler = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {0, 0, budget_window, height}));
    filler.border_width.set(LogicalLength{2});
    filler.border_color.set(graphics::Color{0, 0, 255, 4});
  };
  using Kind = item_rendering::BlendPiece::Kind;
  const auto cost = [](Kind kind) { return item_rendering::blend_cost(item_rendering::BlendPiece::of(kind), {}); };
  // Each text's box is 40 px square, clipped to the group's; the group's layer covers its
  // texts, or the whole window that the kept layer covers.
  constexpr double text = case_side * case_side;
  const double layer = holder == FadedGroupHolder::kept_layer ? double{budget_window} * budget_window : text;
  const double room = item_rendering::blend_charge(item_rendering::BlendPiece::of(Kind::faded_layer), {}, layer) + (holder == FadedGroupHolder::rounded_clip ? text * cost(Kind::rounded_clip) : 0) +
                      2.5 * text;
  double filled = static_cast<double>(item_rendering::BlendBudget::max_frame_pixels) - room;
  for (; filled >= double{budget_window} * budget_window; filled -= double{budget_window} * budget_window)
    add_filler(budget_window);
  add_filler(static_cast<float>(filled / budget_window));
  const std::uint32_t group = t.add<items::Opacity>(0, {case_x, case_y, case_side, case_side});
  t.item<items::Opacity>(group).opacity.set(0.5f);
  std::uint32_t parent = group;
  if (holder == FadedGroupHolder::rounded_clip) {
    parent = t.add<items::Clip>(parent, {0, 0, case_side, case_side});
    auto& clip = t.item<items::Clip>(parent);
    clip.clip.set(true);
    for (auto* radius : {&clip.border_top_left_radius, &clip.border_top_right_radius, &clip.border_bottom_right_radius,
                         &clip.border_bottom_left_radius})
      radius->set(LogicalLength{4});
  }
  // The kept layer covers the window, so that the group around it sees the same clip
  // whether it fades or not.
  float at_x = 0, at_y = 0;
  if (holder == FadedGroupHolder::kept_layer) {
    parent = t.add<items::Layer>(parent, {-case_x, -case_y, budget_window, budget_window});
    t.item<items::Layer>(parent).cache_rendering_hint.set(true);
    at_x = case_x;
    at_y = case_y;
  }
  for (const graphics::Color color : {graphics::Color{255, 0, 0, 255}, graphics::Color{0, 255, 0, 255}, graphics::Color{0, 0, 255, 255}}) {
    auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(parent, {at_x, at_y, case_side, case_side}));
    text.width.set(LogicalLength{case_side});
    text.height.set(LogicalLength{case_side});
    text.text.set(string::SharedString("I"));
    text.font_size.set(LogicalLength{40});
    text.color.set(graphics::Brush(color));
  }
  return group;
}
// Inside the stem of the group's "I"s.
inline constexpr LogicalPosition faded_group_stem{case_x + 6, case_y + 20};

// An ordinary design at 1920 × 1080: 40 translucent window-sized layers, then 24 cards
// with blurred shadows, then six faded panels of a label each in a strip below the cards
// (a layer each), then a translucent badge on top, at (1800, 1000, 40 × 40).
inline void add_ordinary_design(ItemsTree& t) {
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, 1920, 1080})).background.set(graphics::Color{236, 238, 242, 255});
  for (int i = 0; i < 40; ++i)
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, 1920, 1080}))
        .background.set(graphics::Color{static_cast<std::uint8_t>(i * 6), 40, 120, 6});
  for (int i = 0; i < 24; ++i) {
    const LogicalRect card{static_cast<float>(40 + (i % 6) * 310), static_cast<float>(40 + (i / 6) * 240), 280, 200};
    auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, card));
    s.color.set(graphics::Color{0, 0, 0, 80});
    s.blur.set(LogicalLength{24});
    s.offset_y.set(LogicalLength{6});
    s.background.set(graphics::Color{255, 255, 255, 255});
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, card)).background.set(graphics::Color{255, 255, 255, 220});
  }
  std::vector<std::uint32_t> panels;
  for (int i = 0; i < 6; ++i) {
    panels.push_back(t.add<items::Opacity>(0, {static_cast<float>(40 + i * 270), 1000, 240, 60}));
    t.item<items::Opacity>(panels.back()).opacity.set(0.6f);
  }
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, {1800, 1000, 40, 40})).background.set(graphics::Color{255, 0, 0, 200});
  for (const std::uint32_t panel : panels) {
    t.item<items::Rectangle>(t.add<items::Rectangle>(panel, {0, 0, 240, 60})).background.set(graphics::Color{255, 255, 255, 255});
    t.item<items::Rectangle>(t.add<items::Rectangle>(panel, {20, 20, 120, 20})).background.set(graphics::Color{40, 40, 40, 255});
  }
}

// Window-sized translucent pieces of one kind, one over the other, as a hostile document
// stacks them in a `for` of thousands: what each kind costs to blend, per pixel of its box.
enum class CostlyPiece : std::uint8_t {
  fill,
  // A border as wide as half the item: the whole box is border.
  border_covering,
  border_wide,
  border_thin,
  rounded_fill,
  rounded_border,
  // A border wider than its corners' radius.
  rounded_border_narrow_radius,
  linear_gradient,
  radial_gradient,
  gradient_border,
  rounded_gradient_border,
  shadow,
  rounded_clip,
  faded_group,
  // A bordered rectangle's background alone, and a thin and a wide border alone.
  bordered_background,
  thin_border_alone,
  wide_border_alone,
  // A faded group inside another, and one of two halves side by side, which the GL canvas
  // draws piece by piece; both take a layer where the renderers agree on one.
  nested_faded_groups,
  faded_group_apart,
  // A faded group 16 px square holding another that holds a fill and a square: two layers
  // of few pixels, which cost the GL canvas a pass each however small.
  small_nested_faded_groups,
};
inline constexpr int costly_piece_kinds = 20;

inline const char* costly_piece_name(CostlyPiece piece) {
  static constexpr const char* names[] = {"fill",
                                          "border_covering",
                                          "border_wide",
                                          "border_thin",
                                          "rounded_fill",
                                          "rounded_border",
                                          "rounded_border_narrow_radius",
                                          "linear_gradient",
                                          "radial_gradient",
                                          "gradient_border",
                                          "rounded_gradient_border",
                                          "shadow",
                                          "rounded_clip",
                                          "faded_group",
                                          "bordered_background",
                                          "thin_border_alone",
                                          "wide_border_alone",
                                          "nested_faded_groups",
                                          "faded_group_apart",
                                          "small_nested_faded_groups"};
  return names[static_cast<int>(piece)];
}

inline constexpr float small_group_side = 16;

// Adds one piece under the root; answers the node under which its layer's pieces go, for
// `add_layer_pieces` (none: 0).
inline std::uint32_t add_costly_piece(ItemsTree& t, CostlyPiece piece, float w, float h) {
  const graphics::Color red{255, 0, 0, 8}, green{0, 255, 0, 8};
  const auto gradient = [](bool radial) {
    const std::vector<graphics::GradientStop> stops{{graphics::Color{255, 0, 0, 8}, 0},
                                                    {graphics::Color{0, 0, 255, 16}, 1}};
    return radial ? graphics::Brush(graphics::RadialGradientBrush::make(0, stops))
                  : graphics::Brush(graphics::LinearGradientBrush::make(90, stops));
  };
  const auto bordered = [&](float border, float radius, const graphics::Brush& border_brush,
                            const graphics::Brush& background) {
    auto& r = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {0, 0, w, h}));
    r.border_width.set(LogicalLength{border});
    r.border_radius.set(LogicalLength{radius});
    for (auto* corner : {&r.border_top_left_radius, &r.border_top_right_radius, &r.border_bottom_right_radius,
                         &r.border_bottom_left_radius})
      corner->set(LogicalLength{radius});
    r.border_color.set(border_brush);
    r.background.set(background);
    return 0u;
  };
  switch (piece) {
    case CostlyPiece::fill:
      t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, w, h})).background.set(red);
      return 0;
    case CostlyPiece::border_covering: return bordered(h / 2, 0, red, green);
    case CostlyPiece::border_wide: return bordered(h / 4, 0, red, green);
    case CostlyPiece::border_thin: return bordered(3, 0, red, green);
    case CostlyPiece::rounded_fill: return bordered(0, h / 2, red, green);
    case CostlyPiece::rounded_border: return bordered(h / 4, h / 2, red, green);
    case CostlyPiece::rounded_border_narrow_radius: return bordered(h / 4, h / 12, red, green);
    case CostlyPiece::linear_gradient:
    case CostlyPiece::radial_gradient:
      t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, w, h}))
          .background.set(gradient(piece == CostlyPiece::radial_gradient));
      return 0;
    case CostlyPiece::gradient_border: return bordered(h / 4, 0, gradient(false), green);
    case CostlyPiece::rounded_gradient_border: return bordered(h / 4, h / 2, gradient(true), gradient(false));
    case CostlyPiece::bordered_background: return bordered(0, 0, red, green);
    case CostlyPiece::thin_border_alone: return bordered(3, 0, red, graphics::Color{});
    case CostlyPiece::wide_border_alone: return bordered(h / 4, 0, red, graphics::Color{});
    case CostlyPiece::shadow: {
      auto& shadow = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, {w / 12, h / 12, w * 5 / 6, h * 5 / 6}));
      shadow.color.set(graphics::Color{0, 0, 0, 16});
      shadow.blur.set(LogicalLength{40});
      shadow.background.set(graphics::Color{255, 255, 255, 8});
      return 0;
    }
    case CostlyPiece::rounded_clip: {
      const std::uint32_t clip = t.add<items::Clip>(0, {0, 0, w, h});
      auto& c = t.item<items::Clip>(clip);
      c.clip.set(true);
      for (auto* corner : {&c.border_top_left_radius, &c.border_top_right_radius, &c.border_bottom_right_radius,
                           &c.border_bottom_left_radius})
        corner->set(LogicalLength{h / 5});
      return clip;
    }
    case CostlyPiece::faded_group:
    case CostlyPiece::faded_group_apart:
    case CostlyPiece::nested_faded_groups:
    case CostlyPiece::small_nested_faded_groups: {
      const LogicalRect box = piece == CostlyPiece::small_nested_faded_groups ? LogicalRect{0, 0, small_group_side, small_group_side}
                                                                              : LogicalRect{0, 0, w, h};
      const std::uint32_t group = t.add<items::Opacity>(0, box);
      t.item<items::Opacity>(group).opacity.set(0.5f);
      return group;
    }
  }
  return 0;
}

// What goes inside the layers of `add_costly_piece`, once every node under the root is
// added: a faint red fill in a rounded clip; in a faded group an opaque one holding a
// small blue square, as more than one piece takes a layer, or two opaque halves side by
// side; in the nested ones another faded group holding that fill. A node's children are
// added one after another, so level by level.
inline void add_layer_pieces(ItemsTree& t, const std::vector<std::pair<std::uint32_t, CostlyPiece>>& layers, float w,
                             float h) {
  enum class Holds : std::uint8_t { faint_fill, fill_and_square, faded_group, halves, square, small_faded_group, small_fill_and_square, small_square };
  std::vector<std::pair<std::uint32_t, Holds>> level;
  const auto holds_of = [](CostlyPiece piece) {
    if (piece == CostlyPiece::faded_group) return Holds::fill_and_square;
    if (piece == CostlyPiece::nested_faded_groups) return Holds::faded_group;
    if (piece == CostlyPiece::faded_group_apart) return Holds::halves;
    if (piece == CostlyPiece::small_nested_faded_groups) return Holds::small_faded_group;
    return Holds::faint_fill;
  };
  for (const auto& [parent, piece] : layers) level.emplace_back(parent, holds_of(piece));
  while (!level.empty()) {
    std::vector<std::pair<std::uint32_t, Holds>> next;
    const auto fill = [&](std::uint32_t parent, LogicalRect r, graphics::Color color) {
      const std::uint32_t i = t.add<items::Rectangle>(parent, r);
      t.item<items::Rectangle>(i).background.set(color);
      return i;
    };
    for (const auto& [parent, holds] : level) {
      switch (holds) {
        case Holds::faint_fill: fill(parent, {0, 0, w, h}, graphics::Color{255, 0, 0, 8}); break;
        case Holds::fill_and_square:
          next.emplace_back(fill(parent, {0, 0, w, h}, graphics::Color{255, 0, 0, 255}), Holds::square);
          break;
        case Holds::faded_group: {
          const std::uint32_t group = t.add<items::Opacity>(parent, {0, 0, w, h});
          t.item<items::Opacity>(group).opacity.set(0.5f);
          next.emplace_back(group, Holds::fill_and_square);
          break;
        }
        case Holds::halves:
          for (const float x : {0.0f, w / 2}) fill(parent, {x, 0, w / 2, h}, graphics::Color{255, 0, 0, 255});
          break;
        case Holds::square: fill(parent, {w / 4, h / 4, 40, 40}, graphics::Color{0, 0, 255, 255}); break;
        case Holds::small_faded_group: {
          const std::uint32_t group = t.add<items::Opacity>(parent, {0, 0, small_group_side, small_group_side});
          t.item<items::Opacity>(group).opacity.set(0.5f);
          next.emplace_back(group, Holds::small_fill_and_square);
          break;
        }
        case Holds::small_fill_and_square:
          next.emplace_back(fill(parent, {0, 0, small_group_side, small_group_side}, graphics::Color{255, 0, 0, 255}),
                            Holds::small_square);
          break;
        case Holds::small_square:
          fill(parent, {small_group_side / 4, small_group_side / 4, small_group_side / 2, small_group_side / 2},
               graphics::Color{0, 0, 255, 255});
          break;
      }
    }
    level = std::move(next);
  }
}

inline void add_costly_pieces(ItemsTree& t, CostlyPiece piece, int count, float w, float h) {
  std::vector<std::pair<std::uint32_t, CostlyPiece>> layers;
  for (int i = 0; i < count; ++i)
    if (const std::uint32_t parent = add_costly_piece(t, piece, w, h)) layers.emplace_back(parent, piece);
  add_layer_pieces(t, layers, w, h);
}

// A document of every costly kind in turn, each piece `width` × `height` at the window's top
// followed by a translucent blue marker `marker_side` square of its own in a strip below
// them (out of reach of the shadows' blur), the markers `marker_stride` apart in rows:
// past the budget a piece and its marker are left out, and every one after them, so the
// markers drawn tell which pieces were. The window is `costly_document_height` high. With
// `covered`, as many pieces of every kind in turn come first, under an opaque fill of the
// whole window, which the software renderer does not draw. With `only`, every piece is of
// that kind.
inline constexpr float marker_side = 2, marker_stride = 4, marker_strip_gap = 48, marker_strip = 48;
inline float costly_document_height(float height) { return height + marker_strip_gap + marker_strip; }
inline LogicalPosition marker_place(int i, float width, float height) {
  const int across = static_cast<int>(width / marker_stride);
  return {static_cast<float>(i % across) * marker_stride,
          height + marker_strip_gap + static_cast<float>(i / across) * marker_stride};
}
inline void add_costly_document(ItemsTree& t, float width, float height, int pieces, int covered = 0,
                                std::optional<CostlyPiece> only = std::nullopt) {
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, width, costly_document_height(height)}))
      .background.set(graphics::Color{236, 238, 242, 255});
  std::vector<std::pair<std::uint32_t, CostlyPiece>> layers;
  for (int i = 0; i < covered; ++i) {
    const auto piece = static_cast<CostlyPiece>(i % costly_piece_kinds);
    if (const std::uint32_t parent = add_costly_piece(t, piece, width, height)) layers.emplace_back(parent, piece);
  }
  if (covered > 0)
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, width, costly_document_height(height)}))
        .background.set(graphics::Color{236, 238, 242, 255});
  for (int i = 0; i < pieces; ++i) {
    const auto piece = only.value_or(static_cast<CostlyPiece>(i % costly_piece_kinds));
    if (const std::uint32_t parent = add_costly_piece(t, piece, width, height)) layers.emplace_back(parent, piece);
    const LogicalPosition at = marker_place(i, width, height);
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {at.x, at.y, marker_side, marker_side}))
        .background.set(graphics::Color{0, 0, 255, 200});
  }
  add_layer_pieces(t, layers, width, height);
}
}  // namespace i_tarno_core::testing
