// The reads that expressions and layout computations report to a handler,
// recorded in order on small documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/passes/binding_analysis/property_path.h"
#include "compiler/passes/binding_analysis/reads.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

using passes::PathView;
using passes::ReadKind;

// Records, as text, the property reads that the binding analysis reports for an expression or a
// layout, and compares their order and number with an expected string. Small documents are
// compiled, then expressions are taken from their bindings or built by hand and walked with a
// recorder as the handler. The layout tests also attach layout records and property references to
// the compiled elements, so that the computations have something to read. An element without an id
// appears as "root" in the text, and each walk starts with a fresh recorder.
std::string name_of(const Element& element) { return element.id.empty() ? "root" : element.id; }

// "a/b.prop" per read, a "?" after a dependency that marks nothing.
struct Recorder {
  // Kept in the order of the calls and with repeats, because both are part of what the tests
  // check.
  std::vector<std::string> reads;
  // The path's elements are the instances passed on the way, followed by the element that holds
  // the property. A property on the root of the component behind `c` becomes
  // "c/root.layoutinfo-h", while one on `c` itself would be "c." and its name. A reference with an
  // empty name leaves the text ending in a dot.
  void operator()(PathView path, ReadKind kind) {
    std::string text;
    for (const ElementRc& element : path.elements) text += name_of(*element) + "/";
    text += name_of(*path.prop->element()) + "." + path.prop->name();
    if (kind == ReadKind::DependencyOnly) text += "?";
    reads.push_back(std::move(text));
  }
  std::string joined() const { return fmt::format("{}", fmt::join(reads, " ")); }
};

struct Loaded {
  // The component below is taken from this result, so it is filled in after the compilation.
  CompiledSource compiled;
  ComponentRc component;
  // The root is asked for by the word "root", as the recorder prints it. An unknown id records a
  // test failure and returns null without ending the test, so ids passed here have to exist in the
  // document.
  ElementRc element(std::string_view id) const {
    if (id == "root") return component->root_element;
    ElementRc found = find_element_by_id(component->root_element, id);
    if (!found) ADD_FAILURE() << "no element " << id;
    return found;
  }
  // Returns a reference into the element's own bindings. The pointer from element() is a
  // temporary, but the element lives on in the component's tree, so the reference holds as long as
  // the Loaded does and the binding is not replaced.
  const Expression& binding(std::string_view id, std::string_view name) const {
    return element(id)->bindings.at(std::string(name)).expression;
  }
};

// Each document passed in needs a component named A. Errors fail the test with the rendered
// diagnostics, so a mistake in a test document shows up here and not as a puzzling list of reads.
Loaded load(std::string source) {
  Loaded loaded{compile_source(std::move(source)), nullptr};
  EXPECT_FALSE(loaded.compiled.diag.has_errors()) << describe_diagnostics(loaded.compiled);
  loaded.component = loaded.compiled.component("A");
  return loaded;
}

// The context element matters for builtins that name no element: the window whose font size they
// read is found from it.
std::string reads_of(const ElementRc& context, const Expression& expression) {
  Recorder recorder;
  passes::recurse_expression(context, expression, recorder);
  return recorder.joined();
}

// Builds a builtin call directly, with no source text. The orientation is part of the callee, not
// an argument, and defaults to horizontal for the kinds whose expected reads do not turn on it.
Expression call(BuiltinFunctionKind kind, std::vector<Expression> arguments,
                Orientation orientation = Orientation::Horizontal) {
  return Expression::FunctionCall{Callable{Callable::Builtin{{kind, orientation}}}, std::move(arguments), std::nullopt};
}
Expression element_ref(const ElementRc& element) { return Expression::ElementReference{element}; }

