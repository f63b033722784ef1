// The GL canvas's frames on Mesa's software rasteriser: the software renderer's 1920 × 1080
// gallery scene (40 cards with rounded borders, every second one a gradient, four radial
// suns, four stretched images, 2,000 glyphs, two blurred shadows) issued to the canvas as
// the item renderer issues it, flushed and finished each frame. The shadows and the image
// are made once, as the renderer's caches keep them; "allocations" counts the C++
// allocations of a steady frame and "uploads" the textures it uploads. The frame is timed
// on a framebuffer with a stencil (as the windows have) and on one without depth or stencil,
// which shows what such a buffer costs the rasteriser: the scene draws nothing stencilled.
//
// The layer documents go through the whole renderer, in a window of the preview's usual
// size (1024 × 768) and of 1920 × 1080: translucent groups each covering the window, nested
// or side by side, as a hostile document holds them; and, with no layers, 2,000 texts at
// font sizes to 2,000 px and 50 translucent radial, linear and conic gradients of 3,000
// stops; and 200 translucent SVG images 100,000 px square at half opacity, of one document
// or each of its own. "glyph_MiB" is what the glyph atlas and the scratch pages of glyphs
// too large for it take.
//
// The shadow documents go through the whole renderer at 1024 × 768: 3,000 distinct
// window-sized shadows (blurs 20–200 px, radii 0–60), 300 distinct ones (blurs 20–200 px),
// 3,000 equal ones (300 px, blur 100) and 50 distinct window-sized ones blurred 10^5 to
// 5 × 10^6 px, all under translucent backgrounds; the first frames make the shadows (at
// most eight a frame, the window asked for the next: "making_frames" of them, the longest
// "making_max_ms"), later ones draw what is kept. "peak_MiB" is the process's peak
// resident size (run one case a process), "first_ms" the first frame, "shadow_MiB" what
// the shadows' textures kept take and "images" the canvas's images alive. With a texture
// of each shadow's whole blurred shape: 300 distinct 3.7 GB, a first frame of 90 s (the
// blur past a sigma of 42 samples 128 taps spread apart) and 320 ms later; 3,000 equal
// 415 MB and 610–650 ms. Kept as corners and edges at reduced resolutions: 300 distinct
// 250 MB, 1.3 s and 310–390 ms; 3,000 distinct 1.2 GB at the first frame's peak (Mesa's
// memory while that frame makes them; 69 MB of texels kept), 13 s, then 3.4–4 s, most of
// it blending the translucent window-sized layers; 3,000 equal 360–450 MB, 770–890 ms
// (its texture drawn magnified eight times). On a machine busy with other work (a load of
// 10–40 on 15 cores), before and after the frame's budget of 100,000,000 translucent
// pixels, past which the rest is left out and not made: 3,000 distinct 14.8 s first and
// 6.2 s later frames, then 0.4–0.9 s and 160–225 ms (64 shadows made, 130 MB); 3,000
// equal 1.1 s and 1.0 s, then 240–380 ms and 200–280 ms. A first frame making those 64
// shadows took 0.4–1.0 s, though their textures are some 100 × 100 texels and it blurs
// them in 30 ms on a single thread: each shadow is four passes of the rasteriser (shape,
// two blurs, colour, the window's drawing between them), each waiting on the one before,
// at a barrier of all its threads that a loaded machine is slow to reach (0.9 of a core
// busy through that frame); 50 shadows blurred 10^5 px and more, of 30 × 30 texels, took
// 0.2–0.9 s alike. At most eight a frame: at a load of 15–20 on 15 cores, 3,000 distinct
// 85–150 ms first and 160–245 ms at most over eight frames (later frames 110–170 ms); at a
// load of 40–45, 160–210 ms first and 300–390 ms at most (later 140–230 ms, the first
// 820–880 ms before), 50 blurred far 160–175 ms first and 300–330 ms at most over seven
// (later 230 ms, the first 655–670 ms before); at a load of 55–60 everything some 50 %
// slower.
//
// "hidden" counts the draws, glyphs and glyph cells left out under later opaque drawing a
// frame, "large_tiles" the tiles of glyphs above the atlas's size rasterised.
//
// The texts, steady frames at 1024 × 768: 223 ms when glyphs above 512 px were left out
// (and the atlas kept every glyph below, 435 MB resident); 2.8 s with every glyph drawn
// (10 s at 1920 × 1080), 90 % of the time in the rasteriser's fragment shaders, on the
// coverage tiles that some 1,800 overlapping texts above the atlas's 192 px lay over the
// window; 1.2–1.3 s (2.5 s at 1920 × 1080) once what later opaque drawing hides is left
// out and wholly inked cells are plain fills (2.35 million pieces hidden a frame, 15
// million partly inked pixels drawn): some 19,000 tiles of outline are still rasterised a
// frame, each text's edges lying beside the next one's, and that takes three quarters;
// 180–240 ms (290–380 ms at 1920 × 1080) once the tiles are kept between frames, the first
// frame 620–870 ms (1.1 s before; 880 ms at 1920 × 1080, 1.76 s before), its 30,000 tiles
// rasterised a band of a row at a time on eight threads, in some 1,800 batches of about 17
// tiles that the UI thread waited for, making much of each itself; 310–420 ms (520–560 ms
// at 1920 × 1080) once the tiles stream to the threads up to 1,024 ahead of the walk, cut
// into cells there (31,177 made for the 30,291 kept), the UI thread's own share 270–400 ms,
// most of it placing the tiles on their pages and deciding what later drawing hides.
//
// "BM_HugeTextsFrame" times those texts' first frame, later ones, frames after a resize and
// after an edit of the top text, and gives the peak resident set ("peak_MiB").
//
// The gradients, steady frames at 1024 × 768, translucent so that none hides another:
// 140–181 ms (radial, linear, conic) when each drew its first 16 stops in a loop a pixel;
// 41–55 ms with all 3,000 from one ramp lookup a pixel (4.5 ms of it the main thread's);
// on a machine busy with other work, run in turns: 470–680 ms against 120–190 ms.
// The SVGs: 200 left out at first ("invalid size"); 196 ms drawn from one part of the
// window's size (603 ms at 1920 × 1080, blending 200 translucent window-sized images),
// 127 MB resident; of 200 documents, whose parts do not all fit in the 64 MiB kept,
// 303 ms and 358 MB (810 ms and 447 MB at 1920 × 1080). On a machine busy with other work,
// every layer blended and then within the frame's blend budget (the first 127 window-sized
// layers at 1024 × 768, 48 at 1920 × 1080): 300 translucent groups with cards 470–510 ms
// → 280 ms (1.34–1.4 s → 320 ms at 1920 × 1080), 300 translucent rectangles 430–570 ms →
// 245 ms (1.29–1.36 s → 225 ms), the 200 SVGs 590–640 ms → 510 ms (1.7–1.76 s → 410 ms),
// 200 nested groups at 1920 × 1080 443 ms → 65 ms. With each faded group's layer charged
// (two fills a pixel), on a machine at a load of 10–20: 200 nested groups drawn anew
// 52–69 ms → 31–33 ms at 1024 × 768 and 74–75 ms → 48 ms at 1920 × 1080, against 28–32 ms
// for the 300 rectangles alone; 1,000 nested groups of 9 px drawn anew 1.17 s → 0.5 s
// (0.84 s with a walk of each group's items for its charge, before the nested groups'
// bounds were kept from the outermost's walk; the main thread's share 300 → 80 ms once
// the layers are made over those bounds too), nearly all of it the rasteriser's pass for
// each of the 999 layers; kept 1.0 ms → 0.8 ms.
// The tiled SVG of a 30,000 px tile: left out at first ("invalid size", past the pixels an
// image may have); 2–13 ms (4–29 ms at 1920 × 1080) and 0.8 MiB of parts (2.2 MiB) drawn
// from the corners its four copies show, 117 MB resident (132 MB).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/context/platform.h"
#include "core/graphics/image_loading.h"
#include "core/items/image/image_items.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/blend_budget_scenes.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/glcanvas/canvas/canvas.h"
#include "renderers/glcanvas/glcanvas_renderer.h"
#include "renderers/glcanvas/tests/egl_context.h"

