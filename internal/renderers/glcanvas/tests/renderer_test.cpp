#include "renderers/glcanvas/glcanvas_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/graphics/image_loading.h"
#include "core/items/clip.h"
#include "core/items/component_container/component_container.h"
#include "core/items/image/image_items.h"
#include "core/items/path/path.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/blend_budget_scenes.h"
#include "core/testing/golden_picture.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/glcanvas/tests/egl_context.h"
#include "renderers/software/api/software_renderer.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_glcanvas {
namespace {

namespace core = i_tarno_core;
namespace items = core::items;
using core::LogicalLength;
using core::graphics::Color;
using core::graphics::ConicGradientBrush;
using core::graphics::GradientStop;
using core::graphics::LinearGradientBrush;
using core::graphics::RadialGradientBrush;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;
using i_tarno_renderer_glcanvas::testing::ClientApi;
using i_tarno_renderer_glcanvas::testing::EglContext;
using i_tarno_renderer_glcanvas::testing::EglCounters;

// A window of a fixed physical size drawn by the renderer it is given.
template <class Renderer>
class FixedWindowAdapter final : public core::window::WindowAdapter {
 public:
  static std::shared_ptr<FixedWindowAdapter> make(core::item_rendering::PhysicalSize size,
                                                  std::unique_ptr<Renderer> renderer) {
    std::shared_ptr<FixedWindowAdapter> adapter(new FixedWindowAdapter(size, std::move(renderer)));
    adapter->window_.emplace(adapter);
    return adapter;
  }
  core::window::Window& window() override { return *window_; }
  tl::expected<void, core::context::PlatformError> set_visible(bool) override { return {}; }
  core::item_rendering::PhysicalSize size() override { return size_; }
  void request_redraw() override { ++redraws_requested; }
  core::item_rendering::RendererSealed& renderer() override { return *renderer_; }
  Renderer& typed() { return *renderer_; }
  int redraws_requested = 0;

 private:
  FixedWindowAdapter(core::item_rendering::PhysicalSize size, std::unique_ptr<Renderer> renderer)
      : size_(size), renderer_(std::move(renderer)) {}
  core::item_rendering::PhysicalSize size_;
  std::unique_ptr<Renderer> renderer_;
  std::optional<core::window::Window> window_;
};

using GlAdapter = FixedWindowAdapter<GLCanvasRenderer>;
using SoftwareAdapter = FixedWindowAdapter<i_tarno_renderer_software::SoftwareRenderer>;

constexpr std::uint32_t width = 64, height = 48;

using SceneBuilder = std::function<void(ItemsTree&)>;

// A window item of the scene's size with `background`, then the scene's items.
ItemTreeRc make_tree(const SceneBuilder& scene, core::graphics::Brush background = Color{236, 238, 242, 255},
                     float w = width, float h = height) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, w, h})).background.set(background);
  scene(t);
  t.init_items(tree);
  return tree;
}

template <class Item>
void set_radius(Item& clip, float r) {
  for (auto* radius : {&clip.border_top_left_radius, &clip.border_top_right_radius, &clip.border_bottom_left_radius,
                       &clip.border_bottom_right_radius}) {
    radius->set(LogicalLength{r});
  }
}

core::graphics::PathData square_with_hole(bool hole_reversed) {
  using core::graphics::PathLineTo;
  using core::graphics::PathMoveTo;
  std::vector<core::graphics::PathElement> elements = {PathMoveTo{0, 0}, PathLineTo{40, 0}, PathLineTo{40, 40},
                                                       PathLineTo{0, 40}, core::graphics::PathClose{}};
  if (hole_reversed) {
    elements.insert(elements.end(), {PathMoveTo{10, 10}, PathLineTo{10, 30}, PathLineTo{30, 30}, PathLineTo{30, 10},
                                     core::graphics::PathClose{}});
  } else {
    elements.insert(elements.end(), {PathMoveTo{10, 10}, PathLineTo{30, 10}, PathLineTo{30, 30}, PathLineTo{10, 30},
                                     core::graphics::PathClose{}});
  }
  return core::graphics::PathData::from_elements(core::SharedVector<core::graphics::PathElement>::from(elements));
}

void add_path(ItemsTree& t, bool hole_reversed, items::FillRule rule) {
  auto& path = t.item<items::Path>(t.add<items::Path>(0, {4, 4, 40, 40}));
  path.elements.set(square_with_hole(hole_reversed));
  path.fill.set(Color{30, 140, 60, 255});
  path.fill_rule.set(rule);
  path.fit.set(items::ImageFit::preserve);
  path.anti_alias.set(true);
  path.stroke_miter_limit.set(4);
}

// A filled path over the whole window whose points lie 10^38 px away.
void add_far_path(ItemsTree& t, std::vector<core::graphics::PathElement> elements) {
  auto& path = t.item<items::Path>(t.add<items::Path>(0, {0, 0, width, height}));
  path.elements.set(core::graphics::PathData::from_elements(core::SharedVector<core::graphics::PathElement>::from(elements)));
  path.fill.set(Color{200, 30, 40, 255});
  path.fit.set(items::ImageFit::preserve);
  path.anti_alias.set(true);
}

// A path of one segment between points 10^38 px away, stroked `stroke_width` wide.
void add_far_stroke(ItemsTree& t, core::graphics::PathElement from, core::graphics::PathElement to, float stroke_width) {
  auto& path = t.item<items::Path>(t.add<items::Path>(0, {0, 0, width, height}));
  const std::vector<core::graphics::PathElement> elements{from, to};
  path.elements.set(core::graphics::PathData::from_elements(core::SharedVector<core::graphics::PathElement>::from(elements)));
  path.stroke.set(Color{20, 20, 160, 255});
  path.stroke_width.set(LogicalLength{stroke_width});
  path.fit.set(items::ImageFit::preserve);
  path.anti_alias.set(true);
}

// A disc of radius 16 and a diagonal line across it, each of 4,000 segments far shorter
// than a pixel, the disc filled, both stroked 3 wide.
void add_path_of_tiny_segments(ItemsTree& t) {
  using core::graphics::PathLineTo;
  using core::graphics::PathMoveTo;
  constexpr int n = 4000;
  std::vector<core::graphics::PathElement> elements{PathMoveTo{36, 20}};
  for (int i = 1; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n;
    elements.push_back(PathLineTo{static_cast<float>(20 + 16 * std::cos(a)), static_cast<float>(20 + 16 * std::sin(a))});
  }
  elements.push_back(core::graphics::PathClose{});
  elements.push_back(PathMoveTo{2, 2});
  for (int i = 1; i <= n; ++i) elements.push_back(PathLineTo{2 + 36.0f * i / n, 2 + 36.0f * i / n});
  auto& path = t.item<items::Path>(t.add<items::Path>(0, {4, 4, 40, 40}));
  path.elements.set(core::graphics::PathData::from_elements(core::SharedVector<core::graphics::PathElement>::from(elements)));
  path.fill.set(Color{30, 140, 60, 255});
  path.stroke.set(Color{20, 20, 160, 255});
  path.stroke_width.set(LogicalLength{3});
  path.fit.set(items::ImageFit::preserve);
  path.anti_alias.set(true);
}

// A zigzag stroked 4 wide whose corners, about 19° sharp, take miters six times the
// half width, with `join` and `miter_limit`.
void add_zigzag(ItemsTree& t, items::LineJoin join, float miter_limit) {
  using core::graphics::PathLineTo;
  using core::graphics::PathMoveTo;
  const std::vector<core::graphics::PathElement> elements{PathMoveTo{4, 36}, PathLineTo{10, 12}, PathLineTo{16, 36},
                                                          PathLineTo{22, 12}, PathLineTo{28, 36}};
  auto& path = t.item<items::Path>(t.add<items::Path>(0, {10, 4, 40, 40}));
  path.elements.set(core::graphics::PathData::from_elements(core::SharedVector<core::graphics::PathElement>::from(elements)));
  path.stroke.set(Color{20, 20, 160, 255});
  path.stroke_width.set(LogicalLength{4});
  path.stroke_line_join.set(join);
  path.stroke_miter_limit.set(miter_limit);
  path.fit.set(items::ImageFit::preserve);
  path.anti_alias.set(true);
}

// 50 × 25 with a corner radius of 12.5 and a border of 30.
void add_wide_border(ItemsTree& t, Color background, Color border) {
  auto& card = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {6, 10, 50, 25}));
  card.background.set(background);
  card.border_color.set(border);
  card.border_width.set(LogicalLength{30});
  card.border_radius.set(LogicalLength{12.5f});
  set_radius(card, 12.5f);
}

// 60 × 30 at (2, 9): the issue's 100 × 50 cards at this window's size.
void add_card(ItemsTree& t, float radius, float border, Color border_color) {
  auto& card = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {2, 9, 60, 30}));
  card.background.set(Color{250, 0, 0, 255});
  card.border_color.set(border_color);
  card.border_width.set(LogicalLength{border});
  card.border_radius.set(LogicalLength{radius});
  set_radius(card, radius);
}

// A shadow of `blur` under a card of `background` with corners of `radius`, offset by 2.
items::BoxShadow& add_card_shadow(ItemsTree& t, core::LogicalRect r, float blur, float radius, Color background) {
  auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, r));
  s.color.set(Color{20, 30, 90, 200});
  s.blur.set(LogicalLength{blur});
  s.offset_x.set(LogicalLength{2});
  s.offset_y.set(LogicalLength{2});
  s.background.set(background);
  set_radius(s, radius);
  return s;
}

// `n` distinct shadows a thousand pixels wide whose corners the window shows, each texture
// whole (a gradient not quite opaque casts it, about 4 MiB).
void add_thousand_pixel_shadows(ItemsTree& t, int n) {
  for (int i = 0; i < n; ++i) {
    const float at = static_cast<float>(i % 8) * 7 - 1000, down = static_cast<float>(i / 8) * 5 - 1000;
    auto& s = add_card_shadow(t, {at, down, 1020, 1020}, 6, 4, Color{255, 255, 255, 255});
    s.background.set(LinearGradientBrush::make(0, {{Color{255, 255, 255, 255}, 0}, {Color{255, 255, 255, 254}, 1}}));
    s.color.set(Color{static_cast<std::uint8_t>(i * 3), 40, 200, static_cast<std::uint8_t>(20 + i % 16 * 8)});
  }
}

core::graphics::Image checker_image() {
  auto pixels = core::graphics::SharedRgba8Buffer::make(4, 4);
  const std::span<core::graphics::Rgba8Pixel> out = pixels.data.make_mut_slice();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool dark = (i % 4 + i / 4) % 2 == 0;
    out[i] = dark ? core::graphics::Rgba8Pixel{20, 120, 40, 255} : core::graphics::Rgba8Pixel{250, 220, 0, 255};
  }
  return core::graphics::Image(core::graphics::ImageInner::embedded(
      core::graphics::ImageCacheKey::embedded_data(0x1234), core::graphics::SharedImageBuffer::rgba8(std::move(pixels))));
}

core::graphics::Image svg_image(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return core::graphics::Image(*core::graphics::load_from_data_with_cache_key(
      {}, core::graphics::ImageSourceData::shared(core::SharedVector<std::uint8_t>::from(std::span<const std::uint8_t>(data, text.size()))),
      "svg"));
}

// Drawn 12,000 px square, centred on the window, it shows a ring 48 px across and a
// stripe 5 px wide through it: a raster of 144 million pixels, more than an image may
// have, yet not so many that the document's elements would make it be drawn smaller.
constexpr std::string_view huge_svg_text =
    R"x(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"><rect width="1000" height="1000" fill="#e8e0d0" fill-opacity="0.4"/>)x"
    R"x(<circle cx="500" cy="500" r="2" fill="none" stroke="#c03020" stroke-width="0.3"/>)x"
    R"x(<rect x="500.4" y="0" width="0.4" height="1000" fill="#2040c0" fill-opacity="0.7"/></svg>)x";
constexpr core::LogicalRect huge_svg_place{width / 2.0f - 6000, height / 2.0f - 6000, 12000, 12000};

// A translucent circle: drawn 100,000 px across on the window's middle, the window shows
// its inside alone, one colour.
std::string translucent_circle_text(const char* fill) {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><circle cx="5" cy="5" r="5" fill=")") +
         fill + R"(" fill-opacity="0.5"/></svg>)";
}
// Two of them, in groups at half opacity, a few pixels apart.
void add_faded_circles_seen_from_inside(ItemsTree& t) {
  const char* fills[] = {"#e02010", "#1040d0"};
  const auto place = [](int i) {
    return core::LogicalRect{width / 2.0f - 50000 + static_cast<float>(3 * i), height / 2.0f - 50000, 100000, 100000};
  };
  // A parent's children are added one after another.
  std::uint32_t groups[2];
  for (int i = 0; i < 2; ++i) {
    groups[i] = t.add<items::Opacity>(0, place(i));
    t.item<items::Opacity>(groups[i]).opacity.set(0.5f);
  }
  for (int i = 0; i < 2; ++i) {
    const core::LogicalRect r = place(i);
    auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(groups[i], {0, 0, r.width, r.height}));
    image.source.set(svg_image(translucent_circle_text(fills[i])));
    image.width.set(LogicalLength{r.width});
    image.height.set(LogicalLength{r.height});
  }
}

