/*
 * Checks where text is inserted into an element and which range goes when one is removed. Each
 * case marks its element with `^` in a small design, which is loaded into a document cache and
 * asked for the element at that point.
 */
#include "lsp/preview/design/drop_location.h"

#include <gtest/gtest.h>

#include <string>

#include "loaded_design.h"

namespace tarno_lsp::preview::drop_location {
namespace {

using tarno_testing::Annotations;
using testing::any_version;

struct DropDesign {
  // Declared before `cache`, whose initializer reads the text from it.
  Annotations marks;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  explicit DropDesign(const std::string& marked) : marks(marked), cache(testing::load_design(marks.code())) {}
  i_tarno_editor_preview::ElementRcNode element(std::string_view point = "") const {
    auto found = cache->element_at_offset(testing::url_of("main.tarno"), marks.point(point));
    if (!found) {
      ADD_FAILURE() << "no element";
      // The function returns a node by value and has none to give, so it ends the run once the
      // failure is recorded.
      std::abort();
    }
    return *found;
  }
};

// "pre|indent|post@offset+length" of an insertion point, blanks shown as dots.
std::string insertion_text(const std::optional<InsertionPoint>& point, const std::string& code) {
  if (!point) return "none";
  auto show = [](std::string text) {
    for (char& c : text) c = c == ' ' ? '.' : c == '\n' ? '/' : c;
    return text;
  };
  // Only the character at the offset is shown, so a case needs a text where that character tells
  // the place.
  return show(point->pre_indent) + "|" + show(point->indent) + "|" + show(point->post_indent) + "@" +
         std::string(1, code[point->offset]) + "+" + std::to_string(point->replacement_length);
}

TEST(InsertionPointTest, AtTheEndOfAnElement) {
  struct Case {
    const char* code;
    const char* point;
  };
  // Between `{}` the closing brace gets a new line. In `{ }` the blank is replaced, hence length
  // 1. A brace on its own line already has four blanks before it, so four more make eight.
  const Case cases[] = {
      {"component A {\n    ^Rectangle {}\n}", "/........|........|....@}+0"},
      {"component A {\n    ^Rectangle { }\n}", "/........|........|....@ +1"},
      {"component A {\n    ^Rectangle {\n        Text {}\n    }\n}", "....|........|....@}+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DropDesign design(c.code);
    EXPECT_EQ(insertion_text(insert_position_at_end(design.element(), any_version()), design.marks.code()), c.point);
  }
  // A document the preview holds no text of takes no insertion.
  DropDesign design("component A { ^Rectangle {} }");
  EXPECT_FALSE(insert_position_at_end(design.element(), [](const std::string&) { return std::nullopt; }));
}

TEST(InsertionPointTest, BeforeAChild) {
  struct Case {
    const char* code;
    std::size_t index;
    const char* point;
  };
  // Index 2 is past the two children and gives none. In the last case the `i` is that of `if`: the
  // insertion goes before the whole condition, not before its Image.
  const Case cases[] = {
      {"component A {\nRow := ^Rectangle {\n    A := Text {}\n    B := Text {}\n}\n}", 0, "|....|....@A+0"},
      {"component A {\nRow := ^Rectangle {\n    A := Text {}\n    B := Text {}\n}\n}", 1, "|....|....@B+0"},
      {"component A {\nRow := ^Rectangle {\n    A := Text {}\n    B := Text {}\n}\n}", 2, "none"},
      {"component A { ^Rectangle { for i in 2: Text {} if true: Image {} } }", 1, "|....|....@i+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DropDesign design(c.code);
    auto target = design.element();
    EXPECT_EQ(insertion_text(insert_position_before_child(target, c.index, any_version()), design.marks.code()),
              c.point);
  }
}

TEST(RemovalRangeTest, AnElementAloneOnItsLineGoesWithTheLine) {
  struct Case {
    const char* code;
  };
  // The brackets mark the expected range: a whole line with indentation and line end, or, with
  // Text on the same line, just the element and the blank before it.
  const Case cases[] = {
      {"component A {\n[[    Foo := ^Rectangle { }\n]]}"},
      {"component A { Rectangle { Text {}[[ ^Image {}]] } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DropDesign design(c.code);
    // The range must start from the decorated node, or `Foo :=` would stay behind.
    auto decorated = i_tarno_editor_preview::find_element_with_decoration(design.element().node());
    auto range = pretty_node_removal_range(decorated);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, design.marks.range().begin);
    EXPECT_EQ(range->end, design.marks.range().end);
  }
}

}  // namespace
}  // namespace tarno_lsp::preview::drop_location
