/*
 * Draws single lines of small made-up textures and compares the pixels with literal values or with
 * a slow calculation made pixel by pixel. Many sources carry their own coordinates in their colour
 * bytes, so a drawn pixel tells where it was read. Steps through the source are in 1/256 of a
 * source pixel and starting offsets in 1/16, which is why the expected values shift by four or
 * eight bits. compose_by_rule is the reference for two templated sweeps over several target pixel
 * types, while the coverage test works out its own and switches a shared kernel setting that it
 * must put back. The last tests check how texture descriptions, clips and shared buffers become
 * the stepping and data that the line drawing consumes.
 */
#include "renderers/software/draw_functions/texture.h"

#include <gtest/gtest.h>

#include <bit>

#include <vector>

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::Color;

// An RGB source whose pixel (c, r) is (c, r, 7): the drawn pixels tell which source
// pixel they show.
std::vector<std::uint8_t> indexed_rgb(int width, int height) {
  std::vector<std::uint8_t> bytes;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // Coordinates above 255 wrap: in a source of 6,000 rows, row 5003 carries 139 in its green
      // byte.
      bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(static_cast<std::uint8_t>(r));
      bytes.push_back(7);
    }
  }
  return bytes;
}

// Source coordinates read back from red and green. They are true only while the texture is drawn
// opaque and uncoloured, since blending would alter the bytes.
struct Shown {
  std::vector<int> columns, rows;
};

// `length` counts the pixels really drawn. `extra_left` and `extra_right` are pixels of the span
// cut off at its ends, which still count when the source position is worked out.
Shown draw(const SceneTexture& texture, PhysicalRect span, std::int16_t line, std::size_t length, std::int16_t extra_left = 0,
           std::int16_t extra_right = 0) {
  std::vector<PremultipliedRgbaColor> pixels(length);
  draw_texture_line<PremultipliedRgbaColor>(span, line, texture, pixels, extra_left, extra_right);
  Shown shown;
  for (const PremultipliedRgbaColor& p : pixels) {
    shown.columns.push_back(p.red);
    shown.rows.push_back(p.green);
  }
  return shown;
}

TEST(Texture, SteppingRepeatsAndRotatesTheSource) {
  const std::vector<std::uint8_t> bytes = indexed_rgb(4, 3);
  SceneTexture texture{bytes, 4, {}, i_tarno_common::TexturePixelFormat::rgb};
  struct Case {
    const char* name;
    // In 1/256 of a source pixel for each drawn pixel: 256 is one to one, 128 shows each source
    // pixel twice.
    std::uint32_t dx;
    RenderingRotation rotation;
    std::size_t length;
    std::int16_t extra_left, extra_right;
    std::vector<int> columns;
  };
  // The half turn counts from the far end of the span: of 10 pixels the first shows column 9 mod 4
  // = 1 and the last column 0. A step of 5 pixels over a source 4 wide wraps past the whole row
  // and lands one column further, so it looks like a step of 1.
  const Case cases[] = {
      {"repeats", 256, RenderingRotation::none, 10, 0, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}},
      {"clipped left", 256, RenderingRotation::none, 7, 3, 0, {3, 0, 1, 2, 3, 0, 1}},
      {"half turn", 256, RenderingRotation::rotate_180, 10, 0, 0, {1, 0, 3, 2, 1, 0, 3, 2, 1, 0}},
      {"doubled", 128, RenderingRotation::none, 6, 0, 0, {0, 0, 1, 1, 2, 2}},
      {"skipping", 512, RenderingRotation::none, 4, 0, 0, {0, 2, 0, 2}},
      {"a step larger than the source", 256 * 5, RenderingRotation::none, 4, 0, 0, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texture.extra.dx = c.dx;
    texture.extra.rotation = c.rotation;
    // The span includes the clipped pixels: 7 drawn and 3 cut off on the left make a span of 10
    // whose first visible pixel shows column 3.
    const PhysicalRect span{0, 0, static_cast<std::int16_t>(c.length + c.extra_left + c.extra_right), 1};
    EXPECT_EQ(draw(texture, span, 0, c.length, c.extra_left, c.extra_right).columns, c.columns);
  }
}

