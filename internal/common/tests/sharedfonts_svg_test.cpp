// Fonts for SVG text from a collection of the pinned test fonts: the family order of a
// text element's query, one load per font file, and fallbacks that never repeat a font.
#include "common/sharedfonts_svg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace i_tarno_common::sharedfonts::svg {
namespace {

const std::string fonts_dir = TARNO_TEST_FONTS_DIR;

// Reads a whole file into a blob. A file that cannot be opened gives no bytes instead of an error,
// so a wrong name only shows once the blob is registered.
FontBlob read(const std::string& name) {
  std::ifstream file(fonts_dir + "/files/" + name, std::ios::binary);
  return FontBlob::from_bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
}

// A collection without platform fonts, so the generic families hold just what the constructor
// sets: serif is DejaVu Serif, sans_serif and system_ui are DejaVu Sans. Tests build their own
// instance and so share neither collection nor cache.
struct Fonts {
  Fonts() {
    sans = collection.register_fonts(read("DejaVuSans.ttf")).at(0).id;
    serif = collection.register_fonts(read("DejaVuSerif.ttf")).at(0).id;
    collection.set_generic_families(GenericFamily::serif, {serif});
    collection.set_generic_families(GenericFamily::sans_serif, {sans});
    collection.set_generic_families(GenericFamily::system_ui, {sans});
  }
  // Searches the faces of both families for the blob the font holds, and gives "?" when neither
  // has it.
  std::string family_of(const Font& font) {
    for (FamilyId id : {sans, serif})
      for (const FontInfo* info : collection.query(id, {}))
        if (info->blob == font.data) return std::string(collection.family_name(id));
    return "?";
  }
  FontCollection collection;
  SourceCache cache;
  FamilyId sans = 0, serif = 0;
};

TEST(SvgFonts, QueriesTakeTheFamiliesInOrderAndCheckTheCharacter) {
  Fonts fonts;
  // The unknown name is passed over, then the generic serif answers before the sans id has its
  // turn.
  const std::vector<QueryFamily> families{std::string("Missing"), GenericFamily::serif, fonts.sans};
  std::optional<Font> found = query_font(fonts.collection, fonts.cache, families, {}, std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(fonts.family_of(*found), "DejaVu Serif");
  EXPECT_TRUE(query_font(fonts.collection, fonts.cache, families, {}, U'a'));
  // The families exist but none covers this character, and a query with a character then has no
  // result.
  EXPECT_FALSE(query_font(fonts.collection, fonts.cache, families, {}, U'\U0010FFFD'));
  const std::vector<QueryFamily> missing{std::string("Missing")};
  EXPECT_FALSE(query_font(fonts.collection, fonts.cache, missing, {}, std::nullopt));
}

TEST(SvgFonts, TextElementsQueryTheirFamiliesThenSystemUiAndSansSerif) {
  Fonts fonts;
  std::vector<std::vector<QueryFamily>> asked;
  // The callback holds fonts and asked by reference, so both must outlive the resolver.
  Options resolver = options(
      [&](std::span<const QueryFamily> families, QueryAttributes attributes, std::optional<char32_t> character) {
        // The families are copied, as a span owns nothing and its elements may be gone after the
        // call.
        asked.emplace_back(families.begin(), families.end());
        return query_font(fonts.collection, fonts.cache, families, attributes, character);
      });
  DatabaseHandle database;
  std::optional<DatabaseId> first = resolver.select_font({{"Missing", "serif"}, 700, FontStretch::condensed}, database);
  ASSERT_TRUE(first);
  ASSERT_EQ(asked.size(), 1u);
  // "Missing" stays a name while "serif" has become the generic family; the two last entries are
  // added to every request checked here.
  EXPECT_EQ(asked[0], (std::vector<QueryFamily>{std::string("Missing"), GenericFamily::serif, GenericFamily::system_ui,
                                                GenericFamily::sans_serif}));
  // The same font file again: answered from the cache, loaded once.
  const std::size_t faces = database->size();
  EXPECT_EQ(resolver.select_font({{"serif"}}, database), first);
  EXPECT_EQ(database->size(), faces);
  // Every family missing: system-ui still answers.
  EXPECT_TRUE(resolver.select_font({{"Nothing"}}, database));
}

TEST(SvgFonts, FallbacksNeverRepeatAUsedFont) {
  Fonts fonts;
  Options resolver = options(
      [&](std::span<const QueryFamily> families, QueryAttributes attributes, std::optional<char32_t> character) {
        return query_font(fonts.collection, fonts.cache, families, attributes, character);
      });
  DatabaseHandle database;
  std::optional<DatabaseId> sans = resolver.select_fallback(U'a', {}, database);
  ASSERT_TRUE(sans);
  // With this font excluded nothing is left, although DejaVu Serif is registered too: the fallback
  // does not go on to search the whole collection.
  const DatabaseId used[] = {*sans};
  EXPECT_EQ(resolver.select_fallback(U'a', used, database), std::nullopt);
  EXPECT_EQ(resolver.select_fallback(U'\U0010FFFD', {}, database), std::nullopt);
}

TEST(SvgFonts, ASharedDatabaseIsCopiedBeforeItGrows) {
  Fonts fonts;
  RegistrationCache cache;
  DatabaseHandle database = std::make_shared<FontDatabase>();
  // A second handle makes the database shared. Registration then has to point `database` at a
  // grown copy and leave `other` on the old one, which still counts no faces below.
  DatabaseHandle other = database;
  std::optional<Font> font = query_font(fonts.collection, fonts.cache, std::vector<QueryFamily>{fonts.sans}, {}, {});
  ASSERT_TRUE(font);
  // The handle is passed as an lvalue because the call may replace it. The first face gets id 0,
  // so test the optional itself for success, not the id.
  EXPECT_EQ(register_font(database, *font, cache), 0u);
  EXPECT_EQ(other->size(), 0u);
  EXPECT_EQ(database->size(), 1u);
  // Data that is no font yields no face.
  Font broken{FontBlob::from_bytes({1, 2, 3}), 0, {}};
  EXPECT_EQ(register_font(database, broken, cache), std::nullopt);
}

}  // namespace
}  // namespace i_tarno_common::sharedfonts::svg
