/*
 * Checks the two kinds of font, outlines in VectorFont and stored bitmaps in PixelFont, and the
 * choice of a registered bitmap font by match_font. Text goes through shape, which yields glyphs
 * with an optional id, an advance and a byte offset; the ids then go to render_glyph. The glyph
 * caches are shared by the fonts and outlive a test, so the tests compare entry counts with one
 * taken just before instead of a fixed number. The registered bitmap fonts are shared as well, and
 * a single test adds to them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "renderers/software/fonts/match_font.h"
#include "renderers/software/fonts/pixel_font.h"
#include "renderers/software/fonts/vector_font.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::textlayout::Glyph;

// The file is read on each call, but the static blob is built once, from the bytes of the first,
// so later fonts name the same blob. A file that cannot be opened gives no error here, just an
// empty vector.
i_tarno_common::sharedfonts::Font dejavu_sans() {
  std::ifstream file(std::string(TARNO_TEST_FONTS_DIR) + "/files/DejaVuSans.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  static const i_tarno_common::sharedfonts::FontBlob blob = i_tarno_common::sharedfonts::FontBlob::from_bytes(std::move(bytes));
  return {blob, 0, {}};
}

std::vector<Glyph> shape(const i_tarno_core::textlayout::TextShaper& font, std::string_view text) {
  std::vector<Glyph> glyphs;
  font.shape_text(text, glyphs);
  return glyphs;
}

TEST(VectorFont, ShapesOneGlyphPerCharacterAndUnmappedOnesAdvanceByThePixelSize) {
  const VectorFont font = VectorFont::make(dejavu_sans(), 20);
  EXPECT_GT(font.ascent(), 0);
  EXPECT_LT(font.descent(), 0);
  EXPECT_EQ(font.height(), font.ascent() - font.descent());
  // One, two and four bytes of UTF-8: the second glyph starts at byte 1, and the last character is
  // one the font does not map.
  const std::vector<Glyph> glyphs = shape(font, "Aé\U0010FFFD");
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_TRUE(glyphs[0].glyph_id);
  EXPECT_EQ(glyphs[1].text_byte_offset, 1u);
  EXPECT_TRUE(glyphs[1].glyph_id);
  EXPECT_FALSE(glyphs[2].glyph_id);
  EXPECT_EQ(glyphs[2].advance, 20);
  // DejaVu Sans's "A" advances 1401 of 2048 units: 13.68 px at 20 px, truncated.
  EXPECT_EQ(glyphs[0].advance, 13);
  EXPECT_TRUE(font.glyph_for_char(U'…'));
}

TEST(VectorFont, GlyphsAreRasterisedOncePerSubpixelOffset) {
  const VectorFont font = VectorFont::make(dejavu_sans(), 24);
  const std::uint32_t a = *shape(font, "A")[0].glyph_id;
  const std::size_t entries = glyph_cache_entries();
  const auto first = font.render_glyph(a, 0, 0, std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->empty());
  EXPECT_FALSE(first->is_color);
  ASSERT_TRUE(first->alpha_mask);
  EXPECT_EQ(first->alpha_mask->size(), std::size_t{first->width} * first->height);
  EXPECT_EQ(first->y % 256, 0);
  const auto again = font.render_glyph(a, 0, 0, std::nullopt);
  EXPECT_EQ(again->alpha_mask, first->alpha_mask);
  const auto shifted = font.render_glyph(a, 2, 0, std::nullopt);
  EXPECT_NE(shifted->alpha_mask, first->alpha_mask);
  // Two new entries for three calls: offset 0 and offset 2 were rasterised, and the repeated call
  // was answered from the cache. The count has to be taken before the space and the stroked glyph
  // add theirs.
  EXPECT_EQ(glyph_cache_entries(), entries + 2);
  // A space has no pixels.
  const auto space = font.render_glyph(*shape(font, " ")[0].glyph_id, 0, 0, std::nullopt);
  ASSERT_TRUE(space);
  EXPECT_TRUE(space->empty());
  // A stroked glyph is another glyph, wider than the filled one.
  const auto stroked = font.render_glyph(a, 0, 16, std::nullopt);
  EXPECT_GT(stroked->width, first->width);
}

TEST(VectorFont, AGlyphHeavierThanTheCacheIsDrawnButNotKept) {
  const VectorFont font = VectorFont::make(dejavu_sans(), 1500);
  const std::size_t entries = glyph_cache_entries();
  const auto big = font.render_glyph(*shape(font, "W")[0].glyph_id, 0, 0, std::nullopt);
  ASSERT_TRUE(big);
  EXPECT_GT(std::size_t{big->width} * big->height, glyph_cache_capacity);
  EXPECT_EQ(glyph_cache_entries(), entries);
  // The mask alone is larger than the capacity, so a weight below the capacity shows that it is
  // not among the entries.
  EXPECT_LT(glyph_cache_weight(), glyph_cache_capacity);
}

// The part of a large glyph that showed is kept: the next frame's same part is the same
// runs, another part is rasterised anew, and once the glyph's box is known a window
// wholly outside it gives nothing without a look at the glyph.
TEST(VectorFont, TheCoverageRunsOfAShownPartAreKept) {
  const VectorFont font = VectorFont::make(dejavu_sans(), 700);
  const std::uint32_t w = *shape(font, "W")[0].glyph_id;
  // A window is left, right, bottom, top in whole pixels, the last two counted upwards from the
  // baseline.
  const GlyphWindow window{100, 400, 100, 400};
  const auto first = font.render_glyph(w, 1, 0, std::nullopt, window);
  ASSERT_TRUE(first && first->coverage_runs);
  EXPECT_LT(first->coverage_runs->bytes(), std::size_t{first->width} * first->height / 4);
  const std::size_t entries = coverage_runs_cache_entries();
  const auto again = font.render_glyph(w, 1, 0, std::nullopt, window);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->coverage_runs, first->coverage_runs);
  EXPECT_EQ(coverage_runs_cache_entries(), entries);
  // A window one pixel over shares nearly all its pixels with the first, yet is an entry of its
  // own: the kept part is found by its exact window.
  const auto moved = font.render_glyph(w, 1, 0, std::nullopt, GlyphWindow{101, 401, 100, 400});
  ASSERT_TRUE(moved && moved->coverage_runs);
  EXPECT_NE(moved->coverage_runs, first->coverage_runs);
  EXPECT_EQ(coverage_runs_cache_entries(), entries + 1);
  const auto outside = font.render_glyph(w, 1, 0, std::nullopt, GlyphWindow{-5000, -4000, 100, 400});
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->empty());
  EXPECT_EQ(coverage_runs_cache_entries(), entries + 1);
  EXPECT_LE(coverage_runs_cache_weight(), coverage_runs_cache_capacity);
}

// A large glyph is rasterised only where it shows, as coverage runs: the part has the
// whole glyph's pixels there, filled or stroked; at the largest size the part
// costs what the window holds, and nothing at all outside the glyph.
TEST(VectorFont, AHugeGlyphIsRasterisedOnlyInTheVisibleWindow) {
  const VectorFont font = VectorFont::make(dejavu_sans(), 1500);
  const std::uint32_t w = *shape(font, "W")[0].glyph_id;
  for (const std::int32_t stroke : {0, 40}) {
    SCOPED_TRACE(stroke);
    const auto whole = font.render_glyph(w, 0, stroke, std::nullopt);
    ASSERT_TRUE(whole && whole->alpha_mask);
    const std::size_t entries = glyph_cache_entries();
    const GlyphWindow window{200, 264, 300, 340};
    const auto part = font.render_glyph(w, 0, stroke, std::nullopt, window);
    ASSERT_TRUE(part && part->coverage_runs);
    EXPECT_EQ(glyph_cache_entries(), entries);
    // The W's slanted edges give each pixel its own coverage: kept a byte a pixel.
    EXPECT_FALSE(part->coverage_runs->coverages.empty());
    const std::vector<std::uint8_t> mask = part->coverage_runs->to_mask();
    ASSERT_EQ(part->width, 64);
    ASSERT_EQ(part->height, 40);
    EXPECT_EQ(part->x, 200 * 256);
    EXPECT_EQ(part->y, 300 * 256);
    // Rows run top down; the whole glyph's top row is `whole->y / 256 + height` above the
    // baseline, its left column at `whole->x / 256`.
    const std::int32_t whole_top = whole->y / 256 + whole->height, whole_left = whole->x / 256;
    std::size_t covered = 0;
    for (std::int32_t row = 0; row < 40; ++row) {
      for (std::int32_t column = 0; column < 64; ++column) {
        // The window's top is 340 above the baseline, so its row 0 is row whole_top - 340 of the
        // whole mask. With a whole_top of 1100, rows 0 to 39 would be rows 760 to 799.
        const std::uint8_t expected =
            (*whole->alpha_mask)[static_cast<std::size_t>(whole_top - (340 - row)) * whole->width +
                                 static_cast<std::size_t>(200 + column - whole_left)];
        ASSERT_EQ(mask[static_cast<std::size_t>(row) * 64 + column], expected) << row << ", " << column;
        covered += expected != 0;
      }
    }
    // Without this, a window that missed the glyph's ink would pass by comparing zeros with zeros.
    EXPECT_GT(covered, 0u);
  }
  const VectorFont largest = VectorFont::make(dejavu_sans(), 32767);
  const std::uint32_t big_w = *shape(largest, "W")[0].glyph_id;
  // At a byte a pixel the whole W would take hundreds of megabytes at this size, so the window is
  // what keeps the call affordable.
  const auto part = largest.render_glyph(big_w, 0, 0, std::nullopt, GlyphWindow{10000, 10300, 10000, 10200});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 300);
  EXPECT_EQ(part->height, 200);
  const auto outside = largest.render_glyph(big_w, 0, 0, std::nullopt, GlyphWindow{-500, -100, 0, 100});
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->empty());
}

TEST(VectorFont, UnusableFontDataFallsBackToTheEmbeddedFont) {
  // Bytes that are no font, a good font with an index it does not have, and a font with no data.
  const i_tarno_common::sharedfonts::Font cases[] = {
      {i_tarno_common::sharedfonts::FontBlob::from_bytes({1, 2, 3, 4, 5, 6, 7, 8}), 0, {}},
      {dejavu_sans().data, 2, {}},
      {},
  };
  for (const i_tarno_common::sharedfonts::Font& font : cases) {
    const VectorFont vector = VectorFont::make(font, 16);
    const std::vector<Glyph> glyphs = shape(vector, "A");
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_TRUE(glyphs[0].glyph_id);
    EXPECT_TRUE(vector.render_glyph(*glyphs[0].glyph_id, 0, 0, std::nullopt));
    EXPECT_FALSE(usable_font(font).data == font.data);
  }
  EXPECT_TRUE(usable_font(dejavu_sans()).data == dejavu_sans().data);
}

// A bitmap font of two characters, 'A' and 'B', with glyph sets of 12, 16 and 24 pixels.
const char32_t character_map[] = {U'A', U'B'};
const std::uint8_t pixels[] = {255, 128, 64, 32, 16, 8};
// The fields are x, y, width, height, advance and coverage, with positions and advances in 1/64
// pixel. In the 16 pixel set, 'A' has x = 64, one pixel, y = -128, two pixels below the baseline,
// and an advance of 640 / 64 = 10. 'B' there has an advance but no pixels.
const i_tarno_common::BitmapGlyph glyphs_12[] = {{0, 0, 2, 3, 512, pixels}, {0, 0, 2, 3, 512, pixels}};
const i_tarno_common::BitmapGlyph glyphs_16[] = {{64, -128, 2, 3, 640, pixels}, {0, 0, 0, 0, 640, {}}};
const i_tarno_common::BitmapGlyph glyphs_24[] = {{0, 0, 2, 3, 1024, pixels}, {0, 0, 2, 3, 1024, pixels}};
const i_tarno_common::BitmapGlyphs sets[] = {{12, glyphs_12}, {16, glyphs_16}, {24, glyphs_24}};
const std::uint8_t family[] = {'P', 'i', 'x'};

i_tarno_common::BitmapFont three_size_font(std::uint16_t weight) {
  i_tarno_common::BitmapFont font;
  font.family_name = family;
  font.character_map = character_map;
  font.units_per_em = 1000;
  font.ascent = 800;
  font.descent = -200;
  font.glyphs = sets;
  font.weight = weight;
  return font;
}

TEST(PixelFont, DrawsAtAStoredSizeAndAdvancesByTheScaledGlyph) {
  const i_tarno_common::BitmapFont font = three_size_font(400);
  // 20 lies midway between the sets of 16 and 24 and gets the smaller. 10 is below the smallest
  // set and 30 above the largest, and each gets the nearest end.
  EXPECT_EQ(PixelFont::make(font, 20).pixel_size(), 16);
  EXPECT_EQ(PixelFont::make(font, 10).pixel_size(), 12);
  EXPECT_EQ(PixelFont::make(font, 30).pixel_size(), 24);
  const PixelFont at16 = PixelFont::make(font, 16);
  const std::vector<Glyph> glyphs = shape(at16, "AxB");
  ASSERT_EQ(glyphs.size(), 3u);
  // Ids are the place in the character map plus one.
  EXPECT_EQ(glyphs[0].glyph_id, 1);
  EXPECT_EQ(glyphs[0].advance, 10);
  EXPECT_FALSE(glyphs[1].glyph_id);
  EXPECT_EQ(glyphs[1].advance, 16);
  EXPECT_EQ(glyphs[2].glyph_id, 2);
  EXPECT_EQ(at16.height(), 16);
  // 'A' of the 16 px set: one pixel right of the pen, its bottom two pixels below the baseline.
  const auto a = at16.render_glyph(1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->x, 256);
  EXPECT_EQ(a->y, -512);
  EXPECT_EQ(a->width, 2);
  EXPECT_EQ(a->height, 3);
  // 'B' is mapped but has no pixels, and id 3 is past the end of the map. Neither gives a glyph,
  // whereas a VectorFont answers a space with an empty one.
  EXPECT_FALSE(at16.render_glyph(2));
  EXPECT_FALSE(at16.render_glyph(3));
}

TEST(PixelFont, ALeadByteWithoutItsContinuationIsAReplacementCharacterOfItsOwn) {
  const i_tarno_common::BitmapFont font = three_size_font(400);
  // The literal is split because "\xC3A" would read the A as another hex digit. 0xC3 announces a
  // two-byte character, but 'A' cannot continue one, so the lead byte stands alone as an unmapped
  // character and 'A' keeps its own glyph at byte 1.
  const std::vector<Glyph> glyphs = shape(PixelFont::make(font, 16), "\xC3" "A");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_FALSE(glyphs[0].glyph_id);
  EXPECT_EQ(glyphs[1].glyph_id, 1);
  EXPECT_EQ(glyphs[1].text_byte_offset, 1u);
}

TEST(PixelFont, TheRegisteredFontClosestInWeightWinsTheEarlierOnATie) {
  // Static, because the registry hands back these very objects, as the address comparisons below
  // show, and they must outlive the test. Registering light a second time adds nothing.
  static const i_tarno_common::BitmapFont light = three_size_font(300);
  static const i_tarno_common::BitmapFont bold = three_size_font(500);
  register_bitmap_font(light);
  register_bitmap_font(bold);
  register_bitmap_font(light);
  EXPECT_EQ(registered_bitmap_fonts().size(), 2u);
  i_tarno_core::sharedrichtext::FontContext context(i_tarno_common::sharedfonts::init_collection({}, true));
  i_tarno_core::graphics::RequestedFont request;
  request.family = i_tarno_core::string::SharedString("Pix");
  // 400 is 100 away from both 300 and 500, so the order of registration decides. At 480 the
  // distances are 180 and 20, and bold wins though it came later.
  request.weight = 400;
  const Font matched = match_font(request, 2, context);
  ASSERT_TRUE(std::holds_alternative<PixelFont>(matched));
  EXPECT_EQ(&std::get<PixelFont>(matched).font(), &light);
  // 12 logical pixels at scale factor 2: the 24 px set.
  EXPECT_EQ(std::get<PixelFont>(matched).pixel_size(), 24);
  request.weight = 480;
  EXPECT_EQ(&std::get<PixelFont>(match_font(request, 1, context)).font(), &bold);
}

}  // namespace
}  // namespace i_tarno_renderer_software