// With a quarter turn the line picks the source column and the position along the line picks the
// row, so a source of 4 × 3 fills a span of 3 × 4.
TEST(Texture, QuarterTurnsRunAlongSourceColumns) {
  const std::vector<std::uint8_t> bytes = indexed_rgb(4, 3);
  SceneTexture texture{bytes, 4, {}, i_tarno_common::TexturePixelFormat::rgb};
  texture.extra.rotation = RenderingRotation::rotate_90;
  // A 3-pixel line of a 4-line span: the source's rows run right to left.
  const Shown first = draw(texture, {0, 0, 3, 4}, 0, 3);
  EXPECT_EQ(first.rows, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(first.columns, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(draw(texture, {0, 0, 3, 4}, 2, 3).columns, (std::vector<int>{2, 2, 2}));
  texture.extra.rotation = RenderingRotation::rotate_270;
  const Shown last = draw(texture, {0, 0, 3, 4}, 0, 3);
  EXPECT_EQ(last.rows, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(last.columns, (std::vector<int>{3, 3, 3}));
}

TEST(Texture, SizeFollowsFromTheDataAndTheStride) {
  // RGBA of 10 pixels with stride 4: rows at pixels 0, 4 and 8, two pixels wide.
  std::vector<std::uint8_t> bytes(40, 0);
  // Red holds the pixel's index in the data, and full alpha makes the draw store it unchanged, so
  // `columns` reads as indices here.
  for (int i = 0; i < 10; ++i) {
    bytes[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(i);
    bytes[static_cast<std::size_t>(i) * 4 + 3] = 255;
  }
  SceneTexture texture{bytes, 4, {}, i_tarno_common::TexturePixelFormat::rgba};
  EXPECT_EQ(draw(texture, {0, 0, 5, 3}, 2, 5).columns, (std::vector<int>{8, 9, 8, 9, 8}));
  // Three lines: the fourth repeats the first row.
  EXPECT_EQ(draw(texture, {0, 0, 2, 4}, 3, 2).columns, (std::vector<int>{0, 1}));
}

TEST(Texture, FormatsComposeByTheirRules) {
  const PremultipliedRgbaColor under{0, 0, 200, 255};
  struct Case {
    const char* name;
    i_tarno_common::TexturePixelFormat format;
    std::vector<std::uint8_t> pixel;
    std::uint8_t alpha;
    // Left empty where the texture shows its own colours. A colour set here turns the texture into
    // a mask, and its colour bytes (the 9s below) no longer matter.
    Color colorize;
    PremultipliedRgbaColor expected;
  };
  // At half opacity the blue beneath keeps 200 × 127 / 255 = 99.6, which ends as 99. The
  // premultiplied pixel keeps its red of 100 because its colour already carries its alpha, and
  // multiplying again would darken it.
  const Case cases[] = {
      {"opaque rgba is stored", i_tarno_common::TexturePixelFormat::rgba, {10, 20, 30, 255}, 255, {}, {10, 20, 30, 255}},
      {"transparent rgba is skipped", i_tarno_common::TexturePixelFormat::rgba, {10, 20, 30, 0}, 255, {}, under},
      {"rgb at half opacity", i_tarno_common::TexturePixelFormat::rgb, {255, 0, 0}, 128, {}, {128, 0, 99, 255}},
      {"premultiplied blends", i_tarno_common::TexturePixelFormat::rgba_premultiplied, {100, 0, 0, 128}, 255, {}, {100, 0, 99, 255}},
      {"full coverage is the colour", i_tarno_common::TexturePixelFormat::alpha_map, {255}, 255, {1, 2, 3, 255}, {1, 2, 3, 255}},
      {"no coverage is nothing", i_tarno_common::TexturePixelFormat::alpha_map, {0}, 255, {1, 2, 3, 255}, under},
      {"rgba as a mask", i_tarno_common::TexturePixelFormat::rgba, {9, 9, 9, 255}, 255, {50, 60, 70, 255}, {50, 60, 70, 255}},
      // An RGB texture with a colourise colour is an opaque mask too.
      {"rgb as a mask", i_tarno_common::TexturePixelFormat::rgb, {9, 9, 9}, 255, {50, 60, 70, 255}, {50, 60, 70, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneTexture texture{c.pixel, 1, {}, c.format};
    texture.extra.alpha = c.alpha;
    texture.extra.colorize = c.colorize;
    std::vector<PremultipliedRgbaColor> pixels(1, under);
    draw_texture_line<PremultipliedRgbaColor>({0, 0, 1, 1}, 0, texture, std::span(pixels), 0, 0);
    EXPECT_EQ(pixels[0], c.expected);
  }
}

// The plain rule for one pixel of an uncoloured RGB, RGBA or premultiplied texture
// onto `pixel`: source pixel (column, row), each channel by the texture's opacity.
template <class P>
void compose_by_rule(P& pixel, const SceneTexture& texture, std::size_t column, std::size_t row) {
  const std::size_t size = i_tarno_common::bytes_per_pixel(texture.format);
  const std::uint8_t* s = &texture.data[(row * texture.pixel_stride + column) * size];
  const std::uint32_t alpha = texture.extra.alpha;
  const bool premultiplied = texture.format == i_tarno_common::TexturePixelFormat::rgba_premultiplied;
  // RGB has no alpha byte, so opacity alone decides. Otherwise both factors count: an alpha of 140
  // at opacity 128 gives 70.
  const std::uint32_t a = size == 3 ? alpha : div255(s[3] * alpha);
  if (a == 0) return;
  // Reached only when the source pixel and the opacity are both full, where straight and
  // premultiplied colours are the same bytes and can be stored as they are.
  if (a == 255) {
    pixel = P::opaque_rgb(s[0], s[1], s[2]);
    return;
  }
  // The blend takes premultiplied channels. A premultiplied source still lacks just the opacity, a
  // straight one lacks its own alpha too. Straight 51 with alpha 140 at opacity 128 gives 51 × 70
  // / 255 = 14, and its premultiplied form, 28, gives 28 × 128 / 255 = 14 as well.
  const auto channel = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(premultiplied ? div255(v * alpha) : div255(v * (size == 3 ? alpha : a)));
  };
  pixel.blend({channel(s[0]), channel(s[1]), channel(s[2]), static_cast<std::uint8_t>(a)});
}

// Runs of magnified source pixels are stored or composed once per source pixel: every
// pixel still comes out as the plain rule gives it, for each target type, step,
// offset, opacity and kind of source pixel (opaque, translucent, transparent).
template <class P>
void expect_lines_follow_the_rule(P under) {
  constexpr std::uint32_t width = 7, height = 3;
  for (const auto format : {i_tarno_common::TexturePixelFormat::rgb, i_tarno_common::TexturePixelFormat::rgba,
                            i_tarno_common::TexturePixelFormat::rgba_premultiplied}) {
    const std::size_t size = i_tarno_common::bytes_per_pixel(format);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < width * height; ++i) {
      // Opaque, transparent and translucent pixels take turns, so neighbouring source pixels need
      // different treatment and a run carried one pixel too far shows.
      const std::uint8_t alpha = i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : 140;
      const std::uint8_t channels[4] = {static_cast<std::uint8_t>(30 * i % 256), static_cast<std::uint8_t>(77 + 11 * i),
                                        static_cast<std::uint8_t>(200 - 5 * i), alpha};
      for (std::size_t c = 0; c < size; ++c) {
        // Premultiplied colour bytes must not exceed their alpha, so the three colours are scaled
        // while the alpha byte is kept as it is.
        const bool scale = format == i_tarno_common::TexturePixelFormat::rgba_premultiplied && c < 3;
        bytes.push_back(scale ? static_cast<std::uint8_t>(div255(channels[c] * alpha)) : channels[c]);
      }
    }
    for (const std::uint32_t dx : {256u, 128u, 100u, 77u, 300u, 512u}) {
      for (const std::uint8_t alpha : {255, 128}) {
        for (const std::int16_t extra_left : {0, 1, 5}) {
          SceneTexture texture = SceneTexture::make(bytes, width, {}, format);
          texture.extra.dx = dx;
          texture.extra.dy = 170;
          texture.extra.off_x = 9;
          texture.extra.off_y = 5;
          texture.extra.alpha = alpha;
          for (std::int16_t line = 2; line < 4; ++line) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << ", dx " << dx << ", alpha "
                                            << int{alpha} << ", from " << extra_left << ", line " << line);
            // Short of the wrap point: the line runs within the source row.
            const std::int64_t start = std::int64_t{texture.extra.off_x} * 16 + std::int64_t{dx} * extra_left;
            // The last position must stay below 7 × 256 = 1792. With dx 256 and nothing cut off,
            // the start is 9 × 16 = 144 and (1791 − 144) / 256 + 1 gives 7 pixels. With dx 512 and
            // 5 pixels cut off, the start of 2704 is already past the row: −913 / 512 truncates to
            // −1 and the length is 0, an empty line.
            const auto length = static_cast<std::size_t>((std::int64_t{width} * 256 - 1 - start) / dx + 1);
            std::vector<P> pixels(length, under), expected(length, under);
            draw_texture_line<P>({0, 2, static_cast<std::int16_t>(length + extra_left), 4}, line, texture,
                                 std::span(pixels), extra_left, 0);
            const std::int64_t v = std::int64_t{texture.extra.off_y} * 16 + 170 * (line - 2);
            for (std::size_t i = 0; i < length; ++i) {
              const auto column = static_cast<std::size_t>((start + static_cast<std::int64_t>(i) * dx) >> 8);
              compose_by_rule(expected[i], texture, column, static_cast<std::size_t>(v >> 8) % height);
            }
            EXPECT_EQ(pixels, expected);
          }
        }
      }
    }
  }
}

// Premultiplied rows drawn one to one are blended four pixels at a time: every pixel
// still comes out as the plain rule gives it, over targets of any value, for source
// pixels of every alpha (0 and 255 among them), any opacity, any part of the row.
template <class P>
void expect_premultiplied_rows_follow_the_rule() {
  // The four starts below leave 41, 40, 38 and 32 pixels, so the groups of four end with a
  // remainder of one or two pixels as well as with none.
  constexpr std::uint32_t width = 41;
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The fixed seed makes every run of the test the same. The low bits of such a generator repeat
    // after short periods, so they are dropped, which leaves 24 bits.
    return seed >> 8;
  };
  std::vector<std::uint8_t> bytes;
  // Two rows, of which the second is drawn, so that a wrong row start reads other pixels.
  for (std::uint32_t i = 0; i < width * 2; ++i) {
    const std::uint32_t pick = next() % 5;
    const std::uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : next() % 256;
    // A colour between 0 and alpha keeps the pixel validly premultiplied; alpha 0 forces all three
    // to 0.
    for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<std::uint8_t>(alpha == 0 ? 0 : next() % (alpha + 1)));
    bytes.push_back(static_cast<std::uint8_t>(alpha));
  }
  for (const std::uint8_t alpha : {255, 254, 128, 1, 0}) {
    for (const std::int16_t extra_left : {0, 1, 3, 9}) {
      SCOPED_TRACE(testing::Message() << "alpha " << int{alpha} << ", from " << extra_left);
      SceneTexture texture = SceneTexture::make(bytes, width, {}, i_tarno_common::TexturePixelFormat::rgba_premultiplied);
      texture.extra.alpha = alpha;
      const auto length = static_cast<std::size_t>(width - static_cast<std::uint32_t>(extra_left));
      std::vector<P> pixels(length);
      // Multiplying carries the 24 random bits into the top byte, which would otherwise be 0 in
      // every target. bit_cast needs a pixel type of exactly four bytes, so a 16-bit target does
      // not compile here.
      for (P& pixel : pixels) pixel = std::bit_cast<P>(next() * 2654435761u);
      std::vector<P> expected = pixels;
      draw_texture_line<P>({0, 0, static_cast<std::int16_t>(width), 2}, 1, texture, std::span(pixels), extra_left, 0);
      for (std::size_t i = 0; i < length; ++i) compose_by_rule(expected[i], texture, i + static_cast<std::size_t>(extra_left), 1);
      EXPECT_EQ(pixels, expected);
    }
  }
}