// Tiles repeated from the item's top-left, their raster past what is rasterised whole: one
// of `side` px square, its corners marked where four of its copies meet, the rest clear
// (three elements, too few for their drawing to be made smaller), and ones longer than the
// largest texture, 6 px high, repeated in rows.
std::string corner_tile_text(int side) {
  const std::string far = std::to_string(side - 10.5), low = std::to_string(side - 9), s = std::to_string(side);
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + s + R"(" height=")" + s + R"(">)" +
         R"(<circle cx="9" cy="8" r="6" fill="none" stroke="#c03020" stroke-width="2.5"/>)" + R"(<rect x=")" + far +
         R"(" y="0" width="5" height=")" + s + R"(" fill="#2040c0" fill-opacity="0.8"/>)" + R"(<rect x="0" y=")" + low +
         R"(" width=")" + s + R"(" height="4.5" fill="#20a040"/></svg>)";
}
constexpr std::string_view long_tile_text =
    R"x(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="6"><rect width="20000" height="6" fill="#d0e0e8" fill-opacity="0.6"/>)x"
    R"x(<rect x="0" y="0" width="7.5" height="3" fill="#c03020"/><rect x="19991" y="2" width="9" height="4" fill="#2040c0"/></svg>)x";
constexpr std::string_view longer_tile_text =
    R"x(<svg xmlns="http://www.w3.org/2000/svg" width="40000" height="6"><rect width="40000" height="6" fill="#d0e0e8" fill-opacity="0.6"/>)x"
    R"x(<rect x="0" y="0" width="7.5" height="3" fill="#c03020"/><rect x="39991" y="2" width="9" height="4" fill="#2040c0"/></svg>)x";

// The tile repeated both ways from the item's top-left, `r` placing a meeting of copies
// in the window.
items::ClippedImage& add_tiled_image(ItemsTree& t, core::LogicalRect r, const core::graphics::Image& source) {
  auto& image = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, r));
  image.source.set(source);
  image.width.set(LogicalLength{r.width});
  image.height.set(LogicalLength{r.height});
  // As the language binds them: the whole source.
  image.source_clip_width.set(static_cast<std::int32_t>(source.size().width));
  image.source_clip_height.set(static_cast<std::int32_t>(source.size().height));
  image.horizontal_tiling.set(items::ImageTiling::repeat);
  image.vertical_tiling.set(items::ImageTiling::repeat);
  image.horizontal_alignment.set(items::ImageHorizontalAlignment::left);
  image.vertical_alignment.set(items::ImageVerticalAlignment::top);
  return image;
}

items::ImageItem& add_image(ItemsTree& t, core::LogicalRect r, const core::graphics::Image& source) {
  auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, r));
  image.source.set(source);
  image.width.set(LogicalLength{r.width});
  image.height.set(LogicalLength{r.height});
  return image;
}

// `n` stops evenly spread, in colours that come round every seven stops.
std::vector<GradientStop> many_stops(int n, std::uint8_t alpha = 255) {
  std::vector<GradientStop> stops;
  for (int i = 0; i < n; ++i) {
    stops.push_back({Color{static_cast<std::uint8_t>(i % 7 * 40), static_cast<std::uint8_t>(240 - i % 7 * 30),
                           static_cast<std::uint8_t>(i * 2), alpha},
                     static_cast<float>(i) / static_cast<float>(n - 1)});
  }
  return stops;
}

// Bands of one colour each, the band of `b` from `from` to `to`, their edges hard.
std::vector<GradientStop> hard_band(float from, float to) {
  const Color a{220, 40, 40, 255}, b{30, 160, 60, 255}, c{40, 60, 210, 255};
  return {{a, 0}, {a, from}, {b, from}, {b, to}, {c, to}, {c, 1}};
}

// Red at 80 %, blue at 20 %, green at 50 %: the example of stops written out of order.
std::vector<GradientStop> unsorted_stops() {
  return {{Color{220, 40, 40, 255}, 0.8f}, {Color{40, 60, 210, 255}, 0.2f}, {Color{30, 160, 60, 255}, 0.5f}};
}

std::vector<GradientStop> stops_past_both_ends() {
  return {{Color{220, 40, 40, 255}, 1.6f}, {Color{40, 60, 210, 255}, -0.4f}, {Color{30, 160, 60, 255}, 0.5f},
          {Color{240, 200, 20, 255}, 0.1f}};
}

void add_rectangle(ItemsTree& t, core::LogicalRect r, core::graphics::Brush brush) {
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, r)).background.set(std::move(brush));
}

// 100,000 px square, centred on the window.
constexpr core::LogicalRect huge_square{width / 2.0f - 50000, height / 2.0f - 50000, 100000, 100000};

