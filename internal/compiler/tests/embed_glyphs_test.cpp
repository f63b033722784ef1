// Glyphs pre-rendered for devices: the font collection of a compilation that
// pre-renders (what imported font files add to it, that it is built once
// however many use it, how the pipeline reports a font file it cannot read),
// the sizes, weights and characters a document asks for, and the bitmap
// fonts, checked by their structure rather than their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/passes/embed_glyphs.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/test_directory.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;
using passes::add_font_sizes;
using passes::build_font_collection;
using passes::CharacterSet;
using passes::collect_font_sizes_used;
using passes::collect_font_weights_used;
using passes::CustomFont;
using passes::embed_font;
using passes::embed_font_weights;
using passes::FallbackFont;
using passes::FontCollection;
using passes::FontCollectionHandle;
using passes::FontData;
using passes::FontWeights;
using passes::PixelSizes;
using passes::RenderedFont;
using passes::scan_string_literals;
using passes::shared_font_collection;

// Reads a whole font file as raw bytes. A file that can't be opened gives an empty vector rather
// than an error, because the stream iterator then starts at its end.
std::vector<std::uint8_t> test_font(const char* name) {
  std::ifstream in(fs::path(TARNO_TEST_FONTS_DIR) / "files" / name, std::ios::binary);
  // The braces pick the vector's range constructor, since stream iterators don't convert to bytes;
  // the empty `{}` is the end-of-stream iterator.
  return {std::istreambuf_iterator<char>(in), {}};
}

// No platform fonts, so that only the imported files count.
i_tarno_common::sharedfonts::FontCollection no_fonts() { return {}; }

// Four files go in and three are recorded, under two families. The regular and bold faces share a
// family id, so they have separate entries by path but one entry by family.
TEST(FontCollection, ImportedFilesAreRecordedByFamilyAndPath) {
  const SourcePath regular = SourcePath::file("/fonts/a-regular.ttf");
  const SourcePath bold = SourcePath::file("/fonts/b-bold.ttf");
  const SourcePath mono = SourcePath::file("/fonts/c-mono.ttf");
  const SourcePath text = SourcePath::file("/fonts/d-not-a-font.ttf");
  FontData input;
  input.emplace_back(regular, test_font("DejaVuSans.ttf"));
  input.emplace_back(mono, test_font("DejaVuSansMono.ttf"));
  // Five bytes of plain text stand in the middle of the input, so the bold file after them also
  // shows that a rejected file doesn't stop the ones behind it.
  input.emplace_back(text, std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // The same family again, from a later file.
  input.emplace_back(bold, test_font("DejaVuSans-Bold.ttf"));
  // Guards against a wrong fonts directory, which would otherwise show up as a puzzling count
  // further down. It has to come before `input` is moved from.
  ASSERT_FALSE(input[0].second.empty());

  FontCollection fonts = build_font_collection(no_fonts(), std::move(input));

  ASSERT_EQ(fonts.custom_fonts.size(), 3u);
  EXPECT_FALSE(fonts.custom_fonts.contains(text));
  const CustomFont& sans = fonts.custom_fonts.at(regular);
  EXPECT_EQ(fonts.shared.collection.family_name(sans.family), "DejaVu Sans");
  EXPECT_EQ(sans.font.attributes.weight, 400);
  EXPECT_EQ(fonts.custom_fonts.at(bold).family, sans.family);
  EXPECT_EQ(fonts.custom_fonts.at(bold).font.attributes.weight, 700);
  EXPECT_NE(fonts.custom_fonts.at(mono).family, sans.family);
  ASSERT_EQ(fonts.family_paths.size(), 2u);
  // The later file wins for a family: the regular face was recorded first, then the bold one
  // replaced it as the path of "DejaVu Sans".
  EXPECT_EQ(fonts.family_paths.at(sans.family), bold);
  EXPECT_EQ(fonts.family_paths.at(fonts.custom_fonts.at(mono).family), mono);
}

// The factory counts its own calls. The count must be 0 after the handle is made, and 1 after four
// threads and three further locks have used the collection.
TEST(FontCollection, IsBuiltOnceOnFirstUseEvenWithConcurrentUsers) {
  auto builds = std::make_shared<std::atomic<int>>(0);
  FontData input;
  input.emplace_back(SourcePath::file("/fonts/sans.ttf"), test_font("DejaVuSans.ttf"));
  // The factory holds its own reference to the counter by capturing the shared pointer by value,
  // so the counter lives as long as the factory does. The test keeps the other reference to read
  // it.
  FontCollectionHandle handle = shared_font_collection(std::move(input), [builds] {
    ++*builds;
    return i_tarno_common::sharedfonts::FontCollection{};
  });
  EXPECT_EQ(*builds, 0);
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i)
    users.emplace_back([&handle] {
      // Whichever thread gets here first triggers the build, and each one must see the finished
      // collection with its one font. The handle is captured by reference, so the threads are
      // joined before it goes out of scope.
      auto fonts = handle->lock();
      EXPECT_EQ(fonts->custom_fonts.size(), 1u);
    });
  for (std::thread& user : users) user.join();
  // The change made under one lock must be visible under the next, which shows that users share
  // one collection instead of getting copies. What `lock()` returns is a temporary here and is
  // gone when the statement ends, before the next line locks again.
  handle->lock()->custom_fonts.clear();
  EXPECT_TRUE(handle->lock()->custom_fonts.empty());
  EXPECT_EQ(*builds, 1);
}