TEST(Texture, PremultipliedRowsDrawnOneToOneFollowTheRule) {
  expect_premultiplied_rows_follow_the_rule<PremultipliedRgbaColor>();
  expect_premultiplied_rows_follow_the_rule<DumbBufferPixelXrgb888>();
  expect_premultiplied_rows_follow_the_rule<DumbBufferPixelBgra8888>();
}

// The starting values differ from channel to channel, so channels mixed up in a target's layout
// show as well.
TEST(Texture, LinesOfMagnifiedAndReducedSourcesFollowTheRule) {
  expect_lines_follow_the_rule(PremultipliedRgbaColor{10, 60, 90, 200});
  expect_lines_follow_the_rule(Rgb565Pixel{0x1234});
  expect_lines_follow_the_rule(DumbBufferPixelXrgb888{0x80102030u});
  expect_lines_follow_the_rule(DumbBufferPixelBgra8888{0x405060F0u});
}

TEST(Texture, DistanceFieldsInterpolateAndTheRowBelowTheDataCountsAsZero) {
  // One row of two texels (inside, outside) and the extra byte.
  const std::vector<std::uint8_t> bytes = {127, static_cast<std::uint8_t>(-128), 0};
  SceneTexture texture{bytes, 2, {}, i_tarno_common::TexturePixelFormat::signed_distance_field};
  // An opaque colour, so that the alpha drawn onto the empty pixels is the coverage itself.
  texture.extra.colorize = {255, 255, 255, 255};
  std::vector<PremultipliedRgbaColor> pixels(2);
  draw_texture_line<PremultipliedRgbaColor>({0, 0, 2, 1}, 0, texture, std::span(pixels), 0, 0);
  EXPECT_EQ(pixels[0].alpha, 255);
  EXPECT_EQ(pixels[1].alpha, 0);
}