using namespace i_tarno_renderer_glcanvas;
using namespace i_tarno_renderer_glcanvas::canvas;

namespace {

constexpr std::uint32_t frame_width = 1920, frame_height = 1080;

struct Gallery {
  std::unique_ptr<testing::EglContext> context;
  std::unique_ptr<Canvas> canvas;
  FontId font = 0;
  std::vector<PositionedGlyph> text;
  ImageId image, shadow;
  std::vector<std::uint8_t> font_bytes;

  bool make(benchmark::State& state, EGLint stencil_bits = 8) {
    auto made = testing::EglContext::make(frame_width, frame_height, {}, testing::ClientApi::opengl_es, stencil_bits);
    if (!made) {
      state.SkipWithError(("no OpenGL context: " + made.error()).c_str());
      return false;
    }
    context = std::move(*made);
    canvas = std::move(*Canvas::create([&](const char* name) { return context->get_proc_address(name); }, nullptr));
    canvas->set_size(frame_width, frame_height, 1);
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    font_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    font = *canvas->text_context()->add_font(nullptr, font_bytes, 0);
    for (int row = 0; row < 40 && text.size() < 2000; ++row) {
      float x = 40.0f + static_cast<float>((row % 3) * 600);
      const float baseline = 60.0f + static_cast<float>(row * 25);
      for (int i = 0; i < 50 && text.size() < 2000; ++i) {
        text.push_back({static_cast<std::uint32_t>(36 + (row * 7 + i * 13) % 60), x, baseline});
        x += 9.5f;
      }
    }
    std::vector<std::uint8_t> pixels(160 * 120 * 4);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        std::uint8_t* p = &pixels[static_cast<std::size_t>(y * 160 + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 255 / 160);
        p[1] = static_cast<std::uint8_t>(y * 255 / 120);
        p[2] = ((x / 16 + y / 16) % 2) ? 200 : 40;
        p[3] = 255;
      }
    }
    image = *canvas->create_image({PixelFormat::rgba8, pixels.data(), 160, 120, 160}, 0);
    // The shadow: the card's shape, blurred and recoloured once.
    const std::uint32_t flags = image_flags::flip_y | image_flags::premultiplied;
    const ImageId sharp = *canvas->create_image_empty(348, 248, PixelFormat::rgba8, flags);
    shadow = *canvas->create_image_empty(348, 248, PixelFormat::rgba8, flags);
    canvas->set_render_target(RenderTarget::of(sharp));
    canvas->clear_rect(0, 0, 348, 248, {0, 0, 0, 0});
    Path card;
    card.rounded_rect(24, 24, 300, 200, 8);
    canvas->fill_path(card, Paint::color({1, 1, 1, 1}));
    canvas->filter_image(shadow, sharp, 6);
    canvas->set_render_target(RenderTarget::of(shadow));
    canvas->set_global_composite_operation(CompositeOperation::source_in);
    Path all;
    all.rect(0, 0, 348, 248);
    canvas->fill_path(all, Paint::color({0, 0, 0, 150.0f / 255}));
    canvas->set_global_composite_operation(CompositeOperation::source_over);
    canvas->set_render_target(RenderTarget::screen());
    canvas->flush();
    canvas->delete_image(sharp);
    return true;
  }

