/*
 * Compiles small designs from marked source strings and checks, for a selected element, which
 * properties are listed and under which group, what text results from setting or removing a
 * binding, and how far two-way links are followed to a value. A mark such as ^ or $rect^ names the
 * element, and the cache built from the unmarked text finds it again by offset. The edit tests
 * turn an edit back into full source and compare that, so untouched text is checked too. The link
 * tests start from a component's root element instead.
 */
#include "lsp/preview/panels/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "loaded_design.h"

namespace tarno_lsp::preview {
namespace {

using tarno_testing::Annotations;

const std::string kPropertiesUri = testing::url_of("main.tarno");

struct PropertiesDesign {
  // marks stands before cache because members are initialised in declaration order and load_design
  // reads marks.code().
  Annotations marks;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  explicit PropertiesDesign(const std::string& marked) : marks(marked), cache(testing::load_design(marks.code())) {}
  // Called without a name, this takes the bare ^ mark; element("rect") takes $rect^. Offsets count
  // in marks.code(), the text the cache was built from, so they fit only this design.
  i_tarno_editor_preview::ElementRcNode element(std::string_view point = "") const {
    auto found = cache->element_at_offset(kPropertiesUri, marks.point(point));
    if (!found) {
      ADD_FAILURE() << "no element";
      // The ASSERT macros need a function returning void, so a missing element is reported and the
      // program stopped here; going on would dereference an empty optional.
      std::abort();
    }
    return *found;
  }
  // The text once `edit` is applied, or what went wrong.
  std::string applied(const std::optional<i_tarno_common::protocol::WorkspaceEdit>& edit) const {
    if (!edit) return "no edit";
    auto texts = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache), *edit);
    if (!texts || texts->texts.size() != 1) return "does not apply";
    return texts->texts.front().contents;
  }
};

// The pointer leads into list, so the list has to be kept in a variable for as long as the result
// is used. With duplicate names the first one is returned.
const PropertyInformation* find(const std::vector<PropertyInformation>& list, std::string_view name) {
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.name == name; });
  return found == list.end() ? nullptr : &*found;
}

// "group@priority" of every listed property of that name, in list order.
std::string groups_of(const std::vector<PropertyInformation>& list, std::string_view name) {
  // A property listed twice gives two entries, such as "a@0,b@10", so comparing with a single
  // entry also proves that the name is listed once.
  std::string out;
  for (const auto& p : list)
    if (p.name == name) out += (out.empty() ? "" : ",") + p.group + "@" + std::to_string(p.group_priority);
  return out.empty() ? "absent" : out;
}

TEST(PropertyListingTest, GroupsFollowTheInheritanceChain) {
  PropertiesDesign design(
      "component Base inherits Rectangle { in property <int> base-in; private property <int> hidden; "
      "out property <int> result; }\n"
      "component Middle inherits Base { in property <string> middle; }\n"
      "export component A { ^Middle { property <bool> own; private property <int> secret; } }");
  const auto list = get_properties(design.element(), 0);
  // Declarations on the selected element itself have an empty group name, which leaves just "@0",
  // and a private one is still listed there.
  EXPECT_EQ(groups_of(list, "own"), "@0");
  EXPECT_EQ(groups_of(list, "secret"), "@0");
  // Every step up this chain adds 10: own declarations have 0, Middle 10, Base 20 and the builtin
  // Rectangle 30.
  EXPECT_EQ(groups_of(list, "middle"), "Middle@10");
  EXPECT_EQ(groups_of(list, "base-in"), "Base@20");
  // Private and output declarations of a base are hidden.
  EXPECT_EQ(groups_of(list, "hidden"), "absent");
  EXPECT_EQ(groups_of(list, "result"), "absent");
  EXPECT_EQ(groups_of(list, "background"), "Rectangle@30");
  // The fixed groups come after the chain: offsets of 1000, 2000 and 10000 are added to the 30
  // that Rectangle has reached. With the shorter chain of the next test, geometry is at 1010.
  EXPECT_EQ(groups_of(list, "x"), "geometry@1030");
  EXPECT_EQ(groups_of(list, "min-width"), "layout@2030");
  EXPECT_EQ(groups_of(list, "accessible-role"), "accessibility@10030");
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
  const PropertyInformation* own = find(list, "own");
  ASSERT_TRUE(own && own->declared_at);
  EXPECT_EQ(own->declared_at->start_position, design.marks.code().find("bool"));
}