// The scenes both renderers draw: each part's main shapes.
struct Scene {
  const char* name;
  SceneBuilder build;
  // Pixels whose channels may differ by more than the tolerance (anti-aliased edges).
  double edge_share = 0.03;
};

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = {
      {"filled rectangle",
       [](ItemsTree& t) { t.item<items::Rectangle>(t.add<items::Rectangle>(0, {8, 6, 30, 20})).background.set(Color{200, 30, 40, 255}); }},
      {"translucent rectangles",
       [](ItemsTree& t) {
         t.item<items::Rectangle>(t.add<items::Rectangle>(0, {4, 4, 30, 30})).background.set(Color{0, 0, 255, 128});
         t.item<items::Rectangle>(t.add<items::Rectangle>(0, {20, 14, 30, 30})).background.set(Color{255, 0, 0, 128});
       }},
      {"gradient",
       [](ItemsTree& t) {
         t.item<items::Rectangle>(t.add<items::Rectangle>(0, {4, 4, 56, 40}))
             .background.set(LinearGradientBrush::make(90, {{Color{255, 160, 0, 255}, 0}, {Color{120, 0, 200, 255}, 1}}));
       }},
      {"gradient of three stops",
       [](ItemsTree& t) {
         add_rectangle(t, {4, 4, 56, 40},
                       LinearGradientBrush::make(30, {{Color{255, 160, 0, 255}, 0}, {Color{20, 200, 90, 255}, 0.4f},
                                                      {Color{120, 0, 200, 255}, 1}}));
       }},
      // Far more stops than a shader could loop over, the later ones in colours of their own.
      {"translucent gradient of 100 stops",
       [](ItemsTree& t) { add_rectangle(t, {4, 4, 56, 40}, LinearGradientBrush::make(70, many_stops(100, 160))); }},
      {"radial gradient of 100 stops",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, RadialGradientBrush::make(0, many_stops(100))); }},
      {"conic gradient of 100 stops",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, ConicGradientBrush::make(0, many_stops(100))); }},
      {"gradient of hard stops",
       [](ItemsTree& t) { add_rectangle(t, {4, 4, 56, 40}, LinearGradientBrush::make(90, hard_band(0.3f, 0.55f))); }},
      {"conic gradient of hard stops",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, ConicGradientBrush::make(20, hard_band(0.3f, 0.55f))); }},
      // Hard stops a few pixels apart on gradients thousands of pixels long (the software
      // renderer places radial and conic positions to 1/65,536, which these sizes keep
      // within a third of a pixel).
      {"huge turned gradient of hard stops",
       [](ItemsTree& t) { add_rectangle(t, huge_square, LinearGradientBrush::make(30, hard_band(0.5f, 0.50005f))); }},
      {"huge radial gradient of hard stops",
       [](ItemsTree& t) {
         add_rectangle(t, huge_square, RadialGradientBrush::make(0, hard_band(0.00061f, 0.00117f)).with_radius(20000));
       }},
      {"conic gradient of hard stops round a centre far away",
       [](ItemsTree& t) {
         add_rectangle(t, {0, 0, width, height},
                       ConicGradientBrush::make(0, hard_band(0.49953f, 0.50037f)).with_center(width / 2.0f, -3000));
       },
       0.005},
      // Stops given out of order are drawn in the order of their positions; stops at one
      // place make a hard edge; stops past either end reach beyond the item.
      {"gradient of stops out of order",
       [](ItemsTree& t) { add_rectangle(t, {4, 4, 56, 40}, LinearGradientBrush::make(90, unsorted_stops())); }},
      {"gradient of stops at one place",
       [](ItemsTree& t) {
         add_rectangle(t, {4, 4, 56, 40},
                       LinearGradientBrush::make(20, {{Color{220, 40, 40, 255}, 0.5f}, {Color{30, 160, 60, 255}, 0.5f},
                                                      {Color{40, 60, 210, 255}, 0.5f}}));
       }},
      {"gradient of stops past both ends out of order",
       [](ItemsTree& t) { add_rectangle(t, {4, 4, 56, 40}, LinearGradientBrush::make(60, stops_past_both_ends())); }},
      {"radial gradient of stops out of order",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, RadialGradientBrush::make(0, unsorted_stops())); }},
      {"radial gradient of stops past both ends out of order",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, RadialGradientBrush::make(0, stops_past_both_ends())); }},
      {"small radial gradient of stops past both ends",
       [](ItemsTree& t) {
         add_rectangle(t, {2, 2, 60, 44}, RadialGradientBrush::make(0, stops_past_both_ends()).with_radius(12));
       }},
      {"conic gradient of stops past both ends",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, ConicGradientBrush::make(30, stops_past_both_ends())); }},
      {"conic gradient of stops out of order",
       [](ItemsTree& t) { add_rectangle(t, {2, 2, 60, 44}, ConicGradientBrush::make(0, unsorted_stops())); }},
      {"translucent gradient of stops out of order",
       [](ItemsTree& t) {
         add_rectangle(t, {4, 4, 56, 40},
                       LinearGradientBrush::make(90, {{Color{220, 40, 40, 60}, 0.8f}, {Color{30, 160, 60, 255}, 0.2f},
                                                      {Color{40, 60, 210, 140}, 0.5f}}));
       }},
      {"rounded border",
       [](ItemsTree& t) {
         auto& card = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {6, 6, 40, 30}));
         card.background.set(Color{250, 250, 255, 255});
         card.border_color.set(Color{40, 60, 200, 255});
         card.border_width.set(LogicalLength{2});
         card.border_radius.set(LogicalLength{6});
         card.border_top_left_radius.set(LogicalLength{6});
         card.border_top_right_radius.set(LogicalLength{6});
         card.border_bottom_left_radius.set(LogicalLength{6});
         card.border_bottom_right_radius.set(LogicalLength{6});
       },
       0.08},
      // A gradient border runs across the item as a gradient background would.
      {"rounded gradient border",
       [](ItemsTree& t) {
         auto& card = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {6, 6, 50, 34}));
         card.background.set(Color{250, 250, 255, 255});
         card.border_color.set(LinearGradientBrush::make(90, {{Color{220, 40, 40, 255}, 0}, {Color{40, 60, 210, 255}, 1}}));
         card.border_width.set(LogicalLength{5});
         set_radius(card, 10);
       },
       0.08},
      {"translucent radial gradient border",
       [](ItemsTree& t) {
         auto& card = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {6, 6, 50, 34}));
         card.background.set(Color{250, 200, 0, 255});
         card.border_color.set(RadialGradientBrush::make(0, {{Color{20, 160, 60, 40}, 0}, {Color{40, 60, 210, 230}, 1}}));
         card.border_width.set(LogicalLength{8});
       },
       0.08},
      // The border is more than half the item: nothing is left to stroke, all of it is border.
      {"border wider than half the item",
       [](ItemsTree& t) { add_wide_border(t, Color{250, 250, 255, 255}, Color{40, 60, 200, 255}); }, 0.08},
      {"translucent border wider than half the item",
       [](ItemsTree& t) { add_wide_border(t, Color{250, 0, 0, 255}, Color{40, 60, 200, 128}); }, 0.08},
      // Borders wider than the corners' radii: the inner edge has square corners.
      {"border wider than the radius", [](ItemsTree& t) { add_card(t, 6, 12, Color{40, 60, 200, 255}); }, 0.08},
      {"border far wider than the radius", [](ItemsTree& t) { add_card(t, 6, 18, Color{40, 60, 200, 255}); }, 0.08},
      {"border past half the item with small corners", [](ItemsTree& t) { add_card(t, 3, 36, Color{40, 60, 200, 255}); },
       0.08},
      {"translucent border wider than the radius", [](ItemsTree& t) { add_card(t, 9, 24, Color{40, 60, 200, 128}); },
       0.08},
      // Past half the height but not the width: a line that wide folds over itself.
      {"translucent border past half the height", [](ItemsTree& t) { add_card(t, 0, 20, Color{40, 60, 200, 128}); },
       0.08},
      {"translucent border past half the height under wider corners",
       [](ItemsTree& t) { add_card(t, 25, 20, Color{40, 60, 200, 128}); }, 0.08},
      {"rectangular clip",
       [](ItemsTree& t) {
         const std::uint32_t clip = t.add<items::Clip>(0, {10, 10, 20, 20});
         t.item<items::Clip>(clip).clip.set(true);
         t.item<items::Rectangle>(t.add<items::Rectangle>(clip, {-5, -5, 40, 40})).background.set(Color{0, 128, 0, 255});
       }},
      {"rounded clip",
       [](ItemsTree& t) {
         const std::uint32_t clip = t.add<items::Clip>(0, {10, 8, 40, 30});
         t.item<items::Clip>(clip).clip.set(true);
         set_radius(t.item<items::Clip>(clip), 8);
         t.item<items::Rectangle>(t.add<items::Rectangle>(clip, {0, 0, 40, 30})).background.set(Color{0, 90, 200, 255});
       },
       0.08},
      {"path with a hole traced the other way", [](ItemsTree& t) { add_path(t, true, items::FillRule::nonzero); }},
      {"path with an inner square traced the same way", [](ItemsTree& t) { add_path(t, false, items::FillRule::nonzero); }},
      {"path filled even-odd", [](ItemsTree& t) { add_path(t, false, items::FillRule::evenodd); }},
      {"path of thousands of segments shorter than a pixel", add_path_of_tiny_segments, 0.08},
      {"zigzag whose sharp miters pass their limit", [](ItemsTree& t) { add_zigzag(t, items::LineJoin::miter, 4); }, 0.08},
      {"zigzag whose sharp miters keep within their limit", [](ItemsTree& t) { add_zigzag(t, items::LineJoin::miter, 10); },
       0.08},
      {"triangle 10^38 px away wholly below the window",
       [](ItemsTree& t) {
         using core::graphics::PathLineTo;
         using core::graphics::PathMoveTo;
         add_far_path(t, {PathMoveTo{-1e38f, 1e38f}, PathLineTo{1e38f, -8e37f}, PathLineTo{1e38f, 1e38f}, core::graphics::PathClose{}});
       }},
      {"stroke 10^5 px wide between points 10^38 px apart",
       [](ItemsTree& t) { add_far_stroke(t, core::graphics::PathMoveTo{-1e38f, -1e38f}, core::graphics::PathLineTo{1e38f, 1e38f}, 1e5f); }},
      // Where the cut pieces lie shows: the band runs from the window's corner at 45°.
      {"stroke 12 px wide along a line through the window 10^38 px long",
       [](ItemsTree& t) { add_far_stroke(t, core::graphics::PathMoveTo{1e38f, 1e38f}, core::graphics::PathLineTo{-1e38f, -1e38f}, 12); },
       0.08},
      {"box shadow",
       [](ItemsTree& t) {
         auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, {16, 10, 24, 20}));
         s.color.set(Color{0, 0, 0, 180});
         s.blur.set(LogicalLength{6});
         s.offset_x.set(LogicalLength{3});
         s.offset_y.set(LogicalLength{3});
         s.background.set(Color{255, 255, 255, 255});
         t.item<items::Rectangle>(t.add<items::Rectangle>(0, {16, 10, 24, 20})).background.set(Color{255, 255, 255, 255});
       },
       0.25},
      // Large enough for its shadow to be kept as corners and edges around a plain fill.
      {"box shadow of a wide card",
       [](ItemsTree& t) { add_card_shadow(t, {4, 4, 56, 40}, 4, 6, Color{255, 255, 255, 120}); }, 0.01},
      {"box shadow of a wide bordered card",
       [](ItemsTree& t) {
         auto& s = add_card_shadow(t, {4, 4, 56, 40}, 4, 6, Color{255, 255, 255, 60});
         s.border_width.set(LogicalLength{3});
         s.border_color.set(Color{0, 0, 0, 255});
       },
       0.01},
      // Its density follows the gradient's alpha, as the card draws it.
      {"box shadow of a card of a translucent gradient",
       [](ItemsTree& t) {
         auto& s = add_card_shadow(t, {6, 6, 48, 34}, 4, 6, Color{255, 255, 255, 255});
         s.background.set(LinearGradientBrush::make(90, {{Color{255, 255, 255, 255}, 0}, {Color{255, 255, 255, 40}, 1}}));
       },
       0.01},
      {"box shadow of a card of a translucent radial gradient with a gradient border, spread and blurred far",
       [](ItemsTree& t) {
         auto& s = add_card_shadow(t, {14, 10, 36, 28}, 24, 6, Color{255, 255, 255, 255});
         s.background.set(RadialGradientBrush::make(0, {{Color{255, 255, 255, 30}, 0}, {Color{255, 255, 255, 255}, 1}}));
         s.border_width.set(LogicalLength{4});
         s.border_color.set(LinearGradientBrush::make(0, {{Color{0, 0, 0, 255}, 0}, {Color{0, 0, 0, 0}, 1}}));
         s.spread.set(LogicalLength{3});
       },
       0.01},
      // Kept at a quarter of the resolution.
      {"box shadow blurred far", [](ItemsTree& t) { add_card_shadow(t, {14, 10, 36, 28}, 40, 8, Color{255, 255, 255, 255}); },
       0.01},
      // Far wider than the GPU's largest texture, its right end in the window.
      {"box shadow of a card 40,000 px wide",
       [](ItemsTree& t) { add_card_shadow(t, {-39960, 8, 40000, 30}, 6, 4, Color{255, 255, 255, 255}); }, 0.01},
      {"text",
       [](ItemsTree& t) {
         auto& label = t.item<items::SimpleText>(t.add<items::SimpleText>(0, {4, 8, 56, 30}));
         label.text.set(core::string::SharedString("Tarno"));
         label.font_size.set(LogicalLength{20});
         label.color.set(Color{20, 20, 60, 255});
         label.width.set(LogicalLength{56});
         label.height.set(LogicalLength{30});
       },
       0.1},
      // Far larger than the glyph atlas: the curve of an 'O' of 800 px across the window.
      {"huge text",
       [](ItemsTree& t) {
         auto& label = t.item<items::SimpleText>(t.add<items::SimpleText>(0, {-100, -216, 1200, 1200}));
         label.text.set(core::string::SharedString("O"));
         label.font_size.set(LogicalLength{800});
         label.color.set(Color{20, 20, 60, 255});
         label.width.set(LogicalLength{1200});
         label.height.set(LogicalLength{1200});
       }},
      // Its raster would pass the largest texture: the part the window shows is rasterised.
      {"SVG 12,000 px square", [](ItemsTree& t) { add_image(t, huge_svg_place, svg_image(huge_svg_text)); }},
      {"SVG 12,000 px square at half opacity",
       [](ItemsTree& t) {
         // As `opacity` on the image makes it: a group in the image's place.
         const std::uint32_t group = t.add<items::Opacity>(0, huge_svg_place);
         t.item<items::Opacity>(group).opacity.set(0.5f);
         auto& image = t.item<items::ImageItem>(
             t.add<items::ImageItem>(group, {0, 0, huge_svg_place.width, huge_svg_place.height}));
         image.source.set(svg_image(huge_svg_text));
         image.width.set(LogicalLength{huge_svg_place.width});
         image.height.set(LogicalLength{huge_svg_place.height});
       }},
      // Each part the window shows is one colour, drawn as a fill of it.
      {"SVG circles 100,000 px square seen from inside at half opacity", add_faded_circles_seen_from_inside},
      {"SVG 12,000 px square recoloured",
       [](ItemsTree& t) { add_image(t, huge_svg_place, svg_image(huge_svg_text)).colorize.set(Color{30, 120, 200, 255}); }},
      // Tiles whose raster would pass what an image may have or the largest texture: the
      // parts of the tile the copies in the window show are rasterised.
      {"SVG tile 3,000 px square repeated",
       [](ItemsTree& t) { add_tiled_image(t, {20 - 3000, 24 - 3000, 9000, 9000}, svg_image(corner_tile_text(3000))); }},
      {"SVG tile 3,000 px square repeated from its middle",
       [](ItemsTree& t) {
         // Copies meet at (20, 24) once the tiling has centred them on the item.
         auto& image = add_tiled_image(t, {-6480, -6476, 16000, 16000}, svg_image(corner_tile_text(3000)));
         image.horizontal_alignment.set(items::ImageHorizontalAlignment::center);
         image.vertical_alignment.set(items::ImageVerticalAlignment::center);
       }},
      {"SVG tile 3,000 px square repeated and recoloured",
       [](ItemsTree& t) {
         add_tiled_image(t, {20 - 3000, 24 - 3000, 9000, 9000}, svg_image(corner_tile_text(3000))).colorize.set(Color{30, 120, 200, 255});
       }},
      // Past what an image may have (144 million pixels): once left out by both renderers.
      {"SVG tile 12,000 px square repeated",
       [](ItemsTree& t) { add_tiled_image(t, {20 - 12000, 24 - 12000, 36000, 36000}, svg_image(corner_tile_text(12000))); }},
      {"SVG tile 12,000 px square repeated and recoloured",
       [](ItemsTree& t) {
         add_tiled_image(t, {20 - 12000, 24 - 12000, 36000, 36000}, svg_image(corner_tile_text(12000)))
             .colorize.set(Color{30, 120, 200, 255});
       }},
      {"SVG tile 20,000 x 6 px repeated in rows",
       [](ItemsTree& t) { add_tiled_image(t, {30 - 20000, 0, 40000, 48}, svg_image(long_tile_text)); }},
      // Longer than the SVG library draws at once: once drew nothing in the software renderer.
      {"SVG tile 40,000 x 6 px repeated in rows",
       [](ItemsTree& t) { add_tiled_image(t, {30 - 40000, 0, 80000, 48}, svg_image(longer_tile_text)); }},
      // Huge texts one over the other, a fraction of a pixel apart, translucent and opaque.
      {"huge texts one over the other",
       [](ItemsTree& t) {
         for (int i = 0; i < 4; ++i) {
           auto& label = t.item<items::SimpleText>(t.add<items::SimpleText>(0, {-30.0f - static_cast<float>(i) * 0.4f, -120, 900, 900}));
           label.text.set(core::string::SharedString("O"));
           label.font_size.set(LogicalLength{300 + static_cast<float>(i) * 0.7f});
           label.color.set(Color{20, static_cast<std::uint8_t>(50 * i), 60, static_cast<std::uint8_t>(i % 2 ? 255 : 150)});
           label.width.set(LogicalLength{900});
           label.height.set(LogicalLength{900});
         }
       }},
      // The frame draws its queue between the shadows it makes: the pictures stay the same.
      {"shadows made past what a frame queues", [](ItemsTree& t) { add_thousand_pixel_shadows(t, 16); }},
      {"stretched image",
       [](ItemsTree& t) {
         auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {8, 8, 32, 24}));
         image.source.set(checker_image());
         image.width.set(LogicalLength{32});
         image.height.set(LogicalLength{24});
         image.image_fit.set(items::ImageFit::fill);
         image.image_rendering.set(items::ImageRendering::pixelated);
       },
       0.06},
  };
  return all;
}

struct Pictures {
  std::vector<std::uint8_t> gl, software;
};

// The scene drawn by both renderers, or a reason to skip.
std::optional<Pictures> draw_both(const Scene& scene, std::string& missing, ClientApi api, float scale_factor = 1) {
  std::optional<Pictures> out;
  i_tarno_renderer_software::with_platform([&] {
    auto context = EglContext::make(width, height, {}, api);
    if (!context) {
      missing = context.error();
      return;
    }
    auto renderer = GLCanvasRenderer::make(std::move(*context));
    ASSERT_TRUE(renderer) << renderer.error().to_string();
    auto gl = GlAdapter::make({width, height}, std::move(*renderer));
    gl->window().inner().set_scale_factor(scale_factor);
    const ItemTreeRc gl_tree = make_tree(scene.build);
    ItemsTree::of(gl_tree).set_window_adapter(gl);
    gl->window().inner().set_component(gl_tree);
    gl->typed().set_window_adapter(gl);
    auto gl_shot = gl->typed().take_snapshot();
    ASSERT_TRUE(gl_shot) << gl_shot.error().to_string();

    auto software = SoftwareAdapter::make({width, height}, std::make_unique<i_tarno_renderer_software::SoftwareRenderer>());
    software->window().inner().set_scale_factor(scale_factor);
    const ItemTreeRc software_tree = make_tree(scene.build);
    ItemsTree::of(software_tree).set_window_adapter(software);
    software->window().inner().set_component(software_tree);
    software->typed().set_window_adapter(software);
    auto software_shot = software->typed().take_snapshot();
    ASSERT_TRUE(software_shot);
    Pictures p;
    const std::size_t bytes = std::size_t{width} * height * 4;
    p.gl.assign(gl_shot->pixels.get(), gl_shot->pixels.get() + bytes);
    p.software.assign(software_shot->pixels.get(), software_shot->pixels.get() + bytes);
    out = std::move(p);
  });
  return out;
}

// Channels may differ by this much anywhere: the two rasterisers round differently.
constexpr int tolerance = 6;

// The pixels of the two pictures whose channels differ by more than the tolerance, within
// the scene's share of them.
void expect_alike(const Scene& scene, const Pictures& pictures) {
  std::size_t off = 0, worst_at = 0;
  int worst = 0;
  for (std::size_t i = 0; i < pictures.gl.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(pictures.gl[i + c] - pictures.software[i + c]));
    if (d > tolerance) ++off;
    if (d > worst) {
      worst = d;
      worst_at = i / 4;
    }
  }
  EXPECT_LE(static_cast<double>(off), scene.edge_share * width * height)
      << off << " pixels differ; the most at (" << worst_at % width << ", " << worst_at / width << ") by " << worst;
}