  // `parts` picks what is drawn, for finding where the time goes: 1 shadows, 2 the cards'
  // backgrounds, 4 suns, 8 images, 16 text, 32 the cards' borders.
  void frame(int parts = 63) {
    Canvas& c = *canvas;
    c.clear_rect(0, 0, frame_width, frame_height, {236 / 255.0f, 238 / 255.0f, 242 / 255.0f, 1});
    for (int i = 0; i < 2 && (parts & 1); ++i) {
      Path path;
      path.rect(0, 0, 348, 248);
      c.save();
      c.translate(400.0f + static_cast<float>(i * 700) - 24, 820 - 24);
      c.fill_path(path, Paint::image(shadow, 0, 0, 348, 248, 0, 1));
      c.restore();
    }
    const GradientStop card_stops[] = {{0, {240 / 255.0f, 244 / 255.0f, 1, 1}}, {1, {200 / 255.0f, 214 / 255.0f, 250 / 255.0f, 1}}};
    for (int i = 0; i < 40 && (parts & (2 | 32)); ++i) {
      const float x = 40.0f + static_cast<float>((i % 8) * 230), y = 40.0f + static_cast<float>((i / 8) * 200);
      c.save();
      c.translate(x, y);
      Path background;
      background.rounded_rect(0, 0, 210, 180, 8);
      if (parts & 2) {
        c.fill_path(background, i % 2 == 0 ? Paint::color({250 / 255.0f, 250 / 255.0f, 252 / 255.0f, 1})
                                           : Paint::linear_gradient(0, 0, 0, 180, card_stops));
      }
      Path border;
      border.rounded_rect(0.5f, 0.5f, 209, 179, 7.5f);
      Paint pen = Paint::color({180 / 255.0f, 185 / 255.0f, 200 / 255.0f, 1});
      pen.line_width = 1;
      if (parts & 32) c.stroke_path(border, pen);
      c.restore();
    }
    const GradientStop sun[] = {{0, {1, 200 / 255.0f, 80 / 255.0f, 1}}, {1, {1, 80 / 255.0f, 20 / 255.0f, 0}}};
    for (int i = 0; i < 4 && (parts & 4); ++i) {
      c.save();
      c.translate(100.0f + static_cast<float>(i * 420), 880);
      Path circle;
      circle.circle(60, 60, 60);
      c.fill_path(circle, Paint::radial_gradient(60, 60, 0, 60 * std::sqrt(2.0f), sun));
      c.restore();
    }
    for (int i = 0; i < 4 && (parts & 8); ++i) {
      c.save();
      c.translate(1200.0f + static_cast<float>((i % 2) * 330), 620.0f + static_cast<float>((i / 2) * 230));
      c.scale(2, 220.0f / 120);
      Path rect;
      rect.rect(0, 0, 160, 120);
      c.fill_path(rect, Paint::image(image, 0, 0, 160, 120, 0, 1));
      c.restore();
    }
    Paint ink = Paint::color({30 / 255.0f, 30 / 255.0f, 40 / 255.0f, 1});
    ink.font_size = 15;
    if (parts & 16) c.fill_glyphs(font, text, ink);
    // Waits for the rasteriser, as presenting would.
    c.finish();
  }
};

// The argument is the framebuffer's stencil bits (8 or 0; none means no depth either).
void BM_GalleryFrame(benchmark::State& state) {
  Gallery gallery;
  if (!gallery.make(state, static_cast<EGLint>(state.range(0)))) return;
  gallery.frame();
  const std::size_t before = allocation_count.load();
  const std::uint64_t uploads = gallery.canvas->counters().texture_uploads;
  for (auto _ : state) gallery.frame();
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocation_count.load() - before),
                                                     benchmark::Counter::kAvgIterations);
  state.counters["uploads"] = benchmark::Counter(
      static_cast<double>(gallery.canvas->counters().texture_uploads - uploads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GalleryFrame)->ArgName("stencil")->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);

