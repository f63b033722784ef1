// The font context: requests resolve through the family stack with a per-frame cache, and
// registered font data joins the collection.
#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context/platform.h"
#include "core/context/tarno_context.h"
#include "core/font_collection/font_collection.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::sharedrichtext {
namespace {

graphics::RequestedFont request(std::optional<string::SharedString> family, std::optional<float> size = std::nullopt,
                                std::optional<std::int32_t> weight = std::nullopt, bool italic = false) {
  // The struct takes the weight before the size, the reverse of this helper's parameters. The
  // fourth field is left unset in all the tests here.
  return {std::move(family), weight, size, std::nullopt, italic};
}

// The family is an id that has a name only in the collection it came from, so pass the context
// that resolved the font. The font must not be null.
std::string family_of(FontContext& context, const ResolvedFont* font) {
  return std::string(context.collection().collection.family_name(font->family));
}

TEST(FontContext, RequestsResolveThroughTheFamilyStack) {
  FontContext context(testing::test_font_collection());
  struct Case {
    std::optional<string::SharedString> family;
    std::optional<std::int32_t> weight;
    const char* resolved;
    std::uint16_t resolved_weight;
  };
  // No family and an unknown family both end at DejaVu Sans. Names match whatever their case, and
  // a request without a weight gives 400.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "DejaVu Sans", 400},
      {string::SharedString("DejaVu Serif"), std::nullopt, "DejaVu Serif", 400},
      {string::SharedString("No Such Family"), std::nullopt, "DejaVu Sans", 400},
      {string::SharedString("dejavu sans mono"), 700, "DejaVu Sans Mono", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolved);
    const ResolvedFont* font = context.query_font(request(c.family, std::nullopt, c.weight));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(family_of(context, font), c.resolved);
    EXPECT_EQ(font->font.attributes.weight, c.resolved_weight);
  }
  // DejaVu Sans: (1901 + 483) / 2048, its hhea metrics without line gap.
  const ResolvedFont* sans = context.query_font(request(std::nullopt));
  ASSERT_TRUE(sans->line_height_ratio);
  EXPECT_NEAR(*sans->line_height_ratio, 2384.0f / 2048.0f, 1e-4);
  EXPECT_EQ(sans->variation_count, 0);
}

TEST(FontContext, TheCacheKeyIgnoresSizeAndLivesForAFrame) {
  FontContext context(testing::test_font_collection());
  // Sizes 10 and 30 share one entry and give the same pointer. Asking for weight 400 outright
  // makes a second entry, although the first request resolves to 400 too: the key is what was
  // asked, not what was found.
  const ResolvedFont* small = context.query_font(request(std::nullopt, 10.0f));
  EXPECT_EQ(context.query_font(request(std::nullopt, 30.0f)), small);
  EXPECT_EQ(context.cached_queries(), 1u);
  context.query_font(request(std::nullopt, 10.0f, 400));
  EXPECT_EQ(context.cached_queries(), 2u);
  context.begin_frame();
  EXPECT_EQ(context.cached_queries(), 0u);
}