// Every scene over a context of `api`; false, with the reason, when there is none.
bool scenes_match_the_software_renderers_pictures(ClientApi api, std::string& missing) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const std::optional<Pictures> pictures = draw_both(scene, missing, api);
    if (!missing.empty()) return false;
    if (!pictures) {
      ADD_FAILURE() << "the scene was not drawn";
      continue;
    }
    if (std::getenv("TARNO_GLCANVAS_DUMP")) {
      core::testing::write_png(std::string("/tmp/glc_") + scene.name + "_gl.png", width, height, pictures->gl);
      core::testing::write_png(std::string("/tmp/glc_") + scene.name + "_sw.png", width, height, pictures->software);
    }
    expect_alike(scene, *pictures);
  }
  return true;
}

// An SVG is rasterised at the scale factor, a raster pixel no longer a source pixel: the
// copies of a tile centred in its item lie where the software renderer puts them.
TEST(GLCanvasRenderer, SvgTilesCentredInTheirItemMatchTheSoftwareRenderersAtScaleFactors) {
  const core::graphics::Image tile = svg_image(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#2040c0"/>)"
      R"(<rect width="4" height="3" fill="#c03020"/></svg>)");
  const Scene centred{"SVG tile centred", [&](ItemsTree& t) {
                        // The copies start 6 and 2 source pixels into the tile.
                        auto& image = add_tiled_image(t, {2, 2, 28, 20}, tile);
                        image.horizontal_alignment.set(items::ImageHorizontalAlignment::center);
                        image.vertical_alignment.set(items::ImageVerticalAlignment::center);
                      }};
  // And one whose raster is drawn in parts, the copies the window shows unrolled.
  const auto huge = std::find_if(scenes().begin(), scenes().end(), [](const Scene& scene) {
    return std::string_view(scene.name) == "SVG tile 3,000 px square repeated from its middle";
  });
  ASSERT_NE(huge, scenes().end());
  for (const Scene* scene : {&centred, &*huge}) {
    for (const float scale_factor : {1.0f, 1.5f, 2.0f}) {
      SCOPED_TRACE(std::string(scene->name) + " at " + std::to_string(scale_factor));
      std::string missing;
      const std::optional<Pictures> pictures = draw_both(*scene, missing, ClientApi::opengl_es, scale_factor);
      if (!missing.empty()) GTEST_SKIP() << "no OpenGL context: " << missing;
      ASSERT_TRUE(pictures);
      expect_alike(*scene, *pictures);
    }
  }
}

// A 12 px square frame: a blue border 4 px wide round a yellow middle, red at one corner.
core::graphics::Image frame_image() {
  auto pixels = core::graphics::SharedRgba8Buffer::make(12, 12);
  const std::span<core::graphics::Rgba8Pixel> out = pixels.data.make_mut_slice();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t x = i % 12, y = i / 12;
    const bool border = x < 4 || x >= 8 || y < 4 || y >= 8;
    out[i] = x < 4 && y < 4 ? core::graphics::Rgba8Pixel{200, 0, 0, 255}
             : border       ? core::graphics::Rgba8Pixel{40, 90, 200, 255}
                            : core::graphics::Rgba8Pixel{255, 200, 0, 255};
  }
  return core::graphics::Image(core::graphics::ImageInner::nine_slice(
      core::graphics::ImageInner::embedded(core::graphics::ImageCacheKey::embedded_data(0x4242),
                                           core::graphics::SharedImageBuffer::rgba8(std::move(pixels))),
      {4, 4, 4, 4}));
}

// Each piece of a nine-slice image stretched far shows its own part of the source alone,
// not a blend with the next piece's pixels across their edge.
TEST(GLCanvasRenderer, TheStretchedPiecesOfANineSliceImageMatchTheSoftwareRenderers) {
  const Scene stretched{"nine-slice image stretched", [](ItemsTree& t) {
                          auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {4, 4, 56, 40}));
                          image.source.set(frame_image());
                          image.width.set(LogicalLength{56});
                          image.height.set(LogicalLength{40});
                          image.image_fit.set(items::ImageFit::fill);
                        }};
  for (const float scale_factor : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale_factor);
    std::string missing;
    const std::optional<Pictures> pictures = draw_both(stretched, missing, ClientApi::opengl_es, scale_factor);
    if (!missing.empty()) GTEST_SKIP() << "no OpenGL context: " << missing;
    ASSERT_TRUE(pictures);
    expect_alike(stretched, *pictures);
  }
}

TEST(GLCanvasRenderer, ScenesMatchTheSoftwareRenderersPictures) {
  std::string missing;
  if (!scenes_match_the_software_renderers_pictures(ClientApi::opengl_es, missing)) {
    GTEST_SKIP() << "no OpenGL context: " << missing;
  }
}

// The shaders are written for OpenGL ES and desktop OpenGL alike: the same pictures come out.
TEST(GLCanvasRenderer, ScenesOnDesktopOpenGLMatchTheSoftwareRenderersPictures) {
  std::string skipped;
  for (const ClientApi api : {ClientApi::opengl_compatibility, ClientApi::opengl_core}) {
    SCOPED_TRACE(testing::name_of(api));
    std::string missing;
    if (!scenes_match_the_software_renderers_pictures(api, missing)) skipped += missing + "; ";
  }
  if (!skipped.empty()) GTEST_SKIP() << "no desktop OpenGL context: " << skipped;
}

// Every kind of item this renderer draws, in one picture, over a context of `api`.
void gallery_matches_its_golden_picture(ClientApi api) {
  SCOPED_TRACE(testing::name_of(api));
  i_tarno_renderer_software::with_platform([api] {
    auto context = EglContext::make(width, height, {}, api);
    if (!context) GTEST_SKIP() << "no " << testing::name_of(api) << " context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) {
      for (const Scene& scene : scenes()) {
        if (std::string_view(scene.name) == "rounded border" || std::string_view(scene.name) == "box shadow") scene.build(t);
      }
      add_path(t, true, items::FillRule::nonzero);
      const std::uint32_t clip = t.add<items::Clip>(0, {30, 24, 30, 20});
      t.item<items::Clip>(clip).clip.set(true);
      set_radius(t.item<items::Clip>(clip), 8);
      const std::uint32_t group = t.add<items::Opacity>(0, {0, 0, width, height});
      t.item<items::Opacity>(group).opacity.set(0.5f);
      auto& label = t.item<items::SimpleText>(t.add<items::SimpleText>(0, {6, 30, 40, 14}));
      label.text.set(core::string::SharedString("GL text"));
      label.font_size.set(LogicalLength{10});
      label.color.set(Color{10, 10, 30, 255});
      label.width.set(LogicalLength{40});
      label.height.set(LogicalLength{14});
      auto& blur = t.item<items::BackdropBlur>(t.add<items::BackdropBlur>(0, {44, 2, 18, 18}));
      blur.blur.set(LogicalLength{3});
      auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {2, 2, 8, 8}));
      image.source.set(checker_image());
      image.width.set(LogicalLength{8});
      image.height.set(LogicalLength{8});
      image.colorize.set(Color{200, 0, 120, 255});
      t.item<items::Rectangle>(t.add<items::Rectangle>(clip, {0, 0, 30, 20}))
          .background.set(LinearGradientBrush::make(90, {{Color{255, 160, 0, 255}, 0}, {Color{120, 0, 200, 255}, 1}}));
      t.item<items::Rectangle>(t.add<items::Rectangle>(group, {4, 32, 12, 12})).background.set(Color{255, 0, 0, 255});
      t.item<items::Rectangle>(t.add<items::Rectangle>(group, {10, 36, 12, 10})).background.set(Color{0, 0, 255, 255});
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    const std::string golden = std::string(TARNO_GLCANVAS_CASES) + "/gallery.png";
    const std::span<const std::uint8_t> drawn(shot->pixels.get(), width * height * 4);
    if (api == ClientApi::opengl_es) {
      EXPECT_TRUE(core::testing::matches_golden_png(golden, width, height, drawn));
    } else {
      // The rasteriser rounds the blurs a unit apart from one API to the other: the scenes'
      // tolerance, everywhere.
      const auto recorded = core::testing::read_png(golden);
      ASSERT_TRUE(recorded && recorded->width == width && recorded->height == height) << golden;
      int worst = 0;
      for (std::size_t i = 0; i < drawn.size(); ++i) worst = std::max(worst, std::abs(drawn[i] - recorded->rgba[i]));
      EXPECT_LE(worst, tolerance);
    }
    // A steady frame uploads nothing and makes no layer.
    const std::uint64_t uploads = gl->typed().canvas()->borrow()->counters().texture_uploads;
    ASSERT_TRUE(gl->typed().take_snapshot());
    EXPECT_EQ(gl->typed().canvas()->borrow()->counters().texture_uploads, uploads);
    EXPECT_EQ(gl->typed().layers_created_last_frame(), 0u);
  });
}

TEST(GLCanvasRenderer, TheGalleryMatchesItsGoldenPicture) { gallery_matches_its_golden_picture(ClientApi::opengl_es); }

TEST(GLCanvasRenderer, TheGalleryOnDesktopOpenGLMatchesTheSameGoldenPicture) {
  gallery_matches_its_golden_picture(ClientApi::opengl_compatibility);
  gallery_matches_its_golden_picture(ClientApi::opengl_core);
}

// A huge SVG is rasterised once for the frames that show the same part of it, for every
// item of the same image and size, and the parts kept stay within their bound, the least
// recently drawn going first.
TEST(GLCanvasRenderer, AHugeSvgIsRasterisedWhereTheWindowShowsItOnceForItsItems) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const core::graphics::Image image = svg_image(huge_svg_text);
    const ItemTreeRc tree = make_tree([&](ItemsTree& t) {
      for (int i = 0; i < 3; ++i) {
        core::LogicalRect r = huge_svg_place;
        r.x += static_cast<float>(i * 7);
        add_image(t, r, image);
      }
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(gl->typed().take_snapshot());
    const SvgPartCache& parts = gl->typed().svg_part_cache();
    EXPECT_EQ(parts.rasterised(), 1u);
    // The window's part, grown to the grid of 128 raster pixels: not the 12,000 px raster.
    EXPECT_LE(parts.bytes(), std::size_t{3 * 128} * 3 * 128 * 4);
    EXPECT_GT(parts.bytes(), 0u);

    // Five documents' parts of 128 × 128 in room for three.
    SvgPartCache bounded(3 * 128 * 128 * 4);
    std::vector<core::graphics::Image> documents;
    for (int i = 0; i < 5; ++i) {
      documents.push_back(svg_image(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width=")" +
                                    std::to_string(i + 1) + R"(" height="10" fill="red"/></svg>)"));
    }
    const auto part_of = [&](int i) {
      return bounded.part(*documents[static_cast<std::size_t>(i)].inner().as_svg(), {10000, 10000}, {10000, 10000},
                          {5000, 5000, 60, 40}, false, gl->typed().canvas());
    };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(part_of(i));
    EXPECT_EQ(bounded.rasterised(), 5u);
    EXPECT_EQ(bounded.entries(), 3u);
    EXPECT_LE(bounded.bytes(), std::size_t{3 * 128 * 128 * 4});
    ASSERT_TRUE(part_of(4));
    EXPECT_EQ(bounded.rasterised(), 5u);
    ASSERT_TRUE(part_of(0));
    EXPECT_EQ(bounded.rasterised(), 6u);
  });
}

// A part of a huge SVG that is one colour (the window inside one of its shapes) is drawn as
// a fill of that colour, not read from its texture, and one that is not, from its texture;
// the scenes above check their pixels against the software renderer's.
TEST(GLCanvasRenderer, AHugeSvgPartOfOneColourIsDrawnAsAFillOfIt) {
  i_tarno_renderer_software::with_platform([] {
    struct Case {
      const char* name;
      SceneBuilder build;
      bool one_colour;
    };
    const Case cases[] = {
        {"circles seen from inside", add_faded_circles_seen_from_inside, true},
        {"a ring and a stripe", [](ItemsTree& t) { add_image(t, huge_svg_place, svg_image(huge_svg_text)); }, false},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      auto context = EglContext::make(width, height);
      if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
      auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      const ItemTreeRc tree = make_tree(k.build);
      ItemsTree::of(tree).set_window_adapter(gl);
      gl->window().inner().set_component(tree);
      gl->typed().set_window_adapter(gl);
      ASSERT_TRUE(gl->typed().take_snapshot());
      const SvgPartCache& parts = gl->typed().svg_part_cache();
      EXPECT_GT(parts.rasterised(), 0u);
      EXPECT_EQ(parts.uniform(), k.one_colour ? parts.rasterised() : 0u);
    }
  });
}

// A tiled SVG whose tile is huge is rasterised where the copies in the window show it: the
// four corners where copies meet, once for the frames that show the same.
TEST(GLCanvasRenderer, AHugeSvgTileIsRasterisedWhereItsCopiesInTheWindowShowIt) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([&](ItemsTree& t) {
      add_tiled_image(t, {20 - 30000, 24 - 30000, 90000, 90000}, svg_image(corner_tile_text(30000)));
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    ASSERT_TRUE(gl->typed().take_snapshot());
    const SvgPartCache& parts = gl->typed().svg_part_cache();
    EXPECT_EQ(parts.rasterised(), 4u);
    ASSERT_TRUE(gl->typed().take_snapshot());
    EXPECT_EQ(parts.rasterised(), 4u);
    // Four corners grown to the grid: not the 900 million pixels of the tile.
    EXPECT_LE(parts.bytes(), std::size_t{4} * 128 * 128 * 4);
    EXPECT_GT(parts.bytes(), 0u);
  });
}

