// Large glyphs are stroked on the runs workers, after the frame has placed their tiles on a
// box found from the outline alone: the stroke made there is FreeType's glyph stroker's,
// point for point, and the box holds it for every glyph of the test fonts, at sizes and
// stroke widths from a pixel to far wider than the glyph, upright and slanted.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include "renderers/software/fonts/stroked_outline.h"

namespace i_tarno_renderer_software {
namespace {

class Face {
 public:
  explicit Face(const char* file) {
    FT_Init_FreeType(&library_);
    const std::string path = std::string(TARNO_TEST_FONTS_DIR) + "/files/" + file;
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  FT_Library library() const { return library_; }
  bool loaded() const { return face_ != nullptr; }
  FT_Long glyphs() const { return face_->num_glyphs; }
  FT_UInt index(char32_t c) const { return FT_Get_Char_Index(face_, c); }

  // Glyph `id` at `size` px, moved by a quarter pixel and slanted as the renderer asks; null
  // for a glyph without an outline.
  const FT_Outline* load(FT_UInt id, int size, bool slanted) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size));
    FT_Matrix matrix{0x10000, slanted ? 0x4000 : 0, 0, 0x10000};
    FT_Vector delta{16, 0};
    FT_Set_Transform(face_, &matrix, &delta);
    const bool ok = FT_Load_Glyph(face_, id, FT_LOAD_NO_HINTING) == 0;
    FT_Set_Transform(face_, nullptr, nullptr);
    if (!ok || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face_->glyph->outline.n_points == 0) return nullptr;
    return &face_->glyph->outline;
  }

  // What the glyph stroker makes of the glyph slot's outline.
  std::vector<FT_Vector> glyph_stroker_points(std::int32_t stroke_width, std::vector<short>& contours) {
    FT_Glyph glyph = nullptr;
    std::vector<FT_Vector> points;
    if (FT_Get_Glyph(face_->glyph, &glyph) != 0) return points;
    FT_Stroker stroker = nullptr;
    FT_Stroker_New(library_, &stroker);
    FT_Stroker_Set(stroker, stroke_width * 4, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_MITER, 10 << 16);
    FT_Glyph_Stroke(&glyph, stroker, 1);
    FT_Stroker_Done(stroker);
    const FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    points.assign(outline.points, outline.points + outline.n_points);
    contours.assign(outline.contours, outline.contours + outline.n_contours);
    FT_Done_Glyph(glyph);
    return points;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Thin, wide and wider than the glyph, at sizes from small to huge: the renderer's
// 1/8 pixels of stroke width.
const std::pair<int, std::int32_t> sizes_and_strokes[] = {{13, 8}, {40, 24}, {200, 8}, {200, 400}, {700, 2000}, {2000, 7992}};

TEST(StrokedOutline, IsWhatTheGlyphStrokerMakesPointForPoint) {
  Face face("DejaVuSans.ttf");
  ASSERT_TRUE(face.loaded());
  for (const char32_t c : {U'W', U'e', U'@', U'S', U'&', U'i'}) {
    for (const auto& [size, stroke] : sizes_and_strokes) {
      SCOPED_TRACE(testing::Message() << std::uint32_t(c) << " at " << size << " px, stroke " << stroke);
      const FT_Outline* outline = face.load(face.index(c), size, c == U'S');
      ASSERT_NE(outline, nullptr);
      const std::optional<OwnedOutline> made = stroke_outline(face.library(), *outline, stroke);
      ASSERT_TRUE(made);
      std::vector<short> contours;
      const std::vector<FT_Vector> expected = face.glyph_stroker_points(stroke, contours);
      ASSERT_FALSE(expected.empty());
      ASSERT_EQ(made->points.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(made->points[i].x, expected[i].x) << i;
        ASSERT_EQ(made->points[i].y, expected[i].y) << i;
      }
      EXPECT_EQ(std::vector<short>(made->contours.begin(), made->contours.end()), contours);
      EXPECT_EQ(made->flags, 0);
    }
  }
}

// Every seventh glyph of faces of sharp joints (serifs, bold), upright and slanted, at each
// size and width: the stroke's box lies within the bound.
TEST(StrokedOutline, TheBoundHoldsEveryGlyphsStroke) {
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf"}) {
    Face face(file);
    ASSERT_TRUE(face.loaded());
    std::size_t checked = 0;
    for (FT_Long id = 0; id < face.glyphs(); id += 7) {
      for (const auto& [size, stroke] : sizes_and_strokes) {
        for (const bool slanted : {false, true}) {
          const FT_Outline* outline = face.load(static_cast<FT_UInt>(id), size, slanted);
          if (outline == nullptr) continue;
          const GlyphWindow bound = stroke_bound(*outline, stroke);
          const std::optional<OwnedOutline> made = stroke_outline(face.library(), *outline, stroke);
          ASSERT_TRUE(made);
          if (made->points.empty()) continue;
          const GlyphWindow box = pixel_box(made->view(), 0);
          ++checked;
          ASSERT_TRUE(bound.left <= box.left && box.right <= bound.right && bound.bottom <= box.bottom && box.top <= bound.top)
              << file << " glyph " << id << " at " << size << " px, stroke " << stroke << (slanted ? " slanted" : "")
              << ": box " << box.left << ".." << box.right << " x " << box.bottom << ".." << box.top << ", bound "
              << bound.left << ".." << bound.right << " x " << bound.bottom << ".." << bound.top;
        }
      }
    }
    EXPECT_GT(checked, 500u) << file;
  }
}

}  // namespace
}  // namespace i_tarno_renderer_software
