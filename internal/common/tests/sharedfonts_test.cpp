// The shared font collection over the tests' private fontconfig configuration: platform
// families and generic families, CSS matching order, fallback coverage, and the
// environment's font files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "common/sharedfonts.h"

namespace i_tarno_common::sharedfonts {
namespace {

namespace fs = std::filesystem;

const std::string fonts_dir = TARNO_TEST_FONTS_DIR;
// Constants in one file are initialised in order, so these paths must stay below fonts_dir.
const std::string sans = fonts_dir + "/files/DejaVuSans.ttf";
const std::string serif = fonts_dir + "/files/DejaVuSerif.ttf";
const std::string mono = fonts_dir + "/files/DejaVuSansMono.ttf";

// Gives each test the private font configuration, cleared font variables and a scratch directory.
// The environment belongs to the whole process, so these tests must not run on several threads at
// once.
class SharedFonts : public testing::Test {
 protected:
  void SetUp() override {
    // Fontconfig reads this variable when it loads its configuration, so it must be set before a
    // test asks for platform fonts.
    setenv("FONTCONFIG_FILE", (fonts_dir + "/fonts.conf").c_str(), 1);
    unsetenv("TARNO_DEFAULT_FONT");
    unsetenv("TARNO_FONT_PATH");
    // The process id and test name keep directories apart when several test processes run side by
    // side.
    scratch_ = fs::temp_directory_path() / ("tarno-fonts-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so variables set in a test body do not reach the
    // next test.
    unsetenv("TARNO_DEFAULT_FONT");
    unsetenv("TARNO_FONT_PATH");
    fs::remove_all(scratch_);
  }

  // Keeps the order of the ids, so comparisons against the result also check the preference order
  // of families.
  std::vector<std::string> names(const FontCollection& collection, std::span<const FamilyId> ids) {
    std::vector<std::string> out;
    for (FamilyId id : ids) out.emplace_back(collection.family_name(id));
    return out;
  }

  fs::path scratch_;
};

TEST_F(SharedFonts, PlatformFamiliesAndGenerics) {
  FontCollection collection = FontCollection::with_platform_fonts();
  EXPECT_EQ(collection.family_count(), 3u);
  // The family is named "DejaVu Sans"; the lookup ignores case.
  ASSERT_TRUE(collection.family_id("dejavu sans"));
  EXPECT_EQ(names(collection, collection.generic_families(GenericFamily::sans_serif)),
            std::vector<std::string>{"DejaVu Sans"});
  EXPECT_EQ(names(collection, collection.generic_families(GenericFamily::monospace)),
            std::vector<std::string>{"DejaVu Sans Mono"});
  // With no emoji font configured the generic family stays empty; no other family stands in for
  // it.
  EXPECT_TRUE(collection.generic_families(GenericFamily::emoji).empty());
}

TEST_F(SharedFonts, QueryFollowsCssMatching) {
  FontCollection collection = FontCollection::with_platform_fonts();
  FamilyId family = *collection.family_id("DejaVu Sans");
  struct Case {
    std::uint16_t weight;
    FontStyle style;
    std::uint16_t first_weight;
  };
  // The family has weights 400 and 700. 600 goes up to 700, 500 prefers 400 over going heavier,
  // 300 finds nothing lighter and takes 400, and 900 falls back to 700. An italic request still
  // gets faces, though the style is not there.
  const Case cases[] = {
      {400, FontStyle::normal, 400}, {700, FontStyle::normal, 700}, {600, FontStyle::normal, 700},
      {500, FontStyle::normal, 400}, {300, FontStyle::normal, 400}, {900, FontStyle::italic, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    auto fonts = collection.query(family, {1.0f, c.style, c.weight});
    // A query returns the family's faces sorted by how well they match, so the best one is the
    // front.
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts.front()->attributes.weight, c.first_weight);
  }
  EXPECT_TRUE(collection.query(999, {}).empty());
}

TEST_F(SharedFonts, FallbackFindsACoveringFont) {
  FontCollection collection = FontCollection::with_platform_fonts();
  FamilyId mono_family = *collection.family_id("DejaVu Sans Mono");
  // The span covers a single local variable, which has to live until the call returns.
  const FontInfo* latin = collection.fallback_for(U'a', std::span<const FamilyId>(&mono_family, 1), {});
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(latin->family, mono_family);
  // Hebrew is in DejaVu Sans, not in the monospace face.
  const FontInfo* hebrew = collection.fallback_for(U'\u05D0', std::span<const FamilyId>(&mono_family, 1), {});
  ASSERT_NE(hebrew, nullptr);
  EXPECT_EQ(collection.family_name(hebrew->family), "DejaVu Sans");
  EXPECT_EQ(collection.fallback_for(U'\U0010FFFD', {}, {}), nullptr);
}

TEST_F(SharedFonts, EnvironmentFontsBecomeTheSansSerifFamilies) {
  fs::path directory = scratch_ / "dir";
  fs::create_directories(directory / "nested");
  fs::copy_file(mono, directory / "mono.ttf");
  fs::copy_file(sans, directory / "nested" / "sans.ttf");
  std::ofstream(directory / "notes.txt") << "not a font";
  // A sparse file past the size limit is never read.
  fs::path huge = directory / "huge.ttf";
  // Writing one byte creates the file, and the temporary stream closes it at the end of the
  // statement, before the resize.
  std::ofstream(huge).put('\0');
  // 64 << 20 is 67108864, so the file is one byte over the limit; this is the 67108865 in the
  // expected log.
  fs::resize_file(huge, (64u << 20) + 1);

  setenv("TARNO_DEFAULT_FONT", serif.c_str(), 1);
  // The colons separate the serif file, a missing path, an empty entry and the directory. Serif is
  // also the default font, yet it appears once in the result.
  std::string path = std::string(serif) + ":" + (scratch_ / "missing").string() + "::" + directory.string();
  setenv("TARNO_FONT_PATH", path.c_str(), 1);
  // Skipped files are told at debug level.
  std::ostringstream log;
  std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // The default level, info, would drop the messages this test compares.
  capture->set_level(spdlog::level::debug);
  capture->set_pattern("%v");
  spdlog::set_default_logger(capture);
  Collection result = init_collection(FontCollection::with_platform_fonts(), false);
  // The capturing sink refers to the local stream, so the earlier logger must be back before that
  // stream is destroyed.
  spdlog::set_default_logger(previous);
  // The whole log is compared, so the missing path and the empty entry must stay silent. The
  // directory's files come in name order, and nested is not entered, which keeps sans.ttf out.
  EXPECT_EQ(log.str(), "font path " + (directory / "huge.ttf").string() +
                           ": 67108865 bytes, more than a font file may have, skipped\n"
                           "font path " + (directory / "nested").string() + ": not a regular file, skipped\n"
                           "font path " + (directory / "notes.txt").string() + ": not a font file, skipped\n");
  ASSERT_EQ(result.environment_fonts->size(), 2u);
  EXPECT_EQ((*result.environment_fonts)[0].path, serif);
  EXPECT_EQ((*result.environment_fonts)[1].path, (directory / "mono.ttf").string());
  for (GenericFamily generic : {GenericFamily::sans_serif, GenericFamily::system_ui, GenericFamily::ui_sans_serif})
    EXPECT_EQ(names(result.collection, result.collection.generic_families(generic)),
              (std::vector<std::string>{"DejaVu Serif", "DejaVu Sans Mono"}));
  // The false passed to init_collection gives the result a source cache of its own; true, as in
  // the next test, gives the shared one.
  EXPECT_NE(result.source_cache, SourceCache::shared());
}

TEST_F(SharedFonts, WithoutEnvironmentTheGenericsStayThePlatforms) {
  // A lone colon makes two empty entries, which count as no fonts at all.
  setenv("TARNO_FONT_PATH", ":", 1);
  Collection result = init_collection(FontCollection::with_platform_fonts(), true);
  EXPECT_TRUE(result.environment_fonts->empty());
  EXPECT_EQ(names(result.collection, result.collection.generic_families(GenericFamily::sans_serif)),
            std::vector<std::string>{"DejaVu Sans"});
  EXPECT_EQ(result.source_cache, SourceCache::shared());
}

TEST_F(SharedFonts, RegisteredBlobsAreMatchedAndLoadedWithoutFiles) {
  std::ifstream file(serif, std::ios::binary);
  // The extra parentheses keep this line from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  FontCollection collection;
  FontBlob blob = FontBlob::from_bytes(bytes);
  std::vector<RegisteredFamily> families = collection.register_fonts(blob);
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(collection.family_name(families[0].id), "DejaVu Serif");
  SourceCache cache;
  std::optional<Font> font = get_font_for_info(collection, cache, families[0].id, families[0].fonts[0]);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->data, blob);
  EXPECT_TRUE(collection.register_fonts(FontBlob::from_bytes({1, 2, 3})).empty());
  // Ids tell blobs apart, not contents: two empty blobs still get different ones.
  EXPECT_NE(FontBlob::from_bytes({}).id(), FontBlob::from_bytes({}).id());
}

}  // namespace
}  // namespace i_tarno_common::sharedfonts