// Forty images tiling the same part of one source make that part into a texture once a
// frame, not once each: every texture made is a pass of the GL of its own.
TEST(GLCanvasRenderer, ImagesTilingOnePartOfASourceMakeItOnceAFrame) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const core::graphics::Image source = checker_image();
    const ItemTreeRc tree = make_tree([&](ItemsTree& t) {
      for (int i = 0; i < 40; ++i) {
        auto& image = add_tiled_image(t, {static_cast<float>(i % 8) * 8, static_cast<float>(i / 8) * 8, 8, 8}, source);
        image.source_clip_x.set(1);
        image.source_clip_y.set(1);
        image.source_clip_width.set(2);
        image.source_clip_height.set(2);
      }
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    const auto made = [&] { return gl->typed().canvas()->borrow()->counters().images_created; };
    auto first = gl->typed().take_snapshot();
    ASSERT_TRUE(first) << first.error().to_string();
    const std::uint64_t before = made();
    auto second = gl->typed().take_snapshot();
    ASSERT_TRUE(second) << second.error().to_string();
    // The part's texture, and the snapshot's own targets.
    EXPECT_LE(made() - before, 3u);
    const std::size_t bytes = std::size_t{width} * height * 4;
    EXPECT_TRUE(std::equal(first->pixels.get(), first->pixels.get() + bytes, second->pixels.get()));
    // Every copy shows the part's dark and light pixels alike.
    const auto pixel = [&](int x, int y) { return first->pixels.get() + (std::size_t(y) * width + x) * 4; };
    for (int i = 1; i < 40; ++i) {
      const int x = i % 8 * 8, y = i / 8 * 8;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) EXPECT_TRUE(std::equal(pixel(dx, dy), pixel(dx, dy) + 4, pixel(x + dx, y + dy)));
    }
  });
}

// Seen from far away, a huge SVG is rasterised smaller, not left out.
TEST(GLCanvasRenderer, AHugeSvgSeenFromFarAwayIsDrawnSmaller) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([&](ItemsTree& t) {
      // 12,000 px shown 48 px square.
      const std::uint32_t far = t.add<items::Transform>(0, {0, 0, width, height});
      t.item<items::Transform>(far).transform_scale_x.set(0.004f);
      t.item<items::Transform>(far).transform_scale_y.set(0.004f);
      auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(far, {0, 0, 12000, 12000}));
      image.source.set(svg_image(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#2040c0"/></svg>)"));
      image.width.set(LogicalLength{12000});
      image.height.set(LogicalLength{12000});
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = &shot->pixels[(y * width + x) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(24, 24), (std::array<int, 3>{0x20, 0x40, 0xc0}));
    EXPECT_EQ(at(60, 24), (std::array<int, 3>{236, 238, 242}));
    // About the window's pixels: not the 12,000 px raster.
    EXPECT_LE(gl->typed().svg_part_cache().bytes(), std::size_t{4} * 256 * 256);
  });
}

// Huge texts one over the other, a fraction of a pixel apart, through the renderer on each
// API: the second frame finds every tile kept and gives the first frame's pixels.
void huge_texts_keep_their_tiles(ClientApi api) {
  SCOPED_TRACE(testing::name_of(api));
  i_tarno_renderer_software::with_platform([api] {
    auto context = EglContext::make(width, height, {}, api);
    if (!context) GTEST_SKIP() << "no " << testing::name_of(api) << " context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) {
      for (int i = 0; i < 6; ++i) {
        auto& label = t.item<items::SimpleText>(t.add<items::SimpleText>(0, {-40.0f - static_cast<float>(i) * 0.3f, -150, 900, 900}));
        label.text.set(core::string::SharedString("Ho"));
        label.font_size.set(LogicalLength{400 + static_cast<float>(i) * 0.6f});
        label.color.set(Color{static_cast<std::uint8_t>(40 * i), 60, 200, static_cast<std::uint8_t>(i % 2 ? 255 : 140)});
        label.width.set(LogicalLength{900});
        label.height.set(LogicalLength{900});
      }
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    const auto counters = [&] { return gl->typed().canvas()->borrow()->counters(); };
    auto first = gl->typed().take_snapshot();
    ASSERT_TRUE(first) << first.error().to_string();
    const canvas::CanvasCounters before = counters();
    EXPECT_GT(before.large_glyph_tiles, 0u);
    auto second = gl->typed().take_snapshot();
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_EQ(counters().large_glyph_tiles, before.large_glyph_tiles);
    EXPECT_GT(counters().large_glyph_tile_hits, before.large_glyph_tile_hits);
    const std::size_t bytes = std::size_t{width} * height * 4;
    EXPECT_TRUE(std::equal(first->pixels.get(), first->pixels.get() + bytes, second->pixels.get()));
  });
}

TEST(GLCanvasRenderer, HugeTextsKeepTheirTilesFromFrameToFrame) { huge_texts_keep_their_tiles(ClientApi::opengl_es); }

TEST(GLCanvasRenderer, HugeTextsOnDesktopOpenGLKeepTheirTilesFromFrameToFrame) {
  huge_texts_keep_their_tiles(ClientApi::opengl_compatibility);
  huge_texts_keep_their_tiles(ClientApi::opengl_core);
}

// A shadow too large for the GPU is no shadow; the rest of the frame is drawn.
// A text turned inside a clip stays inside it, though its own box, turned, reaches
// beyond the clip.
TEST(GLCanvasRenderer, ATurnedTextStaysInsideItsClip) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto renderer = GLCanvasRenderer::make(std::move(*context));
    ASSERT_TRUE(renderer) << renderer.error().to_string();
    auto gl = GlAdapter::make({width, height}, std::move(*renderer));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) {
      const std::uint32_t clip = t.add<items::Clip>(0, {10, 10, 30, 20});
      t.item<items::Clip>(clip).clip.set(true);
      const std::uint32_t turn = t.add<items::Transform>(clip, {0, 0, 30, 20});
      t.item<items::Transform>(turn).transform_rotation.set(30);
      t.item<items::Transform>(turn).transform_scale_x.set(1);
      t.item<items::Transform>(turn).transform_scale_y.set(1);
      auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(turn, {0, 0, 60, 60}));
      text.text.set(core::string::SharedString("Ha"));
      text.font_size.set(LogicalLength{40});
      text.color.set(core::graphics::Brush(Color{120, 20, 20, 255}));
      text.width.set(LogicalLength{60});
      text.height.set(LogicalLength{60});
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    std::size_t inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = shot->pixels.get() + (std::size_t{y} * width + x) * 4;
        const bool ink = p[0] < 200;
        const bool in = x >= 10 && x < 40 && y >= 10 && y < 30;
        (in ? inside : outside) += ink;
      }
    }
    EXPECT_GT(inside, 10u);
    EXPECT_EQ(outside, 0u);
  });
}

// A blur far wider than the GPU's largest texture: kept at a reduced resolution, drawn as
// faint as it is, with the rest of the frame.
TEST(GLCanvasRenderer, AShadowBlurredPastTheGpusLargestTextureIsDrawn) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) {
      auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, {16, 10, 24, 20}));
      s.color.set(Color{0, 0, 0, 180});
      s.blur.set(LogicalLength{40000});
      s.background.set(Color{255, 255, 255, 255});
      t.item<items::Rectangle>(t.add<items::Rectangle>(0, {16, 10, 24, 20})).background.set(Color{255, 0, 0, 255});
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    EXPECT_EQ(shot->pixels[(20 * width + 20) * 4], 255);
    EXPECT_EQ(shot->pixels[(2 * width + 2) * 4], 236);
    EXPECT_EQ(gl->typed().box_shadow_cache().size(), 1u);
    EXPECT_LE(gl->typed().box_shadow_cache().bytes(), std::size_t{64} << 10);
  });
}

// The picture of `scene` in a w × h window, and what the kept shadows take.
std::optional<std::pair<std::vector<std::uint8_t>, std::size_t>> draw_shadows(const SceneBuilder& scene, std::uint32_t w,
                                                                              std::uint32_t h, ClientApi api) {
  std::optional<std::pair<std::vector<std::uint8_t>, std::size_t>> out;
  i_tarno_renderer_software::with_platform([&] {
    auto context = EglContext::make(w, h, {}, api);
    if (!context) return;
    auto gl = GlAdapter::make({w, h}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree(scene, Color{236, 238, 242, 255}, static_cast<float>(w), static_cast<float>(h));
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    out.emplace(std::vector<std::uint8_t>(shot->pixels.get(), shot->pixels.get() + std::size_t{w} * h * 4),
                gl->typed().box_shadow_cache().bytes());
  });
  return out;
}

// Shadows of lengths no document should hold are drawn or left out, never a stop or a
// texture past a shadow's bound, and the rest of the frame is drawn.
TEST(GLCanvasRenderer, ShadowsOfUnreasonableLengthsLeaveTheFrameDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    core::LogicalRect geometry;
    float blur, spread, radius, offset;
    bool inset;
  };
  const Case cases[] = {
      {"blur not a number", {10, 10, 30, 20}, nan, 0, 4, 0, false},
      {"infinite blur", {10, 10, 30, 20}, inf, 0, 4, 0, false},
      {"infinite width", {10, 10, inf, 20}, 4, 0, 4, 0, false},
      {"width not a number", {10, 10, nan, 20}, 4, 0, 4, 0, false},
      {"infinite spread", {10, 10, 30, 20}, 4, inf, 4, 0, false},
      {"spread of minus infinity", {10, 10, 30, 20}, 4, -inf, 4, 0, false},
      {"radius of 10^30", {10, 10, 30, 20}, 4, 0, 1e30f, 0, false},
      {"10^30 px wide", {-5e29f, 10, 1e30f, 20}, 20, 0, 4, 1e30f, false},
      {"a circle 200,000 px across", {-100000, -100000, 200000, 200000}, 3, 0, 100000, 0, false},
      {"inset, blur not a number", {10, 10, 30, 20}, nan, 0, 4, 0, true},
      {"inset, 10^30 px wide", {-5e29f, 10, 1e30f, 20}, 20, 3, 4, 2, true},
      {"inset, infinite blur", {10, 10, 30, 20}, inf, 0, 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = draw_shadows(
        [&](ItemsTree& t) {
          auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, c.geometry));
          s.color.set(Color{0, 0, 0, 200});
          s.blur.set(LogicalLength{c.blur});
          s.spread.set(LogicalLength{c.spread});
          s.offset_x.set(LogicalLength{c.offset});
          s.inset.set(c.inset);
          s.background.set(Color{255, 255, 255, 255});
          set_radius(s, c.radius);
          t.item<items::Rectangle>(t.add<items::Rectangle>(0, {50, 40, 10, 6})).background.set(Color{255, 0, 0, 255});
        },
        width, height, ClientApi::opengl_es);
    if (!picture) GTEST_SKIP() << "no OpenGL context";
    const std::uint8_t* p = &picture->first[(42 * width + 55) * 4];
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    // No texture past a shadow's 16 MiB.
    EXPECT_LE(picture->second, std::size_t{16} << 20);
  }
}

// A shadow of plain colours is kept as its corners and edges; one whose fill is a gradient
// (of one colour here, so that it casts the same shadow) is kept whole. Both draw the same
// picture, at full resolution and at a reduced one, with and without a border, turned or
// not, in every profile.
// A frame of more distinct shadows than the cache may hold keeps at most its ceiling (and
// the one shadow made past it), the next frame likewise.
TEST(GLCanvasRenderer, AFrameOfManyDistinctShadowsKeepsTheirTexturesBounded) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) { add_thousand_pixel_shadows(t, 72); }, Color{236, 238, 242, 255});
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    constexpr std::size_t bound = BoxShadowCache::ceiling_bytes + (std::size_t{5} << 20);
    auto first = gl->typed().take_snapshot();
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_LE(gl->typed().box_shadow_cache().bytes(), bound);
    EXPECT_GT(gl->typed().box_shadow_cache().bytes(), BoxShadowCache::budget_bytes);
    auto second = gl->typed().take_snapshot();
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_LE(gl->typed().box_shadow_cache().bytes(), bound);
    EXPECT_TRUE(std::equal(first->pixels.get(), first->pixels.get() + std::size_t{width} * height * 4, second->pixels.get()));
  });
}

// Frames that make those shadows a few at a time stop once the kept ones pass the ceiling,
// every one of them still drawn each frame: the rest stay undrawn, the window is asked for
// no more frames, and the textures stay bounded.
TEST(GLCanvasRenderer, FramesMakingManyDistinctShadowsStopAtTheCeiling) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) { add_thousand_pixel_shadows(t, 72); }, Color{236, 238, 242, 255});
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    constexpr std::size_t bound = BoxShadowCache::ceiling_bytes + (std::size_t{5} << 20);
    int frames = 0;
    for (int asked = -1; asked != gl->redraws_requested && frames < 100; ++frames) {
      asked = gl->redraws_requested;
      ASSERT_TRUE(gl->typed().render());
      EXPECT_LE(gl->typed().box_shadow_cache().bytes(), bound);
    }
    EXPECT_LT(frames, 100) << "the frames never stop";
    EXPECT_GT(gl->typed().box_shadow_cache().bytes(), BoxShadowCache::ceiling_bytes);
    EXPECT_LT(gl->typed().box_shadow_cache().size(), 72u);
    EXPECT_FALSE(gl->typed().box_shadow_cache().deferred());
  });
}

