// The software renderer's frames: a 1920 × 1080 gallery scene (cards with rounded borders,
// gradients, 2,000 glyphs, images, two blurred shadows) drawn whole-buffer, line by line
// and for the dirty region of one changed text line, the same scene through cairo's image
// surface beside it (its text drawn from the same glyph masks, or through cairo's own
// glyph path), the two span kernels in bytes per second, and the coverage of paths of
// 500 and 20,000 segments, filled and stroked, and gradients of many stops over an 800 × 600
// window. "allocations" counts
// allocations per frame once the renderer's pools are warm.
//
// The scene is issued to the processors as primitives, as the scene builder hands them
// over; the item-tree walk is not part of these figures. Cairo has no blur: its shadows
// are masks blurred once before the loop, which favours it.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "allocation_counter.h"
#include "core/graphics/image_fit.h"
#include "core/graphics/image_loading.h"
#include "core/item_rendering/item_walks.h"
#include "core/items/image/image_items.h"
#include "core/testing/blend_budget_scenes.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/window/window.h"
#include "renderers/software/draw_functions/path.h"
#include "renderers/software/fonts/outline_runs.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/scene/paths.h"
#include "renderers/software/scene/render_to_buffer.h"
#include "renderers/software/scene/scene.h"
#include "renderers/software/scene/scene_builder.h"
#include "renderers/software/tests/software_window.h"

using namespace i_tarno_renderer_software;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::LinearGradientBrush;
using i_tarno_core::graphics::ConicGradientBrush;
using i_tarno_core::graphics::RadialGradientBrush;

namespace {

constexpr int frame_width = 1920, frame_height = 1080;

struct GlyphMask {
  std::vector<std::uint8_t> alpha;
  int width = 0, height = 0, left = 0, top = 0, advance = 0;
  unsigned long id = 0;  // in the font
};

constexpr const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double font_pixels = 15;

struct Card {
  float x, y, w, h;
};

// Everything the scene shows, made once.
struct Gallery {
  std::vector<GlyphMask> glyphs;
  // (glyph, x, baseline) for each of the 2,000 glyphs.
  std::vector<std::tuple<std::size_t, int, int>> text;
  std::vector<Card> cards;
  std::vector<std::uint8_t> image;  // 160 × 120 RGBA, straight alpha
  std::vector<std::uint8_t> shadow_mask;  // 340 × 240, for cairo
  Brush card_gradient = LinearGradientBrush::make(180, {{Color{240, 244, 255, 255}, 0}, {Color{200, 214, 250, 255}, 1}});
  Brush sun = RadialGradientBrush::make(0, {{Color{255, 200, 80, 255}, 0}, {Color{255, 80, 20, 0}, 1}});
  Gallery() {
    std::ifstream file(font_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const i_tarno_common::sharedfonts::Font font{i_tarno_common::sharedfonts::FontBlob::from_bytes(std::move(bytes)), 0, {}};
    const VectorFont vector = VectorFont::make(font, static_cast<float>(font_pixels));
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<i_tarno_core::textlayout::Glyph> shaped;
    vector.shape_text(alphabet, shaped);
    for (const auto& g : shaped) {
      GlyphMask mask;
      mask.advance = g.advance;
      mask.id = *g.glyph_id;
      if (const auto rendered = vector.render_glyph(*g.glyph_id, 0, 0, std::nullopt); rendered && !rendered->empty()) {
        mask.alpha = *rendered->alpha_mask;
        mask.width = rendered->width;
        mask.height = rendered->height;
        mask.left = rendered->x / 256;
        mask.top = rendered->y / 256 + rendered->height;
      }
      glyphs.push_back(std::move(mask));
    }
    for (int row = 0; row < 40 && text.size() < 2000; ++row) {
      int x = 40 + (row % 3) * 600;
      const int baseline = 60 + row * 25;
      for (int i = 0; i < 50 && text.size() < 2000; ++i) {
        const std::size_t g = static_cast<std::size_t>(row * 7 + i * 13) % glyphs.size();
        text.emplace_back(g, x, baseline);
        x += glyphs[g].advance;
      }
    }
    for (int i = 0; i < 40; ++i) cards.push_back({40.0f + (i % 8) * 230, 40.0f + (i / 8) * 200, 210, 180});
    image.resize(160 * 120 * 4);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        std::uint8_t* p = &image[static_cast<std::size_t>(y * 160 + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 255 / 160);
        p[1] = static_cast<std::uint8_t>(y * 255 / 120);
        p[2] = ((x / 16 + y / 16) % 2) ? 200 : 40;
        p[3] = 255;
      }
    }
    shadow_mask.resize(340 * 240);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 340; ++x) {
        const auto ramp = [](float d) { return 0.5f * std::erfc(d / (6 * std::sqrt(2.0f))); };
        const float cover = (1 - ramp(static_cast<float>(x - 20))) * (1 - ramp(static_cast<float>(320 - x))) *
                            (1 - ramp(static_cast<float>(y - 20))) * (1 - ramp(static_cast<float>(220 - y)));
        shadow_mask[static_cast<std::size_t>(y * 340 + x)] = static_cast<std::uint8_t>(cover * 150);
      }
    }
  }
};

const Gallery& gallery() {
  static const Gallery instance;
  return instance;
}

constexpr Color card_color{250, 250, 252, 255};
constexpr Color border_color{180, 185, 200, 255};
constexpr Color text_color{30, 30, 40, 255};