// The source's stride is in bytes, three to a pixel, unlike the stride of SceneTexture, which is
// in pixels. The bytes are borrowed and must outlive the description.
TargetTexture described(std::uint32_t width, std::uint32_t height, TargetRect target, std::span<const std::uint8_t> bytes) {
  TargetTexture t;
  t.source = BorrowedTextureSource{bytes, width * 3, width, height, i_tarno_common::TexturePixelFormat::rgb};
  t.target = target;
  return t;
}

// A row of a path's coverage: nothing, edges of every value, and long runs of one value,
// drawn in runs, gives each pixel what the per-pixel rule gives it, through the wide
// kernels where the processor has them and through the narrow ones.
TEST(Texture, AlphaMapRowsDrawnInRunsFollowThePerPixelRule) {
#if defined(TARNO_WIDE_KERNELS)
  // A reference to a switch shared with the drawing code. Its value is remembered and put back at
  // the end, and the checks in between do not return early, so a failure cannot leave the switch
  // changed for later tests.
  bool& wide = detail::wide_kernels_enabled();
  const bool had = wide;
  for (const bool use_wide : {had, false}) {
    SCOPED_TRACE(use_wide ? "wide kernels" : "narrow kernels");
    wide = use_wide;
#endif
    // One mask of 655 bytes. The 37 leading zeros push the later stretches off any group of four:
    // the ramp starts at 37, full coverage at 293, the 128s at 346.
    std::vector<std::uint8_t> long_row;
    for (int i = 0; i < 37; ++i) long_row.push_back(0);
    for (int i = 0; i < 256; ++i) long_row.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0; i < 53; ++i) long_row.push_back(255);
    for (int i = 0; i < 21; ++i) long_row.push_back(128);
    for (int i = 0; i < 40; ++i) long_row.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 200));
    for (int i = 0; i < 19; ++i) long_row.push_back(7);
    // Nothing over more than sixty-four bytes, then an edge within them.
    for (int i = 0; i < 150; ++i) long_row.push_back(0);
    // The 90 follows 217 zeros in a row. Skipping empty coverage in large steps must still find
    // it.
    for (int i = 0; i < 70; ++i) long_row.push_back(static_cast<std::uint8_t>(i == 67 ? 90 : 0));
    for (int i = 0; i < 9; ++i) long_row.push_back(static_cast<std::uint8_t>(i * 31));
    std::vector<std::vector<std::uint8_t>> rows = {long_row};
    // Rows shorter than sixteen pixels and just past it, as a glyph's are: an edge, a
    // full middle and nothing, in every position of a group of four.
    for (const std::size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 11u, 12u, 15u, 17u, 19u}) {
      std::vector<std::uint8_t> row;
      for (std::size_t i = 0; i < length; ++i)
        row.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 5 == 2 ? 255 : i * 47 + 3));
      rows.push_back(row);
    }
    for (const std::vector<std::uint8_t>& mask : rows) {
      for (const std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{60}, std::uint8_t{1}}) {
        SceneTextureExtra extra;
        extra.colorize = Color{40, 90, 200, 255};
        extra.alpha = alpha;
        const auto n = static_cast<std::int16_t>(mask.size());
        const SceneTexture texture = SceneTexture::make(mask, static_cast<std::uint32_t>(mask.size()), extra,
                                                        i_tarno_common::TexturePixelFormat::alpha_map);
        std::vector<DumbBufferPixelXrgb888> pixels(mask.size());
        // Every pixel starts with a different value, so a result written one place off cannot
        // match by chance.
        for (std::size_t i = 0; i < pixels.size(); ++i)
          pixels[i].value = 0x80000000u | static_cast<std::uint32_t>(i * 0x010305u);
        std::vector<DumbBufferPixelXrgb888> expected = pixels;
        for (std::size_t i = 0; i < mask.size(); ++i) {
          // The colour is opaque, so coverage and opacity alone decide. At opacity 60 even full
          // coverage gives 60, and the stretch that is stored outright at opacity 255 has to be
          // blended.
          const std::uint32_t q = alpha == 255 ? mask[i] : div255(mask[i] * std::uint32_t{alpha});
          if (q == 0) continue;
          if (q == 255) {
            expected[i] = DumbBufferPixelXrgb888::opaque_rgb(40, 90, 200);
            continue;
          }
          // The blend expects premultiplied channels, so the colour is scaled by the coverage
          // first.
          expected[i].blend({static_cast<std::uint8_t>(div255(40 * q)), static_cast<std::uint8_t>(div255(90 * q)),
                             static_cast<std::uint8_t>(div255(200 * q)), static_cast<std::uint8_t>(q)});
        }
        draw_texture_line<DumbBufferPixelXrgb888>({0, 0, n, 1}, 0, texture, pixels, 0, 0);
        EXPECT_TRUE(pixels == expected) << "alpha " << int{alpha} << ", " << mask.size() << " pixels";
      }
    }