TEST(PropertyListingTest, TheBuiltinAndTheParentLayoutDecideTheFixedProperties) {
  PropertiesDesign design("export component A { $rect^Rectangle {} $text^Text { text: \"t\"; } }");
  const auto rect = get_properties(design.element("rect"), 0);
  for (const char* name : {"clip", "drop-shadow-blur", "drop-shadow-color", "backdrop-blur", "opacity", "visible",
                           "transform-rotation", "transform-origin", "x", "y", "z"})
    EXPECT_NE(find(rect, name), nullptr) << name;
  EXPECT_EQ(groups_of(rect, "background"), "Rectangle@10");
  EXPECT_EQ(groups_of(rect, "x"), "geometry@1010");
  EXPECT_EQ(groups_of(rect, "layout"), "absent");
  EXPECT_EQ(find(rect, "width")->priority, 400u);
  const auto text = get_properties(design.element("text"), 0);
  EXPECT_EQ(find(text, "clip"), nullptr);
  EXPECT_EQ(find(text, "text")->priority, 100u);

  struct Case {
    ParentLayoutKind kind;
    bool x, y, col;
  };
  // Kind 0 lists both coordinates, 1 only y, 2 only x, 3 drops both but adds col and rowspan, and
  // 4 drops both and adds neither.
  const Case cases[] = {{0, true, true, false}, {1, false, true, false}, {2, true, false, false},
                        {3, false, false, true}, {4, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto list = get_properties(design.element("rect"), c.kind);
    EXPECT_EQ(find(list, "x") != nullptr, c.x);
    EXPECT_EQ(find(list, "y") != nullptr, c.y);
    EXPECT_EQ(find(list, "col") != nullptr, c.col);
    EXPECT_EQ(find(list, "rowspan") != nullptr, c.col);
  }
}

TEST(PropertyListingTest, AnExplicitRoleListsTheAccessibilityPropertiesOnce) {
  PropertiesDesign design("export component A { ^Rectangle { accessible-role: button; } }");
  const auto list = get_properties(design.element(), 0);
  EXPECT_EQ(groups_of(list, "accessible-role"), "accessibility@10010");
  EXPECT_EQ(find(list, "accessible-role")->priority, 900u);
  EXPECT_NE(find(list, "accessible-label"), nullptr);
}

TEST(PropertyListingTest, BindingSitesCoverTheirCommentsAndValuesComeFromTheChain) {
  // The three marked ranges lie inside each other: val is the expression, def the whole binding
  // with its semicolon, and sel runs from the start of the first comment's line to just past the
  // line break after the trailing comment.
  PropertiesDesign design(
      "component Base inherits Rectangle { in property <length> w: 7px; }\n"
      "export component A {\n"
      "    ^Base {\n"
      "$sel[[        // the colour\n"
      "        $def[[background: $val[[red]];]] // trailing\n]]"
      "        height: { 5px }\n"
      "    }\n"
      "}\n");
  const auto list = get_properties(design.element(), 0);
  const PropertyInformation* background = find(list, "background");
  ASSERT_TRUE(background && background->defined_at);
  const auto& site = *background->defined_at;
  EXPECT_EQ(site.property_definition_range.start, design.marks.range("def").begin);
  EXPECT_EQ(site.property_definition_range.end, design.marks.range("def").end);
  // The selection takes in both comments but not the blanks around them: + 8 skips the indentation
  // before the first comment, - 1 leaves out the final line break.
  EXPECT_EQ(site.selection_range.start, design.marks.range("sel").begin + 8);
  EXPECT_EQ(site.selection_range.end, design.marks.range("sel").end - 1);
  EXPECT_EQ(site.code_block_or_expression.text_range().start, design.marks.range("val").begin);
  // For a braced value the recorded node is the block itself, not the 5px inside it.
  EXPECT_EQ(find(list, "height")->defined_at->code_block_or_expression.kind(), i_tarno_compiler::SyntaxKind::CodeBlock);
  // Bound in the base's text: a value, but no site in the selected element.
  const PropertyInformation* w = find(list, "w");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->defined_at);
  ASSERT_TRUE(w->default_value);
  const auto* literal = w->default_value->as<i_tarno_compiler::Expression::NumberLiteral>();
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->value, 7);
  // A builtin default stands when nothing binds the property.
  const PropertyInformation* opacity = find(list, "opacity");
  ASSERT_TRUE(opacity && opacity->default_value);
}