TEST(GLCanvasRenderer, AShadowKeptAsCornersAndEdgesDrawsTheWholeShadowsPicture) {
  constexpr std::uint32_t w = 300, h = 240;
  std::string skipped;
  for (const ClientApi api : {ClientApi::opengl_es, ClientApi::opengl_compatibility, ClientApi::opengl_core}) {
    for (const float blur : {4.0f, 40.0f}) {
      for (const float border : {0.0f, 3.0f}) {
        for (const float angle : {0.0f, 30.0f}) {
          SCOPED_TRACE(std::string(testing::name_of(api)) + ", blur " + std::to_string(blur) + ", border " +
                       std::to_string(border) + ", angle " + std::to_string(angle));
          const Color fill{255, 255, 255, 100};
          const auto scene = [&](core::graphics::Brush background) {
            return [=](ItemsTree& t) {
              const std::uint32_t turn = t.add<items::Transform>(0, {0, 0, w, h});
              t.item<items::Transform>(turn).transform_rotation.set(angle);
              t.item<items::Transform>(turn).transform_scale_x.set(1);
              t.item<items::Transform>(turn).transform_scale_y.set(1);
              t.item<items::Transform>(turn).transform_origin.set({w / 2.0f, h / 2.0f});
              auto& s = t.item<items::BoxShadow>(t.add<items::BoxShadow>(turn, {30.5f, 20.25f, 241, 201}));
              s.color.set(Color{20, 30, 90, 220});
              s.blur.set(LogicalLength{blur});
              s.offset_x.set(LogicalLength{3.5f});
              s.offset_y.set(LogicalLength{-2});
              s.background.set(background);
              s.border_width.set(LogicalLength{border});
              s.border_color.set(Color{0, 0, 0, 200});
              set_radius(s, 9);
            };
          };
          const auto sliced = draw_shadows(scene(fill), w, h, api);
          if (!sliced) {
            skipped += std::string(testing::name_of(api)) + "; ";
            continue;
          }
          const auto whole = draw_shadows(scene(LinearGradientBrush::make(0, {{fill, 0}, {fill, 1}})), w, h, api);
          ASSERT_TRUE(whole);
          // Turned, the pieces' outer edges are the whole one's cut into collinear parts,
          // which may round a pixel on them the other way.
          int worst = 0;
          std::size_t apart = 0;
          for (std::size_t i = 0; i < sliced->first.size(); ++i) {
            const int d = std::abs(sliced->first[i] - whole->first[i]);
            worst = std::max(worst, d);
            apart += d > 1;
          }
          EXPECT_LE(worst, angle == 0 ? 1 : tolerance);
          EXPECT_LE(apart, angle == 0 ? 0u : 8u);
          EXPECT_LT(sliced->second * (blur < 10 ? 8 : 1), whole->second);
        }
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "no context: " << skipped;
}

// The software renderer folds opacity into each child; this one blends a layer, so the
// overlap shows only the upper child at half opacity.
TEST(GLCanvasRenderer, AnOpacityOverOverlappingChildrenBlendsOneLayer) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) {
      const std::uint32_t group = t.add<items::Opacity>(0, {0, 0, width, height});
      t.item<items::Opacity>(group).opacity.set(0.5f);
      t.item<items::Rectangle>(t.add<items::Rectangle>(group, {4, 4, 30, 30})).background.set(Color{255, 0, 0, 255});
      t.item<items::Rectangle>(t.add<items::Rectangle>(group, {20, 14, 30, 30})).background.set(Color{0, 0, 255, 255});
    }, Color{255, 255, 255, 255});
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = &shot->pixels[(y * width + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(gl->typed().layers_created_last_frame(), 1u);
    const auto overlap = at(25, 20), red = at(8, 8);
    EXPECT_NEAR(overlap[0], 128, 2);
    EXPECT_NEAR(overlap[1], 128, 2);
    EXPECT_NEAR(overlap[2], 255, 2);
    EXPECT_NEAR(red[0], 255, 2);
    EXPECT_NEAR(red[2], 128, 2);
    // The next frame blends the cached layer again without making one.
    ASSERT_TRUE(gl->typed().take_snapshot());
    EXPECT_EQ(gl->typed().layers_created_last_frame(), 0u);
  });
}

// A group whose pieces reach no pixel twice is drawn piece by piece with its opacity, with
// no layer; where pieces meet it takes one. Either way the pixels are those of the layer,
// which each group is made to take when `layered` (a group around a backdrop blur always
// does).
TEST(GLCanvasRenderer, GroupsDrawnPieceByPieceGiveTheLayersPixels) {
  using Build = std::function<void(ItemsTree&, const std::function<std::uint32_t(std::uint32_t, float)>&)>;
  struct Case {
    const char* name;
    Build build;
    std::size_t layers;
  };
  const auto rect = [](ItemsTree& t, std::uint32_t parent, core::LogicalRect r, Color c) {
    const std::uint32_t i = t.add<items::Rectangle>(parent, r);
    t.item<items::Rectangle>(i).background.set(c);
    return i;
  };
  const std::vector<Case> cases = {
      {"pieces apart",
       [&](ItemsTree& t, const auto& group) {
         const std::uint32_t box = t.add<items::Empty>(group(0, 0.5f), {0, 0, width, height});
         rect(t, box, {2, 2, 30, 20}, {255, 0, 0, 255});
         rect(t, box, {32, 2, 20, 20}, {0, 0, 255, 200});
         auto& label = t.item<items::SimpleText>(t.add<items::SimpleText>(box, {4, 26, 56, 20}));
         label.text.set(core::string::SharedString("Tarno"));
         label.font_size.set(LogicalLength{14});
         label.color.set(Color{20, 20, 60, 255});
         label.width.set(LogicalLength{56});
         label.height.set(LogicalLength{20});
       },
       0},
      {"overlapping pieces",
       [&](ItemsTree& t, const auto& group) {
         const std::uint32_t box = t.add<items::Empty>(group(0, 0.5f), {0, 0, width, height});
         rect(t, box, {4, 4, 30, 30}, {255, 0, 0, 255});
         rect(t, box, {20, 14, 30, 30}, {0, 0, 255, 160});
       },
       1},
      {"a card on its background",
       [&](ItemsTree& t, const auto& group) {
         const std::uint32_t background = rect(t, group(0, 0.6f), {0, 0, width, height}, {0, 120, 0, 90});
         rect(t, background, {10, 10, 20, 12}, {250, 250, 255, 255});
       },
       1},
      // Each outer group holds nothing but the next one: one layer, the innermost.
      {"nested groups",
       [&](ItemsTree& t, const auto& group) {
         std::uint32_t parent = 0;
         for (int level = 0; level < 5; ++level) parent = t.add<items::Empty>(group(parent, 0.8f), {0, 0, width, height});
         rect(t, parent, {4, 4, 30, 30}, {255, 0, 0, 255});
         rect(t, parent, {20, 14, 30, 30}, {0, 0, 255, 255});
       },
       1},
      // Apart where the clip lets them be seen, overlapping outside it.
      {"pieces apart within a clip",
       [&](ItemsTree& t, const auto& group) {
         const std::uint32_t clip = t.add<items::Clip>(group(0, 0.5f), {8, 8, 40, 30});
         t.item<items::Clip>(clip).clip.set(true);
         rect(t, clip, {-10, 5, 20, 20}, {255, 0, 0, 255});
         rect(t, clip, {-10, 0, 8, 30}, {0, 0, 255, 255});
         rect(t, clip, {12, 0, 28, 30}, {0, 160, 0, 255});
       },
       0},
      // Each group a faint rectangle holding the next: a layer each.
      {"nested overlapping groups",
       [&](ItemsTree& t, const auto& group) {
         std::uint32_t parent = 0;
         for (int level = 0; level < 4; ++level) {
           parent = rect(t, group(parent, 0.7f), {static_cast<float>(level * 4), 0, 3000, 3000}, {255, 0, 0, 60});
         }
         rect(t, parent, {4, 4, 10, 10}, {0, 0, 255, 255});
       },
       4},
  };
  i_tarno_renderer_software::with_platform([&] {
    const auto shoot = [&](const Case& c, bool layered, std::size_t& layers) {
      auto context = EglContext::make(width, height);
      if (!context) return std::optional<std::vector<std::uint8_t>>();
      auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      const ItemTreeRc tree = make_tree([&](ItemsTree& t) {
        c.build(t, [&](std::uint32_t parent, float opacity) {
          const std::uint32_t g = t.add<items::Opacity>(parent, {0, 0, width, height});
          t.item<items::Opacity>(g).opacity.set(opacity);
          t.item<items::Opacity>(g).wraps_backdrop_blur.set(layered);
          return g;
        });
      }, Color{255, 255, 255, 255});
      ItemsTree::of(tree).set_window_adapter(gl);
      gl->window().inner().set_component(tree);
      gl->typed().set_window_adapter(gl);
      auto shot = gl->typed().take_snapshot();
      if (!shot) return std::optional<std::vector<std::uint8_t>>();
      layers = gl->typed().layers_created_last_frame();
      // The next frame draws the same.
      auto again = gl->typed().take_snapshot();
      EXPECT_TRUE(again && std::equal(shot->pixels.get(), shot->pixels.get() + std::size_t{width} * height * 4,
                                      again->pixels.get()));
      if (std::getenv("TARNO_GLCANVAS_DUMP")) {
        core::testing::write_png(std::string("/tmp/glc_group_") + c.name + (layered ? "_layered.png" : ".png"), width,
                                 height, {shot->pixels.get(), std::size_t{width} * height * 4});
      }
      return std::optional<std::vector<std::uint8_t>>(std::in_place, shot->pixels.get(),
                                                      shot->pixels.get() + std::size_t{width} * height * 4);
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::size_t layers = 0, forced_layers = 0;
      const auto drawn = shoot(c, false, layers);
      if (!drawn) GTEST_SKIP() << "no OpenGL context";
      const auto layered = shoot(c, true, forced_layers);
      ASSERT_TRUE(layered);
      EXPECT_EQ(layers, c.layers);
      EXPECT_GE(forced_layers, c.layers);
      int worst = 0;
      std::size_t worst_at = 0;
      for (std::size_t i = 0; i < drawn->size(); ++i) {
        const int d = std::abs((*drawn)[i] - (*layered)[i]);
        if (d > worst) {
          worst = d;
          worst_at = i / 4;
        }
      }
      // The layer's bytes round each channel once more.
      EXPECT_LE(worst, 2) << "at (" << worst_at % width << ", " << worst_at / width << ")";
    }
  });
}