using FontFiles = TestDirectory;

// The same source is compiled under three embedding modes. Reading the font files matters to
// `EmbedTextures` alone; the other two must accept the unreadable import without a message.
TEST_F(FontFiles, AnUnreadableFontIsAnErrorAtItsImportOnlyWhenPreRendering) {
  // A directory passes the import check but cannot be read.
  fs::create_directories(dir_ / "broken.ttf");
  write("sans.ttf", test_font("DejaVuSans.ttf"));
  const std::string source = R"(import "sans.ttf";
import "broken.ttf";
export component A inherits Window { Text { text: "hi"; } })";
  CompilerConfiguration config;
  config.embed_resources = EmbedResourcesKind::EmbedTextures;
  CompiledSource lowered = lower_source(source, std::nullopt, config, dir_ / "main.tarno");
  EXPECT_EQ(describe_diagnostics(lowered), "2:8: error: Error loading font: Is a directory\n");

  for (EmbedResourcesKind kind : {EmbedResourcesKind::Nothing, EmbedResourcesKind::EmbedAllResources}) {
    config.embed_resources = kind;
    EXPECT_EQ(describe_diagnostics(lower_source(source, std::nullopt, config, dir_ / "main.tarno")), "");
  }
}

// Wraps bytes as a font with hand-written attributes. The weight is whatever the caller states and
// isn't read from the file, so a bold file has to be passed together with 700.
i_tarno_common::sharedfonts::Font font_of(std::vector<std::uint8_t> bytes, std::uint16_t weight = 400) {
  return i_tarno_common::sharedfonts::Font{
      i_tarno_common::sharedfonts::FontBlob::from_bytes(std::move(bytes)), 0,
      i_tarno_common::sharedfonts::FontAttributes{1.0f, i_tarno_common::sharedfonts::FontStyle::normal, weight}};
}

// Reads the variable font from its own path rather than the test fonts directory, and labels it
// with the default weight of 400.
i_tarno_common::sharedfonts::Font variable_font() {
  std::ifstream in(TARNO_TEST_VARIABLE_FONT, std::ios::binary);
  return font_of({std::istreambuf_iterator<char>(in), {}});
}