void issue_scene(ProcessScene& processor) {
  const Gallery& g = gallery();
  const PhysicalRect screen{0, 0, frame_width, frame_height};
  // Two shadows under two cards.
  for (int i = 0; i < 2; ++i) {
    i_tarno_core::item_rendering::BoxShadowOptions shadow;
    shadow.width = 300;
    shadow.height = 200;
    shadow.blur = 12;
    shadow.color = Color{0, 0, 0, 150};
    shadow.source_background = Brush(card_color);
    i_tarno_core::item_rendering::BorderRectLayout layout;
    layout.outer_width = 300;
    layout.outer_height = 200;
    layout.outer_radii = {8, 8, 8, 8};
    layout.background_rect = {0, 0, 300, 200};
    layout.background_radii = layout.outer_radii;
    shadow.shape = layout;
    const DropShadowPlacement placement{shadow.color, screen, 400.0f + i * 700, 820, RenderingRotation::none,
                                        frame_width, frame_height};
    const DropShadow drop = process_drop_shadow(shadow, placement, processor.pools().shadow_profiles);
    if (const auto* blurred = std::get_if<BlurredShadow>(&drop)) processor.process_box_shadow(blurred->geometry, blurred->command, {});
  }
  for (std::size_t i = 0; i < g.cards.size(); ++i) {
    const Card& c = g.cards[i];
    DrawRectangleArgs args;
    args.x = c.x;
    args.y = c.y;
    args.width = c.w;
    args.height = c.h;
    args.radius = {8, 8, 8, 8};
    args.border_width = 1;
    args.border = Brush(border_color);
    args.background = i % 2 == 0 ? Brush(card_color) : g.card_gradient;
    processor.process_rectangle(args, screen, {});
  }
  for (int i = 0; i < 4; ++i) {
    DrawRectangleArgs args;
    args.x = 100.0f + i * 420;
    args.y = 880;
    args.width = 120;
    args.height = 120;
    args.radius = {60, 60, 60, 60};
    args.background = g.sun;
    processor.process_rectangle(args, screen, {});
  }
  for (int i = 0; i < 4; ++i) {
    TargetTexture texture;
    texture.source = BorrowedTextureSource{g.image, 160 * 4, 160, 120, i_tarno_common::TexturePixelFormat::rgba};
    texture.target = {1200 + (i % 2) * 330, 620 + (i / 2) * 230, 320, 220};
    processor.process_target_texture(texture, screen, {});
  }
  for (const auto& [glyph, x, baseline] : g.text) {
    const GlyphMask& mask = g.glyphs[glyph];
    if (mask.width == 0) continue;
    TargetTexture texture;
    texture.source = BorrowedTextureSource{mask.alpha, static_cast<std::uint32_t>(mask.width), static_cast<std::uint32_t>(mask.width),
                                           static_cast<std::uint32_t>(mask.height), i_tarno_common::TexturePixelFormat::alpha_map};
    texture.target = {x + mask.left, baseline - mask.top, mask.width, mask.height};
    texture.colorize = text_color;
    processor.process_target_texture(texture, screen, {});
  }
}

PhysicalRegion whole_frame() {
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, frame_width, frame_height};
  return region;
}

constexpr WindowBufferPixel background = WindowBufferPixel::opaque_rgb(236, 238, 242);

// One frame drawn at once into `pixels` within `region`.
void draw_whole_buffer(std::vector<WindowBufferPixel>& pixels, FramePools& pools, const PhysicalRegion& region) {
  pools.clear();
  RenderToBuffer<WindowBufferPixel> processor(TargetPixelSlice<WindowBufferPixel>{pixels, frame_width}, region, 1, pools);
  processor.fill_region({0, 0, frame_width, frame_height}, background);
  issue_scene(processor);
}