TEST(ExpressionReads, BindingsReportTheirReadsInPostOrder) {
  Loaded doc = load(R"(export component A {
    property <int> a: 1;
    property <int> b: 2;
    property <int> literals: 1 + 2 * 3;
    property <int> twice: a + a;
    property <int> field: pos.x;
    property <{x: int}> pos;
    callback cb(int, int);
    function f() { self.a = b; cb(a, b); }
})");
  ElementRc root = doc.element("root");
  // Repeats are not merged, so `a + a` gives two reads, and reading one field reads the whole
  // property that holds the struct. In f, the assignment gives root.a and root.b, then the call
  // gives its arguments root.a and root.b and at last root.cb.
  const std::pair<const char*, const char*> cases[] = {
      {"literals", ""},
      {"twice", "root.a root.a"},
      {"field", "root.pos"},
      // The assignment's target is read like any reference; the callback
      // comes after its arguments.
      {"f", "root.a root.b root.a root.b root.cb"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(reads_of(root, doc.binding("root", name)), expected) << name;
}

TEST(ExpressionReads, BuiltinsReadTheirElementsImplicitly) {
  Loaded doc = load(R"(export component A inherits Window {
    outer := Rectangle {
        middle := Rectangle {
            inner := Rectangle {}
        }
    }
    input := TextInput {}
})");
  ElementRc inner = doc.element("inner");
  ElementRc input = doc.element("input");
  using K = BuiltinFunctionKind;
  // An element passed as an argument is no read in itself; the builtin decides which of its
  // properties count. For the absolute position these are x and y of the element and of each
  // parent up to the root: four elements for `inner`, one for the root. Most of these reads carry
  // the "?" of a mere dependency, but EnsureVisible and the window's font size are reported as
  // marking reads.
  const std::pair<Expression, const char*> cases[] = {
      {call(K::ItemAbsolutePosition, {element_ref(inner)}),
       "inner.x? inner.y? middle.x? middle.y? outer.x? outer.y? root.x? root.y?"},
      {call(K::ItemAbsolutePosition, {element_ref(doc.element("root"))}), "root.x? root.y?"},
      {call(K::HasSelection, {element_ref(input)}),
       "input.text? input.cursor-position-byte-offset? input.anchor-position-byte-offset?"},
      {call(K::ItemFontMetrics, {element_ref(input)}),
       "input.font-size? input.font-weight? input.font-family? input.font-italic?"},
      {call(K::EnsureVisible, {element_ref(input)}), "input."},
      // Without an element argument there is nothing to read.
      {call(K::ItemFontMetrics, {Expression::NumberLiteral{1, Unit::None}}), ""},
      {call(K::GetWindowDefaultFontSize, {}), "root.default-font-size"},
      // With -1 and no unit the width is not given, so a wrapping text
      // depends on its own.
      {call(K::ImplicitLayoutInfo, {element_ref(input), Expression::NumberLiteral{-1, Unit::None}},
            Orientation::Horizontal),
       "input.text? input.font-family? input.font-size? input.font-weight? input.letter-spacing? input.wrap? "
       "input.single-line?"},
      {call(K::ImplicitLayoutInfo, {element_ref(input)}), ""},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(reads_of(inner, expression), expected) << debug_string(expression);
}

// Same call as in the table above, but A does not inherit Window here, so there is no property to
// report and the result is empty.
TEST(ExpressionReads, WindowFontSizeIsReadOnlyInsideAWindow) {
  Loaded doc = load("export component A { r := Rectangle {} }");
  EXPECT_EQ(reads_of(doc.element("r"), call(BuiltinFunctionKind::GetWindowDefaultFontSize, {})), "");
}

TEST(ExpressionReads, ADeepChainIsWalkedWithoutRecursion) {
  Loaded doc = load("export component A { property <int> a; }");
  ElementRc root = doc.element("root");
  Expression chain = Expression::PropertyReference{NamedReference::make(root, "a")};
  // Each round puts the sum so far on the left of a new addition, so the tree becomes 30000 levels
  // deep on that side.
  for (int i = 0; i < 30000; ++i)
    chain = Expression::BinaryExpression{std::move(chain), Expression::PropertyReference{NamedReference::make(root, "a")},
                                         U'+', std::nullopt};
  Recorder recorder;
  passes::recurse_expression(root, chain, recorder);
  // One read from the first reference and one from the right operand of each of the 30000
  // additions.
  EXPECT_EQ(recorder.reads.size(), 30001u);
  // Takes the tree apart one level per round, so that its destruction does not have to nest as
  // deeply as the tree.
  while (auto* binary = chain.as<Expression::BinaryExpression>()) {
    // The left side is moved to a local first: assigning it straight to `chain` would overwrite
    // the node that still owns it.
    Expression lhs = std::move(*binary->lhs);
    chain = std::move(lhs);
  }
}

// Constraints are gathered from the element's bindings at this point, which is why `r` later
// reports r.min-width without a test naming that property.
LayoutItem item_for(const ElementRc& element) {
  auto diag = BuildDiagnostics::discarded();
  return {element, LayoutConstraints::build(element, diag, std::nullopt, false), std::nullopt, std::nullopt};
}

// The info is asked for along the box's own direction. With cross_axis_size the box is given a
// size across it, 100px, in place of one that the items would have to look up themselves.
Expression box_info(std::vector<LayoutItem> items, Orientation orientation, bool cross_axis_size = false) {
  BoxLayout box;
  box.orientation = orientation;
  box.elems = std::move(items);
  Expression::ComputeBoxLayoutInfo info;
  info.layout = std::move(box);
  info.orientation = orientation;
  if (cross_axis_size) info.cross_axis_size = Box<Expression>(Expression::NumberLiteral{100, Unit::Px});
  return info;
}

// The properties of the one element that owns layout records in these
// documents: the layout-info pair and the at-own-height reference.
void give_layout_info(const ElementRc& element) {
  // These are references by name alone. No bindings are added, which is enough because the tests
  // check which properties are reported, not what they hold.
  element->layout_info_prop = {NamedReference::make(element, "layoutinfo-h"), NamedReference::make(element, "layoutinfo-v")};
  element->layout_info_h_at_own_height = NamedReference::make(element, "layoutinfo-h-at-own-height");
}

// Each element stands for one case. `wrapped` needs its width to know its height and `plain` does
// not; `tall` reaches its own height directly and through m; p and q in `loops` read each other,
// which is no error at the stage load() compiles to; `other` reads the height of a different
// element; `label` is like `tall` but a text.
constexpr const char* kLayoutDocument = R"(component C inherits Rectangle {}
export component A {
    r := Rectangle { min-width: 10px; }
    wrapped := Text { text: "x"; wrap: word-wrap; }
    plain := Text { text: "x"; }
    picture := Image {}
    sized := Rectangle {}
    c := C {}
    tall := Rectangle { property <length> m: self.height; preferred-width: self.height; min-height: m; }
    loops := Rectangle { property <length> p: q; property <length> q: p; min-height: p; }
    other := Rectangle { min-height: r.height; }
    label := Text { preferred-width: self.height; }
})";