TEST(PropertyListingTest, AGridCellNotSpannedTakesOneColumnAndOneRow) {
  PropertiesDesign design("export component A { GridLayout { ^Rectangle { } $set^Rectangle { colspan: 2; } } }");
  // Kind 3 is passed explicitly because the cached elements do not know which layout holds them;
  // without it there would be no span to look up.
  const auto list = get_properties(design.element(), 3);
  for (const char* name : {"colspan", "rowspan"}) {
    const PropertyInformation* span = find(list, name);
    ASSERT_TRUE(span && span->default_value) << name;
    const auto* literal = span->default_value->as<i_tarno_compiler::Expression::NumberLiteral>();
    ASSERT_TRUE(literal) << name;
    EXPECT_EQ(literal->value, 1) << name;
  }
  // A span written replaces the default.
  const auto written = get_properties(design.element("set"), 3);
  const PropertyInformation* set = find(written, "colspan");
  ASSERT_TRUE(set && set->default_value);
  // A written span need not be a bare number literal, so the check accepts other forms of
  // expression and refuses only the default, a literal 1.
  EXPECT_FALSE(set->default_value->is<i_tarno_compiler::Expression::NumberLiteral>() &&
               set->default_value->as<i_tarno_compiler::Expression::NumberLiteral>()->value == 1);
}

TEST(PropertyListingTest, LinkChainsEndAfterTenSteps) {
  // p0 <=> p1 <=> ... ; only p10 is bound.
  std::string code = "export component A {\n";
  for (int i = 0; i <= 10; ++i) code += "    in-out property <int> p" + std::to_string(i) + (i == 10 ? ": 3;\n" : ";\n");
  code += "    ^Rectangle {}\n";
  for (int i = 0; i < 10; ++i) code += "    p" + std::to_string(i) + " <=> p" + std::to_string(i + 1) + ";\n";
  code += "}\n";
  PropertiesDesign design(code);
  const i_tarno_compiler::ElementRc root = design.element().element_handle()->enclosing_component.lock()->root_element;
  // p9 is a short walk, p1 lies exactly on the limit and p0 one step beyond it. The property asked
  // for counts as a step itself: p1 to p10 makes ten.
  for (int start : {9, 1, 0}) {
    SCOPED_TRACE(start);
    int depth = 0;
    auto value = binding_value(root, "p" + std::to_string(start), depth);
    // Ten steps reach p10 from p1; from p0 it takes eleven.
    EXPECT_EQ(value.has_value(), start >= 1);
  }
}