// 50 zigzags of 200 segments across 800 × 600 stroked 3 px wide with dashes of a hundredth
// of a pixel, as a hostile document holds them: each path alone (0) cut into up to 16,384
// dashes, or (1) the frame's strokes sharing a budget of 32,768, or (2) without dashes. The
// rasteriser's work on the dashes' stencil and fringes takes nearly all of it: their
// triangles take about 10 ms.
void BM_FiftyPathsOfTinyDashes(benchmark::State& state) {
  Gallery gallery;
  if (!gallery.make(state)) return;
  Path zigzag;
  zigzag.move_to(0, 0);
  for (int i = 1; i < 200; ++i) zigzag.line_to(static_cast<float>(i * 37 % 800), static_cast<float>(i * 61 % 600));
  Paint pen = Paint::color({0.1f, 0.2f, 0.3f, 1});
  pen.line_width = 3;
  const float dashes[] = {0.01f, 0.01f};
  if (state.range(0) < 2) pen.set_line_dash(dashes);
  Canvas& c = *gallery.canvas;
  for (auto _ : state) {
    if (state.range(0)) c.start_frame();
    c.clear_rect(0, 0, frame_width, frame_height, {1, 1, 1, 1});
    for (int path = 0; path < 50; ++path) c.stroke_path(zigzag, pen);
    c.finish();
  }
}
BENCHMARK(BM_FiftyPathsOfTinyDashes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GalleryParts(benchmark::State& state) {
  Gallery gallery;
  if (!gallery.make(state)) return;
  const int parts = static_cast<int>(state.range(0));
  gallery.frame(parts);
  for (auto _ : state) gallery.frame(parts);
}
BENCHMARK(BM_GalleryParts)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// --- layer documents through the renderer ---------------------------------------------

namespace core = i_tarno_core;
namespace items = core::items;
using core::graphics::Color;
using core::testing::ItemsTree;

class BenchWindowAdapter final : public core::window::WindowAdapter {
 public:
  static std::shared_ptr<BenchWindowAdapter> make(std::unique_ptr<GLCanvasRenderer> renderer,
                                                  core::item_rendering::PhysicalSize size) {
    std::shared_ptr<BenchWindowAdapter> adapter(new BenchWindowAdapter(std::move(renderer), size));
    adapter->window_.emplace(adapter);
    return adapter;
  }
  core::window::Window& window() override { return *window_; }
  tl::expected<void, core::context::PlatformError> set_visible(bool) override { return {}; }
  core::item_rendering::PhysicalSize size() override { return size_; }
  void set_size(core::item_rendering::PhysicalSize size) { size_ = size; }
  void request_redraw() override {}
  core::item_rendering::RendererSealed& renderer() override { return *renderer_; }
  GLCanvasRenderer& typed() { return *renderer_; }

 private:
  BenchWindowAdapter(std::unique_ptr<GLCanvasRenderer> renderer, core::item_rendering::PhysicalSize size)
      : renderer_(std::move(renderer)), size_(size) {}
  std::unique_ptr<GLCanvasRenderer> renderer_;
  core::item_rendering::PhysicalSize size_;
  std::optional<core::window::Window> window_;
};

// A window of `size` drawn by a GL canvas over a context of `context_size`; null, with the
// benchmark skipped and the reason given, where no context or renderer can be made.
std::shared_ptr<BenchWindowAdapter> open_bench_window(benchmark::State& state, core::item_rendering::PhysicalSize size,
                                                      core::item_rendering::PhysicalSize context_size) {
  auto context = testing::EglContext::make(context_size.width, context_size.height);
  if (!context) {
    state.SkipWithError(("no OpenGL context: " + context.error()).c_str());
    return nullptr;
  }
  auto renderer = GLCanvasRenderer::make(std::move(*context));
  if (!renderer) {
    state.SkipWithError(renderer.error().to_string().c_str());
    return nullptr;
  }
  return BenchWindowAdapter::make(std::move(*renderer), size);
}

enum class LayerDocument : std::uint8_t {
  // 200 nested groups of 3,000 px at 0.99, each a faint red rectangle holding the next.
  nested_rectangles,
  // 300 nested groups at 0.99 with nothing drawn between them but the innermost rectangle
  // holding a label-sized one.
  nested_empty,
  // 300 groups side by side at 0.99, each a faint window-sized rectangle holding a smaller
  // one (a card on its background).
  siblings_with_cards,
  // 300 groups side by side at 0.99, each a faint rectangle over the window but its bottom
  // strip and a small one of its own in that strip.
  siblings_apart,
  // For comparison: the 300 faint window-sized rectangles and their cards with no groups.
  rectangles_alone,
  // Not layers: 2,000 texts at font sizes of 1 to 2,000 px, one over the other.
  texts_at_huge_sizes,
  // Not layers: 50 window-sized radial gradients of 3,000 stops, translucent, so that no
  // one hides another.
  gradients_of_many_stops,
  // Not layers: 50 window-sized linear gradients of 3,000 stops at angles 7 degrees apart.
  linear_gradients_of_many_stops,
  // Not layers: 50 window-sized conic gradients of 3,000 stops from angles 7 degrees apart.
  conic_gradients_of_many_stops,
  // 200 SVG circles of translucent red 100,000 px square, each in a group at half opacity,
  // centred on the window.
  translucent_svgs_of_huge_size,
  // The same with 200 documents, the circles' reds each their own.
  distinct_svgs_of_huge_size,
  // A tiled SVG of a 30,000 px square tile marked at its corners, four copies meeting in
  // the middle of the window.
  tiled_svg_of_huge_tile,
  // 1,000 nested groups of 9 px at 0.99, each a faint red rectangle holding the next: the
  // walks of what each group holds, for its layer, grow as the depth squared.
  deeply_nested_small,
};

core::graphics::Image translucent_circle(int red = 255) {
  const std::string text = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><circle cx="5" cy="5" r="5" fill="rgb()x" +
                           std::to_string(red) + R"x(,0,0)" fill-opacity="0.5"/></svg>)x";
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return core::graphics::Image(*core::graphics::load_from_data_with_cache_key(
      {}, core::graphics::ImageSourceData::shared(core::SharedVector<std::uint8_t>::from(std::span<const std::uint8_t>(data, text.size()))),
      "svg"));
}

