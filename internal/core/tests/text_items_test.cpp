// The text items: their layout constraints and font metrics on a renderer of fixed metrics
// (10 pixels a byte, 20 a line), the word functions, and the selection, clipboard, keys,
// focus and pointer of styled text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/items/simple_items.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/text/text_segments.h"
#include "core/items/window_item.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/textlayout/sharedrichtext/hit_test.h"
#include "core/window/window.h"
#include "test_text_metrics.h"

namespace i_tarno_core::items {
namespace {

using i_tarno_common::StyledTextLink;
using i_tarno_common::StyledTextParagraph;
using testing::ItemsTree;
using testing::MonospaceWindowAdapter;
using testing::on_fresh_thread;
using testing::TestPlatform;
using Range = std::pair<std::size_t, std::size_t>;

// Offsets into the resulting text count one byte for the newline between two paragraphs, so "ab"
// and "cd" make the five bytes of "ab\ncd".
styled_text::StyledText paragraphs(std::vector<StyledTextParagraph> list) {
  return {SharedVector<StyledTextParagraph>::from(list)};
}

// A window item (0, 0, 400, 300) holding a simple text, a complex text, a styled text and a
// rectangle, in a window of fixed text metrics, on a platform with clipboards.
struct Texts {
  // Each number is the position of that item's add call in the constructor. An item inserted
  // between the others shifts the ones after it, so these numbers and the calls must change
  // together.
  static constexpr std::uint32_t window = 0, simple = 1, complex = 2, styled = 3, rectangle = 4;

  Texts() {
    items.add<WindowItem>(0, {0, 0, 400, 300});
    items.add<SimpleText>(window, {0, 0, 100, 20});
    items.add<ComplexText>(window, {0, 20, 100, 20});
    items.add<StyledTextItem>(window, {0, 40, 400, 40});
    items.add<Rectangle>(window, {0, 80, 10, 10});
    items.set_window_adapter(adapter);
    items.init_items(tree);
    adapter->inner().set_component(tree);
  }

  item_tree::ItemRc item(std::uint32_t index) const { return {tree, index}; }
  template <class T>
  T& get(std::uint32_t index) {
    return items.item<T>(index);
  }
  StyledTextItem& styled_text() { return get<StyledTextItem>(styled); }
  // Goes through the item's own vtable, so one helper serves the different text types. A negative
  // constraint stands for none given; 0 is a real constraint.
  layout::LayoutInfo info(std::uint32_t index, Orientation orientation, float constraint = -1) {
    const item_tree::ItemRc handle = item(index);
    const item_tree::ItemRef ref = handle.borrow();
    return ref.vtable->layout_info(ref, orientation, constraint, adapter, handle);
  }
  // Hands the event straight to the styled text without passing through the window, so the result,
  // such as a pointer grab, is only returned to the test and not acted on. The cursor shape is
  // dropped. Whatever links a press to a later move or release therefore has to be kept outside
  // this helper.
  MouseEventResult mouse(const input::MouseEvent& event) {
    MouseCursorInner cursor;
    return StyledTextItemVTable.input_event({&StyledTextItemVTable, &styled_text()}, event, adapter, item(styled),
                                            cursor);
  }

  // Members are initialised in the order they are declared, before the constructor body runs: the
  // platform is installed before the window adapter is made, and the tree exists before the
  // reference to its items is taken.
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<MonospaceWindowAdapter> adapter = MonospaceWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Refers into the object that `tree` holds, so it has to stay declared after `tree`.
  ItemsTree& items = ItemsTree::of(tree);
};

TEST(TextItemLayout, WidthsFollowWrapAndOverflow) {
  // The first four values after the name are the inputs: wrap, overflow, the content widths the
  // renderer reports (minimum, then preferred) and the width of its ellipsis. The last two are the
  // expected layout.
  struct Case {
    const char* name;
    TextWrap wrap;
    TextOverflow overflow;
    std::optional<std::pair<float, float>> content_widths;
    float ellipsis;
    float min, preferred;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // "hello" is 5 bytes, so 50 pixels wide. Eliding lets the minimum shrink to the ellipsis rounded
  // up (12.5 gives 13), but not beyond the text itself: an ellipsis of 80 or of NaN leaves 50.
  // Word wrap rounds up both content widths, 20.2 to 21 and 44.5 to 45, and without them falls
  // back to 0 and the whole line. Char wrap ignores the 20 and 40 on offer.
  const Case cases[] = {
      {"no-wrap clip: the whole line", TextWrap::no_wrap, TextOverflow::clip, std::nullopt, 10, 50, 50},
      {"elide: down to the ellipsis", TextWrap::no_wrap, TextOverflow::elide, std::nullopt, 12.5f, 13, 50},
      {"elide with a wider ellipsis", TextWrap::no_wrap, TextOverflow::elide, std::nullopt, 80, 50, 50},
      {"elide with no ellipsis width", TextWrap::no_wrap, TextOverflow::elide, std::nullopt, nan, 50, 50},
      {"word-wrap asks the content widths", TextWrap::word_wrap, TextOverflow::clip, std::pair(20.2f, 44.5f), 10, 21,
       45},
      {"word-wrap without content widths", TextWrap::word_wrap, TextOverflow::clip, std::nullopt, 10, 0, 50},
      {"char-wrap", TextWrap::char_wrap, TextOverflow::clip, std::pair(20.f, 40.f), 10, 0, 50},
  };
  on_fresh_thread([&] {
    Texts texts;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // One item serves all the cases, so each case must set every input again; one left out would
      // carry over from the row before.
      ComplexText& text = texts.get<ComplexText>(Texts::complex);
      text.text.set("hello");
      text.wrap.set(c.wrap);
      text.overflow.set(c.overflow);
      texts.adapter->monospace.content_widths = c.content_widths;
      texts.adapter->monospace.ellipsis_width = c.ellipsis;
      const layout::LayoutInfo info = texts.info(Texts::complex, Orientation::horizontal);
      EXPECT_EQ(info.min, c.min);
      EXPECT_EQ(info.preferred, c.preferred);
      // Neither wrap nor overflow limits the growth of the text or makes it stretch.
      EXPECT_EQ(info.max, std::numeric_limits<float>::max());
      EXPECT_EQ(info.stretch, 0);
    }
  });
}

TEST(TextItemLayout, HeightsAreOneLineWrapAtTheConstraintOrTheWidthAndMeasureNewlines) {
  on_fresh_thread([] {
    Texts texts;
    EXPECT_EQ(texts.info(Texts::simple, Orientation::vertical).preferred, 20);  // empty: one line
    SimpleText& simple = texts.get<SimpleText>(Texts::simple);
    // Even the simple text, which has no wrap setting here, counts the newline: two lines of 20
    // make 40.
    simple.text.set("one\ntwo");
    EXPECT_EQ(texts.info(Texts::simple, Orientation::vertical).min, 40);

    ComplexText& complex = texts.get<ComplexText>(Texts::complex);
    complex.text.set("abcdefghij");  // 100 pixels
    complex.wrap.set(TextWrap::word_wrap);
    // With no constraint the item's own width decides: 100 pixels over 50 is two lines, 40 high.
    complex.width.set({50});
    EXPECT_EQ(texts.info(Texts::complex, Orientation::vertical).preferred, 40);
    // A given constraint wins over the width of 50: 100 over 25 counts as four lines, 80 high.
    EXPECT_EQ(texts.info(Texts::complex, Orientation::vertical, 25).preferred, 80);
    // Falling back to the item's width would give 40 here; the 20 of a single line shows that a
    // constraint of 0 is not mistaken for a missing one.
    EXPECT_EQ(texts.info(Texts::complex, Orientation::vertical, 0).preferred, 20);  // 0 counts as given

    StyledTextItem& styled = texts.styled_text();
    styled.text.set(paragraphs({{"ab", {}, {}}, {"cd", {}, {}}}));
    // Under the fixed metrics the styled text counts as one line of 20, not as one for each of its
    // two paragraphs.
    EXPECT_EQ(texts.info(Texts::styled, Orientation::vertical).preferred, 20);
  });
}

TEST(TextItemLayout, OnlyAUsableLineHeightFactorReachesTheRenderer) {
  struct Case {
    float factor;
    std::optional<float> expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A factor of 1 changes nothing and is reported as absent, like negative, NaN and infinite ones,
  // while 0 is passed on. Negative zero counts as zero, not as negative; the comparison does not
  // tell the two signs apart. The 1.5 row has to stay last, because the height check after the
  // loop uses the factor it leaves behind.
  const Case cases[] = {{1, std::nullopt},   {-2, std::nullopt}, {nan, std::nullopt},
                        {INFINITY, std::nullopt}, {0, 0.f},      {-0.f, 0.f},
                        {1.5f, 1.5f}};
  on_fresh_thread([&] {
    Texts texts;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.factor);
      ComplexText& text = texts.get<ComplexText>(Texts::complex);
      text.line_height_factor.set(c.factor);
      EXPECT_EQ(ComplexTextSource(text).line_height_factor(), c.expected);
    }
    // The text is still empty, so this is one line.
    EXPECT_EQ(texts.info(Texts::complex, Orientation::vertical).preferred, 30);  // 20 x 1.5
  });
}

TEST(TextItemFontMetrics, TextItemsAskTheRendererAndOtherItemsAnswerZero) {
  on_fresh_thread([] {
    Texts texts;
    // The simple text sets no size of its own and takes this default of 8, while the complex
    // text's own 16 overrides it. The expected metrics scale with the size: a size of 8 gives 8,
    // 2, 4 and 6, a size of 16 twice that.
    texts.get<WindowItem>(Texts::window).default_font_size.set({8});
    texts.get<ComplexText>(Texts::complex).font_size.set({16});
    EXPECT_EQ(text_item_font_metrics(texts.adapter, texts.item(Texts::simple)),
              (item_rendering::FontMetrics{8, 2, 4, 6}));
    EXPECT_EQ(text_item_font_metrics(texts.adapter, texts.item(Texts::complex)),
              (item_rendering::FontMetrics{16, 4, 8, 12}));
    // The styled text gets the zero metrics too, like the rectangle, although it shows text.
    EXPECT_EQ(text_item_font_metrics(texts.adapter, texts.item(Texts::styled)), item_rendering::FontMetrics{});
    EXPECT_EQ(text_item_font_metrics(texts.adapter, texts.item(Texts::rectangle)), item_rendering::FontMetrics{});
  });
}

TEST(TextWords, WordAtAndNextWordBoundary) {
  struct Case {
    const char* text;
    std::size_t offset;
    ByteRange word;
    std::size_t next_boundary;
  };
  // Offsets are bytes. An offset that touches no word takes in the words on both sides: 4 in "one
  // two" lies between the two spaces and gives 0 to 8. With a word on one side only, the range
  // runs to the end of the text: 9 in "one two  " gives 4 to 9. In the last row 'é' takes two
  // bytes, so "42" starts at 5, not 4.
  const Case cases[] = {
      {"one two", 1, {0, 3}, 3},       {"one two", 3, {0, 3}, 3},   // just behind a word
      {"one  two", 4, {0, 8}, 8},      {"one two  ", 9, {4, 9}, 9}, // after the last word
      {"  one", 0, {0, 5}, 5},         {"", 0, {0, 0}, 0},
      {"a, b", 2, {0, 4}, 4},          {"h\xC3\xA9t 42", 5, {5, 7}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
    EXPECT_EQ(word_at(c.text, c.offset), c.word);
    // In every row the next boundary is the end of the range that word_at gives for the same
    // offset.
    EXPECT_EQ(next_word_boundary(c.text, c.offset), c.next_boundary);
  }
}

TEST(TextWords, SelectionByUnitCoversWholeUnitsAcrossParagraphs) {
  // The second paragraph starts at byte 8, after the 7 bytes of "one two" and the newline: "three"
  // is 8 to 13 and "four" 14 to 18.
  const std::vector<StyledTextParagraph> text{{"one two", {}, {}}, {"three four", {}, {}}};
  struct Case {
    std::size_t anchor, cursor;
    SelectionUnit unit;
    ByteRange expected;
  };
  // The expected pair is anchor first, then cursor, so a backward selection stays backward: from 5
  // to 1 by word, the anchor moves out to 7 and the cursor to 0. From 2 to 10 each end grows
  // within its own paragraph, giving 0 to 13. An offset past the text, such as 30, comes back
  // unchanged.
  const Case cases[] = {
      {1, 5, SelectionUnit::character, {1, 5}},  {1, 1, SelectionUnit::word, {0, 3}},
      {5, 1, SelectionUnit::word, {7, 0}},       {2, 10, SelectionUnit::word, {0, 13}},
      {3, 4, SelectionUnit::word, {0, 7}},       {9, 9, SelectionUnit::paragraph, {8, 18}},
      {12, 2, SelectionUnit::paragraph, {18, 0}}, {30, 30, SelectionUnit::word, {30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.anchor) + ".." + std::to_string(c.cursor));
    EXPECT_EQ(selection_by_unit(text, c.anchor, c.cursor, c.unit), c.expected);
  }
}

TEST(StyledTextSelection, OffsetsAreNormalisedOntoTheCurrentText) {
  on_fresh_thread([] {
    Texts texts;
    StyledTextItem& item = texts.styled_text();
    item.text.set(paragraphs({{"h\xC3\xA9llo", {}, {}}}));
    item.selection_anchor.set(3);
    // An anchor and cursor at the same place select nothing, which is reported as no range and not
    // as an empty one.
    item.selection_cursor.set(3);
    EXPECT_EQ(item.selection_range(), std::nullopt);
    item.selection_anchor.set(5);
    item.selection_cursor.set(2);  // inside 'é': on to its end
    // The range is sorted whichever way the selection was made: the cursor at 2 moves to 3, the
    // end of the two-byte 'é', and comes before the anchor at 5.
    EXPECT_EQ(item.selection_range(), Range(3, 5));
    item.text.set(paragraphs({{"abc", {}, {}}}));
    item.selection_anchor.set(1);
    item.selection_cursor.set(10);
    // The cursor at 10 is cut to the 3 bytes of "abc" only while the range is computed; the
    // properties keep their values.
    EXPECT_EQ(item.selection_range(), Range(1, 3));
    EXPECT_EQ(item.selection_anchor.get(), 1);  // kept as stored
    EXPECT_EQ(item.selection_cursor.get(), 10);

    // Unlike setting the properties directly, this clamps before it stores: -4 becomes 0 and 99
    // becomes 3.
    item.set_selection_offsets(-4, 99);
    EXPECT_EQ(item.selection_anchor.get(), 0);
    EXPECT_EQ(item.selection_cursor.get(), 3);
    item.clear_selection();
    EXPECT_EQ(item.selection_range(), std::nullopt);
  });
}

TEST(StyledTextSelection, SelectAllAndCopyTakeEveryParagraphWithItsNewline) {
  on_fresh_thread([] {
    Texts texts;
    StyledTextItem& item = texts.styled_text();
    item.text.set(paragraphs({{"ab", {}, {}}, {"cd", {}, {}}}));
    // Copying without a selection leaves the clipboard untouched instead of storing an empty
    // string.
    item.copy_clipboard(texts.adapter, context::ClipboardKind::DefaultClipboard);
    EXPECT_EQ(texts.platform->clipboard, std::nullopt);  // nothing selected
    item.select_all();
    // Two bytes, the newline and two more bytes.
    EXPECT_EQ(item.selection_cursor.get(), 5);
    item.copy_clipboard(texts.adapter, context::ClipboardKind::DefaultClipboard);
    EXPECT_EQ(texts.platform->clipboard, "ab\ncd");
    // The source reports the selection in the same byte offsets as the item, newline included.
    const std::optional<item_rendering::TextSelection> shown = StyledTextSource(item).selection();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->range, (i_tarno_common::TextRange{0, 5}));
  });
}

TEST(StyledTextSelection, KeysWorkOnlyWhenSelectableAndFocusRulesHold) {
  on_fresh_thread([] {
    Texts texts;
    StyledTextItem& item = texts.styled_text();
    item.text.set(paragraphs({{"abc", {}, {}}}));
    input::InternalKeyEvent select_all;
    select_all.event.text = "a";
    select_all.event.modifiers.control = true;
    // Until `selectable` is set, even Ctrl+A is ignored.
    EXPECT_EQ(item.key_event(select_all, texts.adapter), KeyEventResponse::ignored);
    item.selectable.set(true);
    select_all.kind = input::KeyEventKind::release;
    EXPECT_EQ(item.key_event(select_all, texts.adapter), KeyEventResponse::ignored);
    select_all.kind = input::KeyEventKind::press;
    EXPECT_EQ(item.key_event(select_all, texts.adapter), KeyEventResponse::accepted);
    EXPECT_EQ(item.selection_range(), Range(0, 3));
    // Copied after the kind was put back to press, so it keeps both the press and the Ctrl
    // modifier; only the letter differs.
    input::InternalKeyEvent copy = select_all;
    copy.event.text = "c";
    EXPECT_EQ(item.key_event(copy, texts.adapter), KeyEventResponse::accepted);
    EXPECT_EQ(texts.platform->clipboard, "abc");

    using input::FocusEvent;
    // Focus is taken from a click but refused from Tab navigation.
    EXPECT_EQ(item.focus_event(FocusEvent{input::FocusEventKind::focus_in, FocusReason::tab_navigation}), input::FocusEventResponse::ignored);
    EXPECT_EQ(item.focus_event(FocusEvent{input::FocusEventKind::focus_in, FocusReason::pointer_click}), input::FocusEventResponse::accepted);
    // Losing focus because the window is deactivated keeps the selection, whereas losing it to a
    // click elsewhere clears it. The order matters, since both checks work on the selection that
    // Ctrl+A made above.
    item.focus_event(FocusEvent{input::FocusEventKind::focus_out, FocusReason::window_activation});
    EXPECT_TRUE(item.selection_range());
    item.focus_event(FocusEvent{input::FocusEventKind::focus_out, FocusReason::pointer_click});
    EXPECT_FALSE(item.selection_range());
  });
}

// With the real rich text layout of the test fonts, as the renderers lay it out.
TEST(StyledTextPointer, AClickFollowsALinkAndADragSelectsAndGoesToThePrimarySelection) {
  testing::use_test_fonts();
  on_fresh_thread([] {
    Texts texts;
    item_rendering::TextLayoutCache cache;
    // The adapter only gets a pointer, so the cache has to live as long as pointer events are
    // sent. The x_of helper uses the same cache, so its positions come from the layout the item is
    // tested with.
    texts.adapter->monospace.rich_cache = &cache;
    StyledTextItem& item = texts.styled_text();
    item.default_font_size.set({12});
    item.width.set({400});
    item.height.set({40});
    // The link covers bytes 8 to 12, "docs", in a text of 17 bytes.
    item.text.set(paragraphs({{"see the docs here", {}, {StyledTextLink{{8, 12}, "https://docs"}}}}));
    std::vector<std::string> clicked;
    item.link_clicked.set_handler([&](const string::SharedString& link) { clicked.emplace_back(link.as_str()); });

    // Without selection handling only links count.
    using input::MouseEvent;
    // Finds the first x, in steps of half a pixel, whose hit test gives the byte offset or a later
    // one, and 400, the item's width, if there is none. The test thus depends on no glyph widths.
    auto x_of = [&](std::size_t offset) {
      sharedrichtext::HitTestText hit{nullptr, {}, LogicalLength{12}, {}, {}, 0};
      const StyledTextSource source(item);
      // The hit test holds a plain pointer, so the source must stay in scope for the whole loop.
      hit.source = &source;
      for (float x = 0; x < 400; x += 0.5f)
        if (*sharedrichtext::byte_offset_under_cursor(hit, texts.item(Texts::styled), texts.adapter->inner(), cache,
                                                      {1, 400, 40, x, 5}) >= offset)
          return x;
      return 400.f;
    };
    // Aiming at byte 9 and one pixel further lands inside the link instead of on its edge at 8.
    const float docs = x_of(9) + 1;
    texts.mouse(MouseEvent::pressed({docs, 5}, PointerEventButton::left));
    texts.mouse(MouseEvent::released({docs, 5}, PointerEventButton::left));
    EXPECT_EQ(clicked, std::vector<std::string>{"https://docs"});

    item.selectable.set(true);
    EXPECT_EQ(texts.mouse(MouseEvent::pressed({docs, 5}, PointerEventButton::left)), MouseEventResult::grab_pointer);
    texts.mouse(MouseEvent::released({docs, 5}, PointerEventButton::left));
    EXPECT_EQ(clicked.size(), 2u);  // a click that did not drag still follows the link
    // The click also gave the item the window's focus.
    EXPECT_EQ(texts.adapter->inner().focus_item(), texts.item(Texts::styled));

    texts.mouse(MouseEvent::pressed({docs, 5}, PointerEventButton::left));
    // Five pixels past the end of the text, so the selection reaches the last byte, 17.
    texts.mouse(MouseEvent::moved({x_of(17) + 5, 5}));
    texts.mouse(MouseEvent::released({x_of(17) + 5, 5}, PointerEventButton::left));
    // The drag began on the link, but having moved it no longer counts as a click on it.
    EXPECT_EQ(clicked.size(), 2u);
    ASSERT_TRUE(texts.platform->selection);
    // Where the drag starts depends on the font, so the expected text is cut at the start of the
    // actual range. The release fills the primary selection, which is kept apart from the
    // clipboard.
    EXPECT_EQ(*texts.platform->selection, std::string("see the docs here").substr(item.selection_range()->first));
    EXPECT_EQ(item.selection_range()->second, 17u);

    // The last argument is 0-based: 1 is the second press in a row and 2 the third. Byte 5 lies in
    // "the", so the word is 4 to 7, replacing the dragged selection.
    texts.mouse(MouseEvent::pressed({x_of(5), 5}, PointerEventButton::left, 1));  // a double click: the word
    EXPECT_EQ(item.selection_range(), Range(4, 7));
    texts.mouse(MouseEvent::released({x_of(5), 5}, PointerEventButton::left, 1));
    texts.mouse(MouseEvent::pressed({x_of(5), 5}, PointerEventButton::left, 2));  // a triple click: the paragraph
    EXPECT_EQ(item.selection_range(), Range(0, 17));
  });
}

}  // namespace
}  // namespace i_tarno_core::items