// Runs `frame` once to warm the pools, then once per iteration, and reports the
// allocations per frame made after the warm-up.
template <class Frame>
void run_frames(benchmark::State& state, const std::vector<WindowBufferPixel>& pixels, Frame&& frame) {
  frame();
  const std::size_t before = allocation_count.load();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocation_count.load() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_GalleryWholeBuffer(benchmark::State& state) {
  std::vector<WindowBufferPixel> pixels(frame_width * frame_height);
  FramePools pools;
  const PhysicalRegion region = whole_frame();
  run_frames(state, pixels, [&] { draw_whole_buffer(pixels, pools, region); });
}
BENCHMARK(BM_GalleryWholeBuffer)->Unit(benchmark::kMillisecond);

// A line buffer of the full width reused for every range, copied into the window buffer.
struct CopyingLineTarget {
  std::vector<WindowBufferPixel>& frame;
  std::vector<WindowBufferPixel>& line;
  template <class Draw>
  void fill_line(std::int16_t y, LineRange range, Draw&& draw) {
    const std::span<WindowBufferPixel> slice(line.data(), static_cast<std::size_t>(range.end - range.start));
    draw(slice);
    std::copy(slice.begin(), slice.end(), frame.begin() + std::ptrdiff_t{y} * frame_width + range.start);
  }
};

void BM_GalleryLineByLine(benchmark::State& state) {
  std::vector<WindowBufferPixel> pixels(frame_width * frame_height), line(frame_width);
  FramePools pools;
  Scene scene;
  run_frames(state, pixels, [&] {
    pools.clear();
    scene.clear();
    PrepareScene prepare(1, pools, scene.items, scene.store);
    issue_scene(prepare);
    scene.start(whole_frame());
    render_scene_line_by_line(scene, background, CopyingLineTarget{pixels, line});
  });
}
BENCHMARK(BM_GalleryLineByLine)->Unit(benchmark::kMillisecond);

void BM_GalleryDirtyTextLine(benchmark::State& state) {
  std::vector<WindowBufferPixel> pixels(frame_width * frame_height);
  FramePools pools;
  PhysicalRegion region;
  region.boxes[region.count++] = {640, 270, 1240, 292};
  run_frames(state, pixels, [&] { draw_whole_buffer(pixels, pools, region); });
}
BENCHMARK(BM_GalleryDirtyTextLine)->Unit(benchmark::kMillisecond);

void rounded_rectangle_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The gallery's surfaces and patterns for cairo, made once: the target, the
// glyph masks, the image, the shadow's mask, both gradients and the font.
struct CairoGallery {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame_width, frame_height);
  std::vector<cairo_surface_t*> glyph_surfaces;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 120);
  cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, 340, 240);
  cairo_pattern_t* linear = cairo_pattern_create_linear(0, 0, 0, 180);
  cairo_pattern_t* radial = cairo_pattern_create_radial(60, 60, 0, 60, 60, 60 * std::sqrt(2.0));
  FT_Library freetype = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* font = nullptr;
  // The text as runs of glyphs, one per line of the scene, for cairo's glyph path.
  std::vector<std::vector<cairo_glyph_t>> lines;

  CairoGallery() {
    const Gallery& g = gallery();
    for (const GlyphMask& mask : g.glyphs) {
      if (mask.width == 0) {
        glyph_surfaces.push_back(nullptr);
        continue;
      }
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height);
      cairo_surface_flush(s);
      for (int y = 0; y < mask.height; ++y) {
        std::copy_n(&mask.alpha[static_cast<std::size_t>(y * mask.width)], mask.width,
                    cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      }
      cairo_surface_mark_dirty(s);
      glyph_surfaces.push_back(s);
    }
    for (int y = 0; y < 120; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image));
      for (int x = 0; x < 160; ++x) {
        const std::uint8_t* p = &g.image[static_cast<std::size_t>(y * 160 + x) * 4];
        row[x] = 0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      }
    }
    cairo_surface_mark_dirty(image);
    for (int y = 0; y < 240; ++y) {
      std::copy_n(&g.shadow_mask[static_cast<std::size_t>(y * 340)], 340,
                  cairo_image_surface_get_data(shadow) + y * cairo_image_surface_get_stride(shadow));
    }
    cairo_surface_mark_dirty(shadow);
    cairo_pattern_add_color_stop_rgb(linear, 0, 240 / 255.0, 244 / 255.0, 1);
    cairo_pattern_add_color_stop_rgb(linear, 1, 200 / 255.0, 214 / 255.0, 250 / 255.0);
    cairo_pattern_add_color_stop_rgba(radial, 0, 1, 200 / 255.0, 80 / 255.0, 1);
    cairo_pattern_add_color_stop_rgba(radial, 1, 1, 80 / 255.0, 20 / 255.0, 0);
    if (FT_Init_FreeType(&freetype) == 0 && FT_New_Face(freetype, font_path, 0, &face) == 0)
      font = cairo_ft_font_face_create_for_ft_face(face, 0);
    int baseline = -1;
    for (const auto& [glyph, x, line_baseline] : g.text) {
      if (line_baseline != baseline || x < lines.back().back().x) lines.emplace_back();
      baseline = line_baseline;
      lines.back().push_back({g.glyphs[glyph].id, static_cast<double>(x), static_cast<double>(line_baseline)});
    }
  }
  ~CairoGallery() {
    if (font) cairo_font_face_destroy(font);
    if (face) FT_Done_Face(face);
    if (freetype) FT_Done_FreeType(freetype);
    cairo_pattern_destroy(linear);
    cairo_pattern_destroy(radial);
    for (cairo_surface_t* s : glyph_surfaces) {
      if (s) cairo_surface_destroy(s);
    }
    cairo_surface_destroy(image);
    cairo_surface_destroy(shadow);
    cairo_surface_destroy(surface);
  }
  CairoGallery(const CairoGallery&) = delete;
  CairoGallery& operator=(const CairoGallery&) = delete;

  // Everything but the text.
  void draw_shapes(cairo_t* cr) const {
    const Gallery& g = gallery();
    cairo_set_source_rgb(cr, 236 / 255.0, 238 / 255.0, 242 / 255.0);
    cairo_paint(cr);
    for (int i = 0; i < 2; ++i) {
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      cairo_mask_surface(cr, shadow, 400.0 + i * 700 - 20, 820 - 20);
    }
    for (std::size_t i = 0; i < g.cards.size(); ++i) {
      const Card& c = g.cards[i];
      rounded_rectangle_path(cr, c.x + 0.5, c.y + 0.5, c.w - 1, c.h - 1, 7.5);
      if (i % 2 == 0) {
        cairo_set_source_rgb(cr, card_color.red / 255.0, card_color.green / 255.0, card_color.blue / 255.0);
      } else {
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, -c.x, -c.y);
        cairo_pattern_set_matrix(linear, &m);
        cairo_set_source(cr, linear);
      }
      cairo_fill_preserve(cr);
      cairo_set_line_width(cr, 1);
      cairo_set_source_rgb(cr, border_color.red / 255.0, border_color.green / 255.0, border_color.blue / 255.0);
      cairo_stroke(cr);
    }
    for (int i = 0; i < 4; ++i) {
      cairo_save(cr);
      cairo_translate(cr, 100.0 + i * 420, 880);
      cairo_arc(cr, 60, 60, 60, 0, 2 * M_PI);
      cairo_set_source(cr, radial);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    for (int i = 0; i < 4; ++i) {
      cairo_save(cr);
      cairo_translate(cr, 1200 + (i % 2) * 330, 620 + (i / 2) * 230);
      cairo_scale(cr, 2, 220.0 / 120);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_set_source_rgb(cr, text_color.red / 255.0, text_color.green / 255.0, text_color.blue / 255.0);
  }

  // The text as the software renderer draws it: each glyph's mask.
  void draw_glyph_masks(cairo_t* cr) const {
    const Gallery& g = gallery();
    for (const auto& [glyph, x, baseline] : g.text) {
      const GlyphMask& mask = g.glyphs[glyph];
      if (mask.width == 0) continue;
      cairo_mask_surface(cr, glyph_surfaces[glyph], x + mask.left, baseline - mask.top);
    }
  }

  // The text through cairo's own glyph path: a line's glyphs in one call,
  // rasterised once into cairo's glyph cache and composited from there.
  void draw_glyphs(cairo_t* cr) const {
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, font_pixels);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    for (const auto& line : lines) cairo_show_glyphs(cr, line.data(), static_cast<int>(line.size()));
  }
};