TEST(LayoutReads, BoxItemsReportTheirLayoutInfoImplicitSizesAndConstraints) {
  Loaded doc = load(kLayoutDocument);
  give_layout_info(doc.element("sized"));
  // The record goes on the root of component C, not on the instance `c`, so that a read has to
  // pass through the instance.
  doc.element("c")->base_type.as_component()->root_element->layout_info_prop = {
      NamedReference::make(doc.element("c")->base_type.as_component()->root_element, "layoutinfo-h"),
      NamedReference::make(doc.element("c")->base_type.as_component()->root_element, "layoutinfo-v")};
  // A box with a single item and no geometry references, so the result holds that item's reads and
  // nothing else.
  auto one = [&](std::string_view id, Orientation orientation, bool cross = false) {
    return reads_of(doc.element("root"), box_info({item_for(doc.element(id))}, orientation, cross));
  };
  const char* kTextV = "wrapped.text? wrapped.font-family? wrapped.font-size? wrapped.font-weight? "
                       "wrapped.letter-spacing? wrapped.line-height-factor? wrapped.wrap? wrapped.overflow? "
                       "wrapped.max-lines?";
  EXPECT_EQ(one("r", Orientation::Horizontal), "r.min-width");
  EXPECT_EQ(one("wrapped", Orientation::Vertical), std::string(kTextV) + " wrapped.width?");
  // Measured for a width the layout supplies, a wrapping text no longer
  // depends on its own.
  EXPECT_EQ(one("wrapped", Orientation::Vertical, true), kTextV);
  EXPECT_EQ(one("plain", Orientation::Vertical).find("width"), std::string::npos);
  EXPECT_EQ(one("picture", Orientation::Horizontal), "picture.source? picture.source-clip-width?");
  // The height of an image follows from its width, so the vertical direction adds picture.width
  // and the clip height to the horizontal reads.
  EXPECT_EQ(one("picture", Orientation::Vertical),
            "picture.source? picture.source-clip-width? picture.source-clip-height? picture.width?");
  EXPECT_EQ(one("sized", Orientation::Horizontal), "sized.layoutinfo-h");
  // Changes the shared document, so the plain horizontal expectation has to come before this line.
  // The vertical one after it shows that the flag leaves that direction alone.
  doc.element("sized")->layout_info_h_uses_own_height = true;
  EXPECT_EQ(one("sized", Orientation::Horizontal), "sized.layoutinfo-h-at-own-height");
  EXPECT_EQ(one("sized", Orientation::Vertical), "sized.layoutinfo-v");
  // An instance reads its component root's layout info through its own path.
  EXPECT_EQ(one("c", Orientation::Horizontal), "c/root.layoutinfo-h");
}

