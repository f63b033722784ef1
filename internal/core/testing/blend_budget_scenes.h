// The scenes both renderers' tests of the frame's blend budget draw: the smallest that
// reaches it, and an ordinary design that stays within it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// The window, fillers that leave room for two of the group's texts but not three, and the
// group: its blue text, drawn last, is left out, whether the group is drawn piece by piece
// or through a layer (made anew or kept), so the green one shows on top at
// `faded_group_stem`. Answers the group's node, whose opacity a test may change.
inline std::uint32_t add_faded_group_past_budget(ItemsTree& t, FadedGroupHolder holder) {
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, budget_window, budget_window}))
      .background.set(graphics::Color{236, 238, 242, 255});
  const auto add_filler = [&](float height) {
    auto& filler = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {0, 0, budget_window, height}));
    filler.border_width.set(LogicalLength{2});
    filler.border_color.set(graphics::Color{0, 0, 255, 4});
  };
  for (std::uint32_t i = 0; i + 1 < windows_in_budget; ++i) add_filler(budget_window);
  // 4,000 pixels left: two texts' boxes (40 px square, 42 with their stroke's reach).
  add_filler(budget_window - 2);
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
// with blurred shadows, then a translucent badge on top, at (1800, 1000, 40 × 40).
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
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, {1800, 1000, 40, 40})).background.set(graphics::Color{255, 0, 0, 200});
}

}  // namespace i_tarno_core::testing