void build_layer_document(ItemsTree& t, LayerDocument document, float width, float height) {
  const auto rect = [&t](std::uint32_t parent, core::LogicalRect r, Color c) {
    const std::uint32_t i = t.add<items::Rectangle>(parent, r);
    t.item<items::Rectangle>(i).background.set(c);
    return i;
  };
  const auto group = [&t](std::uint32_t parent, core::LogicalRect r) {
    const std::uint32_t i = t.add<items::Opacity>(parent, r);
    t.item<items::Opacity>(i).opacity.set(0.99f);
    return i;
  };
  switch (document) {
    case LayerDocument::nested_rectangles: {
      std::uint32_t parent = 0;
      for (int level = 0; level < 200; ++level) parent = rect(group(parent, {0, 0, 3000, 3000}), {0, 0, 3000, 3000}, {255, 0, 0, 8});
      break;
    }
    case LayerDocument::deeply_nested_small: {
      std::uint32_t parent = 0;
      for (int level = 0; level < 1000; ++level) parent = rect(group(parent, {0, 0, 9, 9}), {0, 0, 9, 9}, {255, 0, 0, 8});
      break;
    }
    case LayerDocument::nested_empty: {
      std::uint32_t parent = 0;
      for (int level = 0; level < 300; ++level) parent = t.add<items::Empty>(group(parent, {0, 0, 3000, 3000}), {0, 0, 3000, 3000});
      const std::uint32_t inner = rect(parent, {0, 0, 3000, 3000}, {255, 0, 0, 40});
      rect(inner, {100, 100, 200, 40}, {0, 0, 255, 255});
      break;
    }
    case LayerDocument::siblings_with_cards: {
      // A parent's children are added one after another.
      std::vector<std::uint32_t> groups, backgrounds;
      for (int i = 0; i < 300; ++i) groups.push_back(group(0, {0, 0, width, height}));
      for (int i = 0; i < 300; ++i)
        backgrounds.push_back(rect(groups[i], {0, 0, width, height}, {static_cast<std::uint8_t>(i), 0, 255, 3}));
      for (int i = 0; i < 300; ++i) rect(backgrounds[i], {400, 300, 80, 60}, {0, 120, 0, 255});
      break;
    }
    case LayerDocument::siblings_apart: {
      std::vector<std::uint32_t> groups, boxes;
      for (int i = 0; i < 300; ++i) groups.push_back(group(0, {0, 0, width, height}));
      for (int i = 0; i < 300; ++i) boxes.push_back(t.add<items::Empty>(groups[i], {0, 0, width, height}));
      for (int i = 0; i < 300; ++i) {
        rect(boxes[i], {0, 0, width, height - 100}, {static_cast<std::uint8_t>(i), 0, 255, 3});
        rect(boxes[i], {static_cast<float>(i % 10) * 90, height - 80, 80, 60}, {0, 120, 0, 255});
      }
      break;
    }
    case LayerDocument::rectangles_alone: {
      std::vector<std::uint32_t> backgrounds;
      for (int i = 0; i < 300; ++i)
        backgrounds.push_back(rect(0, {0, 0, width, height}, {static_cast<std::uint8_t>(i), 0, 255, 3}));
      for (int i = 0; i < 300; ++i) rect(backgrounds[i], {400, 300, 80, 60}, {0, 120, 0, 255});
      break;
    }
    case LayerDocument::texts_at_huge_sizes: {
      for (int i = 0; i < 2000; ++i) {
        auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(0, {0, 0, width, height}));
        text.text.set(core::string::SharedString("Hello"));
        text.font_size.set(core::LogicalLength{static_cast<float>(i + 1)});
        text.color.set(core::graphics::Brush(Color{32, 48, 96, 255}));
        text.width.set(core::LogicalLength{width});
        text.height.set(core::LogicalLength{height});
      }
      break;
    }
    case LayerDocument::gradients_of_many_stops:
    case LayerDocument::linear_gradients_of_many_stops:
    case LayerDocument::conic_gradients_of_many_stops: {
      std::vector<core::graphics::GradientStop> stops;
      for (int i = 0; i < 3000; ++i)
        stops.push_back({Color{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), 160},
                         static_cast<float>(i) / 3000});
      for (int i = 0; i < 50; ++i) {
        const auto angle = static_cast<float>(i * 7);
        t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, width, height}))
            .background.set(document == LayerDocument::gradients_of_many_stops ? core::graphics::Brush(core::graphics::RadialGradientBrush::make(0, stops))
                            : document == LayerDocument::linear_gradients_of_many_stops
                                ? core::graphics::Brush(core::graphics::LinearGradientBrush::make(angle, stops))
                                : core::graphics::Brush(core::graphics::ConicGradientBrush::make(angle, stops)));
      }
      break;
    }
    case LayerDocument::tiled_svg_of_huge_tile: {
      const std::string text =
          R"x(<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="30000"><circle cx="40" cy="40" r="30" fill="#c03020"/>)x"
          R"x(<rect x="29950" y="0" width="20" height="30000" fill="#2040c0" fill-opacity="0.8"/>)x"
          R"x(<rect x="0" y="29950" width="30000" height="20" fill="#20a040"/></svg>)x";
      const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
      const core::LogicalRect r{width / 2 - 30000, height / 2 - 30000, 60000, 60000};
      auto& image = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, r));
      image.source.set(core::graphics::Image(*core::graphics::load_from_data_with_cache_key(
          {}, core::graphics::ImageSourceData::shared(core::SharedVector<std::uint8_t>::from(std::span<const std::uint8_t>(data, text.size()))),
          "svg")));
      image.width.set(core::LogicalLength{r.width});
      image.height.set(core::LogicalLength{r.height});
      image.source_clip_width.set(30000);
      image.source_clip_height.set(30000);
      image.horizontal_tiling.set(items::ImageTiling::repeat);
      image.vertical_tiling.set(items::ImageTiling::repeat);
      image.horizontal_alignment.set(items::ImageHorizontalAlignment::left);
      image.vertical_alignment.set(items::ImageVerticalAlignment::top);
      break;
    }
    case LayerDocument::translucent_svgs_of_huge_size:
    case LayerDocument::distinct_svgs_of_huge_size: {
      const core::graphics::Image circle = translucent_circle();
      // A parent's children are added one after another.
      std::vector<std::uint32_t> groups;
      for (int i = 0; i < 200; ++i) {
        groups.push_back(t.add<items::Opacity>(0, {0, 0, width, height}));
        t.item<items::Opacity>(groups.back()).opacity.set(0.5f);
      }
      for (int i = 0; i < 200; ++i) {
        const core::LogicalRect r{width / 2 - 50000 + static_cast<float>(i % 20), height / 2 - 50000, 100000, 100000};
        auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(groups[static_cast<std::size_t>(i)], r));
        image.source.set(document == LayerDocument::distinct_svgs_of_huge_size ? translucent_circle(55 + i) : circle);
        image.width.set(core::LogicalLength{r.width});
        image.height.set(core::LogicalLength{r.height});
      }
      break;
    }
  }
}

