// The edited literal of a build, written with a new value: the program gives what a
// build of the edited text gives, its public values and the positions that highlighting
// and picking read, and a text of another shape changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
// Named: the unity build puts this file beside others with names of their own.
namespace edited_literal_test {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// Has to be the path a document gets when built() leaves the file name at its default: the edited
// literal, the loader lookup and the position queries all name the document by it.
const SourcePath kPath = SourcePath::file("/nonexistent-tarno-test/main.tarno");

// Byte offset of the first occurrence, so the text looked for must be long enough to be unique up
// to the place meant. A miss is recorded as a failure but does not end the test; the offset
// returned is then npos cut to 32 bits.
std::uint32_t offset_of(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) ADD_FAILURE() << "no " << what;
  return static_cast<std::uint32_t>(at);
}

// With an offset, the build is told which literal in kPath will be edited, which
// EditedLiteral::find needs later; with nullopt it is a plain build.
ComponentDefinition built(const std::string& source, std::optional<std::uint32_t> edited) {
  DocumentBuild options;
  if (edited) options.config.edited_literal = i_tarno_compiler::CompilerConfiguration::EditedLiteral{kPath, *edited};
  return built_definition(source, options);
}

// The public values, and for every element and a few places inside bindings the
// rectangles highlighted and the ranges and lines of the elements found there.
std::string shown(const ComponentDefinition& definition, const std::string& text) {
  // A new instance on each call, so a value written into the program is seen through the
  // definition and not through state an older instance kept.
  const ComponentInstance instance = definition.create(TestWindowAdapter::make());
  std::string out;
  for (const PublicMember& member : definition.properties_and_callbacks()) {
    auto value = instance.get_property(member.name);
    // A member that gives no value is printed as "-", so its name still counts in the comparison.
    out += member.name + "=" + (value ? debug_string(*value) : "-") + "\n";
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    // An element is taken to start at a capital letter after a space, as the C of "component
    // Cell". Besides these, every eleventh byte is probed (0, 11, 22 and so on), wherever it
    // falls. The places depend on the text, so two results compare only when both were made with
    // the same text.
    const bool element_start = text[at] >= 'A' && text[at] <= 'Z' && at > 0 && text[at - 1] == ' ';
    if (!element_start && at % 11 != 0) continue;
    const auto offset = static_cast<std::uint32_t>(at);
    std::string line = std::to_string(offset) + ":";
    for (const HighlightedRect& rect : instance.component_positions(kPath, offset))
      line += fmt::format(" [{},{} {}x{}]", rect.x, rect.y, rect.width, rect.height);
    for (const auto& [element, index] : instance.element_node_at_source_code_position(kPath, offset)) {
      const auto& node = element->debug[index].node;
      // The line and column come from the node's own source file. Growing "hello" by 8 bytes moves
      // the offsets of all later elements by 8, and a line table left from the old text would then
      // give wrong places for them.
      const auto [line_number, column] =
          node.source_file()->line_column(node.text_range().start, i_tarno_compiler::ColumnUnit::Utf8);
      line += fmt::format(" <{}..{} {}:{}>", node.text_range().start, node.text_range().end, line_number, column);
    }
    out += line + "\n";
  }
  // Where the document as written, which the editing panels read, holds its bindings.
  if (const auto& raw = definition.raw_type_loader())
    if (const i_tarno_compiler::Document* document = raw->get_document(kPath))
      for (const i_tarno_compiler::ComponentRc& component : document->components) {
        // Walks the element tree with a stack of its own. The last child is visited first, which
        // does no harm, as both sides of a comparison are walked alike.
        std::vector<i_tarno_compiler::ElementRc> pending{component->root_element};
        while (!pending.empty()) {
          const i_tarno_compiler::ElementRc element = pending.back();
          pending.pop_back();
          for (const auto& [name, binding] : element->bindings)
            if (binding.span) out += fmt::format("{} {}+{}\n", name, binding.span->span.offset, binding.span->span.length);
          pending.insert(pending.end(), element->children.begin(), element->children.end());
        }
      }
  return out;
}

// Each edited literal feeds something further on: gap gives doubled and the x of the cells, count
// gives the number of cells and the state. With count 3 there are three cells and r is 10px wide;
// with 12 there are twelve and r is 30px wide.
const std::string kDesign = R"tarno(
component Cell inherits Rectangle {
    width: 20px;
    height: 10px;
}
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <string> label: "hello";
    in property <length> gap: 10px;
    in property <color> tint: #336699;
    in property <int> count: 3;
    out property <length> doubled: gap * 2;
    Text { text: label; color: tint; }
    for index in count: Cell { x: index * gap; y: 40px; }
    r := Rectangle { x: 150px; width: 10px; height: 10px; }
    states [ wide when count > 5: { r.width: 30px; } ]
}
)tarno";