// A cached layer of a 100,000 px square and 200 nested translucent layers of 3,000 px:
// each layer is as large as what the window shows of it, not as the item, and together
// they hold about sixteen windows.
TEST(GLCanvasRenderer, LayersCoverWhatTheWindowShowsNotTheItemsWholeSize) {
  i_tarno_renderer_software::with_platform([] {
    auto context = EglContext::make(width, height);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = make_tree([](ItemsTree& t) {
      const std::uint32_t cached = t.add<items::Layer>(0, {-50000, -50000, 100000, 100000});
      t.item<items::Layer>(cached).cache_rendering_hint.set(true);
      std::uint32_t opacity = t.add<items::Opacity>(0, {32, 0, 3000, 3000});
      t.item<items::Rectangle>(t.add<items::Rectangle>(cached, {0, 0, 100000, 100000})).background.set(Color{0, 0, 255, 255});
      std::uint32_t parent = 0;
      for (int level = 0; level < 200; ++level) {
        if (level > 0) opacity = t.add<items::Opacity>(parent, {0, 0, 3000, 3000});
        t.item<items::Opacity>(opacity).opacity.set(0.99f);
        parent = t.add<items::Rectangle>(opacity, {0, 0, 3000, 3000});
        t.item<items::Rectangle>(parent).background.set(Color{255, 0, 0, 8});
      }
    });
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto shot = gl->typed().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    // The cached square and the 30 innermost translucent layers of half the window (the
    // innermost opacity holds one child without children, which takes the opacity
    // itself): past sixteen windows of texture the outer groups are drawn piece by piece.
    EXPECT_EQ(gl->typed().layers_created_last_frame(), 31u);
    EXPECT_LT(gl->typed().layer_bytes(), 17u * width * height * 4);
    std::size_t layers = 0;
    for (auto& [tree_key, tree_entries] : gl->typed().layer_cache().entries()) {
      for (auto& [index, entry] : tree_entries.items) {
        if (!entry.data || !entry.data->image) continue;
        ++layers;
        const auto size = entry.data->image->size();
        ASSERT_TRUE(size);
        EXPECT_LE(size->first, width);
        EXPECT_LE(size->second, height);
      }
    }
    EXPECT_EQ(layers, 31u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = &shot->pixels[(y * width + x) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Left of the translucent stack the cached square; inside it, red over it.
    EXPECT_EQ(at(10, 10), (std::array<int, 3>{0, 0, 255}));
    EXPECT_GT(at(50, 10)[0], 150);
    EXPECT_LT(at(50, 10)[2], 100);
    ASSERT_TRUE(gl->typed().take_snapshot());
    EXPECT_EQ(gl->typed().layers_created_last_frame(), 0u);
  });
}

// 40 window-sized translucent layers with `cache-rendering-hint`: layers are cached until
// they hold 16 windows of texture, the rest are drawn directly, with the same pixels.
TEST(GLCanvasRenderer, CachedLayersHoldAtMostSixteenWindowsOfTexture) {
  i_tarno_renderer_software::with_platform([] {
    const auto shoot = [](bool cached, std::size_t& layers_created, std::size_t& layer_bytes) {
      auto context = EglContext::make(width, height);
      if (!context) return std::optional<std::vector<std::uint8_t>>();
      auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      const ItemTreeRc tree = make_tree([&](ItemsTree& t) {
        std::vector<std::uint32_t> layers;
        for (int i = 0; i < 40; ++i) {
          layers.push_back(t.add<items::Layer>(0, {static_cast<float>(i % 3), 0, 3000, 3000}));
          t.item<items::Layer>(layers.back()).cache_rendering_hint.set(cached);
        }
        for (std::size_t i = 0; i < layers.size(); ++i)
          t.item<items::Rectangle>(t.add<items::Rectangle>(layers[i], {0, 0, 3000, 3000}))
              .background.set(Color{static_cast<std::uint8_t>(i * 6), 0, 255, 10});
      });
      ItemsTree::of(tree).set_window_adapter(gl);
      gl->window().inner().set_component(tree);
      gl->typed().set_window_adapter(gl);
      auto shot = gl->typed().take_snapshot();
      if (!shot) return std::optional<std::vector<std::uint8_t>>();
      layers_created = gl->typed().layers_created_last_frame();
      layer_bytes = gl->typed().layer_bytes();
      // The next frame makes none: the cached ones are kept, the others drawn directly.
      EXPECT_TRUE(gl->typed().take_snapshot());
      EXPECT_EQ(gl->typed().layers_created_last_frame(), 0u);
      return std::optional<std::vector<std::uint8_t>>(std::in_place, shot->pixels.get(),
                                                      shot->pixels.get() + std::size_t{width} * height * 4);
    };
    std::size_t created = 0, bytes = 0, unused_created = 0, unused_bytes = 0;
    const auto cached = shoot(true, created, bytes);
    if (!cached) GTEST_SKIP() << "no OpenGL context";
    const auto direct = shoot(false, unused_created, unused_bytes);
    ASSERT_TRUE(direct);
    // Each a little narrower than the window: the one that passes the budget is the last.
    EXPECT_EQ(created, 17u);
    EXPECT_GE(bytes, 16u * width * height * 4);
    EXPECT_LT(bytes, 17u * width * height * 4);
    EXPECT_EQ(unused_bytes, 0u);
    ASSERT_EQ(cached->size(), direct->size());
    for (std::size_t i = 0; i < cached->size(); ++i) ASSERT_NEAR((*cached)[i], (*direct)[i], 3) << i;
  });
}

// The frame's translucent drawing shares the software renderer's budget of pixels: the 25
// window-sized fillers take all of it and are drawn, the translucent case after them is
// left out (before them there is room for it) and, for a shadow, not even made; the
// opaque square and text after it are drawn. The console is told once, not again at the
// next frame.
TEST(GLCanvasRenderer, TranslucentDrawingPastTheFramesBlendBudgetIsLeftOut) {
  namespace testing = core::testing;
  const auto side = static_cast<std::uint32_t>(testing::budget_window);
  for (const testing::BlendCase& blend_case : testing::blend_cases()) {
    core::testing::on_fresh_thread([&] {
      SCOPED_TRACE(blend_case.name);
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      struct Drawn {
        core::item_rendering::SnapshotBuffer picture;
        std::size_t shadows = 0;
      };
      const auto draw = [&](std::uint32_t fillers, int frames) -> std::optional<Drawn> {
        auto context = EglContext::make(side, side);
        if (!context) return std::nullopt;
        auto gl = GlAdapter::make({side, side}, std::move(*GLCanvasRenderer::make(std::move(*context))));
        const ItemTreeRc tree = ItemsTree::make();
        testing::add_blend_scene(ItemsTree::of(tree), fillers, blend_case);
        ItemsTree::of(tree).init_items(tree);
        ItemsTree::of(tree).set_window_adapter(gl);
        gl->window().inner().set_component(tree);
        gl->typed().set_window_adapter(gl);
        std::optional<Drawn> drawn;
        for (int i = 0; i < frames; ++i) {
          auto picture = gl->typed().take_snapshot();
          if (!picture) ADD_FAILURE() << picture.error().to_string();
          if (!picture) return std::nullopt;
          drawn = Drawn{std::move(*picture), gl->typed().box_shadow_cache().size()};
        }
        return drawn;
      };
      const auto pixel = [&](const Drawn& drawn, float x, float y) {
        const std::uint8_t* p = &drawn.picture.pixels[(static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 4];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
      };
      const std::optional<Drawn> within = draw(testing::windows_in_budget - 1, 1);
      if (!within) GTEST_SKIP() << "no OpenGL context";
      EXPECT_TRUE(state->debug_lines.empty());
      const float px = blend_case.probe.x, py = blend_case.probe.y;
      const float middle = testing::case_y + testing::case_side / 2, across = testing::opaque_x + testing::case_side / 2;
      // Red drawn over grey takes its green.
      EXPECT_LT(pixel(*within, px, py)[1] + 20, pixel(*within, 1000, 1000)[1]);
      const std::optional<Drawn> past = draw(testing::windows_in_budget, 2);
      ASSERT_TRUE(past);
      // The last filler is drawn: its border is darker than 24 fillers' ...
      EXPECT_LT(pixel(*past, 0, 0)[0], pixel(*within, 0, 0)[0]);
      // ... the case is not, and the opaque square is.
      EXPECT_EQ(pixel(*past, px, py), pixel(*past, 1000, 1000));
      EXPECT_EQ(pixel(*past, across, middle), (std::array<std::uint8_t, 4>{0, 160, 0, 255}));
      // So is the opaque text after it, never counted.
      EXPECT_EQ(pixel(*past, testing::opaque_text_stem.x, testing::opaque_text_stem.y),
                (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
      EXPECT_EQ(past->shadows, 0u);
      EXPECT_EQ(state->debug_lines, std::vector<std::string>{testing::blend_budget_message()});
    });
  }
}

// Both renderers charge a piece by what it costs alike, and so leave out the same ones: a
// document of every costly kind in turn (bordered, rounded, gradients, gradient borders,
// shadows, rounded clips, faded groups through a layer, nested or of pieces apart, whose
// layers both charge), each piece followed by a marker of its own, runs out of budget at
// the same piece in both, so the same markers show and the frames took the same pixels
// from their budgets; also after pieces under an opaque cover of the window, which the GL
// canvas draws and the software renderer does not, but charges alike; and in a document of
// small faded groups nested in one another alone, whose layers, a pass each on the GL
// canvas however small, take at least a fixed amount each in both, so that the budget runs
// out among them (counted by their pixels, a thousand of them fitted).
TEST(GLCanvasRenderer, BothRenderersLeaveOutTheSameCostlyPieces) {
  namespace testing = core::testing;
  constexpr float w = 512, h = 256;
  constexpr int pieces = 1024;
  const auto width = static_cast<std::uint32_t>(w),
             height = static_cast<std::uint32_t>(testing::costly_document_height(h));
  struct Document {
    int covered;
    std::optional<testing::CostlyPiece> only;
  };
  for (const Document document : {Document{0, std::nullopt}, Document{2 * testing::costly_piece_kinds, std::nullopt},
                                  Document{0, testing::CostlyPiece::small_nested_faded_groups}}) {
    const int covered = document.covered;
    SCOPED_TRACE(covered);
    SCOPED_TRACE(document.only ? testing::costly_piece_name(*document.only) : "every kind");
    i_tarno_renderer_software::with_platform([&] {
      auto context = EglContext::make(width, height);
      if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
      auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      const ItemTreeRc gl_tree = ItemsTree::make();
      testing::add_costly_document(ItemsTree::of(gl_tree), w, h, pieces, covered, document.only);
      ItemsTree::of(gl_tree).init_items(gl_tree);
      ItemsTree::of(gl_tree).set_window_adapter(gl);
      gl->window().inner().set_component(gl_tree);
      gl->typed().set_window_adapter(gl);
      auto gl_shot = gl->typed().take_snapshot();
      ASSERT_TRUE(gl_shot) << gl_shot.error().to_string();

      auto software =
          SoftwareAdapter::make({width, height}, std::make_unique<i_tarno_renderer_software::SoftwareRenderer>());
      const ItemTreeRc software_tree = ItemsTree::make();
      testing::add_costly_document(ItemsTree::of(software_tree), w, h, pieces, covered, document.only);
      ItemsTree::of(software_tree).set_window_adapter(software);
      ItemsTree::of(software_tree).init_items(software_tree);
      software->window().inner().set_component(software_tree);
      software->typed().set_window_adapter(software);
      auto software_shot = software->typed().take_snapshot();
      ASSERT_TRUE(software_shot);

      EXPECT_TRUE(gl->typed().blend_budget().ran_out());
      EXPECT_TRUE(software->typed().blend_budget().ran_out());
      EXPECT_EQ(gl->typed().blend_budget().spent(), software->typed().blend_budget().spent());
      // A marker is drawn where its blue takes the red of the grey beside it.
      const auto shown = [&](const core::item_rendering::SnapshotBuffer& shot, int i) {
        const core::LogicalPosition at = testing::marker_place(i, w, h);
        const auto red = [&](float x) {
          return shot.pixels[(static_cast<std::size_t>(at.y) * width + static_cast<std::size_t>(x)) * 4];
        };
        return red(at.x) + 60 < red(at.x + testing::marker_side);
      };
      int drawn = 0;
      for (int i = 0; i < pieces; ++i) {
        EXPECT_EQ(shown(*gl_shot, i), shown(*software_shot, i)) << "marker " << i;
        drawn += shown(*software_shot, i) ? 1 : 0;
      }
      // The budget ran out among the pieces, not before the first or after the last.
      EXPECT_GT(drawn, covered > 0 || document.only ? 20 : 100);
      EXPECT_LT(drawn, pieces);
      for (int i = 0; i < drawn; ++i) EXPECT_TRUE(shown(*software_shot, i)) << "marker " << i;
    });
  }
}

// Rounded clips past the budget make no layer: thousands of window-sized ones took a layer
// each (gigabytes) though nothing they held was drawn.
TEST(GLCanvasRenderer, RoundedClipsPastTheBudgetMakeNoLayer) {
  namespace testing = core::testing;
  const auto side = static_cast<std::uint32_t>(testing::budget_window);
  i_tarno_renderer_software::with_platform([&] {
    auto context = EglContext::make(side, side);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({side, side}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, testing::budget_window, testing::budget_window}))
        .background.set(Color{236, 238, 242, 255});
    for (std::uint32_t i = 0; i < testing::windows_in_budget; ++i)
      testing::add_costly_piece(t, testing::CostlyPiece::fill, testing::budget_window, testing::budget_window);
    std::vector<std::pair<std::uint32_t, testing::CostlyPiece>> clips;
    for (int i = 0; i < 100; ++i)
      clips.emplace_back(testing::add_costly_piece(t, testing::CostlyPiece::rounded_clip, 100, 100),
                         testing::CostlyPiece::rounded_clip);
    testing::add_layer_pieces(t, clips, 100, 100);
    t.init_items(tree);
    t.set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_TRUE(gl->typed().take_snapshot());
      EXPECT_EQ(gl->typed().layers_created_last_frame(), 0u);
      EXPECT_EQ(gl->typed().layer_bytes(), 0u);
    }
    EXPECT_TRUE(gl->typed().blend_budget().ran_out());
  });
}

// A faded group whose overlapping texts take a layer leaves out the texts past the budget,
// its layer charged first, as drawn one by one in the software renderer, where its layer
// used to draw them all: at
// the first frame and at the next, which blends a kept layer; inside a rounded clip,
// which takes a layer of its own, too; and a layer kept from a frame where the group was
// opaque (nothing to leave out, the blue text on top) once the group fades.
TEST(GLCanvasRenderer, AFadedGroupDrawnThroughALayerLeavesOutItsPiecesPastTheBudget) {
  namespace testing = core::testing;
  const auto side = static_cast<std::uint32_t>(testing::budget_window);
  for (const auto& [name, holder] : {std::pair{"held by nothing", testing::FadedGroupHolder::none},
                                    std::pair{"in a rounded clip", testing::FadedGroupHolder::rounded_clip},
                                    std::pair{"in a kept layer", testing::FadedGroupHolder::kept_layer}}) {
    core::testing::on_fresh_thread([&] {
      SCOPED_TRACE(name);
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      auto context = EglContext::make(side, side);
      if (!context) GTEST_SKIP() << "no OpenGL context";
      auto gl = GlAdapter::make({side, side}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      const ItemTreeRc tree = ItemsTree::make();
      const std::uint32_t group = testing::add_faded_group_past_budget(ItemsTree::of(tree), holder);
      ItemsTree::of(tree).init_items(tree);
      ItemsTree::of(tree).set_window_adapter(gl);
      gl->window().inner().set_component(tree);
      gl->typed().set_window_adapter(gl);
      const std::size_t at = (static_cast<std::size_t>(testing::faded_group_stem.y) * side +
                              static_cast<std::size_t>(testing::faded_group_stem.x)) * 4;
      if (holder == testing::FadedGroupHolder::kept_layer) {
        ItemsTree::of(tree).item<items::Opacity>(group).opacity.set(1);
        auto opaque = gl->typed().take_snapshot();
        ASSERT_TRUE(opaque) << opaque.error().to_string();
        EXPECT_EQ(opaque->pixels[at + 2], 255);
        ItemsTree::of(tree).item<items::Opacity>(group).opacity.set(0.5f);
      }
      for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        auto picture = gl->typed().take_snapshot();
        ASSERT_TRUE(picture) << picture.error().to_string();
        const std::uint8_t* p = &picture->pixels[at];
        // Green at half over grey, no blue over it.
        EXPECT_GT(p[1], p[2] + 60) << int{p[0]} << ' ' << int{p[1]} << ' ' << int{p[2]};
        EXPECT_GT(p[1], 150);
      }
      EXPECT_EQ(state->debug_lines, std::vector<std::string>{testing::blend_budget_message()});
    });
  }
}

// A frame makes its first few distinct shadows and leaves the rest, undrawn but counted in
// the blend budget, to the next frames, which the window is asked for: the last of them
// shows the picture a snapshot draws at once and asks for no more. Shadows drawn into a
// kept layer are all made at once, which would otherwise keep their gaps.
TEST(GLCanvasRenderer, ShadowsAFrameLeavesForLaterAreMadeByTheFramesItAsksFor) {
  constexpr int shadows = 2 * static_cast<int>(BoxShadowCache::max_made_per_frame) + 4;
  // The shadows' nodes go into `nodes` where given.
  const auto scene = [](bool in_layer, std::vector<std::uint32_t>* nodes = nullptr) {
    return [in_layer, nodes](ItemsTree& t) {
      std::uint32_t parent = 0;
      if (in_layer) {
        parent = t.add<items::Layer>(0, {0, 0, width, height});
        t.item<items::Layer>(parent).cache_rendering_hint.set(true);
      }
      for (int i = 0; i < shadows; ++i) {
        const float x = static_cast<float>(i % 5) * 12 + 2, y = static_cast<float>(i / 5) * 11 + 2;
        const std::uint32_t node = t.add<items::BoxShadow>(parent, {x, y, 8, 7});
        if (nodes) nodes->push_back(node);
        auto& s = t.item<items::BoxShadow>(node);
        s.color.set(Color{20, static_cast<std::uint8_t>(i * 10), 90, 200});
        s.blur.set(LogicalLength{2 + static_cast<float>(i % 3)});
        s.offset_x.set(LogicalLength{1});
        s.offset_y.set(LogicalLength{1});
        s.background.set(Color{255, 255, 255, 255});
        t.item<items::Rectangle>(t.add<items::Rectangle>(parent, {x, y, 8, 7})).background.set(Color{250, 250, 250, 255});
      }
    };
  };
  struct Case {
    const char* name;
    bool in_layer;
    int frames;
  };
  const int expected_frames = (shadows + static_cast<int>(BoxShadowCache::max_made_per_frame) - 1) /
                              static_cast<int>(BoxShadowCache::max_made_per_frame);
  for (const Case& c : {Case{"drawn into the window", false, expected_frames}, Case{"inside a kept layer", true, 1}}) {
    SCOPED_TRACE(c.name);
    bool skipped = false;
    i_tarno_renderer_software::with_platform([&] {
      std::vector<std::uint8_t> at_once_picture;
      {
        auto context = EglContext::make(width, height);
        if (!context) {
          skipped = true;
          return;
        }
        auto at_once = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
        const ItemTreeRc tree = make_tree(scene(c.in_layer));
        ItemsTree::of(tree).set_window_adapter(at_once);
        at_once->window().inner().set_component(tree);
        at_once->typed().set_window_adapter(at_once);
        const int asked = at_once->redraws_requested;
        auto whole = at_once->typed().take_snapshot();
        ASSERT_TRUE(whole) << whole.error().to_string();
        EXPECT_EQ(at_once->typed().box_shadow_cache().size(), static_cast<std::size_t>(shadows));
        EXPECT_EQ(at_once->redraws_requested, asked);
        at_once_picture.assign(whole->pixels.get(), whole->pixels.get() + std::size_t{width} * height * 4);
      }
      auto context = EglContext::make(width, height);
      ASSERT_TRUE(context) << context.error();
      auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      std::vector<std::uint32_t> nodes;
      const ItemTreeRc tree = make_tree(scene(c.in_layer, &nodes));
      ItemsTree::of(tree).set_window_adapter(gl);
      gl->window().inner().set_component(tree);
      gl->typed().set_window_adapter(gl);
      const auto picture = [&] {
        auto cv = gl->typed().canvas()->borrow();
        cv->set_render_target(canvas::RenderTarget::screen());
        auto pixels = cv->screenshot();
        EXPECT_TRUE(pixels) << pixels.error();
        return pixels ? pixels->rgba : std::vector<std::uint8_t>{};
      };
      int frames = 0;
      std::vector<std::uint8_t> last;
      do {
        ASSERT_LT(frames, 10) << "the frames never make every shadow";
        const int asked = gl->redraws_requested;
        ASSERT_TRUE(gl->typed().render());
        ++frames;
        last = picture();
        const std::size_t made = gl->typed().box_shadow_cache().size();
        const bool whole_now = made == static_cast<std::size_t>(shadows);
        EXPECT_EQ(made, std::min<std::size_t>(static_cast<std::size_t>(frames) * (c.in_layer ? shadows : BoxShadowCache::max_made_per_frame),
                                              static_cast<std::size_t>(shadows)));
        // Asked for the next frame exactly while shadows wait; the picture is whole once none do.
        EXPECT_EQ(gl->redraws_requested, asked + (whole_now ? 0 : 1));
        EXPECT_EQ(last == at_once_picture, whole_now);
        if (whole_now) break;
      } while (true);
      EXPECT_EQ(frames, c.frames);
      // A later frame draws the same, making nothing.
      const int asked = gl->redraws_requested;
      ASSERT_TRUE(gl->typed().render());
      EXPECT_EQ(picture(), at_once_picture);
      EXPECT_EQ(gl->redraws_requested, asked);
      if (c.in_layer) return;
      // Every shadow blurred a little more, as an animation does: those whose new shadow
      // waits draw their last one meanwhile, so none is bare.
      for (const std::uint32_t node : nodes) {
        auto& s = ItemsTree::of(tree).item<items::BoxShadow>(node);
        s.blur.set(LogicalLength{s.blur.get().value + 0.5f});
      }
      const int asked_before = gl->redraws_requested;
      ASSERT_TRUE(gl->typed().render());
      EXPECT_EQ(gl->redraws_requested, asked_before + 1);
      const std::vector<std::uint8_t> changed = picture();
      for (int i = 0; i < shadows; ++i) {
        SCOPED_TRACE(i);
        // Just past the card's bottom right corner, where its shadow lies.
        const std::size_t x = static_cast<std::size_t>(i % 5) * 12 + 10, y = static_cast<std::size_t>(i / 5) * 11 + 9;
        const std::size_t at = (y * width + x) * 4;
        EXPECT_LT(changed[at] + 20, 236) << "a bare card";
      }
    });
    if (skipped) GTEST_SKIP() << "no OpenGL context";
  }
}

// A design embedded above a host's bar at the window's foot opens a popup taller than the
// design's area: the popup is cut to that height, and both renderers draw none of its
// content past the area, over the bar; a popup of the host itself is not cut.
TEST(GLCanvasRenderer, APopupOfAnEmbeddedDesignIsDrawnWithinTheDesignsArea) {
  namespace window = core::window;
  const Color bar{20, 40, 200, 255}, red{220, 20, 30, 255};
  struct Case {
    const char* title;
    bool opened_by_design;
    Color below_area;
  };
  const Case cases[] = {{"the design's popup", true, bar}, {"the host's popup", false, red}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    i_tarno_renderer_software::with_platform([&] {
      // Pixel (x, y) of the window drawn with the popup shown.
      const auto draw = [&](auto& adapter, auto& renderer) -> std::optional<std::array<int, 8>> {
        std::uint32_t node = 0;
        const ItemTreeRc host = make_tree([&](ItemsTree& t) {
          t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 36, width, 12})).background.set(bar);
          node = t.add_dynamic(t.add<items::ComponentContainer>(0, {0, 8, width, 28}));
        });
        ItemsTree::of(host).set_window_adapter(adapter);
        adapter->window().inner().set_component(host);
        renderer.set_window_adapter(adapter);
        const ItemTreeRc design = ItemsTree::make_sub_tree(host, node, 0);
        ItemsTree::of(design).add<items::WindowItem>(0, {0, 0, width, 28});
        ItemsTree::of(design).set_window_adapter(adapter);
        ItemsTree::of(design).init_items(design);
        const ItemTreeRc popup = ItemsTree::make();
        ItemsTree& p = ItemsTree::of(popup);
        p.add<items::WindowItem>(0, {0, 0, 40, 40});
        p.item<items::WindowItem>(0).width.set(LogicalLength{40});
        p.item<items::WindowItem>(0).height.set(LogicalLength{40});
        p.item<items::WindowItem>(0).background.set(Color{0, 0, 0, 0});
        p.item<items::Rectangle>(p.add<items::Rectangle>(0, {0, 0, 40, 40})).background.set(red);
        p.init_items(popup);
        p.set_window_adapter(adapter);
        const core::item_tree::ItemRc parent =
            c.opened_by_design ? core::item_tree::ItemRc(design, 0) : core::item_tree::ItemRc(host, 0);
        adapter->window().inner().show_popup(window::PopupRequest{popup, [] { return core::LogicalPosition{10, 4}; },
                                                                  window::PopupClosePolicy::no_auto_close, parent,
                                                                  window::PopupKind::focus, nullptr});
        auto shot = renderer.take_snapshot();
        adapter->window().inner().close_all_popups();
        if (!shot) return std::nullopt;
        const auto channel = [&](std::uint32_t x, std::uint32_t y, int of) {
          return int{shot->pixels.get()[(std::size_t{y} * width + x) * 4 + static_cast<std::size_t>(of)]};
        };
        // Inside the area, then over the bar.
        return std::array<int, 8>{channel(20, 20, 0), channel(20, 20, 1), channel(20, 20, 2), channel(20, 20, 3),
                                  channel(20, 42, 0), channel(20, 42, 1), channel(20, 42, 2), channel(20, 42, 3)};
      };
      const std::array<int, 8> expected{red.red, red.green, red.blue, 255,
                                        c.below_area.red, c.below_area.green, c.below_area.blue, 255};
      auto software = SoftwareAdapter::make({width, height}, std::make_unique<i_tarno_renderer_software::SoftwareRenderer>());
      EXPECT_EQ(draw(software, software->typed()), expected) << "software renderer";
      auto context = EglContext::make(width, height);
      if (!context) return;
      auto gl = GlAdapter::make({width, height}, std::move(*GLCanvasRenderer::make(std::move(*context))));
      EXPECT_EQ(draw(gl, gl->typed()), expected) << "GL canvas";
    });
  }
}

