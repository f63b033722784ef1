// Whole element trees from parsed components: children and reserved ids,
// placeholders, repeated, conditional and match elements, list views and
// slot assignments, with the exact messages and where they point.
#include "compiler/object_tree/from_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "compiler/loader/experimental_features.h"
#include "compiler/tests/component_fixture.h"

namespace i_tarno_compiler {
namespace {

using testing::root_parent_type;

// Every component of `text`, built in order and registered for the next ones.
std::unique_ptr<testing::Document> build_tree(std::string text, std::uint32_t features = kAllFeatures) {
  // The document keeps the text together with what is parsed from it, because the rendering below
  // cuts pieces out of the source by span.
  auto doc = std::make_unique<testing::Document>(std::move(text));
  // Syntax errors are collected apart from doc->diag. Requiring none here means that the expected
  // messages of each case come from building the tree.
  EXPECT_EQ(testing::render_diagnostics(doc->parsed.diags), "") << doc->text;
  // Components are added to a child register, so the names of one test document do not end up in
  // the register it was derived from.
  doc->tr = TypeRegister::child_of(root_register(features));
  for (const auto& node : doc->parsed.root.children()) {
    if (node.kind() != SyntaxKind::Component) continue;
    auto component = std::make_shared<Component>();
    component->id = identifier_text(*node.child_node(SyntaxKind::DeclaredIdentifier)).value_or("");
    component->node = node;
    // The insertion points and slots found during the build are stored in the component through
    // this context, which is why the component has to exist before its root element does.
    const ElementTreeContext context{component->child_insertion_points, component->declared_slots, false, doc->diag,
                                     *doc->tr};
    component->root_element =
        i_tarno_compiler::from_node(*node.child_node(SyntaxKind::Element), "root", root_parent_type(node), context);
    // The root is only available once from_node has returned, so its link to the component is set
    // afterwards.
    component->root_element->enclosing_component = component;
    // Registering after the build means that a component can use the ones written above it, but
    // not itself or later ones. The cases therefore put B or ListView before C.
    doc->tr->add_with_name(component->id, component);
    doc->components.emplace(component->id, component);
  }
  return doc;
}

// The tree in pre-order, one element per line, indented by depth:
// "id: Type" with its repeated, slot and match facts.
void render_tree(const testing::Document& doc, const Element& element, int depth, std::string& out) {
  // An element without an id prints as an underscore, so a missing or rejected id is visible in
  // the expected text.
  out += std::string(2 * depth, ' ') + (element.id.empty() ? "_" : element.id) + ": " + element.base_type.to_string();
  if (const auto& r = element.repeated) {
    // At this stage the model is still the uncompiled syntax node, and its span gives back the
    // written text: `for x[i] in 3` prints the model as 3. A model of another kind would give a
    // null pointer here.
    const auto* model = r->model.as<Expression::Uncompiled>();
    out += (r->is_conditional_element ? " if `" : " for `") + doc.source(model->node.span()) + "`";
    // Both ids are optional in the output: `x[i]` prints data=x index=i, a plain `x` prints only
    // data=x, and a condition prints neither.
    if (!r->model_data_id.empty()) out += " data=" + r->model_data_id;
    if (!r->index_id.empty()) out += " index=" + r->index_id;
    // The height mark shows that the list view's content height is recorded on the repeated
    // element. It is absent when the source binds that height itself.
    if (r->listview) out += r->listview->content_height ? " listview(height)" : " listview";
  }
  if (element.slot_name) out += " slot=" + *element.slot_name;
  if (element.default_content_of_slot) out += " default-of=" + *element.default_content_of_slot;
  // A slot assigned with empty braces leaves no child behind, so this mark is the only trace of it
  // in the output.
  for (const auto& slot : element.cleared_slots) out += " cleared=" + slot;
  if (element.typed_slot_provider) out += " provides=" + element.typed_slot_provider->id;
  // The wildcard is not part of the count: cases 1, 2 and * print as match(2+*), and a lone *
  // prints as match(0+*).
  for (const auto& match : element.match_infos)
    out += " match(" + std::to_string(match.cases.size()) + (match.wildcard ? "+*" : "") + ")";
  out += "\n";
  // The line of the parent is finished before its children are visited, which gives the pre-order.
  for (const auto& child : element.children) render_tree(doc, *child, depth + 1, out);
}

// Insertion points belong to the component and not to single elements, so they follow after the
// whole tree. The index is a position among the parent's children: 1 means after the first child.
std::string tree(const testing::Document& doc, std::string_view component) {
  std::string out;
  render_tree(doc, *doc.root(component), 0, out);
  for (const auto& [name, point] : doc[component]->child_insertion_points)
    out += "point " + name + " in " + (point.parent->id.empty() ? "_" : point.parent->id) + " at " +
           std::to_string(point.insertion_index) + "\n";
  return out;
}

// The code may declare helper components first. Diagnostics cover the whole document, while the
// tree covers only C.
struct TreeCase {
  const char* code;
  const char* tree;  // of the last component, "C"
  const char* diagnostics;
};

// Runs one case with all experimental features on. The trace prints the source on failure, since
// all cases of a table share the same two expectations.
void check_tree(const TreeCase& c) {
  SCOPED_TRACE(c.code);
  auto doc = build_tree(c.code);
  EXPECT_EQ(tree(*doc, "C"), c.tree);
  EXPECT_EQ(doc->describe(doc->diag), c.diagnostics);
}

TEST(ElementTree, ChildrenAndPlaceholders) {
  // Rejected input still gives a tree. A reserved id is dropped but its element stays, and a
  // second @children is reported without moving the first: with one Text before it, the point
  // stays at 1. In repeated and conditional elements the placeholder records no point at all.
  const TreeCase cases[] = {
      {"component C { a := Rectangle { b := Text { } } Text { } }",
       "root: Empty\n  a: Rectangle\n    b: Text\n  _: Text\n", ""},
      {"component C { self := Rectangle { } parent := Text { } }", "root: Empty\n  _: Rectangle\n  _: Text\n",
       "error: 'self' is a reserved id @`self`\nerror: 'parent' is a reserved id @`parent`\n"},
      {"component C inherits Rectangle { Text { } @children Text { } @children }",
       "root: Rectangle\n  _: Text\n  _: Text\npoint @children in root at 1\n",
       "error: The @children placeholder can only appear once in an element @`@children`\n"},
      {"component C inherits Rectangle { for x[i] in 3 : Rectangle { @children } }",
       "root: Rectangle\n  _: Rectangle for `3` data=x index=i\n",
       "error: The @children placeholder cannot appear in a repeated element @`@children`\n"},
      {"component C inherits Rectangle { if cond : Rectangle { } }", "root: Rectangle\n  _: Rectangle if `cond`\n", ""},
      {"component C inherits Rectangle { if cond : Rectangle { @children } }",
       "root: Rectangle\n  _: Rectangle if `cond`\n",
       "error: The @children placeholder cannot appear in a conditional element @`@children`\n"},
      {"component C { x := Rectangle { } }", "root: Empty\n  x: Rectangle\n", ""},
  };
  for (const auto& c : cases) check_tree(c);
}

TEST(ElementTree, MatchElements) {
  // Children of the cases become ordinary children of the element that holds the match. The case
  // `2 : { }` counts as a case but adds no child, so three branches give two elements here. A
  // match with only a wildcard is a warning and still builds its Text, while an empty one is an
  // error.
  const TreeCase cases[] = {
      {"component C inherits Rectangle { match v { 1 : Text { } 2 : { } * : Rectangle { } } }",
       "root: Rectangle match(2+*)\n  _: Text\n  _: Rectangle\n", ""},
      {"component C inherits Rectangle { match v { * : Text { } } }", "root: Rectangle match(0+*)\n  _: Text\n",
       "warning: Unnecessary match statement always matches the '*' case @`* : Text { }`\n"},
      {"component C inherits Rectangle { match v { } }", "root: Rectangle match(0)\n",
       "error: Expected at least one case @`match v { }`\n"},
      {"component C inherits Rectangle { match v { 1 : Text { @children } } }", "root: Rectangle match(1)\n  _: Text\n",
       "error: The @children placeholder cannot appear in a match element @`@children`\n"},
  };
  for (const auto& c : cases) check_tree(c);

  // Only the Match bit is cleared, so the single expected message cannot come from another
  // disabled feature.
  auto doc = build_tree("component C inherits Rectangle { match v { 1 : Text { } } }",
                        kAllFeatures & ~i_tarno_compiler::feature_bit(ExperimentalFeature::Match));
  EXPECT_EQ(doc->describe(doc->diag),
            "error: 'match' is experimental. Add 'match' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment "
            "variable or to 'experimental-features' in the project file @`match v { 1 : Text { } }`\n");
}

TEST(ElementTree, ListViews) {
  // The sources declare their own ListView on top of Flickable. In the second case the deprecated
  // viewport-height is bound, so the height mark disappears. In the third, the first `for` is
  // accepted and each later child gets an error, yet all three stay in the tree and both repeated
  // elements keep their list view data.
  const TreeCase cases[] = {
      {"component ListView inherits Flickable { out property <length> visible-height; out property <length> "
       "visible-width; } component C inherits Window { ListView { for x in 3 : Text { } } }",
       "root: Window\n  _: ListView\n    _: Text for `3` data=x listview(height)\n", ""},
      {"component ListView inherits Flickable { out property <length> visible-height; out property <length> "
       "visible-width; } component C inherits Window { ListView { viewport-height: 10px; for x in 3 : Text { } } }",
       "root: Window\n  _: ListView\n    _: Text for `3` data=x listview\n",
       "warning: The property 'viewport-height' has been deprecated: Please use 'content-height' instead "
       "@`viewport-height`\n"},
      {"component ListView inherits Flickable { out property <length> visible-height; out property <length> "
       "visible-width; } component C inherits Window { ListView { for x in 3 : Text { } Text { } for y in 2 : Text { } "
       "} }",
       "root: Window\n  _: ListView\n    _: Text for `3` data=x listview(height)\n    _: Text\n"
       "    _: Text for `2` data=y listview(height)\n",
       "error: A ListView can just have a single 'for' as children. Anything else is not supported @`Text { }`\n"
       "error: A ListView can just have a single 'for' as children. Anything else is not supported "
       "@`for y in 2 : Text { }`\n"},
  };
  for (const auto& c : cases) check_tree(c);
}

TEST(ElementTree, Slots) {
  // Covers assignments with `<<`, placeholders and typed slots. Unknown and duplicate assignments
  // are reported but keep their elements, whereas `children <<` and a placeholder for a slot of
  // the base add none. Assigning on the root of C, which inherits B, also marks the element as
  // default content. Default content is placed where the placeholder stands and not where the slot
  // is declared: with a Rectangle in between, the point is at 1. A typed placeholder becomes an
  // element of its own, and the point lies inside it.
  const TreeCase cases[] = {
      {"component B { slot header; slot footer; header { } } component C { b := B { header << Text { } footer << {} } "
       "}",
       "root: Empty\n  b: B cleared=footer\n    _: Text slot=header\n", ""},
      {"component B { slot header; header { } } component C inherits B { header << Text { } }",
       "root: B\n  _: Text slot=header default-of=header\n", ""},
      {"interface I { } component B { slot <I> item; } component C { b := B { item << {} } }", "root: Empty\n  b: B\n",
       "error: Typed slot 'item' requires a component that provides 'I' @`item << {}`\n"},
      {"component B { slot header; } component C { b := B { children << Text { } } }", "root: Empty\n  b: B\n",
       "error: The name 'children' is reserved for the default slot; add the element as a direct child instead "
       "@`children`\n"},
      {"component B inherits Rectangle { } component C { b := B { nope << Text { } } }",
       "root: Empty\n  b: B\n    _: Text slot=nope\n", "error: Unknown slot 'nope' in 'B' @`nope`\n"},
      {"component B { slot header; header { } } component C { b := B { header << Text { } header << Text { } } }",
       "root: Empty\n  b: B\n    _: Text slot=header\n    _: Text slot=header\n",
       "error: Duplicate assignment to slot 'header' @`header`\n"},
      {"component C inherits Rectangle { slot header; header { } }", "root: Rectangle\npoint header in root at 0\n",
       ""},
      {"component C inherits Rectangle { slot header << Text { } Rectangle { } header { } }",
       "root: Rectangle\n  _: Rectangle\n  _: Text default-of=header\npoint header in root at 1\n", ""},
      {"component C inherits Rectangle { slot header; header { } header { } }",
       "root: Rectangle\npoint header in root at 0\n",
       "error: The slot 'header' can only appear once in an element @`header { }`\n"},
      {"component B { slot header; } component C { b := B { header { } } }", "root: Empty\n  b: B\n",
       "error: Assign to slot 'header' of 'B' with 'header << ...' @`header`\n"},
      {"interface I { } component C inherits Rectangle { slot <I> item; item { x: 1px; "
       "Text { } } }",
       "root: Rectangle\n  item: I provides=I\npoint item in item at 0\n",
       "error: Typed slot placeholders only accept property bindings and callback connections @`Text { }`\n"},
  };
  // Each case builds a fresh document, so slots and names of one case cannot reach the next.
  for (const auto& c : cases) check_tree(c);
}

// A slot's default content that holds a placeholder, its own or another slot's, directly
// or in a repeated element: the placeholder is rejected, and no default content is built
// inside a default content, which for the slot's own placeholder would go on without end.
TEST(ElementTree, PlaceholdersInsideADefaultContent) {
  // In the second case a's content holds b and b's content holds a, so building either inside the
  // other would never finish. Each is reported once and left empty, and both placeholders in the
  // root keep their points, at 0 and 1. In the third case the inner placeholder sits in a repeated
  // element, and the message is the one for repeated elements.
  const TreeCase cases[] = {
      {"component C inherits Rectangle { slot a << Rectangle { a { } } a { } }",
       "root: Rectangle\n  _: Rectangle default-of=a\npoint a in root at 0\n",
       "error: The slot 'a' cannot appear in the default content of slot 'a' @`a { }`\n"},
      {"component C inherits Rectangle { slot a << Rectangle { b { } } slot b << Text { a { } } a { } b { } }",
       "root: Rectangle\n  _: Rectangle default-of=a\n  _: Text default-of=b\npoint a in root at 0\npoint b in root at 1\n",
       "error: The slot 'b' cannot appear in the default content of slot 'a' @`b { }`\n"
       "error: The slot 'a' cannot appear in the default content of slot 'b' @`a { }`\n"},
      {"component C inherits Rectangle { slot a << Rectangle { for i in 2 : Rectangle { a { } } } a { } }",
       "root: Rectangle\n  _: Rectangle default-of=a\n    _: Rectangle for `2` data=i\npoint a in root at 0\n",
       "error: The slot 'a' cannot appear in a repeated element @`a { }`\n"},
  };
  for (const auto& c : cases) check_tree(c);
}

}  // namespace
}  // namespace i_tarno_compiler