TEST(LayoutReads, LayoutsEndWithTheirGeometryAndSolveAcrossReadsAlignments) {
  Loaded doc = load(kLayoutDocument);
  ElementRc root = doc.element("root");
  BoxLayout box;
  box.orientation = Orientation::Horizontal;
  box.elems = {item_for(doc.element("r"))};
  box.elems[0].cross_axis_self_alignment = NamedReference::make(doc.element("r"), "self-align");
  box.cross_alignment = NamedReference::make(root, "cross");
  box.geometry.alignment = NamedReference::make(root, "alignment");
  box.geometry.spacing.horizontal = NamedReference::make(root, "spacing");
  box.geometry.padding.left = NamedReference::make(root, "padding-left");
  box.geometry.rect.width_reference = NamedReference::make(root, "width");
  box.geometry.rect.height_reference = NamedReference::make(root, "height");
  // Along the box's direction the size comes first, then the items' constraints, then alignment,
  // spacing and padding. Across it, root.height replaces root.width, and the box's cross alignment
  // and the item's own take the place of r.min-width, which constrains the horizontal direction.
  EXPECT_EQ(reads_of(root, Expression::SolveBoxLayout{box, Orientation::Horizontal}),
            "root.width r.min-width root.alignment root.spacing root.padding-left");
  EXPECT_EQ(reads_of(root, Expression::SolveBoxLayout{box, Orientation::Vertical}),
            "root.height root.cross r.self-align root.alignment root.spacing root.padding-left");
}

TEST(LayoutReads, FlexboxSolveReadsItsSizeAndTheCrossAxisOfItsItems) {
  Loaded doc = load(kLayoutDocument);
  ElementRc root = doc.element("root");
  give_layout_info(doc.element("sized"));
  FlexboxLayout flex;
  flex.elems = {item_for(doc.element("sized")), item_for(doc.element("tall")), item_for(doc.element("label"))};
  flex.geometry.rect.width_reference = NamedReference::make(root, "width");
  flex.geometry.rect.height_reference = NamedReference::make(root, "height");
  // No direction: a row, so the items' vertical layout info is read along
  // the cross axis. The constraints come first, each item's horizontal ones
  // before its vertical ones.
  EXPECT_EQ(reads_of(root, Expression::SolveFlexboxLayout{flex}),
            "tall.preferred-width tall.min-height label.preferred-width root.width sized.layoutinfo-v");
  // Along a horizontal cross axis a preferred width computed from the
  // item's own height counts, except on a text.
  Recorder recorder;
  // `label` also computes its preferred width from its own height, yet it is missing from the
  // result because it is a Text. The read on `tall` is a mere dependency, hence the "?".
  passes::visit_layout_items_layoutinfo_cross_axis_dependencies(std::span<const LayoutItem>(flex.elems),
                                                                Orientation::Horizontal, recorder);
  EXPECT_EQ(recorder.joined(), "sized.layoutinfo-h tall.preferred-width?");
}

TEST(LayoutReads, ConstraintsReadOwnGeometryOnlyThroughTheirOwnElement) {
  Loaded doc = load(kLayoutDocument);
  auto reads_geometry = [&](std::string_view id, std::string_view name) {
    return passes::constraint_reads_own_geometry(NamedReference::make(doc.element(id), name));
  };
  // min-height reads m, and m reads self.height, so the search has to follow properties of the
  // same element and not just look at the constraint's own binding.
  EXPECT_TRUE(reads_geometry("tall", "min-height"));
  EXPECT_TRUE(reads_geometry("tall", "preferred-width"));
  // Here p and q lead back to each other without reaching a size. The answer is false, and the
  // search has to end in spite of the cycle.
  EXPECT_FALSE(reads_geometry("loops", "min-height"));
  // A height is read, but it belongs to `r`, so it is not the element's own geometry.
  EXPECT_FALSE(reads_geometry("other", "min-height"));
  EXPECT_FALSE(reads_geometry("r", "min-width"));
}

}  // namespace
}  // namespace i_tarno_compiler::testing
