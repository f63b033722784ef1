// The large glyphs' own rasteriser against FreeType's: every part of a glyph, filled and
// stroked, at small and huge sizes and sub-pixel offsets, has the bytes FreeType gives the
// same outline clipped to it, and parts made together are those made alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include "renderers/software/fonts/outline_runs.h"

namespace i_tarno_renderer_software {
namespace {

// A glyph's outline at a size, stroke (in pixels, 0 to fill) and sub-pixel offset (26.6),
// moved so that its box's bottom left corner is the origin.
class TestOutline {
 public:
  TestOutline(char32_t c, int size, int stroke, int offset_x, int offset_y) {
    FT_Init_FreeType(&library_);
    const std::string path = std::string(TARNO_TEST_FONTS_DIR) + "/files/DejaVuSans.ttf";
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) return;
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size));
    FT_Vector delta{offset_x, offset_y};
    FT_Set_Transform(face_, nullptr, &delta);
    if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), FT_LOAD_NO_HINTING) != 0) return;
    if (FT_Get_Glyph(face_->glyph, &glyph_) != 0) return;
    if (stroke != 0) {
      FT_Stroker stroker = nullptr;
      FT_Stroker_New(library_, &stroker);
      FT_Stroker_Set(stroker, stroke * 32, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_MITER, 10 << 16);
      FT_Glyph_Stroke(&glyph_, stroker, 1);
      FT_Stroker_Done(stroker);
    }
    FT_Outline& outline = this->outline();
    FT_BBox box{};
    FT_Outline_Get_CBox(&outline, &box);
    FT_Outline_Translate(&outline, -(box.xMin & ~63), -(box.yMin & ~63));
    width_ = static_cast<std::int32_t>(((box.xMax + 63) >> 6) - (box.xMin >> 6));
    height_ = static_cast<std::int32_t>(((box.yMax + 63) >> 6) - (box.yMin >> 6));
  }
  ~TestOutline() {
    if (glyph_) FT_Done_Glyph(glyph_);
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  TestOutline(const TestOutline&) = delete;
  TestOutline& operator=(const TestOutline&) = delete;

  bool loaded() const { return glyph_ && glyph_->format == FT_GLYPH_FORMAT_OUTLINE; }
  FT_Outline& outline() { return reinterpret_cast<FT_OutlineGlyph>(glyph_)->outline; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  // FreeType's bytes of `part`, rows from its top.
  std::vector<std::uint8_t> freetype_mask(const GlyphWindow& part) {
    Mask mask{part, std::vector<std::uint8_t>(std::size_t(part.right - part.left) * std::size_t(part.top - part.bottom))};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
      Mask& m = *static_cast<Mask*>(user);
      const std::size_t width = std::size_t(m.part.right - m.part.left);
      for (int i = 0; i < count; ++i) {
        for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x)
          m.bytes[std::size_t(m.part.top - 1 - y) * width + std::size_t(x - m.part.left)] = spans[i].coverage;
      }
    };
    params.user = &mask;
    params.clip_box = {part.left, part.bottom, part.right, part.top};
    EXPECT_EQ(FT_Outline_Render(library_, &outline(), &params), 0);
    return mask.bytes;
  }

 private:
  struct Mask {
    GlyphWindow part;
    std::vector<std::uint8_t> bytes;
  };
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  FT_Glyph glyph_ = nullptr;
  std::int32_t width_ = 0, height_ = 0;
};

struct OutlineCase {
  char32_t c;
  int size, stroke, offset_x, offset_y;
};

// Straight and slanted stems, curves of every turn, strokes thin and wider than the glyph,
// at sizes whose edges cross a few pixels to thousands.
const OutlineCase outline_cases[] = {
    {U'W', 40, 0, 0, 0},     {U'e', 40, 0, 16, 0},     {U'@', 60, 3, 48, 0},      {U'g', 300, 0, 32, 0},
    {U'S', 300, 40, 16, 0},  {U'H', 700, 250, 0, 0},   {U'o', 900, 0, 48, 0},     {U'e', 1500, 120, 32, 0},
    {U'W', 2000, 500, 16, 0}, {U'&', 1200, 0, 0, 0},   {U'8', 2000, 0, 48, 0},    {U'l', 3000, 7, 0, 0},
};

std::vector<std::uint8_t> outline_mask_of(const std::shared_ptr<const CoverageRuns>& runs) {
  return runs ? runs->to_mask() : std::vector<std::uint8_t>{};
}