// Structure every record keeps: characters ascending, one glyph set per size
// in size order, one glyph per character in each, bitmaps as large as their
// sizes say.
void expect_font_well_formed(const i_tarno_common::OwnedBitmapFont& font, std::span<const std::int16_t> sizes) {
  EXPECT_TRUE(std::is_sorted(font.character_map.begin(), font.character_map.end()));
  // A failed `ASSERT_` returns from this helper, which is why the helper is void, and keeps the
  // loop from indexing past the end. The calling test still carries on afterwards.
  ASSERT_EQ(font.glyphs.size(), sizes.size());
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    EXPECT_EQ(font.glyphs[s].pixel_size, sizes[s]);
    ASSERT_EQ(font.glyphs[s].glyph_data.size(), font.character_map.size());
    // One byte per pixel: a 7 by 9 glyph needs 63 bytes, and an empty one such as the space needs
    // 0.
    for (const auto& glyph : font.glyphs[s].glyph_data)
      EXPECT_EQ(glyph.data.size(), std::size_t(glyph.width) * std::size_t(glyph.height));
  }
}

// Looks a glyph up by character. The position in `character_map` is also the index into each set's
// `glyph_data`. `set` counts sizes and isn't a pixel size: with sizes 12 and 24, set 1 is 24. The
// result refers into `font`, which must outlive it.
const auto& glyph_of(const i_tarno_common::OwnedBitmapFont& font, std::size_t set, char32_t c) {
  const auto at = std::find(font.character_map.begin(), font.character_map.end(), c);
  // For a missing character this records the failure, and the `at()` below then throws for a
  // well-formed font, as the index equals the number of glyphs. The cast prints the code point as
  // a number.
  EXPECT_NE(at, font.character_map.end()) << static_cast<std::uint32_t>(c);
  return font.glyphs.at(set).glyph_data.at(static_cast<std::size_t>(at - font.character_map.begin()));
}

TEST(BitmapFonts, CharactersComeFromTheFontOrTheFirstFallbackThatHasThem) {
  const i_tarno_common::sharedfonts::Font mono = font_of(test_font("DejaVuSansMono.ttf"));
  const std::vector<FallbackFont> fallbacks{FallbackFont::loaded(font_of(test_font("DejaVuSans.ttf")))};
  // Alef only the proportional face has; U+4E00 neither.
  const CharacterSet characters{U' ', U'W', U'i', U'\u05D0', U'\u4E00'};
  const std::int16_t sizes[] = {12, 24};
  // Sizes 12 and 24 become glyph sets 0 and 1, which the lookups below rely on.
  auto rendered = embed_font("DejaVu Sans Mono", mono, fallbacks, characters, sizes, {}, std::nullopt);
  ASSERT_TRUE(rendered) << rendered.error();
  const auto& font = rendered->font;
  EXPECT_TRUE(rendered->errors.empty());
  // Five characters were asked for and four come back: one that neither the font nor a fallback
  // has is dropped without an entry in `errors`.
  EXPECT_EQ(font.character_map, (std::vector<char32_t>{U' ', U'W', U'i', U'\u05D0'}));
  expect_font_well_formed(font, sizes);
  EXPECT_EQ(font.family(), "DejaVu Sans Mono");
  EXPECT_EQ(font.units_per_em, 2048.0f);
  EXPECT_GT(font.ascent, 0.0f);
  EXPECT_LT(font.descent, 0.0f);
  EXPECT_EQ(font.weight, 400);
  EXPECT_FALSE(font.italic);
  EXPECT_FALSE(font.sdf);

  // The space has no bitmap but must keep its record, because its advance is what moves the text
  // along.
  const auto& space = glyph_of(font, 0, U' ');
  EXPECT_EQ(std::tie(space.x, space.y, space.width, space.height), std::make_tuple(0, 0, 0, 0));
  EXPECT_TRUE(space.data.empty());
  EXPECT_GT(space.x_advance, 0);
  // A monospaced font: every advance is the same, the fallback's is not.
  EXPECT_EQ(glyph_of(font, 0, U'W').x_advance, glyph_of(font, 0, U'i').x_advance);
  // The alef keeps the advance of the face it came from; it isn't forced to the monospaced width.
  EXPECT_NE(glyph_of(font, 0, U'\u05D0').x_advance, glyph_of(font, 0, U'i').x_advance);
  for (std::size_t set : {0u, 1u}) {
    const auto& w = glyph_of(font, set, U'W');
    EXPECT_GT(w.width, 0);
    // `height` is in whole pixels and is multiplied by 64 to match the unit of `y`. A glyph with
    // `y` at -64 and a height of 2 would give -64 + 128 = 64, so its top would be above the
    // baseline.
    EXPECT_GT(w.y + w.height * 64, 0) << "the top stands above the baseline";
  }
  // Twice the size, about twice the bitmap and exactly twice the advance.
  EXPECT_NEAR(glyph_of(font, 1, U'W').height, 2 * glyph_of(font, 0, U'W').height, 2);
  // The tolerance of 1 leaves room for rounding at each size: 10.4 and 20.8 would round to 10 and
  // 21, while twice 10 is 20.
  EXPECT_NEAR(glyph_of(font, 1, U'W').x_advance, 2 * glyph_of(font, 0, U'W').x_advance, 1);
}