TEST(BindingEditTest, SetAndRemoveEditTheSourceText) {
  struct Case {
    const char* code;
    const char* name;
    const char* value;  // null: remove
    const char* expected;
  };
  // The expected texts fix the spacing exactly. The inserted width is indented by 8, the element's
  // own 4 plus 4, and the closing brace stays right after the semicolon. Removing x from "{ x:
  // 1px; y: 2px; }" cuts only "x: 1px;", so the blanks on both sides remain and two stand before
  // y.
  const Case cases[] = {
      // An empty body on one line gets the binding on a line of its own.
      {"export component A {\n    ^Rectangle {}\n}", "width", "10px",
       "export component A {\n    Rectangle {\n        width: 10px;}\n}"},
      // A bound value is replaced, the rest of the binding stays.
      {"export component A {\n    ^Rectangle { width: 5px; /* keep */ }\n}", "width", "7px",
       "export component A {\n    Rectangle { width: 7px; /* keep */ }\n}"},
      // After the nearest bound neighbour in name order, past its trailing comment.
      {"export component A {\n    ^Rectangle {\n        background: red; // note\n        z: 1;\n    }\n}", "border-color",
       "blue",
       "export component A {\n    Rectangle {\n        background: red; // note\n        border-color: blue;\n"
       "        z: 1;\n    }\n}"},
      // Before a nearer one that follows, above its comment line.
      {"export component A {\n    ^Rectangle {\n        // size\n        height: 4px;\n    }\n}", "background", "red",
       "export component A {\n    Rectangle {\n        background: red;\n        // size\n        height: 4px;\n"
       "    }\n}"},
      // A binding alone on its line goes with its comment line; the empty line above stays.
      {"export component A {\n    ^Rectangle {\n        x: 1px;\n\n        // the width\n        width: 3px;\n    }\n}",
       "width", nullptr, "export component A {\n    Rectangle {\n        x: 1px;\n\n    }\n}"},
      // The first of two bindings on one line goes through its semicolon only.
      {"export component A {\n    ^Rectangle { x: 1px; y: 2px; }\n}", "x", nullptr,
       "export component A {\n    Rectangle {  y: 2px; }\n}"},
      // A declaration keeps itself and loses its initial value.
      {"export component A {\n    ^Rectangle { property <int> count: 4; }\n}", "count", nullptr,
       "export component A {\n    Rectangle { property <int> count; }\n}"},
      {"export component A {\n    ^Rectangle { property <int> count: { 4 } }\n}", "count", nullptr,
       "export component A {\n    Rectangle { property <int> count; }\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    PropertiesDesign design(c.code);
    const auto url = *i_tarno_compiler::parse_url(kPropertiesUri);
    std::optional<i_tarno_common::protocol::WorkspaceEdit> edit;
    if (c.value) {
      edit = property_binding_edit(url, 1, design.element(), c.name, c.value, i_tarno_compiler::ColumnUnit::Utf16);
    } else if (auto removed = remove_binding(url, 1, design.element(), c.name, i_tarno_compiler::ColumnUnit::Utf16)) {
      // remove_binding returns either an edit or an error text, so it is unwrapped here. After an
      // error edit stays empty and applied() answers "no edit", which matches no expected text.
      edit = *removed;
    }
    const std::string result = design.applied(edit);
    EXPECT_EQ(result, c.expected);
    // What an edit writes still compiles.
    testing::load_design(result);
  }
}

TEST(BindingEditTest, AGridCellTakesItsSpans) {
  PropertiesDesign design("export component A { GridLayout { ^Rectangle { } } }");
  const auto url = *i_tarno_compiler::parse_url(kPropertiesUri);
  EXPECT_EQ(design.applied(property_binding_edit(url, 1, design.element(), "colspan", "2",
                                                 i_tarno_compiler::ColumnUnit::Utf16)),
            "export component A { GridLayout { Rectangle {\n    colspan: 2; } } }");
}

TEST(BindingEditTest, RefusedEditsSayWhy) {
  PropertiesDesign design(
      "component Base inherits Rectangle { in property <length> w: 7px; }\n"
      "export component A { ^Base { } }");
  const auto url = *i_tarno_compiler::parse_url(kPropertiesUri);
  // w is a property of this element, but its binding is written in Base, so the element's own text
  // holds nothing to delete.
  auto removed = remove_binding(url, 1, design.element(), "w", i_tarno_compiler::ColumnUnit::Utf16);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Could not find property to delete.");
  EXPECT_FALSE(property_binding_edit(url, 1, design.element(), "no-such", "1", i_tarno_compiler::ColumnUnit::Utf16));
  // Bound only in the base: setting it writes a new binding into the element.
  EXPECT_EQ(
      design.applied(property_binding_edit(url, 1, design.element(), "w", "9px", i_tarno_compiler::ColumnUnit::Utf16)),
      "component Base inherits Rectangle { in property <length> w: 7px; }\n"
      "export component A { Base {\n    w: 9px; } }");
}

}  // namespace
}  // namespace tarno_lsp::preview

namespace tarno_lsp::preview {
namespace {

TEST(FindBindingExpressionTest, LinksAreFollowedTenStepsAtMostAndNeverTwice) {
  std::string code = "export component A {\n";
  for (int i = 0; i <= 11; ++i) code += "    in-out property <int> p" + std::to_string(i) + (i == 11 ? ": 3;\n" : ";\n");
  for (int i = 0; i < 11; ++i) code += "    p" + std::to_string(i) + " <=> p" + std::to_string(i + 1) + ";\n";
  // a and b link to each other and neither has a value, so a lookup started at either finds no
  // natural end.
  code += "    in-out property <int> a;\n    in-out property <int> b;\n    a <=> b;\n    b <=> a;\n";
  code += "    Rectangle {}\n}\n";
  auto cache = testing::load_design(code, "main.tarno", true);
  const auto root = testing::component_named(*cache, "A")->root_element;
  // p2 reaches p11 in ten steps, p1 needs eleven.
  EXPECT_TRUE(find_binding_expression(root, "p2"));
  EXPECT_FALSE(find_binding_expression(root, "p1"));
  // A cycle of links ends without a value.
  EXPECT_FALSE(find_binding_expression(root, "a"));
}

}  // namespace
}  // namespace tarno_lsp::preview