TEST(FontContext, StaticFontsRegisterOnce) {
  // No platform fonts: the serif family exists only as compiled-in bytes.
  FontContext context(i_tarno_common::sharedfonts::init_collection({}, true));
  // Static because the context refers to these bytes without copying them; they have to outlive
  // each use of the font.
  static const std::vector<std::uint8_t> serif = [] {
    std::ifstream file(testing::test_fonts_directory + "/files/DejaVuSerif-Bold.ttf", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }();
  graphics::RequestedFont bold_serif = request(string::SharedString("DejaVu Serif"), std::nullopt, 700);
  EXPECT_EQ(context.query_font(bold_serif), nullptr);
  context.register_static_font(serif);
  // Registering empties the cache. Otherwise an answer found before the font joined, such as the
  // null above, could be handed out again.
  EXPECT_EQ(context.cached_queries(), 0u);
  const ResolvedFont* bold = context.query_font(bold_serif);
  ASSERT_NE(bold, nullptr);
  // The same address, not just equal content, shows that the data was not copied.
  EXPECT_EQ(bold->font.data.bytes().data(), serif.data());
  // Registering the same bytes again changes nothing: the cached query survives, and the family
  // still holds a single font.
  context.register_static_font(serif);
  EXPECT_EQ(context.cached_queries(), 1u);
  EXPECT_EQ(context.collection().collection.query(bold->family, {}).size(), 1u);
}

TEST(FontCollectionPrefetch, OneWorkerPerThreadAndTheGuardReleasesIt) {
  testing::use_test_fonts();
  {
    std::optional<font_collection::PrefetchGuard> guard = font_collection::prefetch();
    ASSERT_TRUE(guard);
    // While one prefetch is pending on this thread, a second gives no guard. When the first guard
    // goes at the end of the block, the pending work goes with it and a new prefetch can start.
    EXPECT_FALSE(font_collection::prefetch());
    EXPECT_TRUE(font_collection::has_pending());
  }
  EXPECT_FALSE(font_collection::has_pending());
  std::optional<font_collection::PrefetchGuard> guard = font_collection::prefetch();
  ASSERT_TRUE(guard);
  // Taking the collection ends the pending state even though the guard is still alive.
  i_tarno_common::sharedfonts::Collection collection = font_collection::take_collection();
  EXPECT_FALSE(font_collection::has_pending());
  EXPECT_EQ(collection.collection.family_count(), 3u);
  // Nothing prefetched: the platform set-up scans itself.
  EXPECT_EQ(font_collection::take_collection().collection.family_count(), 3u);
}

TEST(FontContextOfTheThread, SetPlatformBuildsItFromThePrefetchedCollection) {
  testing::use_test_fonts();
  testing::on_fresh_thread([] {
    std::optional<font_collection::PrefetchGuard> guard = font_collection::prefetch();
    ASSERT_TRUE(guard);
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
    // set_platform() has taken the prefetched collection, so nothing is pending while the guard
    // still exists.
    EXPECT_FALSE(font_collection::has_pending());
    const context::TarnoContext& context = *context::current_context();
    {
      // The inner block ends this borrow before the next one starts; two at once on a thread stop
      // the program.
      FontContextBorrow fonts(context);
      EXPECT_EQ(fonts->collection().collection.family_count(), 3u);
      EXPECT_NE(fonts->query_font(request(std::nullopt)), nullptr);
    }
    // Released: a second borrow after the first ends is fine.
    FontContextBorrow again(context);
  });
}

using i_tarno_common::sharedfonts::FontCollection;

// The scan is passed as a plain function, which cannot capture, so it leaves the name here. The
// test reads it only after take_collection().
std::string worker_name;

FontCollection scan_recording_the_thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  worker_name = name;
  // A real scan follows, so that take_collection() has a usable collection to return.
  return FontCollection::with_platform_fonts();
}

FontCollection failing_scan() { throw std::runtime_error("the font configuration cannot be read"); }

TEST(FontCollectionPrefetch, TheWorkersNameIsCutTo15Bytes) {
  testing::use_test_fonts();
  std::optional<font_collection::PrefetchGuard> guard = font_collection::prefetch_with(&scan_recording_the_thread_name);
  ASSERT_TRUE(guard);
  (void)font_collection::take_collection();
  // Linux thread names hold 16 bytes with the terminating zero, which leaves 15 for the text.
  EXPECT_EQ(worker_name, "tarno-font-coll");
}

TEST(FontContextOfTheThread, AFailedPrefetchLeavesTheScanToSetPlatform) {
  testing::use_test_fonts();
  testing::on_fresh_thread([] {
    // The scan throws on the worker. The error must not reach set_platform(), which still succeeds
    // and finds the three families with a scan of its own.
    std::optional<font_collection::PrefetchGuard> guard = font_collection::prefetch_with(&failing_scan);
    ASSERT_TRUE(guard);
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
    FontContextBorrow fonts(*context::current_context());
    EXPECT_EQ(fonts->collection().collection.family_count(), 3u);
  });
}

TEST(FontContextOfTheThreadDeathTest, ASecondBorrowStopsTheProgram) {
  testing::use_test_fonts();
  // The statement runs in a child process, so the abort does not end the test run. Both borrows
  // live in the same scope, and the child's error output must contain the text given below.
  EXPECT_DEATH(testing::on_fresh_thread([] {
                 auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
                 (void)context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false));
                 FontContextBorrow first(*context::current_context());
                 FontContextBorrow second(*context::current_context());
               }),
               "already borrowed");
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext
