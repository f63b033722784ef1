// The pixels of blurred shadows, pinned: each case is drawn into every target pixel type
// over a patterned background and compared, as a checksum of its bytes, with what the
// renderer drew before its shadows were kept between frames; the same pixels must come
// from a shadow drawn at once, drawn in parts of a line, and drawn from the kept copy; then
// shapes of many kinds, kept and drawn at once, against their whole drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "renderers/software/box_shadow/box_shadow.h"
#include "renderers/software/box_shadow/shadow_cache.h"

namespace i_tarno_renderer_software::shadow_pixels_test {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::item_rendering::BorderRectLayout;
using i_tarno_core::item_rendering::BoxShadowOptions;

struct Case {
  const char* name;
  float width, height;
  Color background;
  float border_width;
  Color border;
  float blur, radius, spread;
  float x, y;
  Color color;
  PhysicalRect clip;
  RenderingRotation rotation;
  // Checksums of the four pixel types, in the order of `TARNO_FOR_EACH_TARGET_PIXEL`.
  std::uint64_t checksums[4];
};

constexpr PhysicalRect screen{0, 0, 400, 300};
constexpr Color black{0, 0, 0, 255};

const Case cases[] = {
    {"SmallBlurSquare",
     120,
     90,
     black,
     0,
     {},
     3,
     0,
     0,
     130,
     100,
     {0, 0, 0, 200},
     screen,
     RenderingRotation::none,
     {0x6c528d9ab1b44308ull, 0x69d420352b452311ull, 0x90ea8bf53369f943ull, 0x8fcbefa162a042c7ull}},
    {"LargeBlurRoundedOffPixel",
     120,
     90,
     black,
     0,
     {},
     70,
     12,
     0,
     130.3f,
     100.7f,
     {0, 0, 0, 200},
     screen,
     RenderingRotation::none,
     {0x4dca715b93966f9bull, 0x4ceaa6d08def51fdull, 0xa0a09a96baf34f0dull, 0xf1679133dab0ac25ull}},
    {"TranslucentFillAndBorder",
     150,
     110,
     {255, 0, 0, 128},
     6,
     {0, 0, 255, 192},
     20,
     30,
     0,
     40.5f,
     30.25f,
     {20, 40, 200, 180},
     screen,
     RenderingRotation::none,
     {0xe606193da91d89d3ull, 0x501ae6e246b106c5ull, 0x1351b53d075c0967ull, 0x3e6f3627bdd055ffull}},
    {"BorderRing",
     100,
     100,
     {},
     10,
     black,
     4,
     0,
     0,
     50,
     50,
     {0, 0, 0, 255},
     screen,
     RenderingRotation::none,
     {0xac7682fecdce8cfaull, 0x6bde1aabfed506e9ull, 0x3160542a72b3f1c0ull, 0x6f8c8f96ca1a3e1eull}},
    {"HugeShapeAndBlurClipped",
     1000,
     800,
     black,
     0,
     {},
     200,
     50,
     0,
     -300,
     -250,
     {10, 20, 30, 120},
     screen,
     RenderingRotation::none,
     {0x4bfa923df7b11f5eull, 0xb8191225ff87f5ddull, 0xb70d4cf212b44904ull, 0xa03934f07e8b65baull}},
    {"OnePixelShape",
     1,
     1,
     black,
     0,
     {},
     20,
     0,
     0,
     200,
     150,
     {0, 0, 0, 255},
     screen,
     RenderingRotation::none,
     {0xaa79ad6c840f5479ull, 0x211a6a1ea7a691bull, 0xc7fc9250b4d4b1b8ull, 0x51f1ba806412f43aull}},
    {"SpreadPastTheRadius",
     80,
     60,
     black,
     0,
     {},
     10,
     8,
     15,
     100,
     80,
     {60, 0, 90, 230},
     screen,
     RenderingRotation::none,
     {0x3f2e4a7a5964bb11ull, 0x2e3319501185cdf7ull, 0x1581911be37ce561ull, 0x7484b4870caffd81ull}},
    {"ClippedToAPart",
     300,
     200,
     black,
     0,
     {},
     30,
     40,
     0,
     20,
     30,
     {0, 0, 0, 160},
     {50, 40, 200, 150},
     RenderingRotation::none,
     {0xc2dc7074b7558d39ull, 0x3c769fbaaf020c6dull, 0x4066e0bc610a7a48ull, 0x5b0dee5025c74c2aull}},
    {"Rotated",
     120,
     60,
     black,
     0,
     {},
     16,
     10,
     0,
     70,
     40,
     {0, 80, 0, 200},
     screen,
     RenderingRotation::rotate_90,
     {0x1c3c0301e17aed93ull, 0xd9957d49b9f5724full, 0xccac64e80d6264c0ull, 0x8cad4f947d9ef39aull}},
    {"WideBlurSampledOffColumn",
     600,
     100,
     black,
     0,
     {},
     120,
     0,
     0,
     17,
     90,
     {0, 0, 0, 220},
     screen,
     RenderingRotation::none,
     {0xd5acea238cf52b94ull, 0xac4dc0b972386d0ull, 0xe3812f857699491ull, 0x894d9843e7a422bdull}},
    {"FaintColour",
     200,
     150,
     black,
     0,
     {},
     40,
     20,
     0,
     90,
     60,
     {255, 255, 255, 3},
     screen,
     RenderingRotation::none,
     {0x8c38f32a9da1d64bull, 0xf31dbbfc73f690f9ull, 0xc8e54f48840d83dfull, 0x4adb5d9d93fdb24full}},
};

BoxShadowOptions options_of(const Case& c) {
  BoxShadowOptions options;
  options.width = c.width;
  options.height = c.height;
  options.blur = c.blur;
  options.spread = c.spread;
  options.color = c.color;
  options.source_background = Brush(c.background);
  BorderRectLayout layout;
  const float bw = c.border_width;
  layout.border_brush = Brush(c.border);
  layout.outer_width = c.width;
  layout.outer_height = c.height;
  layout.outer_radii = {c.radius, c.radius, c.radius, c.radius};
  layout.background_rect = {bw, bw, c.width - 2 * bw, c.height - 2 * bw};
  layout.background_radii = layout.outer_radii;
  layout.border_rect = {bw / 2, bw / 2, c.width - bw, c.height - bw};
  layout.border_radii = layout.outer_radii;
  layout.border_width = bw;
  options.shape = layout;
  return options;
}

BlurredShadow blurred(const Case& c, std::vector<std::uint8_t>& pool) {
  DropShadowPlacement placement;
  placement.color = c.color;
  placement.physical_clip = c.clip;
  placement.offset_x = c.x;
  placement.offset_y = c.y;
  placement.rotation = c.rotation;
  placement.screen_width = 400;
  placement.screen_height = 300;
  const DropShadow drop = process_drop_shadow(options_of(c), placement, pool);
  const auto* shadow = std::get_if<BlurredShadow>(&drop);
  if (shadow == nullptr) ADD_FAILURE() << "not blurred";
  return shadow ? *shadow : BlurredShadow{};
}

// A background every pixel of which differs from its neighbours, translucent where the
// type holds alpha, so that the blend's every term counts.
template <BlendablePixel P>
P background_at(std::int32_t x, std::int32_t y) {
  const auto r = static_cast<std::uint8_t>(x * 7 + y * 3), g = static_cast<std::uint8_t>(x * 5),
             b = static_cast<std::uint8_t>(y * 11);
  if constexpr (std::is_same_v<P, PremultipliedRgbaColor>) {
    const auto a = static_cast<std::uint8_t>(100 + (x + y) % 156);
    return {static_cast<std::uint8_t>(r * a / 255), static_cast<std::uint8_t>(g * a / 255),
            static_cast<std::uint8_t>(b * a / 255), a};
  } else {
    return P::opaque_rgb(r, g, b);
  }
}

// The shadow's geometry drawn line by line, each line as one span or as spans cut at
// `cuts` (geometry columns), over the background.
template <BlendablePixel P>
std::vector<P> drawn(const BlurredShadow& shadow, std::initializer_list<std::int16_t> cuts = {}) {
  const PhysicalRect& g = shadow.geometry;
  std::vector<P> pixels;
  for (std::int16_t line = g.y; line < g.bottom(); ++line) {
    std::vector<P> row;
    for (std::int32_t x = g.x; x < g.right(); ++x) row.push_back(background_at<P>(x, line));
    std::int16_t from = 0;
    std::vector<std::int16_t> ends(cuts);
    ends.push_back(g.width);
    for (std::int16_t to : ends) {
      to = std::min(to, g.width);
      if (to <= from) continue;
      draw_line<P>(shadow.command, g, line,
                   std::span(row).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)), from,
                   static_cast<std::int16_t>(g.width - to));
      from = to;
    }
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  return pixels;
}

