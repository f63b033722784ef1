/*
 * Checks ElementRcNode, which pairs a compiled element with one of its debug records and so with
 * the place in the source where it was written. Test sources carry markers: "^" is the nameless
 * point, "$name^" a named one, and "[[" with "]]" encloses a range. The helpers turn a marker into
 * an offset, search the components of main.tarno for the element there, and the tests then query
 * its type, equality, relatives or syntax.
 */
#include "editor-preview/element.h"

#include <gtest/gtest.h>

#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/component.h"
#include "workspace.h"

namespace i_tarno_editor_preview {
namespace {

using tarno_testing::Annotations;
using testing::Workspace;

// The pairing of the element whose node starts at `offset` of main.tarno.
std::optional<ElementRcNode> element_at(Workspace& ws, std::size_t offset) {
  // The components are searched in order and the first match wins. An offset at which no element
  // starts gives an empty optional.
  for (const auto& component : ws.document("main.tarno").components)
    if (auto found = ElementRcNode::find_in_or_below(component->root_element, Workspace::path("main.tarno"),
                                                     static_cast<std::uint32_t>(offset)))
      return found;
  return std::nullopt;
}

ElementRcNode element_at_point(Workspace& ws, std::string_view name = "") {
  auto found = element_at(ws, ws.marks("main.tarno").point(name));
  if (!found) {
    // ADD_FAILURE records the failure but does not leave the function. With no element to return,
    // the helper has to abort instead of dereferencing an empty optional.
    ADD_FAILURE() << "no element at the point " << name;
    std::abort();
  }
  return *found;
}

TEST(ElementNodeTest, ComponentTypeIsTheWrittenTypeNameWithWhatTheParserPutInside) {
  // The type text runs up to the brace, so a space or comment after the name belongs to it:
  // "Rectangle {}" gives "Rectangle " with the space. The root of a component that inherits
  // nothing has no type name and gives an empty string.
  struct Case {
    const char* code;
    const char* type;
  };
  const Case cases[] = {
      {"component A { ^Rectangle {} }", "Rectangle "},
      {"component A { ^Rectangle{} }", "Rectangle"},
      {"component A { ^Rectangle /* c */ {} }", "Rectangle /* c */ "},
      {"component A ^{ }", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    EXPECT_EQ(element_at_point(ws).component_type(), c.type);
  }
}

TEST(ElementNodeTest, EqualityComparesPathOffsetAndRecordIndexNotHandles) {
  auto ws = testing::single_file("component B inherits Rectangle {}\ncomponent A { ^B {} }");
  ElementRcNode element = element_at_point(ws);
  ASSERT_GE(element.element_handle()->debug.size(), 1u);
  auto same = ElementRcNode::create(element.element_handle(), element.node_index());
  ASSERT_TRUE(same);
  EXPECT_EQ(element, *same);
  // Valid indices run from 0 to size - 1, so an index equal to the size must give no node.
  EXPECT_FALSE(ElementRcNode::create(element.element_handle(), element.element_handle()->debug.size()));

  // A root element merges the records of its own node and of the base's root.
  const auto& root = ws.document("main.tarno").components.back()->root_element;
  // The check on two records is made conditional because index 1 exists just when the base's
  // record was merged in.
  if (root->debug.size() >= 2) {
    EXPECT_FALSE(*ElementRcNode::create(root, 0) == *ElementRcNode::create(root, 1));
  }
  // Another handle with the same record position is equal.
  auto other = std::make_shared<i_tarno_compiler::Element>();
  // The new element is a separate object that shares nothing but a copy of the record. Comparing
  // handles would call the two different.
  other->debug.push_back(element.element_handle()->debug[element.node_index()]);
  EXPECT_EQ(*ElementRcNode::create(other, 0), element);
}

TEST(ElementNodeTest, ChildrenAreTheElementsWrittenInTheBodyInOrder) {
  i_tarno_compiler::CompilerConfiguration config;
  // Feature flags are bits numbered by the enum value. Without this bit the match block in the
  // source below would not be enabled.
  config.experimental_features = 1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Match);
  Workspace ws({{"main.tarno", R"tarno(
component A {
  in property <bool> c;
  ^Rectangle {
    for x in 3 : $rep^Text {}
    if c : $cond^Image {}
    named := $id^TouchArea {}
    match c {
      true : Rectangle {}
      false : Rectangle {}
    }
  }
}
)tarno"}},
               config);
  ElementRcNode element = element_at_point(ws);
  std::vector<ElementRcNode> children = element.children();
  // The repeated, the conditional and the named element count as children. The two rectangles in
  // the match arms do not, so the count is 3 and not 5.
  ASSERT_EQ(children.size(), 3u);
  const Annotations& marks = ws.marks("main.tarno");
  EXPECT_EQ(children[0].path_and_offset().second, marks.point("rep"));
  EXPECT_EQ(children[1].path_and_offset().second, marks.point("cond"));
  EXPECT_EQ(children[2].path_and_offset().second, marks.point("id"));
}

TEST(ElementNodeTest, ParentOfARepeatedSubComponentRootIsTheElementItIsWrittenIn) {
  auto ws = testing::single_file(R"tarno(
component A {
  $outer^Rectangle {
    for x in 3 : $rep^Text {}
  }
}
)tarno");
  const Annotations& marks = ws.marks("main.tarno");
  ElementRcNode repeated = element_at_point(ws, "rep");
  std::optional<ElementRcNode> parent = repeated.parent();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->path_and_offset().second, marks.point("outer"));
  // The parent of the outer rectangle is the root of A, and the root has no parent.
  EXPECT_FALSE(parent->parent()->parent());
}

TEST(ElementNodeTest, SameComponentNeedsTheSameComponentNodeOfTheSameFile) {
  // C sits in the same file as A and B's component in another, so the test covers a different
  // component node with the same path as well as a different path.
  Workspace ws({{"main.tarno", "import { B } from \"b.tarno\";\ncomponent A { $a^Rectangle {} $b^Text {} }\n"
                               "component C { $c^Rectangle {} }"},
                {"b.tarno", "export component B { ^Rectangle {} }"}});
  ElementRcNode a = element_at_point(ws, "a");
  EXPECT_TRUE(a.is_same_component_as(element_at_point(ws, "b")));
  EXPECT_FALSE(a.is_same_component_as(element_at_point(ws, "c")));
  const auto& other = ws.document("b.tarno").components.front()->root_element->children.front();
  EXPECT_FALSE(a.is_same_component_as(*ElementRcNode::create(other, 0)));
}

TEST(ElementNodeTest, IgnoreMarkerMarksTheElementWhoseOwnLevelHoldsTheComment) {
  // The marker counts when a comment directly between the element's own braces contains it, even
  // amid other words. A comment before the element, before its brace or inside a child does not
  // count, and the match is case-sensitive.
  struct Case {
    const char* code;
    bool ignored;
  };
  const Case cases[] = {
      {"component A { ^Rectangle {\n  // @lsp:ignore-node\n} }", true},
      {"component A { Rectangle {\n  // @lsp:ignore-node\n  ^Text {} } }", false},
      {"component A {\n  // @lsp:ignore-node\n  ^Rectangle {} }", false},
      {"component A { ^Rectangle { /* keep @lsp:ignore-node out */ } }", true},
      {"component A { ^Rectangle { // @LSP:IGNORE-NODE\n } }", false},
      {"component A { ^Rectangle /* @lsp:ignore-node */ { } }", false},
      {"component A { ^Rectangle { Text { /* @lsp:ignore-node */ } } }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    ElementRcNode element = element_at_point(ws);
    // element_syntax hands the element's syntax node to the given function and returns what that
    // function returns.
    EXPECT_EQ(element.element_syntax(is_element_node_ignored), c.ignored);
  }
}

TEST(ElementNodeTest, DecorationCoversTheIdOrTheRepeaterWrittenInFront) {
  // The brackets enclose the expected range and "^" marks where the element itself starts. For
  // "named := Text {}" the range begins at the id, before the element; for a root with nothing in
  // front the two coincide.
  struct Case {
    const char* code;
  };
  const Case cases[] = {
      {"component A { Rectangle { [[named := ^Text {}]] } }"},
      {"component A { Rectangle { [[for x in 3 : ^Text {}]] } }"},
      {"component A { Rectangle { [[if true : ^Text {}]] } }"},
      {"component A [[^{ }]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    ElementRcNode element = element_at_point(ws);
    // The callback receives the decorated node. Its range is copied out as plain offsets, which
    // are then compared with the bracket positions.
    auto range = element.decorated_syntax([](const i_tarno_compiler::SyntaxNode& n) { return n.text_range(); });
    EXPECT_EQ(range.start, ws.marks("main.tarno").range().begin);
    EXPECT_EQ(range.end, ws.marks("main.tarno").range().end);
  }
}

}  // namespace
}  // namespace i_tarno_editor_preview