template <class DrawText>
void run_cairo_frames(benchmark::State& state, bool with_font, DrawText&& draw_text) {
  const CairoGallery cairo;
  if (with_font && !cairo.font) {
    state.SkipWithError("the font does not load");
    return;
  }
  auto frame = [&] {
    cairo_t* cr = cairo_create(cairo.surface);
    cairo.draw_shapes(cr);
    draw_text(cairo, cr);
    cairo_destroy(cr);
    cairo_surface_flush(cairo.surface);
  };
  frame();  // fills cairo's glyph cache, as the renderer's pools are warmed
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(cairo.surface));
  }
}

void BM_GalleryCairo(benchmark::State& state) {
  run_cairo_frames(state, false, [](const CairoGallery& cairo, cairo_t* cr) { cairo.draw_glyph_masks(cr); });
}
BENCHMARK(BM_GalleryCairo)->Unit(benchmark::kMillisecond);

void BM_GalleryCairoOwnGlyphs(benchmark::State& state) {
  run_cairo_frames(state, true, [](const CairoGallery& cairo, cairo_t* cr) { cairo.draw_glyphs(cr); });
}
BENCHMARK(BM_GalleryCairoOwnGlyphs)->Unit(benchmark::kMillisecond);

void BM_FillSpan(benchmark::State& state) {
  std::vector<WindowBufferPixel> pixels(frame_width * frame_height);
  const PremultipliedRgbaColor color = state.range(0) == 255 ? PremultipliedRgbaColor{200, 100, 50, 255}
                                                             : PremultipliedRgbaColor{100, 50, 25, 128};
  for (auto _ : state) {
    fill_span<WindowBufferPixel>(pixels, color);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_width * frame_height * 4);
}
BENCHMARK(BM_FillSpan)->Arg(255)->Arg(128)->Unit(benchmark::kMillisecond);

// One gradient over an 800 x 600 window, drawn line by line: linear at 35 degrees (0),
// radial (1) or conic (2), or linear at 90 degrees over a strip 40 px wide (3), of the
// second argument's stops of changing colours in order.
void BM_GradientOfManyStops(benchmark::State& state) {
  const int width = state.range(0) == 3 ? 40 : 800, height = 600;
  std::vector<i_tarno_core::graphics::GradientStop> stops;
  for (std::int64_t i = 0; i < state.range(1); ++i)
    stops.push_back({Color{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), 255},
                     static_cast<float>(i) / static_cast<float>(state.range(1))});
  const Brush brush = state.range(0) == 3   ? Brush(LinearGradientBrush::make(90, stops))
                      : state.range(0) == 0 ? Brush(LinearGradientBrush::make(35, stops))
                      : state.range(0) == 1 ? Brush(RadialGradientBrush::make(0, stops))
                                            : Brush(ConicGradientBrush::make(0, stops));
  GradientStopPool pool;
  PhysicalRect geometry;
  std::optional<AnyGradientCommand> command;
  const FloatRect item{0, 0, static_cast<float>(width), static_cast<float>(height)};
  gradient_commands(brush, 255, RenderingRotation::none, item, item, 1, pool, [&](const PhysicalRect& g, AnyGradientCommand c) {
    geometry = g;
    command = std::move(c);
  });
  if (!command) {
    state.SkipWithError("the gradient made no command");
    return;
  }
  std::vector<WindowBufferPixel> pixels(std::size_t(width) * height);
  for (auto _ : state) {
    for (std::int16_t line = 0; line < height; ++line)
      draw_line<WindowBufferPixel>(*command, geometry, line, std::span(pixels).subspan(std::size_t(line) * width, std::size_t(width)), 0, 0);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_GradientOfManyStops)->ArgsProduct({{0, 1, 2, 3}, {3, 3000}})->Unit(benchmark::kMillisecond);