// A design of 40 translucent window-sized layers, 24 shadowed cards and six faded panels at 1920 × 1080 draws
// whole, its topmost translucent badge too, and the console hears nothing.
TEST(GLCanvasRenderer, AnOrdinaryDesignOfDozensOfTranslucentLayersDrawsWhole) {
  core::testing::on_fresh_thread([] {
    auto state = core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    auto context = EglContext::make(1920, 1080);
    if (!context) GTEST_SKIP() << "no OpenGL context: " << context.error();
    auto gl = GlAdapter::make({1920, 1080}, std::move(*GLCanvasRenderer::make(std::move(*context))));
    const ItemTreeRc tree = ItemsTree::make();
    core::testing::add_ordinary_design(ItemsTree::of(tree));
    ItemsTree::of(tree).init_items(tree);
    ItemsTree::of(tree).set_window_adapter(gl);
    gl->window().inner().set_component(tree);
    gl->typed().set_window_adapter(gl);
    auto picture = gl->typed().take_snapshot();
    ASSERT_TRUE(picture) << picture.error().to_string();
    const std::uint8_t* badge = &picture->pixels[(std::size_t{1020} * 1920 + 1820) * 4];
    const std::uint8_t* beside = &picture->pixels[(std::size_t{1020} * 1920 + 1780) * 4];
    EXPECT_LT(badge[1] + 40, beside[1]);
    // The last card's shadow, under its bottom edge.
    const std::uint8_t* shadow = &picture->pixels[(std::size_t{970} * 1920 + 1730) * 4];
    const std::uint8_t* below = &picture->pixels[(std::size_t{1040} * 1920 + 1730) * 4];
    EXPECT_LT(shadow[1] + 10, below[1]);
    EXPECT_TRUE(state->debug_lines.empty());
  });
}

}  // namespace
}  // namespace i_tarno_renderer_glcanvas