// The value is given beside the new text and not read from it, so each case must keep the two in
// agreement.
struct Case {
  const char* name;
  // What the literal follows in the text, once; the literal's text before and after.
  const char* after;
  const char* from;
  const char* to;
  EditedLiteral::Value value;
};

TEST(EditedLiteral, WritesTheValueAndMovesThePositionsAsABuildOfTheEditedText) {
  // Values are in the form the program holds: a length as its plain number of px, a colour as a
  // number with alpha in front. The text #ff000080 has its alpha 80 last, so its value is
  // 0x80ff0000.
  const Case cases[] = {
      {"a string grows", "label: ", "\"hello\"", "\"a longer text\"", std::string("a longer text")},
      {"a string shrinks", "label: ", "\"hello\"", "\"h\"", std::string("h")},
      {"a length", "gap: ", "10px", "125px", 125.0},
      {"a colour", "tint: ", "#336699", "#ff000080", static_cast<double>(0x80ff0000u)},
      {"a number a repeater and a state read", "count: ", "3", "12", 12.0},
  };
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string from = c.from;
      const std::string to = c.to;
      // The search takes the leading text and the literal together, since neither is unique alone:
      // "10px" is also a height, and "count: " also stands in "for index in count: Cell". Adding
      // the length of the leading text then gives the start of the literal itself.
      const std::uint32_t start = offset_of(kDesign, std::string(c.after) + from) + std::string(c.after).size();
      std::string edited_text = kDesign;
      edited_text.replace(start, from.size(), to);
      const auto old_length = static_cast<std::uint32_t>(from.size());
      const auto new_length = static_cast<std::uint32_t>(to.size());

      // Built again from the unedited text for each case, so no write builds on an earlier one.
      const ComponentDefinition kept = built(kDesign, start);
      const std::optional<EditedLiteral> literal_found = EditedLiteral::find(kept, kPath);
      ASSERT_TRUE(literal_found);
      // The range gives the start, the old length and the new length, quotes included: 7 and 15
      // when "hello" becomes "a longer text".
      ASSERT_TRUE(literal_found->write(edited_text, {start, old_length, new_length}, c.value));

      // Compared with a plain build and then with one that marks the same literal, so the marking
      // itself must not change anything shown either.
      EXPECT_EQ(shown(kept, edited_text), shown(built(edited_text, std::nullopt), edited_text));
      EXPECT_EQ(shown(kept, edited_text), shown(built(edited_text, start), edited_text));
    }
  });
}

// Both edits put 9 bytes in place of the 7 of "hello", so the range given is correct and only the
// shape of the text can be refused.
TEST(EditedLiteral, ATextOfAnotherShapeChangesNothing) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    const std::uint32_t start = offset_of(kDesign, "\"hello\"");
    const ComponentDefinition kept = built(kDesign, start);
    const std::string before = shown(kept, kDesign);
    const std::optional<EditedLiteral> literal = EditedLiteral::find(kept, kPath);
    ASSERT_TRUE(literal);
    std::string other = kDesign;
    other.replace(start, 7, "\"a\" + \"b\"");
    // The value is the very string the new expression would give: the write is refused because the
    // text is no longer a single literal, not because the value is wrong.
    EXPECT_FALSE(literal->write(other, {start, 7, 9}, std::string("ab")));
    std::string broken = kDesign;
    broken.replace(start, 7, "\"unclosed");
    EXPECT_FALSE(literal->write(broken, {start, 7, 9}, std::string("unclosed")));
    // Checked after both refusals and against the old text, so a write that moved positions before
    // it failed would show here.
    EXPECT_EQ(shown(kept, kDesign), before);
  });
}

TEST(EditedLiteral, NoneWithoutAnEditedLiteralTheProgramHolds) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // Built as written.
    EXPECT_FALSE(EditedLiteral::find(built(kDesign, std::nullopt), kPath));
    // Another file's document.
    const std::uint32_t start = offset_of(kDesign, "\"hello\"");
    EXPECT_FALSE(EditedLiteral::find(built(kDesign, start), SourcePath::file("/nonexistent-tarno-test/other.tarno")));
    // A definition taken from an instance shares the program, but no build made it.
    const ComponentInstance instance = built(kDesign, start).create(TestWindowAdapter::make());
    // The instance outlives the temporary definition it was created from, and the definition it
    // gives back has no literal to find, although the build had marked one.
    EXPECT_FALSE(EditedLiteral::find(instance.definition(), kPath));
  });
}

}  // namespace
}  // namespace edited_literal_test
}  // namespace tarno_interpreter