// There are two levels of failure. A size that doesn't fit is reported in `errors` and left out
// while the call succeeds with the other sizes; bytes that aren't a font make the whole call fail.
TEST(BitmapFonts, ASizeWhoseGlyphsOverflowTheRecordIsAnErrorAndLeftOut) {
  const i_tarno_common::sharedfonts::Font sans = font_of(test_font("DejaVuSans.ttf"));
  const std::int16_t sizes[] = {16, 1000};
  auto rendered = embed_font("DejaVu Sans", sans, {}, CharacterSet{U'W', U'i'}, sizes, {}, std::nullopt);
  ASSERT_TRUE(rendered) << rendered.error();
  ASSERT_EQ(rendered->font.glyphs.size(), 1u);
  EXPECT_EQ(rendered->font.glyphs[0].pixel_size, 16);
  ASSERT_EQ(rendered->errors.size(), 1u);
  // The message names the character by code point, U+0057 being the W, together with the size that
  // was dropped.
  EXPECT_NE(rendered->errors[0].find("U+0057 at size 1000"), std::string::npos) << rendered->errors[0];

  EXPECT_FALSE(embed_font("x", font_of({'n', 'o'}), {}, CharacterSet{U'a'}, sizes, {}, std::nullopt));
}

TEST(BitmapFonts, AStaticFontGivesOneRecordAVariableOnePerWeight) {
  const std::int16_t sizes[] = {16};
  const CharacterSet characters{U'l', U'o'};
  // Weights 400 and 700 are both requested, but a static face can't vary, so one record comes back
  // with the font's own weight of 700.
  auto single = embed_font_weights("DejaVu Sans", font_of(test_font("DejaVuSans-Bold.ttf"), 700), {}, characters,
                                   sizes, FontWeights{400, 700});
  ASSERT_TRUE(single) << single.error();
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ((*single)[0].font.weight, 700);

  // 950 lies past the end of the font's weight axis. It still gets a record labelled 950, whose
  // glyphs are expected to match those of 900.
  auto weights = embed_font_weights("Inter", variable_font(), {}, characters, sizes, FontWeights{100, 400, 900, 950});
  ASSERT_TRUE(weights) << weights.error();
  ASSERT_EQ(weights->size(), 4u);
  std::vector<int> recorded, stems;
  for (const RenderedFont& record : *weights) {
    expect_font_well_formed(record.font, sizes);
    EXPECT_EQ(record.font.family(), "Inter");
    EXPECT_GT(record.font.cap_height, record.font.x_height);
    EXPECT_GT(record.font.x_height, 0.0f);
    recorded.push_back(record.font.weight);
    // The bitmap width of the letter l serves as a measure of stem thickness, since the letter is
    // little more than one upright stroke.
    stems.push_back(glyph_of(record.font, 0, U'l').width);
  }
  EXPECT_EQ(recorded, (std::vector<int>{100, 400, 900, 950}));
  // Heavier is wider; past the axis' end nothing changes.
  EXPECT_LT(stems[0], stems[2]);
  // Equality is allowed here because widths are whole pixels, and at size 16 two neighbouring
  // weights may come out equally wide. The comparison of 100 with 900 above is strict.
  EXPECT_LE(stems[1], stems[2]);
  EXPECT_EQ(glyph_of((*weights)[2].font, 0, U'o').data, glyph_of((*weights)[3].font, 0, U'o').data);
  EXPECT_NE(glyph_of((*weights)[0].font, 0, U'o').data, glyph_of((*weights)[2].font, 0, U'o').data);

  // With no weight requested, the variable font still gives one record, at 400, rather than none.
  auto unrequested = embed_font_weights("Inter", variable_font(), {}, characters, sizes, FontWeights{});
  ASSERT_TRUE(unrequested);
  ASSERT_EQ(unrequested->size(), 1u);
  EXPECT_EQ((*unrequested)[0].font.weight, 400);
}

