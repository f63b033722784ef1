// Measuring text for renderers: font metrics and character sizes of the test fonts,
// content widths, sizes through the cache, password offsets and font-file registration.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/items/simple_items.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/properties/property.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"
#include "core/textlayout/sharedrichtext/measure.h"
#include "core/window/window.h"
#include "test_text_platform.h"
#include "test_text_source.h"

namespace i_tarno_core::sharedrichtext {
namespace {

using testing::TestText;

// A request that fixes the pixel size and leaves its optional fields unset, so that tests vary the
// size alone.
graphics::RequestedFont sized(float pixels) { return {std::nullopt, std::nullopt, pixels, std::nullopt, false}; }

using testing::on_platform;

TEST(RichTextMeasure, FontMetricsAndCharacterSizes) {
  // These functions take the font context directly, so this test needs no platform.
  FontContext fonts(testing::test_font_collection());
  item_rendering::FontMetrics twelve = font_metrics(fonts, {});
  item_rendering::FontMetrics twenty_four = font_metrics(fonts, sized(24));
  EXPECT_GT(twelve.ascent, 0);
  // The font's own sign: below the baseline.
  EXPECT_LT(twelve.descent, 0);
  // The test font's tables give neither x-height nor cap height.
  EXPECT_EQ(twelve.x_height, 0);
  EXPECT_EQ(twelve.cap_height, 0);
  // Without a size the request is measured at 12 pixels.
  EXPECT_NEAR(twenty_four.ascent, 2 * twelve.ascent, 1e-4);

  std::optional<LogicalSize> a = char_size(fonts, {}, std::nullopt, U'a');
  ASSERT_TRUE(a);
  EXPECT_GT(a->width, 0);
  // Ascent minus descent, without the line gap.
  EXPECT_NEAR(a->height, twelve.ascent - twelve.descent, 1e-4);
  // The scale factor multiplies the result: at 1.5 the height is one and a half times that at no
  // scale.
  EXPECT_NEAR(char_size(fonts, {}, 1.5f, U'a')->height, 1.5f * a->height, 1e-4);
  // U+E000 is a private use code point. Without a glyph for it there is no size, rather than a
  // size of zero.
  EXPECT_FALSE(char_size(fonts, {}, std::nullopt, U'\uE000'));

  std::optional<float> line = text_line_height(fonts, sized(20), std::nullopt);
  ASSERT_TRUE(line);
  EXPECT_GT(*line, 20);
  EXPECT_NEAR(*text_line_height(fonts, sized(20), 2.0f), 2 * *line, 1e-4);

  // With no fonts at all, the metrics fall back to their default value, while the character size
  // and the line height come back empty.
  FontContext empty(i_tarno_common::sharedfonts::init_collection({}, true));
  EXPECT_EQ(font_metrics(empty, {}), item_rendering::FontMetrics{});
  EXPECT_FALSE(char_size(empty, {}, std::nullopt, U'a'));
  EXPECT_FALSE(text_line_height(empty, {}, std::nullopt));
}

TEST(RichTextMeasure, ContentWidths) {
  on_platform([](const context::TarnoContext& context) {
    item_tree::ItemTreeRc tree = testing::ItemsTree::make();
    testing::ItemsTree::of(tree).add<items::Rectangle>(0);
    item_tree::ItemRc item(tree, 0);
    item_rendering::TextLayoutCache cache;
    // A `lines` of 0 means no limit. The result is dereferenced unchecked, which needs a scale and
    // a context; the window adapter may be null as long as the context is given.
    auto widths = [&](std::string_view text, std::int32_t lines = 0, float scale = 1) {
      TestText source;
      source.content = string::SharedString(text);
      source.lines = lines;
      return *text_content_widths_impl(scale, nullptr, &context, source, item, cache);
    };
    auto width_of = [&](std::string_view text) { return widths(text).max_content_width; };
    sharedrichtext::layout::ContentWidths words = widths("abc de");
    // The minimum is the widest piece that cannot be broken, here "abc"; the maximum is the whole
    // text without wrapping.
    EXPECT_NEAR(words.min_content_width, width_of("abc"), 1e-3);
    EXPECT_NEAR(words.max_content_width, width_of("abc de"), 1e-3);
    EXPECT_GT(words.max_content_width, words.min_content_width);
    EXPECT_EQ(widths(""), sharedrichtext::layout::ContentWidths{});
    // The line limit keeps the first paragraph only.
    EXPECT_NEAR(widths("ab\nabcdef", 1).max_content_width, width_of("ab"), 1e-3);
    // Without the limit the widest paragraph decides, not the sum of them.
    EXPECT_NEAR(widths("ab\nabcdef").max_content_width, width_of("abcdef"), 1e-3);
    // Measured at the scale factor, returned in logical pixels.
    EXPECT_NEAR(widths("abc de", 0, 2).max_content_width, words.max_content_width, 0.05);
    TestText source;
    // A missing scale factor, or a missing context with no adapter either, gives no widths.
    EXPECT_FALSE(text_content_widths_impl(std::nullopt, nullptr, &context, source, item, cache));
    EXPECT_FALSE(text_content_widths_impl(1, nullptr, nullptr, source, item, cache));
  });
}

TEST(RichTextMeasure, TextSizeThroughTheCache) {
  on_platform([](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    item_tree::ItemTreeRc tree = testing::ItemsTree::make();
    testing::ItemsTree::of(tree).add<items::Rectangle>(0);
    item_tree::ItemRc item(tree, 0);
    item_rendering::TextLayoutCache cache;
    TestText source;
    source.content = string::SharedString("aaa bbb ccc");
    // No maximum width keeps the text on one line, which gives a width that is then halved to
    // force a wrap whatever the font's metrics are.
    std::optional<LogicalSize> one_line =
        text_size_impl(1, adapter, source, item, std::nullopt, items::TextWrap::word_wrap, cache);
    ASSERT_TRUE(one_line);
    std::optional<LogicalSize> wrapped =
        text_size_impl(1, adapter, source, item, one_line->width / 2, items::TextWrap::word_wrap, cache);
    ASSERT_TRUE(wrapped);
    EXPECT_LT(wrapped->width, one_line->width);
    EXPECT_GT(wrapped->height, one_line->height);
    // Kept for the next layout.
    ASSERT_NE(cache.entry(item), nullptr);
    EXPECT_TRUE(cache.entry(item)->layout_record);
    // Both queries are for an item that already has a cache entry; without a scale factor or an
    // adapter they still return nothing.
    EXPECT_FALSE(text_size_impl(std::nullopt, adapter, source, item, std::nullopt, items::TextWrap::word_wrap, cache));
    EXPECT_FALSE(text_size_impl(1, nullptr, source, item, std::nullopt, items::TextWrap::word_wrap, cache));
  });
}

TEST(RichTextMeasure, PasswordOffsets) {
  // Five characters, the second two bytes long.
  const std::string unmasked = "a\u00e9cde";
  struct Case {
    std::size_t visual, text;
  };
  // Each character is masked by three bytes, so visual 6 is two characters in, byte 1 + 2 = 3 of
  // the text. Visual 7 lies inside the third mask character and goes back to its start; 40 is past
  // the end and is clamped to 6.
  for (Case c : {Case{0, 0}, Case{3, 1}, Case{6, 3}, Case{7, 3}, Case{15, 6}, Case{40, 6}}) {
    SCOPED_TRACE(c.visual);
    EXPECT_EQ(password_offset_to_text(unmasked, c.visual), c.text);
  }
  // Text byte 3 follows "a" and the two-byte character: two characters, so 2 * 3 = 6.
  EXPECT_EQ(text_offset_to_password(unmasked, 3), 6u);
  // Inside the two-byte character: clamped to its start.
  EXPECT_EQ(text_offset_to_password(unmasked, 2), 3u);
  // Past the end, the offset is clamped to the end of the mask, 5 * 3 = 15.
  EXPECT_EQ(text_offset_to_password(unmasked, 99), 15u);
}

TEST(RichTextMeasure, RegisteringAFontFile) {
  const std::string file = testing::test_fonts_directory + "/files/DejaVuSerif.ttf";
  // The context is null in both calls, so this one shows that the file is read before the context
  // is looked at: a missing file reports its own error.
  EXPECT_EQ(register_font_from_path(nullptr, testing::test_fonts_directory + "/files/missing.ttf").error().to_string(),
            "No such file or directory");
  EXPECT_EQ(register_font_from_path(nullptr, file).error().to_string(), "tarno platform not initialized");
  on_platform([&](const context::TarnoContext& context) {
    // Dereferences the family lookup, so it is called only after the first registration has
    // succeeded. The borrow of the fonts ends with each call and is not held while the next file
    // is registered.
    auto serif_faces = [&] {
      FontContextBorrow fonts(context);
      const auto& collection = fonts->collection().collection;
      return collection.query(*collection.family_id("DejaVu Serif"), {}).size();
    };
    ASSERT_TRUE(register_font_from_path(&context, file));
    // Counted after the first registration and used as the reference, so the test does not depend
    // on how many faces the collection had before.
    std::size_t once = serif_faces();
    // The same file by another spelling of its path registers nothing again.
    ASSERT_TRUE(register_font_from_path(&context, testing::test_fonts_directory + "/files/../files/DejaVuSerif.ttf"));
    EXPECT_EQ(serif_faces(), once);
    // No query result is left in the cache after registering, where it could date from before the
    // new faces.
    EXPECT_EQ(FontContextBorrow(context)->cached_queries(), 0u);
  });
}

// A text input of 100 × 20 holding `text`, alone in its tree.
struct Input {
  explicit Input(std::string_view text, items::InputType type = items::InputType::text) {
    testing::ItemsTree::of(tree).add<items::TextInput>(0, {0, 0, 100, 20});
    // The variable hides the method of the same name from its own initializer on, hence the
    // explicit this.
    items::TextInput& input = this->input();
    input.text.set(string::SharedString(text));
    input.width.set({100});
    input.height.set({20});
    input.text_cursor_width.set({2});
    input.input_type.set(type);
  }
  items::TextInput& input() { return testing::ItemsTree::of(tree).item<items::TextInput>(0); }
  // The point is in logical pixels whatever the scale. An empty scale stands for a window that has
  // none to give.
  std::size_t offset_at(const window::WindowAdapterRc& adapter, LogicalPosition point, std::optional<float> scale = 1) {
    return text_input_byte_offset_for_position_impl(scale, adapter, input(), item, cache, point);
  }
  LogicalRect cursor_at(const window::WindowAdapterRc& adapter, std::size_t offset, std::optional<float> scale = 1) {
    return text_input_cursor_rect_for_byte_offset_impl(scale, adapter, input(), item, offset, 0, cache);
  }