// A closed star of `range(0)` segments whose spikes reach across a 800 × 600 window,
// filled (range(1) = 0) or stroked 3 px wide with round joins (1): the cost of a path's
// coverage against its size.
void BM_PathCoverage(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  PathCommands star;
  for (int i = 0; i < segments; ++i) {
    const double angle = 2 * 3.14159265358979 * i / segments, radius = i % 2 ? 290 : 100;
    PathCommand command;
    command.kind = i == 0 ? PathCommandKind::move_to : PathCommandKind::line_to;
    command.points[0] = static_cast<float>(400 + radius * std::cos(angle));
    command.points[1] = static_cast<float>(300 + radius * std::sin(angle));
    star.push_back(command);
  }
  star.push_back(PathCommand{PathCommandKind::close, {}});
  StrokeStyle stroke;
  stroke.width = 3;
  stroke.join = i_tarno_core::items::LineJoin::round;
  std::vector<std::uint8_t> mask;
  for (auto _ : state) {
    if (state.range(1) == 0)
      rasterize_path(star, FillStyle{}, {0, 0, 800, 600}, mask);
    else
      rasterize_path(star, stroke, {0, 0, 800, 600}, mask);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_PathCoverage)->ArgsProduct({{500, 20000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

// A closed shape 10^38 px from an 800 × 600 window, its right side an arc of radius
// 10^38, stroked 10^30 px wide with round joins (range(0) = 1) or miter joins (0): the
// cost of geometry far outside the window, which is cut before it is flattened.
void BM_PathFarOutsideTheWindow(benchmark::State& state) {
  using i_tarno_core::graphics::PathArcTo;
  using i_tarno_core::graphics::PathClose;
  using i_tarno_core::graphics::PathElement;
  using i_tarno_core::graphics::PathLineTo;
  using i_tarno_core::graphics::PathMoveTo;
  const std::vector<PathElement> elements{PathMoveTo{-1e38f, -1e38f}, PathLineTo{1e38f, -1e38f},
                                          PathArcTo{1e38f, 1e38f, 1e38f, 1e38f, 0, false, true},
                                          PathLineTo{-1e38f, 1e38f}, PathClose{}};
  const auto data = i_tarno_core::graphics::PathData::from_elements(
      i_tarno_core::SharedVector<PathElement>::from(elements));
  i_tarno_core::graphics::TransformedPathIterator events(*data.iter(), i_tarno_core::graphics::PathTransform{});
  const PathCommands commands =
      convert_path_data_to_rasterizer_path(events, 801, 601, RenderingRotation::none, 1, 5e29f, 5e29f);
  StrokeStyle stroke;
  stroke.width = 1e30f;
  stroke.join = state.range(0) ? i_tarno_core::items::LineJoin::round : i_tarno_core::items::LineJoin::miter;
  std::vector<std::uint8_t> mask;
  for (auto _ : state) {
    rasterize_path(commands, stroke, {0, 0, 800, 600}, mask);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_PathFarOutsideTheWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A diagonal across an 800 × 600 window made of 100,000 segments a hundredth of a pixel
// long, filled (range(0) = 0) or stroked 1 px wide (1): segments far shorter than a pixel
// are thinned to a few chords before they are drawn.
void BM_PathOfTinySegments(benchmark::State& state) {
  using i_tarno_core::graphics::PathElement;
  using i_tarno_core::graphics::PathLineTo;
  using i_tarno_core::graphics::PathMoveTo;
  std::vector<PathElement> elements{PathMoveTo{0, 0}};
  for (int i = 1; i <= 100'000; ++i) elements.push_back(PathLineTo{0.008f * i, 0.006f * i});
  const auto data = i_tarno_core::graphics::PathData::from_elements(
      i_tarno_core::SharedVector<PathElement>::from(elements));
  i_tarno_core::graphics::TransformedPathIterator events(*data.iter(), i_tarno_core::graphics::PathTransform{});
  const PathCommands commands = convert_path_data_to_rasterizer_path(events, 801, 601, RenderingRotation::none, 1, 0, 0);
  StrokeStyle stroke;
  stroke.width = 1;
  std::vector<std::uint8_t> mask;
  for (auto _ : state) {
    if (state.range(0))
      rasterize_path(commands, stroke, {0, 0, 800, 600}, mask);
    else
      rasterize_path(commands, FillStyle{}, {0, 0, 800, 600}, mask);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_PathOfTinySegments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A zigzag of 200 segments across an 800 × 600 window stroked 3 px wide with dashes of a
// hundredth of a pixel: 16,384 dashes, then the rest without dashes.
void BM_PathOfTinyDashes(benchmark::State& state) {
  using i_tarno_core::graphics::PathElement;
  using i_tarno_core::graphics::PathLineTo;
  using i_tarno_core::graphics::PathMoveTo;
  std::vector<PathElement> elements{PathMoveTo{0, 0}};
  for (int i = 1; i < 200; ++i) elements.push_back(PathLineTo{static_cast<float>(i * 37 % 800), static_cast<float>(i * 61 % 600)});
  const auto data = i_tarno_core::graphics::PathData::from_elements(
      i_tarno_core::SharedVector<PathElement>::from(elements));
  i_tarno_core::graphics::TransformedPathIterator events(*data.iter(), i_tarno_core::graphics::PathTransform{});
  const PathCommands commands = convert_path_data_to_rasterizer_path(events, 801, 601, RenderingRotation::none, 1, 0, 0);
  StrokeStyle stroke;
  stroke.width = 3;
  stroke.dashes = {0.01f, 0.01f};
  std::vector<std::uint8_t> mask;
  for (auto _ : state) {
    rasterize_path(commands, stroke, {0, 0, 800, 600}, mask);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_PathOfTinyDashes)->Unit(benchmark::kMillisecond);

// 50 such zigzags in one frame: each path alone (0) may take 16,384 dashes, 819,200 in all;
// with the frame's budget (1) the frame takes 65,536, and the rest of the strokes are drawn
// without dashes.
void BM_FiftyPathsOfTinyDashes(benchmark::State& state) {
  using i_tarno_core::graphics::PathElement;
  using i_tarno_core::graphics::PathLineTo;
  using i_tarno_core::graphics::PathMoveTo;
  std::vector<PathElement> elements{PathMoveTo{0, 0}};
  for (int i = 1; i < 200; ++i) elements.push_back(PathLineTo{static_cast<float>(i * 37 % 800), static_cast<float>(i * 61 % 600)});
  const auto data = i_tarno_core::graphics::PathData::from_elements(
      i_tarno_core::SharedVector<PathElement>::from(elements));
  i_tarno_core::graphics::TransformedPathIterator events(*data.iter(), i_tarno_core::graphics::PathTransform{});
  const PathCommands commands = convert_path_data_to_rasterizer_path(events, 801, 601, RenderingRotation::none, 1, 0, 0);
  StrokeStyle stroke;
  stroke.width = 3;
  stroke.dashes = {0.01f, 0.01f};
  std::vector<std::uint8_t> mask;
  DashBudget budget;
  for (auto _ : state) {
    budget.start_frame();
    for (int path = 0; path < 50; ++path) {
      rasterize_path(commands, stroke, {0, 0, 800, 600}, mask, state.range(0) ? &budget : nullptr);
      benchmark::DoNotOptimize(mask.data());
    }
  }
}
BENCHMARK(BM_FiftyPathsOfTinyDashes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An SVG of `filtered` morphology filters or of 200 shapes.
i_tarno_core::graphics::ImageInner bench_svg(bool filtered) {
  std::string text = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)x";
  if (filtered)
    text += R"x(<defs><filter id="f"><feMorphology radius="5"/></filter></defs><rect width="100" height="100" fill="red" filter="url(#f)"/>)x";
  else
    for (int i = 0; i < 200; ++i)
      text += "<circle cx=\"" + std::to_string(i % 100) + "\" cy=\"" + std::to_string(i / 2) +
              "\" r=\"30\" fill=\"#" + std::to_string(100 + i % 900) + "\" fill-opacity=\"0.5\"/>";
  text += "</svg>";
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return *i_tarno_core::graphics::load_from_data_with_cache_key(
      {}, i_tarno_core::graphics::ImageSourceData::shared(
              i_tarno_core::SharedVector<std::uint8_t>::from(std::span<const std::uint8_t>(data, text.size()))),
      "svg");
}

// An SVG of one path of 5,000 segments across it stroked 200 px wide with round joins and
// half opacity, rasterised at 1000 × 1000: the longest first frame of an SVG of one path.
void BM_SvgWideStroke(benchmark::State& state) {
  std::string d = "M0 0";
  for (int i = 1; i < 5000; ++i) d += " L" + std::to_string(i * 37 % 1000) + "," + std::to_string(i * 61 % 1000);
  const std::string text = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"><path d=")x" + d +
                           R"x(" fill="none" stroke="blue" stroke-opacity="0.5" stroke-width="200" stroke-linejoin="round"/></svg>)x";
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const i_tarno_core::graphics::ImageInner svg = *i_tarno_core::graphics::load_from_data_with_cache_key(
      {}, i_tarno_core::graphics::ImageSourceData::shared(
              i_tarno_core::SharedVector<std::uint8_t>::from(std::span<const std::uint8_t>(data, text.size()))),
      "svg");
  for (auto _ : state) {
    auto pixels = i_tarno_core::graphics::render_to_buffer(svg, {{1000, 1000}});
    benchmark::DoNotOptimize(pixels);
  }
}
BENCHMARK(BM_SvgWideStroke)->Unit(benchmark::kMillisecond);

// One repaint over an SVG of 200 shapes drawn 600 × 600: rasterised each time (range(0)
// = 0, as before the raster cache) or taken from the renderer's cache (1).
void BM_SvgRepaint(benchmark::State& state) {
  const i_tarno_core::graphics::ImageInner svg = bench_svg(false);
  SvgRasterCache cache;
  for (auto _ : state) {
    auto pixels = state.range(0) ? cache.render(svg, {600, 600}) : i_tarno_core::graphics::render_to_buffer(svg, {{600, 600}});
    benchmark::DoNotOptimize(pixels);
  }
}
BENCHMARK(BM_SvgRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An SVG of one morphology filter asked for at 2048 × 2048: its drawing is bounded by the
// filter's weight in the pixel budget (drawn at full size it takes about 15 s).
void BM_SvgMorphologyFilter(benchmark::State& state) {
  const i_tarno_core::graphics::ImageInner svg = bench_svg(true);
  for (auto _ : state) {
    auto pixels = i_tarno_core::graphics::render_to_buffer(svg, {{2048, 2048}});
    benchmark::DoNotOptimize(pixels);
  }
}
BENCHMARK(BM_SvgMorphologyFilter)->Unit(benchmark::kMillisecond);

// 300 paths each as large as the 1920 × 1080 window, a closed wave across it filled in a
// translucent colour (range(0) = 0) or stroked 2 px wide (1), drawn into the whole buffer
// path after path (range(1) = 0) or as one batch, band by band through all of them (1, as
// the scene builder draws consecutive paths): the cost of a frame of window-sized paths.
void BM_WindowSizedPaths(benchmark::State& state) {
  std::vector<PathCommands> paths;
  for (int p = 0; p < 300; ++p) {
    PathCommands wave;
    for (int i = 0; i <= 40; ++i) {
      PathCommand command;
      command.kind = i == 0 ? PathCommandKind::move_to : PathCommandKind::line_to;
      command.points[0] = static_cast<float>(i * 48);
      command.points[1] = static_cast<float>(540 + 500 * std::sin(i * 0.3 + p * 0.1));
      wave.push_back(command);
    }
    for (float corner : {1920.f, 0.f}) {
      PathCommand command;
      command.kind = PathCommandKind::line_to;
      command.points[0] = corner;
      command.points[1] = 1080;
      wave.push_back(command);
    }
    wave.push_back(PathCommand{PathCommandKind::close, {}});
    paths.push_back(std::move(wave));
  }
  StrokeStyle stroke;
  stroke.width = 2;
  const PathStyle style = state.range(0) ? PathStyle(stroke) : PathStyle(FillStyle{});
  std::vector<WindowBufferPixel> pixels(frame_width * frame_height);
  FramePools pools;
  const PhysicalRegion region = whole_frame();
  const auto frame = [&] {
    pools.clear();
    RenderToBuffer<WindowBufferPixel> processor(TargetPixelSlice<WindowBufferPixel>{pixels, frame_width}, region, 1, pools);
    processor.fill_region({0, 0, frame_width, frame_height}, background);
    PathBatch batch;
    for (const PathCommands& path : paths) {
      if (state.range(1))
        batch.add(processor, {0, 0, frame_width, frame_height}, {0, 0, frame_width, frame_height}, path,
                  Color{40, 90, 200, 60}, style, {});
      else
        process_path(processor, {0, 0, frame_width, frame_height}, {0, 0, frame_width, frame_height}, path,
                     Color{40, 90, 200, 60}, style, {});
    }
    batch.flush(processor);
  };
  run_frames(state, pixels, frame);
}
BENCHMARK(BM_WindowSizedPaths)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// A tiled SVG of a 30,000 px square tile (range(0) 0; rasterised at about 12,000 px by the
// drawing budget, drawn magnified) or of a 12,000 px one (1), marked at its corners, four
// copies meeting in the middle of a 1024 x 768 or 1920 x 1080 window (range(1)); range(2)
// moves it a pixel each frame, so that its parts are rasterised again at every frame.
// "svg_MiB": the parts kept. The whole tile was left out at first (past the pixels an
// image may have); drawn from the parts its copies show, 2.4 ms a frame at 1024 x 768 and
// 6.3-6.5 ms at 1920 x 1080 (0.5-8 MiB of parts), moving 2.6-3.2 ms and 7-9 ms (its parts
// rasterised anew, the 64 MiB kept filling up).
void BM_TiledSvgOfHugeTile(benchmark::State& state) {
  namespace items = i_tarno_core::items;
  using i_tarno_core::testing::ItemsTree;
  const int side = state.range(0) ? 12000 : 30000;
  const auto w = static_cast<std::int16_t>(state.range(1)), h = static_cast<std::int16_t>(w == 1024 ? 768 : 1080);
  const std::string s = std::to_string(side), far = std::to_string(side - 50);
  const std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + s + R"(" height=")" + s +
                           R"("><circle cx="40" cy="40" r="30" fill="#c03020"/><rect x=")" + far + R"(" y="0" width="20" height=")" +
                           s + R"(" fill="#2040c0" fill-opacity="0.8"/><rect x="0" y=")" + far + R"(" width=")" + s +
                           R"(" height="20" fill="#20a040"/></svg>)";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const i_tarno_core::graphics::Image source(*i_tarno_core::graphics::load_from_data_with_cache_key(
      {}, i_tarno_core::graphics::ImageSourceData::shared(i_tarno_core::SharedVector<std::uint8_t>::from(bytes)), "svg"));
  const i_tarno_core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  const auto f = static_cast<float>(side);
  const std::uint32_t placed =
      t.add<items::ClippedImage>(0, {static_cast<float>(w) / 2 - f, static_cast<float>(h) / 2 - f, 3 * f, 3 * f});
  auto& image = t.item<items::ClippedImage>(placed);
  image.source.set(source);
  image.source_clip_width.set(side);
  image.source_clip_height.set(side);
  image.horizontal_alignment.set(items::ImageHorizontalAlignment::left);
  image.vertical_alignment.set(items::ImageVerticalAlignment::top);
  image.width.set(i_tarno_core::LogicalLength{3 * f});
  image.height.set(i_tarno_core::LogicalLength{3 * f});
  image.horizontal_tiling.set(items::ImageTiling::repeat);
  image.vertical_tiling.set(items::ImageTiling::repeat);
  t.init_items(tree);
  std::vector<WindowBufferPixel> pixels(static_cast<std::size_t>(w) * h);
  FramePools pools;
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, w, h};
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  float shift = 0;
  const auto frame = [&] {
    if (state.range(2)) {
      shift += 1;
      t.geometry(placed).set({static_cast<float>(w) / 2 - f + shift, static_cast<float>(h) / 2 - f, 3 * f, 3 * f});
    }
    RenderToBuffer<WindowBufferPixel> processor(TargetPixelSlice<WindowBufferPixel>{pixels, static_cast<std::size_t>(w)},
                                                region, 1, pools);
    processor.fill_region({0, 0, w, h}, background);
    SceneBuilder builder(processor, window, 1, w, h, RenderingRotation::none, region);
    i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
    processor.flush();
  };
  frame();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["svg_MiB"] = static_cast<double>(pools.svg_rasters.bytes()) / (1 << 20);
}
BENCHMARK(BM_TiledSvgOfHugeTile)
    ->ArgNames({"tile12k", "width", "moving"})
    ->ArgsProduct({{0, 1}, {1024, 1920}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The part of an "e" 2,000 px high and stroked 250 px wide that a 640 x 480 window shows
// at its middle, in tiles of 512 x 128: made in one walk of the outline by the large
// glyphs' rasteriser (range(0) = 0), or tile by tile by FreeType's (1), as large glyphs
// were made before.
void BM_LargeGlyphTiles(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  if (FT_New_Face(library, font_path, 0, &face) != 0) {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 2000);
  FT_Load_Glyph(face, FT_Get_Char_Index(face, 'e'), FT_LOAD_NO_HINTING);
  FT_Glyph glyph = nullptr;
  FT_Get_Glyph(face->glyph, &glyph);
  FT_Stroker stroker = nullptr;
  FT_Stroker_New(library, &stroker);
  FT_Stroker_Set(stroker, 125 * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_MITER, 10 << 16);
  FT_Glyph_Stroke(&glyph, stroker, 1);
  FT_Stroker_Done(stroker);
  FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
  FT_BBox box{};
  FT_Outline_Get_CBox(&outline, &box);
  FT_Outline_Translate(&outline, -(box.xMin & ~63), -(box.yMin & ~63));
  const std::int32_t middle_x = static_cast<std::int32_t>((box.xMax - box.xMin) / 128);
  const std::int32_t middle_y = static_cast<std::int32_t>((box.yMax - box.yMin) / 128);
  std::vector<GlyphWindow> tiles;
  for (std::int32_t top = middle_y + 240; top > middle_y - 240; top -= 128) {
    for (std::int32_t left = middle_x - 320; left < middle_x + 320; left += 512)
      tiles.push_back({left, std::min(left + 512, middle_x + 320), std::max(top - 128, middle_y - 240), top});
  }
  std::size_t spans = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(rasterise_outline_parts(outline, tiles));
      continue;
    }
    for (const GlyphWindow& tile : tiles) {
      FT_Raster_Params params{};
      params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
      params.gray_spans = [](int, int count, const FT_Span*, void* user) { *static_cast<std::size_t*>(user) += count; };
      params.user = &spans;
      params.clip_box = {tile.left, tile.bottom, tile.right, tile.top};
      FT_Outline_Render(library, &outline, &params);
    }
  }
  benchmark::DoNotOptimize(spans);
  FT_Done_Glyph(glyph);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_LargeGlyphTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

namespace {

// A window-sized card of a translucent gradient, its shadow blurred `state.range(0)` px:
// rasterised, blurred and blended over a 1024 × 768 buffer each time.
void BM_ShadowOfATranslucentGradient(benchmark::State& state) {
  constexpr int w = 1024, h = 768;
  std::vector<WindowBufferPixel> buffer(static_cast<std::size_t>(w) * h);
  FramePools pools;
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, w, h};
  RenderToBuffer<WindowBufferPixel> processor(TargetPixelSlice<WindowBufferPixel>{buffer, w}, region, 1, pools);
  i_tarno_core::item_rendering::BoxShadowOptions shadow;
  shadow.width = w;
  shadow.height = h;
  shadow.blur = static_cast<float>(state.range(0));
  shadow.color = Color{0, 0, 0, 150};
  shadow.source_background = Brush(LinearGradientBrush::make(30, {{Color{255, 255, 255, 255}, 0}, {Color{255, 255, 255, 40}, 1}}));
  i_tarno_core::item_rendering::BorderRectLayout layout;
  layout.outer_width = w;
  layout.outer_height = h;
  layout.outer_radii = {8, 8, 8, 8};
  layout.background_rect = {0, 0, w, h};
  layout.background_radii = layout.outer_radii;
  shadow.shape = layout;
  const DropShadowPlacement placement{shadow.color, PhysicalRect{0, 0, w, h}, 10, 10, RenderingRotation::none, w, h};
  for (auto _ : state) {
    const DropShadow drop = process_drop_shadow(shadow, placement, processor.pools().shadow_profiles);
    if (const auto* blurred = std::get_if<BlurredShadow>(&drop)) processor.process_box_shadow(blurred->geometry, blurred->command, {});
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ShadowOfATranslucentGradient)->Arg(6)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// Window-sized translucent pieces of one kind (fills, borders, rounded corners, gradients,
// shadows, clipped and faded layers), `count` of them one over the other, through the whole
// renderer at 1920 × 1080, every frame drawn whole: "charged_Mpx" is what a frame takes
// from the blend budget, "ms_per_100M" the frame's time per 100,000,000 pixels charged, as
// the GL canvas's benchmark of the same name gives it.
void BM_CostlyPieceFrame(benchmark::State& state) {
  namespace core = i_tarno_core;
  using core::testing::ItemsTree;
  static const bool installed = [] {
    auto platform_state = std::make_shared<core::testing::TestPlatformState>();
    return bool(core::context::set_platform(std::make_unique<core::testing::TestPlatform>(platform_state, false)));
  }();
  (void)installed;
  constexpr std::uint32_t w = 1920, h = 1080;
  auto adapter = SoftwareWindowAdapter::make({w, h});
  adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
  const core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<core::items::WindowItem>(
       t.add<core::items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}))
      .background.set(Color{236, 238, 242, 255});
  const auto piece = static_cast<core::testing::CostlyPiece>(state.range(0));
  core::testing::add_costly_pieces(t, piece, static_cast<int>(state.range(1)), static_cast<float>(w),
                                   static_cast<float>(h));
  t.set_window_adapter(adapter);
  t.init_items(tree);
  adapter->window().inner().set_component(tree);
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{w} * h);
  const auto frame = [&] { (void)adapter->software().render<PremultipliedRgbaColor>(pixels, w); };
  frame();
  double seconds = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++frames;
    benchmark::DoNotOptimize(pixels.data());
  }
  const double charged = static_cast<double>(adapter->software().blend_budget().spent());
  state.SetLabel(core::testing::costly_piece_name(piece));
  state.counters["charged_Mpx"] = charged / 1e6;
  state.counters["ran_out"] = adapter->software().blend_budget().ran_out() ? 1 : 0;
  if (frames > 0 && charged > 0)
    state.counters["ms_per_100M"] = seconds / static_cast<double>(frames) * 1e3 * 1e8 / charged;
}
BENCHMARK(BM_CostlyPieceFrame)
    ->ArgNames({"piece", "count"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, i_tarno_core::testing::costly_piece_kinds - 1, 1), {1, 10, 20, 3000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);


// Faded groups of 9 px square nested `depth` deep, each a rectangle holding the next, so
// that each takes a layer on the GL canvas: each charges its layer by the bounds of all it
// holds, which a walk of each group's items made grow as the depth squared. Every frame
// drawn whole, at 1024 × 768: at 200, 1,000 and 2,000 levels 0.3, 0.5 and 0.75 ms before
// the layers were charged, 3.3, 73 and 288 ms with a walk for each, 0.33, 0.77 and
// 1.3 ms with the bounds of nested groups kept from the outermost's walk.
void BM_DeeplyNestedFadedGroupsFrame(benchmark::State& state) {
  namespace core = i_tarno_core;
  using core::testing::ItemsTree;
  static const bool installed = [] {
    auto platform_state = std::make_shared<core::testing::TestPlatformState>();
    return bool(core::context::set_platform(std::make_unique<core::testing::TestPlatform>(platform_state, false)));
  }();
  (void)installed;
  constexpr std::uint32_t w = 1024, h = 768;
  auto adapter = SoftwareWindowAdapter::make({w, h});
  adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
  const core::item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<core::items::WindowItem>(
       t.add<core::items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)}))
      .background.set(Color{236, 238, 242, 255});
  std::uint32_t parent = 0;
  for (std::int64_t level = 0; level < state.range(0); ++level) {
    const std::uint32_t group = t.add<core::items::Opacity>(parent, {0, 0, 9, 9});
    t.item<core::items::Opacity>(group).opacity.set(0.99f);
    parent = t.add<core::items::Rectangle>(group, {0, 0, 9, 9});
    t.item<core::items::Rectangle>(parent).background.set(Color{255, 0, 0, 8});
  }
  t.set_window_adapter(adapter);
  t.init_items(tree);
  adapter->window().inner().set_component(tree);
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{w} * h);
  for (auto _ : state) {
    (void)adapter->software().render<PremultipliedRgbaColor>(pixels, w);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["charged_Mpx"] = static_cast<double>(adapter->software().blend_budget().spent()) / 1e6;
}
BENCHMARK(BM_DeeplyNestedFadedGroupsFrame)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