#if defined(TARNO_WIDE_KERNELS)
  }
  // Puts the shared switch back for the tests that run after this one.
  wide = had;
#endif
}

TEST(Texture, SteppingOfADescriptionForOneClip) {
  const std::vector<std::uint8_t> bytes = indexed_rgb(100, 50);
  const PhysicalRect screen{0, 0, 1000, 1000};
  {
    // 100 source pixels over 200 drawn ones: 100 × 256 / 200 = 128.
    const auto e = texture_extra_for(described(100, 50, {0, 0, 200, 100}, bytes), screen);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.dx, 128u);
    EXPECT_EQ(e->first.dy, 128u);
    EXPECT_EQ(e->first.off_x, 0u);
  }
  {
    // The clip hides 10 drawn pixels, which is 10 × 128 = 1280 in 1/256 of a source pixel, or 80
    // in sixteenths. The second value is the part of the target left by the clip.
    const auto e = texture_extra_for(described(100, 50, {0, 0, 200, 100}, bytes), {10, 0, 990, 1000});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.off_x, 80u);
    EXPECT_EQ(e->second, (PhysicalRect{10, 0, 190, 100}));
  }
  {
    TargetTexture t = described(100, 50, {0, 0, 100, 200}, bytes);
    t.rotation = RenderingRotation::rotate_90;
    // The clip cuts 10 lines at the top and 10 pixels at the right. After this turn, lines advance
    // through source columns and source rows run from right to left, so the top cut moves off_x
    // and the right cut moves off_y.
    const auto e = texture_extra_for(t, {0, 10, 90, 990});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.off_x, (10u * 128) >> 4);
    EXPECT_EQ(e->first.off_y, (10u * 128) >> 4);
  }
  {
    // A 1000-pixel source shown 3 pixels wide: the step needs more than 16 bits.
    const std::vector<std::uint8_t> wide = indexed_rgb(1000, 1);
    const auto e = texture_extra_for(described(1000, 1, {0, 0, 3, 1}, wide), screen);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.dx, 85333u);
  }
  {
    const std::vector<std::uint8_t> one = indexed_rgb(1, 1);
    // 256 / 1000 would round down to 0 and the source would never advance, so the step is held at
    // 1 or more.
    const auto e = texture_extra_for(described(1, 1, {0, 0, 1000, 1}, one), screen);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.dx, 1u);
  }
  {
    TargetTexture t = described(100, 50, {0, 0, 300, 50}, bytes);
    t.tiling = TextureTiling{-30, 0, 1, 1};
    const auto e = texture_extra_for(t, screen);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.off_x, (30u * 256) >> 4);
  }
  // A clip that misses the target altogether gives no stepping instead of an empty rectangle.
  EXPECT_FALSE(texture_extra_for(described(100, 50, {0, 0, 200, 100}, bytes), {300, 300, 10, 10}));
}