  // Declared before `item`, which is built from it. Both exist before the constructor body runs
  // and adds item 0.
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  item_tree::ItemRc item{tree, 0};
  item_rendering::TextLayoutCache cache;
};

TEST(RichTextMeasure, TextInputOffsetsAndCursorsFollowTheLaidOutText) {
  on_platform([](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    Input plain("abc");
    // Half a pixel into the first letter is nearer to its left edge, so the offset is 0; 99 is
    // beyond the text but inside the box and gives its end, 3.
    EXPECT_EQ(plain.offset_at(adapter, {0.5f, 5}), 0u);
    EXPECT_EQ(plain.offset_at(adapter, {99, 5}), 3u);
    const LogicalRect start = plain.cursor_at(adapter, 0);
    const LogicalRect after_one = plain.cursor_at(adapter, 1);
    const LogicalRect end = plain.cursor_at(adapter, 3);
    EXPECT_EQ(start.x, 0);
    EXPECT_LT(start.x, after_one.x);
    EXPECT_LT(after_one.x, end.x);
    // The cursor's width is the input's own text_cursor_width, not something measured.
    EXPECT_EQ(start.width, 2);
    EXPECT_GT(start.height, 0);
    // The point just right of the first cursor's neighbour lands there; the layout is cached.
    EXPECT_EQ(plain.offset_at(adapter, {after_one.x + 0.1f, 5}), 1u);
    EXPECT_NE(plain.cache.entry(plain.item), nullptr);
    // At scale 2 (shaped afresh, as for a window of that scale) the same logical point
    // finds the same offset.
    Input doubled("abc");
    // The input and its cache are new, so nothing shaped at scale 1 is reused. The point stays
    // logical and the cursor comes back logical, hence the comparison with the x found at scale 1.
    EXPECT_EQ(doubled.offset_at(adapter, {after_one.x + 0.1f, 5}, 2), 1u);
    EXPECT_NEAR(doubled.cursor_at(adapter, 1, 2).x, after_one.x, 0.5f);
  });
}

TEST(RichTextMeasure, TextInputQueriesWithoutWhatTheyNeed) {
  on_platform([](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    Input input("abc");
    // A point above the input gives offset 0, even though its x is in the middle of the box.
    EXPECT_EQ(input.offset_at(adapter, {50, -1}), 0u);
    // Without an adapter or a scale factor nothing can be laid out: offsets fall back to 0 and
    // cursors to an empty rectangle.
    EXPECT_EQ(input.offset_at(nullptr, {50, 5}), 0u);
    EXPECT_EQ(input.offset_at(adapter, {50, 5}, std::nullopt), 0u);
    EXPECT_EQ(input.cursor_at(nullptr, 1), (LogicalRect{}));
    EXPECT_EQ(input.cursor_at(adapter, 1, std::nullopt), (LogicalRect{}));
    // From here on the input has a height but no width, which counts as having no area.
    input.input().width.set({0});
    EXPECT_EQ(input.offset_at(adapter, {50, 5}), 0u);
    // Without area: a thin cursor at the origin, as tall as the default pixel size.
    EXPECT_EQ(input.cursor_at(adapter, 2), (LogicalRect{0, 0, 1, 12}));
    // The area is checked before the adapter: the same call without an adapter gave an empty
    // rectangle while the input had a width. The cursor is 1 wide here, not the 2 set on the
    // input.
    EXPECT_EQ(input.cursor_at(nullptr, 2), (LogicalRect{0, 0, 1, 12}));
  });
}

TEST(RichTextMeasure, PasswordInputsMapBetweenTheMaskAndTheRealText) {
  on_platform([](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    // Three characters, the second two bytes long.
    Input password("a\u00e9c", items::InputType::password);
    // An ordinary input holding three mask characters, to give the positions that the password
    // input should draw at.
    Input mask("\u25cf\u25cf\u25cf");
    // The mask ends at byte 9, but the answer is in bytes of the real text: 1 + 2 + 1 = 4.
    EXPECT_EQ(password.offset_at(adapter, {99, 5}), 4u);
    EXPECT_EQ(password.offset_at(adapter, {0.5f, 5}), 0u);
    // After two characters of the real text is after two mask characters.
    EXPECT_EQ(password.cursor_at(adapter, 3), mask.cursor_at(adapter, 6));
    const LogicalRect second = mask.cursor_at(adapter, 6);
    // The point is just right of mask byte 6, two characters in, which maps back to byte 3 of the
    // real text.
    EXPECT_EQ(password.offset_at(adapter, {second.x + 0.1f, 5}), 3u);
  });
}

// A window item (default size 20) holding a text and an input, both "Wide words wrap" at the
// window's size, in the window's family.
struct SizedTexts {
  // Item indices in the tree; they have to match the order in which the constructor adds the
  // items.
  static constexpr std::uint32_t window = 0, text = 1, input = 2;
  SizedTexts() {
    items.add<items::WindowItem>(0, {0, 0, 400, 300});
    items.add<items::ComplexText>(window, {0, 0, 200, 100});
    items.add<items::TextInput>(window, {0, 100, 200, 100});
    // The text and the input set no font size or family of their own, so these defaults reach them
    // until a test sets one on the item.
    window_item().default_font_size.set({20});
    window_item().default_font_family.set("DejaVu Sans");
    complex().text.set("Wide words wrap");
    text_input().text.set("Wide words wrap");
    text_input().width.set({200});
    text_input().height.set({100});
  }
  items::WindowItem& window_item() { return items.item<items::WindowItem>(window); }
  items::ComplexText& complex() { return items.item<items::ComplexText>(text); }
  items::TextInput& text_input() { return items.item<items::TextInput>(input); }
  // Makes a new source on each call, so a font changed on the item between two calls is picked up.
  std::optional<LogicalSize> measure(const window::WindowAdapterRc& adapter, item_rendering::TextLayoutCache& cache) {
    const items::ComplexTextSource source(complex());
    std::optional<float> max_width;
    // The item's width limits the text only when it wraps; otherwise the text is measured on one
    // line, however narrow the item is.
    if (complex().wrap.get() != items::TextWrap::no_wrap) max_width = complex().width.get().value;
    return text_size_impl(1, adapter, source, {tree, text}, max_width, complex().wrap.get(), cache);
  }
  // Asks for the cursor at byte 4, right after "Wide", so its x depends on the width of four
  // shaped letters.
  LogicalRect cursor(const window::WindowAdapterRc& adapter, item_rendering::TextLayoutCache& cache) {
    return text_input_cursor_rect_for_byte_offset_impl(1, adapter, text_input(), {tree, input}, 4, 0, cache);
  }