TEST(OutlineRuns, EveryPartHasFreeTypesBytes) {
  for (const OutlineCase& c : outline_cases) {
    SCOPED_TRACE(testing::Message() << std::uint32_t(c.c) << " at " << c.size << " px, stroke " << c.stroke);
    TestOutline outline(c.c, c.size, c.stroke, c.offset_x, c.offset_y);
    ASSERT_TRUE(outline.loaded());
    const std::int32_t w = outline.width(), h = outline.height();
    // The whole glyph when it is small; a band across its middle, a part within it and
    // one across its edges, far from the origin.
    std::vector<GlyphWindow> parts = {
        {0, std::min(w, 900), 0, std::min(h, 700)},
        {0, std::min(w, 32767), h / 2 - 40, h / 2 + 41},
        {w / 3, w / 3 + 97, h / 3, h / 3 + 130},
        {w - 200, w + 30, h - 150, h + 20},
        {-30, 50, h / 2, h / 2 + 70},
    };
    for (const GlyphWindow& part : parts) {
      SCOPED_TRACE(testing::Message() << part.left << ".." << part.right << " x " << part.bottom << ".." << part.top);
      const std::vector<std::shared_ptr<const CoverageRuns>> runs = rasterise_outline_parts(outline.outline(), {&part, 1});
      ASSERT_EQ(runs.size(), 1u);
      ASSERT_TRUE(runs[0]);
      EXPECT_EQ(runs[0]->width, part.right - part.left);
      EXPECT_EQ(runs[0]->height, part.top - part.bottom);
      const std::vector<std::uint8_t> expected = outline.freetype_mask(part);
      const std::vector<std::uint8_t> actual = outline_mask_of(runs[0]);
      std::size_t differing = 0, inked = 0;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        differing += expected[i] != actual[i];
        inked += expected[i] != 0;
      }
      EXPECT_EQ(differing, 0u) << "of " << inked << " inked";
    }
  }
}

// Cubic arcs, as fonts of PostScript outlines and FreeType's stroker's round joins give:
// a ring of four arcs 1,600 px across around a smaller one turning the other way.
TEST(OutlineRuns, CubicArcsHaveFreeTypesBytes) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  const auto ring = [&](double radius, bool reversed) {
    // Each quarter from (cos, sin) a quarter turn on, its controls 0.5523 of the radius out.
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int q = reversed ? 3 - quarter : quarter;
      const double c[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
      const double* from = c[reversed ? (q + 1) % 4 : q];
      const double* to = c[reversed ? q : (q + 1) % 4];
      const auto at = [&](double x, double y) {
        points.push_back({static_cast<FT_Pos>((1000 + 17.3 + x * radius) * 64), static_cast<FT_Pos>((1000 + 5.6 + y * radius) * 64)});
      };
      at(from[0], from[1]);
      tags.push_back(FT_CURVE_TAG_ON);
      at(from[0] + 0.5523 * to[0], from[1] + 0.5523 * to[1]);
      tags.push_back(FT_CURVE_TAG_CUBIC);
      at(to[0] + 0.5523 * from[0], to[1] + 0.5523 * from[1]);
      tags.push_back(FT_CURVE_TAG_CUBIC);
    }
  };
  ring(800, false);
  const short first_end = static_cast<short>(points.size() - 1);
  ring(333, true);
  std::vector<short> contours = {first_end, static_cast<short>(points.size() - 1)};
  FT_Outline outline{};
  outline.n_points = static_cast<short>(points.size());
  outline.n_contours = 2;
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  const GlyphWindow parts[] = {{0, 2100, 0, 2100}, {150, 790, 900, 1380}, {1700, 1900, 1100, 1400}};
  const std::vector<std::shared_ptr<const CoverageRuns>> runs = rasterise_outline_parts(outline, parts);
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    SCOPED_TRACE(i);
    const GlyphWindow& part = parts[i];
    std::vector<std::uint8_t> expected(std::size_t(part.right - part.left) * std::size_t(part.top - part.bottom));
    struct Target {
      const GlyphWindow& part;
      std::vector<std::uint8_t>& bytes;
    } target{part, expected};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
      Target& t = *static_cast<Target*>(user);
      for (int s = 0; s < count; ++s) {
        for (int x = spans[s].x; x < spans[s].x + spans[s].len; ++x)
          t.bytes[std::size_t(t.part.top - 1 - y) * std::size_t(t.part.right - t.part.left) + std::size_t(x - t.part.left)] =
              spans[s].coverage;
      }
    };
    params.user = &target;
    params.clip_box = {part.left, part.bottom, part.right, part.top};
    ASSERT_EQ(FT_Outline_Render(library, &outline, &params), 0);
    ASSERT_TRUE(runs[i]);
    EXPECT_EQ(outline_mask_of(runs[i]), expected);
  }
  FT_Done_FreeType(library);
}

