// SVG images: parsing (compressed documents included, inflation bounded), rasterising at a
// fitted size into premultiplied RGBA, the render size of a placement and the zoom test.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>

#include <string>
#include <vector>

#include "core/graphics/image_fit.h"
#include "core/graphics/image_loading.h"
#include "core/graphics/svg.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "helpers/testing/gzip.h"

namespace i_tarno_core::graphics {
namespace {

using items::ImageFit;
using items::ImageTiling;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

using tarno_testing::gzip;

const std::string red_rectangle_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="#ff0000"/></svg>)";

ParsedSVG parsed(std::string_view text) {
  auto document = parse_svg(bytes(text));
  EXPECT_TRUE(document) << document.error();
  return ParsedSVG{document ? *document : SvgDocument{}, {}, 0};
}

TEST(Svg, RendersFittedIntoTheTarget) {
  ParsedSVG svg = parsed(red_rectangle_svg);
  EXPECT_FLOAT_EQ(svg.svg_tree.width, 100);
  struct Case {
    std::optional<IntSize> target;
    IntSize size;
  };
  for (Case c : {Case{IntSize{30, 30}, {30, 15}}, Case{IntSize{30, 10}, {20, 10}}, Case{std::nullopt, {100, 50}}}) {
    SCOPED_TRACE(c.size.width);
    auto buffer = render_svg(svg, c.target);
    ASSERT_TRUE(buffer) << buffer.error();
    EXPECT_EQ(buffer->size(), c.size);
    EXPECT_EQ(buffer->kind(), SharedImageBufferKind::rgba8_premultiplied);
    std::span<const std::uint8_t> pixels = buffer->as_bytes();
    std::size_t middle = (c.size.height / 2 * c.size.width + c.size.width / 2) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + middle, pixels.begin() + middle + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
  }
  EXPECT_EQ(render_svg(svg, IntSize{0, 10}).error(), svg_invalid_size);
  // Slightly taller than wide: the width rounds up to the target's, the height stays in it.
  EXPECT_EQ(render_svg(parsed(R"(<svg viewBox="0 0 2222 2225"></svg>)"), IntSize{64, 64})->size(), (IntSize{64, 64}));
  EXPECT_EQ(render_svg(parsed(R"(<svg viewBox="0 0 2225 2222"></svg>)"), IntSize{64, 64})->size(), (IntSize{64, 64}));
  EXPECT_EQ(render_svg(svg, IntSize{40000, 20000}).error(), svg_invalid_size);
  // A tiny document still gives a pixel.
  EXPECT_EQ(render_svg(parsed(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0.3" height="0.3"/>)"), std::nullopt)->size(),
            (IntSize{1, 1}));
}

TEST(Svg, CompressedDocumentsAndTheirBound) {
  auto document = parse_svg(gzip(bytes(red_rectangle_svg)));
  ASSERT_TRUE(document) << document.error();
  EXPECT_FLOAT_EQ(document->height, 50);
  // 65 MiB of spaces inflate past the bound.
  std::vector<std::uint8_t> padded = bytes(red_rectangle_svg);
  padded.resize(padded.size() + 65 * 1024 * 1024, ' ');
  auto bomb = parse_svg(gzip(padded));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), svg_invalid_size);
  EXPECT_FALSE(parse_svg(bytes("<svg")));
}

TEST(Svg, LoadedFromDataAndDrawnThroughRenderToBuffer) {
  std::vector<std::uint8_t> data = bytes(red_rectangle_svg);
  std::optional<ImageInner> image = load_from_data_with_cache_key({}, ImageSourceData::borrowed(data), "");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->kind(), ImageInnerKind::svg);
  EXPECT_EQ(image->size(), (IntSize{100, 50}));
  EXPECT_EQ(image->as_svg()->cache_weight, data.size() * 16 + 8192);
  EXPECT_EQ(render_to_buffer(*image, IntSize{10, 10})->size(), (IntSize{10, 5}));
  // Without a run-time context the debug log is standard error.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(render_to_buffer(*image, IntSize{0, 10}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error rendering SVG: invalid size\n");
}

TEST(Svg, RenderSizesAndZoom) {
  auto size = [](ImageFit fit, float scale) {
    return scalable_render_size({10, 20}, fit, 100, 100, scale, ImageTiling::none, ImageTiling::none);
  };
  EXPECT_EQ(size(ImageFit::contain, 1), (IntSize{50, 100}));
  EXPECT_EQ(size(ImageFit::cover, 1), (IntSize{100, 200}));
  EXPECT_EQ(size(ImageFit::preserve, 2), (IntSize{20, 40}));
  EXPECT_EQ(size(ImageFit::fill, 1), (IntSize{100, 100}));
  EXPECT_FALSE(scalable_render_size({0, 20}, ImageFit::fill, 100, 100, 1, ImageTiling::none, ImageTiling::none));

  std::vector<std::uint8_t> square = bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"/>)");
  ImageInner image = *load_from_data_with_cache_key({}, ImageSourceData::borrowed(square), "svg");
  auto again = [&](IntSize current, float width, float height, float zoom) {
    return svg_needs_rasterizing_again(current, image, ImageFit::fill, 1, ImageTiling::none, ImageTiling::none, width,
                                       height, zoom);
  };
  // Zoom 2 of a 100 × 100 placement wants 200 × 200.
  EXPECT_TRUE(again({199, 199}, 100, 100, 2));
  EXPECT_FALSE(again({200, 200}, 100, 100, 2));
  EXPECT_FALSE(again({10, 10}, 100, 100, 0.5f));
  // Zoom 3 of 1000 × 500 is capped at 2.048: 2048 × 1024.
  EXPECT_TRUE(again({2047, 1023}, 1000, 500, 3));
  EXPECT_FALSE(again({2048, 1024}, 1000, 500, 3));
}

// Whether fontconfig's application fonts hold `path`.
bool fontconfig_knows(const std::string& path) {
  FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
        path == reinterpret_cast<const char*>(file))
      return true;
  }
  return false;
}

TEST(Svg, EnvironmentFontsReachTheParsersFontLookup) {
  const std::string font = testing::test_fonts_directory + "/files/DejaVuSansMono-Bold.ttf";
  testing::use_test_fonts();
  setenv("TARNO_FONT_PATH", font.c_str(), 1);
  i_tarno_core::testing::on_fresh_thread([&] {
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
    ASSERT_TRUE(parse_svg(bytes(red_rectangle_svg)));
    EXPECT_TRUE(fontconfig_knows(font));
    // Fontconfig keeps them for the process otherwise, which the leak checker reports.
    FcConfigAppFontClear(nullptr);
  });
  unsetenv("TARNO_FONT_PATH");
}

}  // namespace
}  // namespace i_tarno_core::graphics