// Each case starts from a set holding 12. New sizes are multiplied by the scale and the existing
// one is not: "10,14" at scale 2 adds 20 and 28 beside the 12. Values out of range are clamped to
// 16 bits, so 99999 becomes 32767.
TEST(GlyphInputs, FontSizesFromTheEnvironmentAreNumbersAtTheScale) {
  const struct {
    const char* value;
    float scale;
    std::vector<std::int16_t> sizes;
    // Null means that the call must succeed; otherwise this is the exact piece of the list that
    // couldn't be parsed, including its spaces.
    const char* error;
  } cases[] = {
      {"10,14", 2.0f, {12, 20, 28}, nullptr},
      {"12", 1.0f, {12}, nullptr},
      {"99999,-99999", 1.0f, {-32768, 12, 32767}, nullptr},
      {"10, 14", 1.0f, {10, 12}, " 14"},
      {"", 1.0f, {12}, ""},
      {"10,", 1.0f, {10, 12}, ""},
      {"ten", 1.0f, {12}, "ten"},
  };
  for (const auto& test : cases) {
    PixelSizes sizes{12};
    auto added = add_font_sizes(test.value, test.scale, sizes);
    // Checked for failing cases too: sizes ahead of the bad piece stay in the set, so "10, 14"
    // leaves 10 and 12 behind.
    EXPECT_EQ(sizes, test.sizes) << test.value;
    if (test.error)
      EXPECT_EQ(added ? "(none)" : added.error(), test.error) << test.value;
    else
      EXPECT_TRUE(added) << test.value;
  }
}

// At scale 1.5 the literal 20px and 16px give 30 and 24, joining the 12 already there. The size
// bound to a property would give 45 and the rectangle's own `font-size` 60, and neither may
// appear; nor may the weight 101, which is reached through a property.
TEST(GlyphInputs, OnlyLiteralSizesAndWeightsOfTextAndWindowsCount) {
  CompiledSource lowered = lower_source(R"(export component A inherits Window {
    in property <length> size: 30px;
    in property <int> weight: 101;
    default-font-size: 20px;
    default-font-weight: 300;
    Text { text: "ab"; font-size: 16px; font-weight: 700; }
    Text { text: "b\u{5d0}"; font-size: size; font-weight: weight; }
    Text { font-size: 2rem; }
    Rectangle { property <length> font-size: 40px; }
})",
                                        "item_indices");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  PixelSizes sizes{12};
  FontWeights weights{400};
  CharacterSet characters;
  // The sets are shared by all visited components, so the collectors must add to them and not
  // replace what is there.
  lowered.document()->visit_all_used_components([&](const ComponentRc& component) {
    collect_font_sizes_used(component, 1.5, sizes);
    collect_font_weights_used(component, weights);
    scan_string_literals(component, characters);
  });
  EXPECT_EQ(sizes, (PixelSizes{12, 24, 30}));
  EXPECT_EQ(weights, (FontWeights{300, 400, 700}));
  // Tests that these characters are present, not that the set holds nothing else. The alef is
  // written as an escape in the source, so the scan must see the decoded string.
  for (char32_t c : {U'a', U'b', U'\u05D0'}) EXPECT_TRUE(characters.contains(c)) << static_cast<std::uint32_t>(c);
}