TEST(Texture, ATallImageScrolledFarIsStillDrawn) {
  // 6,000 rows, the visible part starting 5,000 rows down: the offset needs more than 16 bits.
  const std::vector<std::uint8_t> bytes = indexed_rgb(1, 6000);
  // The hidden 5,000 rows come to 80,000 sixteenths, above the 65,535 that 16 bits can hold.
  const auto scene = scene_texture_for(described(1, 6000, {0, -5000, 1, 6000}, bytes), {0, 0, 1, 100});
  ASSERT_TRUE(scene);
  std::vector<PremultipliedRgbaColor> pixel(1);
  draw_texture_line<PremultipliedRgbaColor>(scene->second, 3, scene->first, std::span(pixel), 0, 0);
  // Row 5003 of the source, whose green byte is 5003 mod 256.
  EXPECT_EQ(pixel[0].green, 5003 % 256);
}

TEST(Texture, SharedBuffersAreViewedOverTheirSourceRectangle) {
  std::vector<std::uint8_t> glyph(6 * 4);
  for (std::size_t i = 0; i < glyph.size(); ++i) glyph[i] = static_cast<std::uint8_t>(i);
  // The rectangle starts at column 2, row 1 of a buffer 6 wide, so the view begins at byte 1 × 6 +
  // 2 = 8. It ends with its last pixel, column 4 of row 2, at byte 16. Ending there matters
  // because a texture's width is worked out from its data and stride.
  SharedBufferCommand command{StaticBytes{glyph, 6, false}, {2, 1, 3, 2}, {}};
  const auto texture = command.as_texture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->format, i_tarno_common::TexturePixelFormat::alpha_map);
  EXPECT_EQ(texture->pixel_stride, 6u);
  EXPECT_EQ(texture->data.front(), 8);
  EXPECT_EQ(texture->data.back(), 16);
  // Columns 4 to 6 and rows 3 to 4 reach beyond the 6 × 4 buffer, so there is no texture to view.
  command.source = {4, 3, 3, 2};
  EXPECT_FALSE(command.as_texture());
}

}  // namespace
}  // namespace i_tarno_renderer_software