void install_platform() {
  static const bool installed = [] {
    auto state = std::make_shared<core::testing::TestPlatformState>();
    return bool(core::context::set_platform(std::make_unique<core::testing::TestPlatform>(state, false)));
  }();
  (void)installed;
}

// The resident set's peak so far, in MiB.
double peak_resident_mib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  }
  std::fclose(status);
  return kib / 1024;
}

// Arguments: the document, whether each frame draws its layers anew (as after an edit) or
// blends the ones the last frame cached, and the window's width (1024 or 1920).
void BM_LayerDocumentFrame(benchmark::State& state) {
  install_platform();
  const auto w = static_cast<std::uint32_t>(state.range(2)), h = w == 1024 ? 768u : 1080u;
  auto adapter = open_bench_window(state, {w, h}, {w, h});
  if (!adapter) return;
  const core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}))
      .background.set(Color{236, 238, 242, 255});
  build_layer_document(t, static_cast<LayerDocument>(state.range(0)), static_cast<float>(w), static_cast<float>(h));
  t.init_items(tree);
  t.set_window_adapter(adapter);
  adapter->window().inner().set_component(tree);
  adapter->typed().set_window_adapter(adapter);
  const bool anew = state.range(1) != 0;
  GLCanvasRenderer& r = adapter->typed();
  const auto frame = [&] {
    if (anew) r.layer_cache().clear_all();
    if (!r.render()) state.SkipWithError("the frame failed");
    r.canvas()->borrow()->finish();
  };
  frame();
  const canvas::CanvasCounters before = r.canvas()->borrow()->counters();
  std::size_t layers = 0;
  for (auto _ : state) {
    frame();
    layers += r.layers_created_last_frame();
  }
  state.counters["layers"] = benchmark::Counter(static_cast<double>(layers), benchmark::Counter::kAvgIterations);
  state.counters["layer_MiB"] = static_cast<double>(r.layer_bytes()) / (1 << 20);
  state.counters["glyph_MiB"] = static_cast<double>(r.canvas()->borrow()->glyph_atlas_bytes()) / (1 << 20);
  const canvas::CanvasCounters& after = r.canvas()->borrow()->counters();
  state.counters["hidden"] = benchmark::Counter(static_cast<double>(after.hidden_draws - before.hidden_draws),
                                                benchmark::Counter::kAvgIterations);
  state.counters["large_tiles"] = benchmark::Counter(
      static_cast<double>(after.large_glyph_tiles - before.large_glyph_tiles), benchmark::Counter::kAvgIterations);
  state.counters["svg_parts_MiB"] = static_cast<double>(r.svg_part_cache().bytes()) / (1 << 20);
  state.counters["peak_MiB"] = peak_resident_mib();
}
BENCHMARK(BM_LayerDocumentFrame)
    ->ArgNames({"document", "anew", "width"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 1}, {1024, 1920}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// 100 nine-slice images of 160 × 120 stretched from a 24 px square frame across 1920 × 1080,
// of one source (0) or of 100 (1): each piece of a stretched image draws from a texture of
// its part of the source, made once a frame for every source.
void BM_NineSliceImagesFrame(benchmark::State& state) {
  install_platform();
  constexpr std::uint32_t w = 1920, h = 1080;
  auto adapter = open_bench_window(state, {w, h}, {w, h});
  if (!adapter) return;
  const auto frame_image = [](std::uint64_t key) {
    auto pixels = core::graphics::SharedRgba8Buffer::make(24, 24);
    const std::span<core::graphics::Rgba8Pixel> out = pixels.data.make_mut_slice();
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::size_t x = i % 24, y = i / 24;
      out[i] = x < 6 || x >= 18 || y < 6 || y >= 18 ? core::graphics::Rgba8Pixel{40, 90, 200, 255}
                                                     : core::graphics::Rgba8Pixel{255, 200, 0, 255};
    }
    return core::graphics::Image(core::graphics::ImageInner::nine_slice(
        core::graphics::ImageInner::embedded(core::graphics::ImageCacheKey::embedded_data(key),
                                             core::graphics::SharedImageBuffer::rgba8(std::move(pixels))),
        {6, 6, 6, 6}));
  };
  const bool distinct = state.range(0) != 0;
  const core::graphics::Image shared = frame_image(0x9000);
  const core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, w, h})).background.set(Color{236, 238, 242, 255});
  for (int i = 0; i < 100; ++i) {
    const core::LogicalRect r{static_cast<float>(i % 10) * 190 + 10, static_cast<float>(i / 10) * 106 + 4, 160, 100};
    auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, r));
    image.source.set(distinct ? frame_image(0x9000 + static_cast<std::uint64_t>(i)) : shared);
    image.width.set(core::LogicalLength{r.width});
    image.height.set(core::LogicalLength{r.height});
    image.image_fit.set(items::ImageFit::fill);
  }
  t.init_items(tree);
  t.set_window_adapter(adapter);
  adapter->window().inner().set_component(tree);
  adapter->typed().set_window_adapter(adapter);
  GLCanvasRenderer& r = adapter->typed();
  const auto frame = [&] {
    if (!r.render()) state.SkipWithError("the frame failed");
    r.canvas()->borrow()->finish();
  };
  frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_NineSliceImagesFrame)->ArgName("distinct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Window-sized translucent pieces of one kind (fills, borders, rounded corners, gradients,
// shadows, clipped and faded layers), `count` of them one over the other, through the whole
// renderer at 1920 × 1080: "charged_Mpx" is what a frame takes from the blend budget,
// "ms_per_100M" the frame's time per 100,000,000 pixels charged, which the budget's cost
// factors keep near that of plain fills.
void BM_CostlyPieceFrame(benchmark::State& state) {
  install_platform();
  constexpr std::uint32_t w = 1920, h = 1080;
  auto adapter = open_bench_window(state, {w, h}, {w, h});
  if (!adapter) return;
  const core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}))
      .background.set(Color{236, 238, 242, 255});
  const auto piece = static_cast<core::testing::CostlyPiece>(state.range(0));
  core::testing::add_costly_pieces(t, piece, static_cast<int>(state.range(1)), static_cast<float>(w),
                                   static_cast<float>(h));
  t.init_items(tree);
  t.set_window_adapter(adapter);
  adapter->window().inner().set_component(tree);
  adapter->typed().set_window_adapter(adapter);
  GLCanvasRenderer& r = adapter->typed();
  const auto frame = [&] {
    if (!r.render()) state.SkipWithError("the frame failed");
    r.canvas()->borrow()->finish();
  };
  frame();
  double seconds = 0;
  std::int64_t frames = 0;
  std::size_t layers = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++frames;
    layers += r.layers_created_last_frame();
  }
  state.counters["layers"] = benchmark::Counter(static_cast<double>(layers), benchmark::Counter::kAvgIterations);
  const double charged = static_cast<double>(r.blend_budget().spent());
  state.SetLabel(core::testing::costly_piece_name(piece));
  state.counters["charged_Mpx"] = charged / 1e6;
  state.counters["ran_out"] = r.blend_budget().ran_out() ? 1 : 0;
  if (frames > 0 && charged > 0)
    state.counters["ms_per_100M"] = seconds / static_cast<double>(frames) * 1e3 * 1e8 / charged;
}
BENCHMARK(BM_CostlyPieceFrame)
    ->ArgNames({"piece", "count"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, core::testing::costly_piece_kinds - 1, 1), {1, 10, 20, 3000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

enum class HugeTextsPhase : std::uint8_t {
  // The first frame of a new window: every tile that shows is rasterised.
  first,
  // The same frame again.
  later,
  // A frame after the window grew or shrank by 8 px a side (16 sizes in turn).
  resized,
  // A frame after the topmost text took a font size no other text has (64 in turn) and
  // another text.
  edited,
};

// The 2,000 texts at 1 to 2,000 px, one over the other, through the whole renderer: what a
// frame costs as the tiles of their glyphs are first made, kept, found again by a resized
// window and remade for one edited text. Arguments: the phase and the window's width.
void BM_HugeTextsFrame(benchmark::State& state) {
  install_platform();
  const auto phase = static_cast<HugeTextsPhase>(state.range(0));
  const auto w = static_cast<std::uint32_t>(state.range(1)), h = w == 1024 ? 768u : 1080u;
  struct Window {
    std::shared_ptr<BenchWindowAdapter> adapter;
    core::item_tree::ItemTreeRc tree;
    std::vector<std::uint32_t> texts;
  };
  const auto open = [&](Window& window) {
    window.adapter = open_bench_window(state, {w, h}, {w + 128, h + 128});
    if (!window.adapter) return false;
    window.tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(window.tree);
    t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}))
        .background.set(Color{236, 238, 242, 255});
    for (int i = 0; i < 2000; ++i) {
      window.texts.push_back(t.add<items::ComplexText>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}));
      auto& text = t.item<items::ComplexText>(window.texts.back());
      text.text.set(core::string::SharedString("Hello"));
      text.font_size.set(core::LogicalLength{static_cast<float>(i + 1)});
      text.color.set(core::graphics::Brush(Color{32, 48, 96, 255}));
      text.width.set(core::LogicalLength{static_cast<float>(w)});
      text.height.set(core::LogicalLength{static_cast<float>(h)});
    }
    t.init_items(window.tree);
    t.set_window_adapter(window.adapter);
    window.adapter->window().inner().set_component(window.tree);
    window.adapter->typed().set_window_adapter(window.adapter);
    return true;
  };
  const auto frame = [&](Window& window) {
    GLCanvasRenderer& r = window.adapter->typed();
    if (!r.render()) state.SkipWithError("the frame failed");
    r.canvas()->borrow()->finish();
  };
  std::unique_ptr<Window> window;
  std::uint64_t tiles = 0;
  std::int64_t step = 0;
  for (auto _ : state) {
    if (phase == HugeTextsPhase::first || !window) {
      state.PauseTiming();
      window.reset();
      window = std::make_unique<Window>();
      if (!open(*window)) return;
      if (phase != HugeTextsPhase::first) frame(*window);
      state.ResumeTiming();
    }
    GLCanvasRenderer& r = window->adapter->typed();
    ++step;
    if (phase == HugeTextsPhase::resized) {
      const auto by = static_cast<std::uint32_t>(step % 16) * 8;
      const core::item_rendering::PhysicalSize size{w - 64 + by, h - 64 + by};
      window->adapter->set_size(size);
      if (!r.resize(size)) state.SkipWithError("the resize failed");
    }
    if (phase == HugeTextsPhase::edited) {
      ItemsTree& t = ItemsTree::of(window->tree);
      // Its text too: the layout cache shapes a text again when its text changes.
      auto& text = t.item<items::ComplexText>(window->texts.back());
      text.font_size.set(core::LogicalLength{2001 + static_cast<float>(step % 64)});
      text.text.set(core::string::SharedString(step % 2 ? "Hello!" : "Hello"));
    }
    const std::uint64_t before = r.canvas()->borrow()->counters().large_glyph_tiles;
    frame(*window);
    tiles += r.canvas()->borrow()->counters().large_glyph_tiles - before;
  }
  state.counters["large_tiles"] = benchmark::Counter(static_cast<double>(tiles), benchmark::Counter::kAvgIterations);
  if (window) {
    auto c = window->adapter->typed().canvas()->borrow();
    state.counters["glyph_MiB"] = static_cast<double>(c->glyph_atlas_bytes()) / (1 << 20);
    state.counters["kept_tiles"] = static_cast<double>(c->kept_glyph_tiles());
  }
  state.counters["peak_MiB"] = peak_resident_mib();
}
BENCHMARK(BM_HugeTextsFrame)
    ->ArgNames({"phase", "width"})
    ->ArgsProduct({{0, 1, 2, 3}, {1024, 1920}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// --- shadow documents through the renderer --------------------------------------------

enum class ShadowDocument : std::uint8_t { distinct_window_sized, distinct_blurred, equal, blurred_far };

void build_shadow_document(ItemsTree& t, ShadowDocument document, float width, float height) {
  const int count = document == ShadowDocument::distinct_blurred ? 300 : document == ShadowDocument::blurred_far ? 50 : 3000;
  for (int i = 0; i < count; ++i) {
    const bool equal = document == ShadowDocument::equal;
    const core::LogicalRect r = equal ? core::LogicalRect{50, 50, 300, 300} : core::LogicalRect{0, 0, width, height};
    auto& shadow = t.item<items::BoxShadow>(t.add<items::BoxShadow>(0, r));
    const float radius = equal ? 20.0f : static_cast<float>(i % 7) * 10;
    for (auto* corner : {&shadow.border_top_left_radius, &shadow.border_top_right_radius, &shadow.border_bottom_left_radius,
                         &shadow.border_bottom_right_radius}) {
      corner->set(core::LogicalLength{radius});
    }
    shadow.background.set(Color{255, 255, 255, 16});
    const float blur = equal                                                  ? 100.0f
                       : document == ShadowDocument::distinct_window_sized ? 20 + static_cast<float>(i) * 0.06f
                       : document == ShadowDocument::blurred_far           ? 1e5f * static_cast<float>(i + 1)
                                                                            : static_cast<float>(20 + i % 181);
    shadow.blur.set(core::LogicalLength{blur});
    shadow.offset_x.set(core::LogicalLength{equal ? 10.0f : static_cast<float>(i % 13) - 6});
    shadow.offset_y.set(core::LogicalLength{equal ? 10.0f : 0.0f});
    shadow.color.set(equal ? Color{0, 0, 0, 64} : Color{32, 48, 96, 192});
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, r)).background.set(Color{255, 255, 255, 16});
  }
}