// The pipeline with the tests' fonts as the platform's.
class GlyphEmbedding : public TestDirectory {
 protected:
  // The environment belongs to the whole process, so settings from the caller's shell would change
  // which fonts and sizes are embedded. The variables are cleared before each test, and a test
  // that sets one removes it again.
  void SetUp() override {
    TestDirectory::SetUp();
    setenv("FONTCONFIG_FILE", (std::string(TARNO_TEST_FONTS_DIR) + "/fonts.conf").c_str(), 1);
    unsetenv("TARNO_DEFAULT_FONT");
    unsetenv("TARNO_FONT_PATH");
    unsetenv("TARNO_FONT_SIZES");
  }

  // Compiles in the mode that pre-renders glyphs. The source is given a path inside the test
  // directory, so a relative import finds the files a test has written there.
  CompiledSource lower(const std::string& source, std::optional<float> scale = std::nullopt) const {
    CompilerConfiguration config;
    config.embed_resources = EmbedResourcesKind::EmbedTextures;
    config.const_scale_factor = scale;
    return lower_source(source, std::nullopt, config, dir_ / "main.tarno");
  }

  // "index: family weight [sizes] characters" per embedded font, and the
  // calls of each root.
  std::string fonts(const CompiledSource& lowered) const {
    std::string out;
    const auto& resources = lowered.document()->embedded_resources;
    for (std::size_t i = 0; i < resources.size(); ++i) {
      // `std::get` throws if a resource is of another kind, so the documents in these tests must
      // embed nothing but fonts.
      const auto& font = std::get<EmbeddedResourceContent::PreRenderedFont>(resources[i].content.value).font;
      std::vector<int> sizes;
      for (const auto& set : font.glyphs) sizes.push_back(set.pixel_size);
      std::string path = resources[i].path->display();
      // Cuts the test directory and the separator after it, as its name isn't fixed:
      // "/tmp/t/serif.ttf" with the directory "/tmp/t" becomes "serif.ttf". Platform fonts lie
      // elsewhere and keep their full path.
      if (path.starts_with(dir_.string())) path = path.substr(dir_.string().size() + 1);
      out += fmt::format("{}: {} {} [{}] {} characters from {}\n", i, font.family(), font.weight,
                         fmt::join(sizes, " "), font.character_map.size(), path);
    }
    // The number in each printed call is the index printed at the start of a font's line, so the
    // expected texts tie every root to the fonts it registers.
    for (const ComponentRc& root : lowered.document()->exported_roots())
      for (const auto& call : root->init_code.font_registration_code)
        out += root->id + " " + pretty_print_to_string(call) + "\n";
    return out;
  }
};

TEST_F(GlyphEmbedding, ADocumentWithoutTextStillEmbedsTheBuiltinCharacters) {
  CompiledSource lowered = lower("export component A inherits Window { Rectangle {} }", 2.0f);
  EXPECT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(fonts(lowered), fmt::format("0: DejaVu Sans 400 [24] 96 characters from {}/files/DejaVuSans.ttf\n"
                                        "A RegisterBitmapFont(0, )\n",
                                        TARNO_TEST_FONTS_DIR));
}

