// Pre-rendered records: owned copies share nothing with their source.
#include <gtest/gtest.h>

#include <memory>

#include "common/bitmapfont.h"
#include "common/pre_rendered.h"

namespace i_tarno_common {
namespace {

TEST(PreRendered, OwnedBitmapFontCopiesOutliveTheirSource) {
  auto font = std::make_unique<OwnedBitmapFont>();
  font->family_name = {'D', 'e', 'j', 'a'};
  font->character_map = {U'a', U'b'};
  // The second entry carries no data bytes, so copying an empty buffer is covered as well.
  font->glyphs.push_back({12, {{0, 0, 1, 1, 64, {255}}, {0, 0, 0, 0, 64, {}}}});
  OwnedBitmapFont copy = *font;
  // The source goes before the copy is read; a copy that still pointed into it would now be
  // reading freed memory.
  font.reset();
  EXPECT_EQ(copy.family(), "Deja");
  ASSERT_EQ(copy.glyphs.size(), 1u);
  EXPECT_EQ(copy.glyphs[0].glyph_data[0].data, std::vector<std::uint8_t>{255});
}

TEST(PreRendered, PixelFormats) {
  EXPECT_EQ(debug_name(TexturePixelFormat::rgba_premultiplied), "RgbaPremultiplied");
  EXPECT_EQ(debug_name(TexturePixelFormat::signed_distance_field), "SignedDistanceField");
  // One byte per channel: three for rgb, one for an alpha map.
  EXPECT_EQ(bytes_per_pixel(TexturePixelFormat::rgb), 3u);
  EXPECT_EQ(bytes_per_pixel(TexturePixelFormat::alpha_map), 1u);
}

}  // namespace
}  // namespace i_tarno_common