// The argument is the document.
void BM_ShadowDocumentFrame(benchmark::State& state) {
  install_platform();
  constexpr std::uint32_t w = 1024, h = 768;
  auto adapter = open_bench_window(state, {w, h}, {w, h});
  if (!adapter) return;
  const core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}))
      .background.set(Color{236, 238, 242, 255});
  build_shadow_document(t, static_cast<ShadowDocument>(state.range(0)), static_cast<float>(w), static_cast<float>(h));
  t.init_items(tree);
  t.set_window_adapter(adapter);
  adapter->window().inner().set_component(tree);
  adapter->typed().set_window_adapter(adapter);
  GLCanvasRenderer& r = adapter->typed();
  const auto frame = [&] {
    if (!r.render()) state.SkipWithError("the frame failed");
    r.canvas()->borrow()->finish();
  };
  const auto start = std::chrono::steady_clock::now();
  frame();
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  // The frames that make the shadows the first left for later, as the window asks for them.
  double making_ms = first.count();
  int making_frames = 1;
  while (r.box_shadow_cache().deferred() && making_frames < 1000) {
    const auto at = std::chrono::steady_clock::now();
    frame();
    making_ms = std::max(making_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
    ++making_frames;
  }
  state.counters["making_frames"] = making_frames;
  state.counters["making_max_ms"] = making_ms;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["first_peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  for (auto _ : state) frame();
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["first_ms"] = first.count();
  state.counters["shadow_MiB"] = static_cast<double>(r.box_shadow_cache().bytes()) / (1 << 20);
  state.counters["images"] = static_cast<double>(r.canvas()->borrow()->live_images());
}
BENCHMARK(BM_ShadowDocumentFrame)->ArgName("document")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