// Polygons of edges through whole and half pixel corners, where the walk's ties between
// leaving a cell by its side and by its top or bottom decide which cell an edge enters a
// row by: every part has FreeType's bytes, whatever rows the walk starts at.
TEST(OutlineRuns, EdgesThroughPixelCornersHaveFreeTypesBytes) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  std::uint32_t seed = 12345;
  const auto random = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int polygon = 0; polygon < 300; ++polygon) {
    SCOPED_TRACE(polygon);
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    const int corners = 3 + static_cast<int>(random(6));
    for (int i = 0; i < corners; ++i) {
      // Steps of half a pixel across 300 px, so that many edges pass through corners.
      points.push_back({static_cast<FT_Pos>(random(600)) * 32, static_cast<FT_Pos>(random(600)) * 32});
      tags.push_back(FT_CURVE_TAG_ON);
    }
    short last = static_cast<short>(corners - 1);
    FT_Outline outline{};
    outline.n_points = static_cast<short>(corners);
    outline.n_contours = 1;
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = &last;
    GlyphWindow part{static_cast<std::int32_t>(random(200)), 0, static_cast<std::int32_t>(random(200)), 0};
    part.right = part.left + 1 + static_cast<std::int32_t>(random(200));
    part.top = part.bottom + 1 + static_cast<std::int32_t>(random(200));
    std::vector<std::uint8_t> expected(std::size_t(part.right - part.left) * std::size_t(part.top - part.bottom));
    struct Target {
      const GlyphWindow& part;
      std::vector<std::uint8_t>& bytes;
    } target{part, expected};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
      Target& t = *static_cast<Target*>(user);
      for (int s = 0; s < count; ++s) {
        for (int x = spans[s].x; x < spans[s].x + spans[s].len; ++x)
          t.bytes[std::size_t(t.part.top - 1 - y) * std::size_t(t.part.right - t.part.left) + std::size_t(x - t.part.left)] =
              spans[s].coverage;
      }
    };
    params.user = &target;
    params.clip_box = {part.left, part.bottom, part.right, part.top};
    ASSERT_EQ(FT_Outline_Render(library, &outline, &params), 0);
    const std::vector<std::shared_ptr<const CoverageRuns>> runs = rasterise_outline_parts(outline, {&part, 1});
    ASSERT_TRUE(runs[0]);
    ASSERT_EQ(outline_mask_of(runs[0]), expected);
  }
  FT_Done_FreeType(library);
}

// Tiles of a stroked huge glyph made in one walk are the tiles made one by one, and a
// part that is empty or too wide has no runs.
TEST(OutlineRuns, PartsMadeTogetherAreThePartsMadeAlone) {
  TestOutline outline(U'e', 1800, 300, 16, 0);
  ASSERT_TRUE(outline.loaded());
  std::vector<GlyphWindow> tiles;
  for (std::int32_t bottom = 300; bottom < 800; bottom += 128) {
    for (std::int32_t left = 100; left < 1300; left += 512) tiles.push_back({left, left + 512, bottom, bottom + 128});
  }
  tiles.push_back({5, 5, 0, 10});
  tiles.push_back({0, 40000, 0, 10});
  const std::vector<std::shared_ptr<const CoverageRuns>> together = rasterise_outline_parts(outline.outline(), tiles);
  ASSERT_EQ(together.size(), tiles.size());
  for (std::size_t i = 0; i + 2 < tiles.size(); ++i) {
    SCOPED_TRACE(i);
    const auto alone = rasterise_outline_parts(outline.outline(), {&tiles[i], 1});
    ASSERT_TRUE(together[i] && alone[0]);
    EXPECT_EQ(outline_mask_of(together[i]), outline_mask_of(alone[0]));
    EXPECT_EQ(outline_mask_of(together[i]), outline.freetype_mask(tiles[i]));
  }
  EXPECT_FALSE(together[tiles.size() - 2]);
  EXPECT_FALSE(together[tiles.size() - 1]);
}

}  // namespace
}  // namespace i_tarno_renderer_software