template <class P>
std::uint64_t checksum(const std::vector<P>& pixels) {
  std::uint64_t h = 14695981039346656037ull;
  std::vector<unsigned char> bytes(pixels.size() * sizeof(P));
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  for (unsigned char byte : bytes) h = (h ^ byte) * 1099511628211ull;
  return h;
}

template <BlendablePixel P>
void expect_pinned(const Case& c, std::size_t type) {
  SCOPED_TRACE(type);
  std::vector<std::uint8_t> pool;
  const BlurredShadow shadow = blurred(c, pool);
  const std::vector<P> whole = drawn<P>(shadow);
  EXPECT_EQ(checksum(whole), c.checksums[type]) << c.name << " " << type << " 0x" << std::hex << checksum(whole);
  EXPECT_EQ(drawn<P>(shadow, {1, 13, 50, 51, 200}), whole);
  // Kept at the second meeting, then blended from the copy.
  ShadowCache cache;
  BlurredShadow kept = shadow;
  cache.attach(kept.command, kept.geometry);
  EXPECT_FALSE(kept.command.image);
  cache.attach(kept.command, kept.geometry);
  ASSERT_TRUE(kept.command.image);
  EXPECT_TRUE(drawn<P>(kept) == whole);
  EXPECT_TRUE(drawn<P>(kept, {1, 13, 50, 51, 200}) == whole);
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ShadowPixels : public ::testing::TestWithParam<Case> {};

TEST_P(ShadowPixels, AreThePinnedOnesInEveryPixelType) {
  const Case& c = GetParam();
#if defined(TARNO_WIDE_KERNELS)
  // The copy is blended eight pixels at a time where the processor can, else one by one.
  const bool wide = detail::wide_kernels_enabled();
  for (const bool enabled : {wide, false}) {
    SCOPED_TRACE(enabled ? "wide" : "narrow");
    detail::wide_kernels_enabled() = enabled;
#endif
    std::size_t type = 0;
#define TARNO_EXPECT(P) expect_pinned<P>(c, type++);
    TARNO_FOR_EACH_TARGET_PIXEL(TARNO_EXPECT)
#undef TARNO_EXPECT
#if defined(TARNO_WIDE_KERNELS)
  }
  detail::wide_kernels_enabled() = wide;
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, ShadowPixels, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Shapes of many sizes, radii (past half the box too), blurs, spreads (negative too),
// places a part of a pixel off, clips and turns, with and without a border.
std::vector<Case> generated_cases() {
  struct Size {
    float width, height;
  };
  const Size sizes[] = {{30, 20}, {120, 90}, {260, 40}, {50, 280}, {390, 290}};
  const float radii[] = {0, 7.5f, 33, 1000};
  const float blurs[] = {1, 4, 13, 40, 95};
  const float spreads[] = {0, -6, 9};
  struct Place {
    float x, y;
  };
  const Place places[] = {{130, 100}, {17.3f, -30.6f}, {-60.25f, 120.5f}, {5, 5}};
  const PhysicalRect clips[] = {screen, {37, 21, 250, 230}};
  const RenderingRotation rotations[] = {RenderingRotation::none, RenderingRotation::rotate_90,
                                         RenderingRotation::rotate_180, RenderingRotation::rotate_270};
  std::vector<Case> made;
  // Every size, radius and blur, each with one of the other choices in turn.
  std::size_t n = 0;
  for (const Size& size : sizes) {
    for (const float radius : radii) {
      for (const float blur : blurs) {
        const std::size_t i = n++;
        Case c{"Generated", size.width, size.height, i % 3 == 0 ? Color{255, 0, 0, 128} : black,
               i % 4 == 1 ? 5.0f : 0.0f, {0, 0, 255, 192}, blur, radius, spreads[i % 3], places[i % 4].x,
               places[(i / 4) % 4].y, {20, 40, 90, static_cast<std::uint8_t>(i % 2 == 0 ? 200 : 64)},
               clips[(i / 3) % 2], rotations[(i / 5) % 4], {}};
        made.push_back(c);
      }
    }
  }
  return made;
}

template <BlendablePixel P>
void expect_kept_equal_to_drawn_at_once(const Case& c, std::size_t& sliced) {
  std::vector<std::uint8_t> pool;
  DropShadowPlacement placement;
  placement.color = c.color;
  placement.physical_clip = c.clip;
  placement.offset_x = c.x;
  placement.offset_y = c.y;
  placement.rotation = c.rotation;
  placement.screen_width = 400;
  placement.screen_height = 300;
  const DropShadow drop = process_drop_shadow(options_of(c), placement, pool);
  const auto* shadow = std::get_if<BlurredShadow>(&drop);
  if (shadow == nullptr) return;
  const std::vector<P> at_once = drawn<P>(*shadow);
  ShadowCache cache;
  // Met once: drawn at once, its rows alike blended from one made for it.
  BlurredShadow first = *shadow;
  cache.attach(first.command, first.geometry);
  EXPECT_FALSE(first.command.image);
  EXPECT_EQ(first.command.middle_row != nullptr, identical_rows(shadow->command, shadow->geometry).count() >= 4);
  EXPECT_TRUE(drawn<P>(first) == at_once);
  EXPECT_TRUE(drawn<P>(first, {3, 40, 41, 170}) == at_once);
  BlurredShadow kept = *shadow;
  cache.attach(kept.command, kept.geometry);
  ASSERT_TRUE(kept.command.image);
  if (kept.command.image->middle_end - kept.command.image->middle_first > 1) ++sliced;
  EXPECT_TRUE(drawn<P>(kept) == at_once);
  EXPECT_TRUE(drawn<P>(kept, {3, 40, 41, 170}) == at_once);
}

// A kept copy holds the rows between the corners once, and a shadow drawn at once draws
// them from one: every pixel either gives is the one the shadow's whole drawing gives, in
// every pixel type.
TEST(ShadowSlices, GiveThePixelsOfTheShadowDrawnAtOnce) {
  std::size_t sliced = 0, count = 0;
  for (const Case& c : generated_cases()) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " radius " << c.radius << " blur " << c.blur
                                    << " spread " << c.spread << " at " << c.x << "," << c.y << " border "
                                    << c.border_width << " rotation " << static_cast<int>(c.rotation));
#define TARNO_EXPECT(P) expect_kept_equal_to_drawn_at_once<P>(c, sliced);
    TARNO_FOR_EACH_TARGET_PIXEL(TARNO_EXPECT)
#undef TARNO_EXPECT
    ++count;
  }
  // A third of the shapes are tall enough for their blur to leave rows alike.
  EXPECT_GT(sliced * 3, count * 4);
}

}  // namespace
}  // namespace i_tarno_renderer_software::shadow_pixels_test