// Four roots need two fonts: A and D share the monospaced one, while B and C use the default. Each
// root registers both. The literal's two extra characters raise the count from 96 to 98, for both
// fonts.
TEST_F(GlyphEmbedding, EachRootsFamilyIsEmbeddedOnceWithAWarningForAnUnknownOne) {
  CompiledSource lowered = lower(R"(export component A inherits Window { default-font-family: "DejaVu Sans Mono"; Text { text: "é\u{5d0}"; font-size: 14px; } }
export component B inherits Window { default-font-family: "Nowhere Sans"; }
export component C inherits Window { default-font-family: ""; }
export component D inherits Window { default-font-family: "DejaVu Sans Mono"; })");
  EXPECT_EQ(describe_diagnostics(lowered),
            "3:59: info: Property 'default-font-family' is set to its default value, its binding can be removed\n"
            "2:59: warning: no font found for family 'Nowhere Sans', embedding the default font instead; add the "
            "font with 'import \"my-font.ttf\";'\n");
  EXPECT_EQ(fonts(lowered),
            // The monospaced face lacks the alef: the platform's sans-serif has it.
            fmt::format("0: DejaVu Sans Mono 400 [12 14] 98 characters from {0}/files/DejaVuSansMono.ttf\n"
                        "1: DejaVu Sans 400 [12 14] 98 characters from {0}/files/DejaVuSans.ttf\n",
                        TARNO_TEST_FONTS_DIR) +
            "A RegisterBitmapFont(0, )\nA RegisterBitmapFont(1, )\nB RegisterBitmapFont(0, )\nB RegisterBitmapFont(1, )\n"
            "C RegisterBitmapFont(0, )\nC RegisterBitmapFont(1, )\nD RegisterBitmapFont(0, )\nD RegisterBitmapFont(1, )\n");
}

// Inter is imported second but must be listed first, being the default family, and must not appear
// again as an imported font. It varies, so the text's 700 adds a record next to 400; the static
// serif stays at one.
TEST_F(GlyphEmbedding, ACustomFontServingAsDefaultIsEmbeddedOnceAndFirst) {
  std::ifstream in(TARNO_TEST_VARIABLE_FONT, std::ios::binary);
  write("inter.ttf", std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}});
  write("serif.ttf", test_font("DejaVuSerif.ttf"));
  CompiledSource lowered = lower(R"(import "serif.ttf";
import "inter.ttf";
export component A inherits Window { default-font-family: "Inter"; Text { text: "x"; font-weight: 700; } })");
  EXPECT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(fonts(lowered),
            "0: Inter 400 [12] 96 characters from inter.ttf\n1: Inter 700 [12] 96 characters from inter.ttf\n"
            "2: DejaVu Serif 400 [12] 96 characters from serif.ttf\n"
            "A RegisterBitmapFont(0, )\nA RegisterBitmapFont(1, )\nA RegisterBitmapFont(2, )\n");
}

TEST_F(GlyphEmbedding, TheEnvironmentsFontsAreTheDefaultsOfEveryRoot) {
  write("serif.ttf", test_font("DejaVuSerif.ttf"));
  // `setenv` copies the string, so the temporary path may go away at the end of the statement.
  setenv("TARNO_DEFAULT_FONT", (dir_ / "serif.ttf").c_str(), 1);
  CompiledSource lowered = lower(R"(export component A inherits Window { default-font-family: "DejaVu Sans Mono"; }
export component B inherits Window {})");
  // Removed right after compiling, before the checks, so that the setting doesn't reach later
  // tests in the same process. The font named here replaces even the family that A sets for
  // itself.
  unsetenv("TARNO_DEFAULT_FONT");
  EXPECT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(fonts(lowered), "0: DejaVu Serif 400 [12] 96 characters from serif.ttf\n"
                            "A RegisterBitmapFont(0, )\nB RegisterBitmapFont(0, )\n");
}

// The bad piece stops the embedding altogether: although 10 parses, no font is embedded and no
// registration call is made. The leading space is part of the reported piece.
TEST_F(GlyphEmbedding, AnInvalidSizeInTheEnvironmentEmbedsNothing) {
  setenv("TARNO_FONT_SIZES", "10, 14", 1);
  CompiledSource lowered = lower("export component A inherits Window {}");
  unsetenv("TARNO_FONT_SIZES");
  EXPECT_EQ(describe_diagnostics(lowered), "1:1: error: Invalid font size ' 14' specified in `TARNO_FONT_SIZES`\n");
  EXPECT_EQ(fonts(lowered), "");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
