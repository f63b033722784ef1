// Text runs of a text input for assistive technology: spans of at most 256 characters
// linked along their line, the separator between paragraphs, identifiers kept across
// rebuilds, and selections both ways, password inputs included.
#include "core/textlayout/sharedrichtext/accessibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/items/text/text_input.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"
#include "core/textlayout/sharedrichtext/rich_text_renderer.h"
#include "test_text_platform.h"

namespace i_tarno_core::sharedrichtext::accessibility {
namespace {

// Exercises the round trip between a text input and the run nodes built for it: text and byte
// offsets go in, runs and (run, character) positions come out, and positions are decoded back to
// byte offsets. A test runs its body through on_platform, builds a Scene there, sets properties on
// the input and calls emit, then inspects the returned runs and the parent node. The Scene's state
// outlives a rebuild and ties emit to decode_selection, so run identifiers for decoding are taken
// from an earlier emit of the same Scene.
void on_platform(const std::function<void()>& body) {
  testing::on_platform([&](const context::TarnoContext&) { body(); });
}

constexpr NodeId input_id = 7;

// The constructor body already uses the tree, adapter and renderer declared further down, because
// members are initialised before it runs. The box is 5000 wide so that even 300 characters stay on
// one line.
struct Scene {
  explicit Scene(std::string_view text, items::InputType type = items::InputType::text) {
    testing::ItemsTree::of(tree).add<items::TextInput>(0, {0, 0, 5000, 100});
    items::TextInput& input = this->input();
    input.text.set(string::SharedString(text));
    input.width.set({5000});
    input.height.set({100});
    input.input_type.set(type);
    renderer.set_window_adapter(adapter);
    // The window takes the thread's context, as it does once anything is measured.
    (void)renderer.tarno_context();
  }
  items::TextInput& input() { return testing::ItemsTree::of(tree).item<items::TextInput>(0); }

  // The text runs of a rebuild, as (identifier, node).
  std::vector<std::pair<NodeId, TextRunNode>> emit() {
    // The parent node starts empty at each rebuild, so the children and selection a test sees come
    // from this call alone, while `state` is deliberately kept.
    node = {};
    std::vector<std::pair<NodeId, TextRunNode>> nodes;
    // The callback forms an identifier from a parent and a counter: parent 7 with counter 2 gives
    // 7002. Identifiers of different parents stay apart as long as the counter is below 1000.
    state.emit(input(), item, node, nodes, input_id, {0, 0}, renderer,
               [](NodeId parent, std::uint32_t counter) { return parent * 1000 + counter; });
    return nodes;
  }

  std::shared_ptr<testing::TestWindowAdapter> adapter = testing::TestWindowAdapter::make();
  RichTextRenderer renderer;
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  // Built from `tree`, so it must stay declared after it.
  item_tree::ItemRc item{tree, 0};
  CachedTextInputAccessibilityState state;
  TextInputNode node;
};

TEST(TextAccessibility, LongRunsSplitIntoLinkedSpans) {
  on_platform([] {
    Scene scene(std::string(300, 'x'));
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].second.value.size(), 256u);
    EXPECT_EQ(nodes[1].second.value.size(), 44u);
    EXPECT_EQ(nodes[0].second.next_on_line, nodes[1].first);
    EXPECT_EQ(nodes[1].second.previous_on_line, nodes[0].first);
    EXPECT_EQ(nodes[0].second.previous_on_line, std::nullopt);
    EXPECT_EQ(scene.node.children, (std::vector<NodeId>{nodes[0].first, nodes[1].first}));
    // The second span starts where the first ends.
    EXPECT_FLOAT_EQ(nodes[1].second.bounds[0], nodes[0].second.bounds[2]);
    // Positions are measured from the start of the run, so the second character begins at the
    // width of the first.
    EXPECT_EQ(nodes[0].second.character_positions[1], nodes[0].second.character_widths[0]);
    EXPECT_EQ(nodes[0].second.font_family, "DejaVu Sans");
  });
}

TEST(TextAccessibility, AFullSpanStillTakesTheSeparator) {
  on_platform([] {
    Scene scene(std::string(256, 'x') + "\ny");
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 2u);
    // The separator comes on top of the 256 characters and does not open a run of its own: 256 + 1
    // = 257 lengths.
    EXPECT_EQ(nodes[0].second.character_lengths.size(), 257u);
    EXPECT_EQ(nodes[1].second.value, "y");
  });
}

TEST(TextAccessibility, RightToLeftSpansRunFromTheRight) {
  on_platform([] {
    std::string hebrew;
    // Each letter takes two bytes in UTF-8, so the text is 600 bytes long. Two runs come out where
    // a limit of 256 bytes would give at least three, which shows that characters are counted.
    for (int i = 0; i < 300; ++i) hebrew += "\u05d0";
    Scene scene(hebrew);
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].second.text_direction, TextDirection::right_to_left);
    // Runs stay in reading order, so the first one lies to the right and its left edge meets the
    // right edge of the second.
    EXPECT_FLOAT_EQ(nodes[0].second.bounds[0], nodes[1].second.bounds[2]);
    EXPECT_GT(nodes[0].second.bounds[0], nodes[1].second.bounds[0]);
  });
}

TEST(TextAccessibility, ParagraphSeparatorsAndEmptyParagraphs) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
    // Bytes per character of the first run. CR LF counts as one character of two bytes, hence the
    // final 2 in the second case.
    std::vector<std::uint8_t> last_lengths_of_first;
  };
  const Case cases[] = {
      {"ab\ncd", {"ab\n", "cd"}, {1, 1, 1}},
      {"ab\r\ncd", {"ab\r\n", "cd"}, {1, 1, 2}},
      // The empty paragraph has a run of its own, holding its line feed.
      {"a\n\nb", {"a\n", "\n", "b"}, {1, 1}},
      {"a\n", {"a\n", ""}, {1, 1}},
      {"ab", {"ab"}, {1, 1}},
  };
  on_platform([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Scene scene(c.text);
      auto nodes = scene.emit();
      std::vector<std::string> values;
      for (const auto& [id, node] : nodes) values.push_back(node.value);
      EXPECT_EQ(values, c.values);
      ASSERT_FALSE(nodes.empty());
      EXPECT_EQ(nodes[0].second.character_lengths, c.last_lengths_of_first);
      // In these cases more than one run means that the first ends in a separator, which takes a
      // place in the run but has no width.
      EXPECT_EQ(nodes[0].second.character_widths.back() == 0, c.values.size() > 1);
    }
  });
}

// Every character boundary of the text, as a collapsed selection and as the anchor of one
// reaching the end, comes back from its (run, character) position; runs laid end to end
// are the text, one character a grapheme: the letters of a ligature ("fi"), a decomposed
// "é", two-byte, three-byte and four-byte characters, an empty paragraph, CR LF.
TEST(TextAccessibility, EveryCharacterBoundaryRoundTripsAcrossParagraphs) {
  const char* texts[] = {"first paragraph\nsecond", "fi\u00e9 e\u0301\n\U0001F600x \u20ac\n\nb\r\nfl",
                         "\u05d0\u05d1 ab\n\u05d2"};
  on_platform([&] {
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      Scene scene(text);
      const std::string_view view(text);
      std::vector<std::size_t> boundaries;
      // Continuation bytes have the form 10xxxxxx and are not boundaries. In the second text "é"
      // fills bytes 2 and 3, so 2 and 4 are kept and 3 is left out. The end of the text counts as
      // a boundary too.
      for (std::size_t i = 0; i <= view.size(); ++i)
        if (i == view.size() || (static_cast<unsigned char>(view[i]) & 0xC0) != 0x80) boundaries.push_back(i);
      for (const std::size_t at : boundaries) {
        // Inside a grapheme ("e" + U+0301) or a CR LF the position is the grapheme's start.
        const bool inside = (at > 0 && view.substr(at, 2) == "\u0301") || (at > 0 && view[at - 1] == '\r');
        if (inside) continue;
        SCOPED_TRACE(at);
        // At the last boundary the anchor and the cursor coincide, which gives the collapsed
        // selection.
        scene.input().anchor_position_byte_offset.set(static_cast<std::int32_t>(at));
        scene.input().cursor_position_byte_offset.set(static_cast<std::int32_t>(view.size()));
        auto nodes = scene.emit();
        std::string joined;
        for (const auto& [id, node] : nodes) {
          joined += node.value;
          std::size_t bytes = 0;
          // The lengths must cover the run's value exactly, since a byte offset is found by adding
          // up the characters before it.
          for (const std::uint8_t length : node.character_lengths) bytes += length;
          EXPECT_EQ(bytes, node.value.size());
          EXPECT_EQ(node.character_positions.size(), node.character_lengths.size());
        }
        EXPECT_EQ(joined, view);
        ASSERT_TRUE(scene.node.selection);
        EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, scene.node.selection->anchor,
                                               scene.node.selection->focus),
                  (std::pair<std::size_t, std::size_t>{at, view.size()}));
      }
    }
  });
}

// The font may draw "fi" as a single glyph, yet a caret must be able to stand between the letters,
// so the run lists them separately.
TEST(TextAccessibility, ALigatureIsACharacterForEachOfItsLetters) {
  on_platform([] {
    Scene scene("fix");
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 1u);
    const TextRunNode& run = nodes[0].second;
    EXPECT_EQ(run.character_lengths, (std::vector<std::uint8_t>{1, 1, 1}));
    // The two letters share the ligature's advance, one after the other.
    EXPECT_GT(run.character_widths[0], 0);
    EXPECT_FLOAT_EQ(run.character_positions[1], run.character_widths[0]);
    EXPECT_FLOAT_EQ(run.character_positions[2], run.character_positions[1] + run.character_widths[1]);
    // Characters 1 to 2 decode to bytes 1 to 2, the "i" alone, which a single entry for the
    // ligature could not express.
    EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, {nodes[0].first, 1},
                                           {nodes[0].first, 2}),
              (std::pair<std::size_t, std::size_t>{1, 2}));
  });
}

TEST(TextAccessibility, RebuildsKeepIdentifiersAndWordStarts) {
  on_platform([] {
    Scene scene("one two\nthree");
    auto first = scene.emit();
    ASSERT_EQ(first.size(), 2u);
    // Word starts are character indices within the run: "one" begins at 0 and "two" at 4, after
    // the space.
    EXPECT_EQ(first[0].second.word_starts, (std::vector<std::uint8_t>{0, 4}));
    scene.input().text.set(string::SharedString("one two!\nthree"));
    auto second = scene.emit();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].first, first[0].first);
    EXPECT_EQ(second[1].first, first[1].first);
    // A paragraph that disappears drops its state; its identifiers are not reused.
    scene.input().text.set(string::SharedString("one"));
    // Called only for its effect on the state, which drops the second paragraph.
    scene.emit();
    EXPECT_EQ(scene.state.paragraphs.size(), 1u);
    scene.input().text.set(string::SharedString("one\nnew"));
    auto third = scene.emit();
    ASSERT_EQ(third.size(), 2u);
    // A reused identifier would let a position kept from the old paragraph resolve inside
    // unrelated new text.
    EXPECT_NE(third[1].first, first[1].first);
  });
}

TEST(TextAccessibility, SelectionsBothWays) {
  on_platform([] {
    Scene scene("hello");
    // The cursor becomes the focus and the anchor stays the anchor, so 1 and 3 appear below in
    // that order.
    scene.input().cursor_position_byte_offset.set(3);
    scene.input().anchor_position_byte_offset.set(1);
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 1u);
    const NodeId run = nodes[0].first;
    ASSERT_TRUE(scene.node.selection);
    EXPECT_EQ(scene.node.selection->anchor, (TextPosition{run, 1}));
    EXPECT_EQ(scene.node.selection->focus, (TextPosition{run, 3}));
    // Decoding depends on the positions passed in and not on the input's current selection, which
    // is still 1 to 3.
    EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, {run, 0}, {run, 4}),
              (std::pair<std::size_t, std::size_t>{0, 4}));
    // Beyond the run: its end.
    EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, {run, 2}, {run, 99}),
              (std::pair<std::size_t, std::size_t>{2, 5}));
    // No run has this identifier, so the whole selection is refused even though its focus is
    // valid.
    EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, {run + 50, 0}, {run, 1}),
              std::nullopt);
    // With no width there is no text to lay out: decoding fails for a run that was valid a moment
    // ago, and a rebuild gives no runs.
    scene.input().width.set({0});
    EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, {run, 0}, {run, 1}),
              std::nullopt);
    EXPECT_TRUE(scene.emit().empty());
  });
}

TEST(TextAccessibility, APreeditCollapsesTheSelectionAtItsEnd) {
  on_platform([] {
    Scene scene("hello");
    scene.input().cursor_position_byte_offset.set(2);
    scene.input().anchor_position_byte_offset.set(0);
    scene.input().preedit_text.set(string::SharedString("zz"));
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 1u);
    // The preedit is inserted at the cursor, byte 2, so "he" + "zz" + "llo" is reported. The
    // selection from 0 to 2 gives way to a caret at 2 + 2 = 4.
    EXPECT_EQ(nodes[0].second.value, "hezzllo");
    ASSERT_TRUE(scene.node.selection);
    EXPECT_EQ(scene.node.selection->anchor, (TextPosition{nodes[0].first, 4}));
    EXPECT_EQ(scene.node.selection->focus, (TextPosition{nodes[0].first, 4}));
  });
}

TEST(TextAccessibility, PasswordInputsReportAndTakeMaskPositions) {
  on_platform([] {
    Scene scene("a\u00e9c", items::InputType::password);
    // Byte 3 of the real text lies after "a" (one byte) and "é" (two bytes), which is character 2.
    scene.input().cursor_position_byte_offset.set(3);
    scene.input().anchor_position_byte_offset.set(3);
    auto nodes = scene.emit();
    ASSERT_EQ(nodes.size(), 1u);
    const NodeId run = nodes[0].first;
    EXPECT_EQ(nodes[0].second.value, "\u25cf\u25cf\u25cf");
    ASSERT_TRUE(scene.node.selection);
    EXPECT_EQ(scene.node.selection->focus, (TextPosition{run, 2}));
    // The result is an offset into the real text. Mask characters take three bytes each, so
    // measuring in the mask would give 6 instead of 3.
    EXPECT_EQ(scene.state.decode_selection(scene.renderer, scene.input(), scene.item, {run, 2}, {run, 2}),
              (std::pair<std::size_t, std::size_t>{3, 3}));
  });
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext::accessibility