  // Declared before `items`, which refers into it; member initializers run in this order and
  // before the constructor body.
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  testing::ItemsTree& items = testing::ItemsTree::of(tree);
};

// Each change, made between two layouts through one cache, gives what a fresh cache gives.
TEST(RichTextMeasure, ALaidOutTextFollowsEveryChangeOfWhatItIsShapedWith) {
  struct Case {
    const char* name;
    std::function<void(SizedTexts&)> change;
    bool resizes;  // false: the test fonts have no face that differs
  };
  const Case cases[] = {
      {"font size", [](SizedTexts& t) { t.complex().font_size.set({40}); }, true},
      {"a smaller font size", [](SizedTexts& t) { t.complex().font_size.set({8}); }, true},
      {"the window's default size", [](SizedTexts& t) { t.window_item().default_font_size.set({32}); }, true},
      {"font family", [](SizedTexts& t) { t.complex().font_family.set("DejaVu Sans Mono"); }, true},
      {"the window's default family", [](SizedTexts& t) { t.window_item().default_font_family.set("DejaVu Serif"); },
       true},
      {"font weight", [](SizedTexts& t) { t.complex().font_weight.set(700); }, true},
      {"the window's default weight", [](SizedTexts& t) { t.window_item().default_font_weight.set(700); }, true},
      {"italic", [](SizedTexts& t) { t.complex().font_italic.set(true); }, false},
      {"letter spacing", [](SizedTexts& t) { t.complex().letter_spacing.set({4}); }, true},
      {"line height", [](SizedTexts& t) { t.complex().line_height_factor.set(2); }, true},
      {"the text", [](SizedTexts& t) { t.complex().text.set("Wide words wrap here"); }, true},
      {"wrapping", [](SizedTexts& t) { t.complex().wrap.set(items::TextWrap::word_wrap); t.complex().width.set({60}); },
       true},
      {"the colour",
       [](SizedTexts& t) { t.complex().color.set(graphics::Brush(graphics::Color::from_packed_argb(0xffff0000))); },
       false},
  };
  on_platform([&](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // New items and a new cache for each case, so that one change does not carry over into the
      // next.
      SizedTexts texts;
      item_rendering::TextLayoutCache cache;
      // Has to come before the change: it fills the cache with the old shaping, which the second
      // measurement must not return.
      std::optional<LogicalSize> before = texts.measure(adapter, cache);
      ASSERT_TRUE(before);
      c.change(texts);
      std::optional<LogicalSize> after = texts.measure(adapter, cache);
      // An empty cache has nothing old to reuse, so its result is the reference for the second
      // measurement.
      item_rendering::TextLayoutCache fresh;
      std::optional<LogicalSize> expected = texts.measure(adapter, fresh);
      ASSERT_TRUE(after && expected);
      EXPECT_EQ(after->width, expected->width);
      EXPECT_EQ(after->height, expected->height);
      // Without this check a change that never reached the text would pass, since old and fresh
      // results would agree anyway. The cases marked false check the reverse: their size must stay
      // as it was.
      EXPECT_EQ(after->width != before->width || after->height != before->height, c.resizes);
    }
  });
}

// A size that is not a number stays one: the text is not shaped again at every use.
TEST(RichTextMeasure, ANaNFontSizeIsShapedOnce) {
  on_platform([](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    SizedTexts texts;
    // NaN is not equal to itself, so comparing the old size with the new one by == would report a
    // change at each use.
    texts.complex().font_size.set({std::numeric_limits<float>::quiet_NaN()});
    item_rendering::TextLayoutCache cache;
    texts.measure(adapter, cache);
    // Read after the first measurement, so the second one must add nothing to the count.
    const std::size_t shaped = cache.shaped_count();
    texts.measure(adapter, cache);
    EXPECT_EQ(cache.shaped_count(), shaped);
  });
}

// A wrapped text in a layout is asked its content widths, then its height at each width a
// pass gives it: it is shaped once for all of them, and again once after its text changes.
TEST(RichTextMeasure, AWrappedTextIsShapedOnceForItsWidthsAndEveryHeight) {
  on_platform([](const context::TarnoContext& context) {
    auto adapter = testing::TestWindowAdapter::make();
    SizedTexts texts;
    texts.complex().wrap.set(items::TextWrap::word_wrap);
    // One source serves all the questions here. That works because the font stays the same; the
    // changed text is still seen through the item.
    const items::ComplexTextSource source(texts.complex());
    const item_tree::ItemRc item(texts.tree, SizedTexts::text);
    auto widths = [&](item_rendering::TextLayoutCache& cache) {
      return *text_content_widths_impl(1, adapter, &context, source, item, cache);
    };
    // Dereferences the result, which is there because a scale and an adapter are passed. The width
    // is the one a layout pass would offer.
    auto height_at = [&](item_rendering::TextLayoutCache& cache, float width) {
      return text_size_impl(1, adapter, source, item, width, items::TextWrap::word_wrap, cache)->height;
    };
    item_rendering::TextLayoutCache cache;
    const sharedrichtext::layout::ContentWidths first = widths(cache);
    EXPECT_EQ(cache.shaped_count(), 1u);
    // At its maximum content width the text just fits on one line; at the minimum each line holds
    // no more than the widest word allows.
    const float one_line = height_at(cache, first.max_content_width);
    const float narrowest = height_at(cache, first.min_content_width);
    EXPECT_GT(narrowest, one_line);
    // Goes back to the wide box after the narrow one: lines broken for the narrow width must not
    // be left behind.
    EXPECT_EQ(height_at(cache, first.max_content_width), one_line);
    // Three heights at two widths and the count is still 1: a new width breaks the lines again but
    // keeps the shaped glyphs.
    EXPECT_EQ(cache.shaped_count(), 1u);

    texts.complex().text.set("Wide words wrap and wrap again");
    const sharedrichtext::layout::ContentWidths second = widths(cache);
    const float changed = height_at(cache, first.min_content_width);
    // The widths shaped the new text, and the height after them used that result, so the change
    // costs one shaping and not two.
    EXPECT_EQ(cache.shaped_count(), 2u);
    // What a fresh cache measures, the widths first or the heights first.
    item_rendering::TextLayoutCache fresh;
    // Asked in the opposite order from above, height before widths, to show that neither answer
    // depends on which question came first.
    EXPECT_EQ(height_at(fresh, first.min_content_width), changed);
    EXPECT_EQ(widths(fresh), second);
    EXPECT_GT(second.max_content_width, first.max_content_width);
  });
}

// A layout reads a wrapped text's content widths in a binding: each change of what they are
// measured from makes the binding read them again, and they are what a fresh cache gives.
TEST(RichTextMeasure, ContentWidthsFollowEveryChangeOfWhatTheyAreMeasuredFrom) {
  struct Case {
    const char* name;
    std::function<void(SizedTexts&)> change;
    // The text before the change. The line limit needs two paragraphs to show: a limit of 1 drops
    // "words wrap", the wider one, and leaves "Wide".
    const char* text = "Wide words wrap";
  };
  const Case cases[] = {
      {"the text", [](SizedTexts& t) { t.complex().text.set("Wide words wrap here"); }},
      {"a line feed", [](SizedTexts& t) { t.complex().text.set("Wide\nwords wrap"); }},
      {"font size", [](SizedTexts& t) { t.complex().font_size.set({40}); }},
      {"the window's default size", [](SizedTexts& t) { t.window_item().default_font_size.set({32}); }},
      {"font family", [](SizedTexts& t) { t.complex().font_family.set("DejaVu Sans Mono"); }},
      {"letter spacing", [](SizedTexts& t) { t.complex().letter_spacing.set({4}); }},
      {"the line limit", [](SizedTexts& t) { t.complex().max_lines.set(1); }, "Wide\nwords wrap"},
  };
  on_platform([&](const context::TarnoContext& context) {
    auto adapter = testing::TestWindowAdapter::make();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SizedTexts texts;
      texts.complex().wrap.set(items::TextWrap::word_wrap);
      // Set before the first read, so that it does not count as the change under test.
      texts.complex().text.set(c.text);
      const item_tree::ItemRc item(texts.tree, SizedTexts::text);
      item_rendering::TextLayoutCache cache;
      // A source per measurement, as a layout makes one per question: it keeps its font.
      auto measured = [&](item_rendering::TextLayoutCache& in) {
        const items::ComplexTextSource source(texts.complex());
        return text_content_widths_impl(1, adapter, &context, source, item, in);
      };
      int reads = 0;
      // Declared after the items, the cache and the counter that its binding uses by reference, so
      // it is destroyed before them.
      properties::Property<float> widest(0);
      // The properties read while measuring become the binding's dependencies. If a cached answer
      // skipped reading them, a later change would not make the binding run again.
      widest.set_binding([&] {
        ++reads;
        return measured(cache)->max_content_width;
      });
      const float before = widest.get();
      // Nothing has changed between the two reads, so the second returns the stored value and the
      // counter stays at 1.
      EXPECT_EQ(widest.get(), before);
      EXPECT_EQ(reads, 1);
      c.change(texts);
      const float after = widest.get();
      // One change leads to one more evaluation, at the next read.
      EXPECT_EQ(reads, 2);
      EXPECT_NE(after, before);
      item_rendering::TextLayoutCache fresh;
      // Compares the minimum as well as the maximum; the binding alone looks at the maximum.
      EXPECT_EQ(measured(fresh), measured(cache));
    }
  });
}

// The input counterpart of the size checks above: the cursor is taken from the laid-out line, so
// it must follow the font too.
TEST(RichTextMeasure, AnInputsCursorFollowsItsFontSize) {
  on_platform([](const context::TarnoContext&) {
    auto adapter = testing::TestWindowAdapter::make();
    SizedTexts texts;
    item_rendering::TextLayoutCache cache;
    const LogicalRect before = texts.cursor(adapter, cache);
    // The input's own size takes over from the window's 20. Twice the size should give about twice
    // the height; 1.5 leaves room for rounding.
    texts.text_input().font_size.set({40});
    const LogicalRect after = texts.cursor(adapter, cache);
    item_rendering::TextLayoutCache fresh;
    const LogicalRect expected = texts.cursor(adapter, fresh);
    EXPECT_GT(after.height, before.height * 1.5f);
    EXPECT_EQ(after.height, expected.height);
    // The x after "Wide" comes from the glyph widths, so an old shaping would show here even if
    // the height were right.
    EXPECT_EQ(after.x, expected.x);
  });
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext
