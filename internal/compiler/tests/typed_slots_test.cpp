// Named slots: declarations, forwardings, rejected placeholders, lookups along
// the base chain, typed-slot assignments and the lowering checks.
#include "compiler/object_tree/typed_slots/typed_slots.h"

#include <gtest/gtest.h>

#include "compiler/tests/component_fixture.h"

namespace i_tarno_compiler {
namespace {

using testing::load_components;

// "name<Interface> << `default`", blank-separated.
std::string render_slots(const testing::Document& doc, const std::vector<DeclaredSlot>& slots) {
  std::string out;
  for (const auto& slot : slots) {
    if (!out.empty()) out += ' ';
    out += slot.name;
    // The interface is null for an untyped slot and also when the named type was rejected, so
    // `slot <P> item` with a component P is shown as plain "item".
    if (slot.interface) out += "<" + slot.interface->id + ">";
    if (slot.default_content) out += " << `" + doc.source(slot.default_content->span()) + "`";
  }
  return out;
}

// Names the syntax that created an insertion point. The variant's remaining case, the @children
// placeholder, is the fallthrough, so a new alternative would be shown as "children" until it gets
// its own test here.
std::string_view node_kind(const ChildInsertionPointNode& node) {
  if (std::holds_alternative<ChildInsertionPointNode::SlotForwarding>(node.value)) return "forwarding";
  if (std::holds_alternative<ChildInsertionPointNode::SlotPlaceholder>(node.value)) return "placeholder";
  return "children";
}

// "key->parent@index by kind `syntax`" for every insertion point of `C`, and
// "base<-forwarded" for every forwarding of its root.
std::string render_forwarding(const testing::Document& doc) {
  const auto& component = *doc["C"];
  std::string out;
  for (const auto& [key, point] : component.child_insertion_points) {
    // The root is recognized by identity, not by id. That separates the two kinds of forwarding in
    // the expected strings: an untyped one gives "mine->root@0", while a typed one gives
    // "mine->mine@0", where the parent is a child element named after the slot.
    const std::string parent = point.parent == component.root_element ? "root" : point.parent->id;
    out += fmt::format("{}->{}@{} by {} `{}`\n", key, parent, point.insertion_index, node_kind(*point.node),
                       doc.source(insertion_point_syntax(*point.node).span()));
  }
  // These lines come after all insertion points. Typed forwardings leave no entry in
  // slot_forwardings, so they have no "base<-forwarded" line.
  for (const auto& forwarding : component.root_element->slot_forwardings)
    out += fmt::format("{}<-{} `{}`\n", forwarding.base_slot, forwarding.forwarded_slot,
                       doc.source(forwarding.node.span()));
  return out;
}

struct SlotCase {
  std::string_view code;  // the slots of component `C` are shown
  std::string_view slots;
  std::string_view diagnostics;
  // A row that leaves this out runs with all experimental features on; a trailing 0 turns them off
  // to check the message of the feature gate.
  std::uint32_t features = kAllFeatures;
};

TEST(ApplySlots, Declarations) {
  // Most rejected declarations still register the slot, stripped of what was wrong with it, so
  // later uses of the name don't fail as well. The exception is redeclaring an inherited slot:
  // 'header' is dropped and only 'footer' remains.
  const SlotCase cases[] = {
      // Reported, and still registered.
      {"component C { slot header; }", "header",
       "error: 'named slots' is experimental. Add 'named-slots' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment "
       "variable or to 'experimental-features' in the project file @`slot header;`\n",
       0},
      {"component C { slot header << Text {} slot Foo_Bar; }", "header << `Text {}` Foo-Bar", ""},
      {"interface I { } component C { slot <I> item << Text {} }", "item<I>",
       "error: Typed slots don't support default content yet @`Text {}`\n"},
      {"component P { } component C { slot <P> item; }", "item", "error: Slot type 'P' must be an interface @`P`\n"},
      {"component C { slot <Nope> item << Text {} }", "item",
       "error: Unknown element 'Nope' @`Nope`\nerror: Typed slots don't support default content yet @`Text {}`\n"},
      {"component A { slot header; } component B inherits A { } component C inherits B { slot header; slot footer; }",
       "footer",
       "error: Remove the declaration of slot 'header' inherited from 'B'; assign with 'header << ...' to replace "
       "its content @`header`\n"},
      // Only a root element redeclares its base's slot; inside, it is a new slot.
      {"component B { slot header; } component C { b := B { slot header; } }", "header", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto doc = load_components(std::string(c.code), c.features);
    // Syntax errors go to a separate sink. Checking that it is empty first makes sure that the
    // messages compared below come from building the object tree and not from a typo in the case.
    EXPECT_EQ(doc->describe(doc->parsed.diags), "");
    EXPECT_EQ(render_slots(*doc, doc->components["C"]->declared_slots), c.slots);
    EXPECT_EQ(doc->describe(doc->diag), c.diagnostics);
  }
}

struct ForwardingCase {
  std::string_view code;  // forwardings of the root of component `C`
  std::string_view forwarding;
  std::string_view diagnostics;
  std::uint32_t features = kAllFeatures;
};

TEST(ApplySlots, Forwardings) {
  // Rows with an empty forwarding string are those where the forwarding was refused outright.
  // Using `mine` twice is different: in the untyped case both h1<-mine and h2<-mine are kept
  // beside the error, but there is still a single insertion point for 'mine'.
  const ForwardingCase cases[] = {
      {"component B { slot header; } component C inherits B { slot mine; header << mine; Rectangle {} }",
       "mine->root@0 by forwarding `mine`\nheader<-mine `mine`\n", ""},
      {"component B { slot header; } component C inherits B { children << x; header << children; }", "",
       "error: The name 'children' is reserved for the default slot. Use @children instead @`children`\n"
       "error: The name 'children' is reserved for the default slot. Use @children instead @`children`\n"},
      {"component B { slot header; } component C inherits B { slot mine; header << mine; header << mine; }",
       "mine->root@0 by forwarding `mine`\nheader<-mine `mine`\n",
       "error: Duplicate assignment to slot 'header' @`header`\n"},
      {"component C inherits Rectangle { header << x; }", "",
       "error: Slot forwarding can only be used on components @`header << x;`\n"},
      {"component B { } component C inherits B { header << x; }", "",
       "error: Unknown slot 'header' in 'B' @`header`\n"},
      {"component B { slot header; slot footer; } component C inherits B { header << a.b; footer << f(); }", "",
       "error: Slot forwarding requires a slot identifier on the right-hand side @`a.b`\n"
       "error: Slot forwarding requires a slot identifier on the right-hand side @`f()`\n"},
      {"component B { slot h1; slot h2; } component C inherits B { slot mine; h1 << mine; h2 << mine; }",
       "mine->root@0 by forwarding `mine`\nh1<-mine `mine`\nh2<-mine `mine`\n",
       "error: The slot 'mine' can only appear once in an element @`mine`\n"},
      {"interface I { } component B { slot <I> header; } component C inherits B { slot mine; header << mine; }", "",
       "error: Declare slot 'mine' with the interface required by 'header' @`mine`\n"
       "note: The slot 'mine' is declared here @`mine`\n"},
      {"interface I { } component B { slot <I> header; } component C inherits B { header << mine; }", "",
       "error: Declare slot 'mine' with the interface required by 'header' @`mine`\n"},
      {"interface I { } interface J { } component B { slot <I> header; } "
       "component C inherits B { slot <J> mine; header << mine; }",
       "", "error: Forwarded slot 'mine' has an incompatible interface @`mine`\n"},
      {"interface I { } component B { slot <I> h1; slot <I> h2; } "
       "component C inherits B { slot <I> mine; h1 << mine; h2 << mine; }",
       "mine->mine@0 by forwarding `mine`\n",
       "error: The slot 'mine' can only appear once in an element @`mine`\n"
       "note: The slot 'mine' is already used here @`mine`\n"},
      {"component B { slot header; } component C inherits B { header << mine; }", "",
       "error: 'named slots' is experimental. Add 'named-slots' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment "
       "variable or to 'experimental-features' in the project file @`slot header;`\n"
       "error: 'slot forwarding' is experimental. Add 'named-slots' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES "
       "environment variable or to 'experimental-features' in the project file @`header << mine;`\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto doc = load_components(std::string(c.code), c.features);
    EXPECT_EQ(doc->describe(doc->parsed.diags), "");
    // Both the tree and the messages are compared, since a refused forwarding must leave no
    // insertion point behind and an accepted one must not be lost when a second one is reported.
    EXPECT_EQ(render_forwarding(*doc), c.forwarding);
    EXPECT_EQ(doc->describe(doc->diag), c.diagnostics);
  }
}

TEST(ApplySlots, TypedForwardingAddsOnePlaceholderChild) {
  auto doc = load_components(
      "interface I { } component B { slot <I> header; } component C inherits B { slot <I> mine; header << mine; "
      "Rectangle {} }");
  EXPECT_EQ(doc->describe(doc->diag), "");
  const auto& root = *doc->root("C");
  // The source has one child, the Rectangle. The second comes from the typed forwarding, which
  // needs a real element to stand where the content of the interface type will go.
  ASSERT_EQ(root.children.size(), 2u);
  const auto& placeholder = *root.children[0];  // appended before the children were built
  EXPECT_EQ(placeholder.id, "mine");
  // The placeholder carries both names: its id is the slot that C declares, and slot_name is the
  // slot of B that it fills.
  EXPECT_EQ(placeholder.slot_name, "header");
  EXPECT_EQ(placeholder.typed_slot_provider, doc->components["I"]);
  EXPECT_EQ(placeholder.base_type, ElementType::component(doc->components["I"]));
  // The placeholder gets as many debug entries as the root, so code that reads debug.front(), as
  // these tests do, finds a node on it too.
  EXPECT_EQ(placeholder.debug.size(), root.debug.size());
  EXPECT_EQ(placeholder.enclosing_component.lock(), doc->components["C"]);
  // A typed forwarding is expressed by the placeholder child alone. An entry here as well would
  // forward the same slot twice.
  EXPECT_TRUE(root.slot_forwardings.empty());
  EXPECT_EQ(render_forwarding(*doc), "mine->mine@0 by forwarding `mine`\n");
}

TEST(ApplySlots, TypedForwardingOfAnAssignedSlot) {
  // The last argument, false, leaves the slots unapplied, so that the test can change the tree
  // first and then call apply_slots itself.
  auto doc = load_components(
      "interface I { } component B { slot <I> header; } component C inherits B { slot <I> mine; header << mine; }",
      kAllFeatures, false);
  auto assigned = testing::make_element(ElementType::error(), "content");
  // The name marks this element as the content of B's 'header'. It has to be in place before
  // apply_slots runs on C, because the forwarding is checked against the children already there.
  assigned->slot_name = "header";
  doc->root("C")->children.push_back(assigned);
  auto& b = *doc->components["B"];
  // B goes first: the forwarding in C looks up 'header' among the slots declared by B, and they
  // are filled in by this call.
  Element::apply_slots(doc->element_node("B"), b.root_element, b.child_insertion_points, b.declared_slots, doc->diag,
                       *doc->tr);
  auto& c = *doc->components["C"];
  Element::apply_slots(doc->element_node("C"), c.root_element, c.child_insertion_points, c.declared_slots, doc->diag,
                       *doc->tr);
  EXPECT_EQ(doc->describe(doc->diag), "error: Duplicate assignment to slot 'header' @`mine`\n");
  // The one child is the element added by hand. The rejected forwarding must not append its
  // placeholder next to it.
  EXPECT_EQ(c.root_element->children.size(), 1u);
}

TEST(ApplySlots, ForwardedSlotWithAPlaceholder) {
  auto doc =
      load_components("component B { slot header; } component C inherits B { slot mine; header << mine; Rectangle {} }",
                      kAllFeatures, false);
  auto& b = *doc->components["B"];
  Element::apply_slots(doc->element_node("B"), b.root_element, b.child_insertion_points, b.declared_slots, doc->diag,
                       *doc->tr);
  auto& c = *doc->components["C"];
  // This node merely gives the placeholder some valid syntax to point at; the source of this case
  // contains no slot placeholder. The parent is dereferenced without a check because a child
  // element's node sits inside another node.
  const auto placeholder_node = *doc->root("C")->children[0]->debug.front().node.parent();
  // The point is added before apply_slots runs on C, which receives this same map and so finds
  // 'mine' taken when it comes to the forwarding.
  c.child_insertion_points.emplace(
      "mine",
      ChildrenInsertionPoint{c.root_element->children[0], 0,
                             ChildInsertionPointNode{ChildInsertionPointNode::SlotPlaceholder{placeholder_node}}});
  Element::apply_slots(doc->element_node("C"), c.root_element, c.child_insertion_points, c.declared_slots, doc->diag,
                       *doc->tr);
  EXPECT_EQ(doc->describe(doc->diag),
            "error: The slot 'mine' cannot be forwarded and used as a placeholder in the same component @`mine`\n");
  // The placeholder's point stays as it was. Had the forwarding replaced it, the parent would now
  // be the root element.
  EXPECT_EQ(c.child_insertion_points.at("mine").parent, c.root_element->children[0]);
}

TEST(RejectSlotPlaceholders, ReportsAndMarksTheSlot) {
  auto doc = load_components("component C { slot a; slot b; Rectangle {} TouchArea {} }");
  auto& c = *doc->components["C"];
  const auto& children = c.root_element->children;
  // Stands for the insertion points gathered inside an element that may not hold any, here one for
  // @children and one for slot 'a'. Slot 'b' has none, which makes it the control for the flag
  // checked below.
  NameMap<ChildrenInsertionPoint> inside;
  inside.emplace(
      "@children",
      ChildrenInsertionPoint{
          children[0], 0,
          ChildInsertionPointNode{ChildInsertionPointNode::ChildrenPlaceHolder{children[0]->debug.front().node}}});
  inside.emplace(
      "a", ChildrenInsertionPoint{
               children[1], 0,
               ChildInsertionPointNode{ChildInsertionPointNode::SlotPlaceholder{children[1]->debug.front().node}}});
  BuildDiagnostics diag;
  // The map is handed over, so the caller keeps no points for these placeholders. The last
  // argument is put into the messages as the place where the placeholder cannot appear.
  Element::reject_slot_placeholders(diag, c.declared_slots, std::move(inside), "a repeated element");
  EXPECT_EQ(doc->describe(diag),
            "error: The @children placeholder cannot appear in a repeated element @`Rectangle {}`\n"
            "error: The slot 'a' cannot appear in a repeated element @`TouchArea {}`\n");
  // The flag tells a slot whose placeholder was refused from one that never had any. It is set on
  // the declaration itself, so declared_slots must be passed as the component's own list and not
  // as a copy.
  EXPECT_TRUE(c.declared_slots[0].has_rejected_placeholder);
  EXPECT_FALSE(c.declared_slots[1].has_rejected_placeholder);
}

TEST(LookupSlot, WalksTheBaseChainAndStopsAtCycles) {
  auto doc = load_components(
      "component A { slot deep; slot shared; } component B inherits A { } "
      "component C inherits B { } component D inherits Rectangle { }");
  // Construction refuses a redeclaration; a pass may still add one.
  auto nearer = *lookup_slot(doc->components["A"], "shared");
  // The copy is otherwise equal to A's declaration. Giving it default content makes the two
  // distinguishable, so the check on `shared` can tell which one was found.
  nearer.default_content = nearer.name_node;
  doc->components["B"]->declared_slots.push_back(nearer);
  // C and B don't declare 'deep', so the search has to go through two bases before it reaches A.
  auto deep = lookup_slot(doc->components["C"], "deep");
  ASSERT_TRUE(deep);
  EXPECT_EQ(doc->source(deep->name_node.span()), "deep");
  auto shared = lookup_slot(doc->components["C"], "shared");
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->default_content);  // the nearest declaration
  EXPECT_FALSE(lookup_slot(doc->components["D"], "deep"));
  EXPECT_FALSE(lookup_slot(doc->components["C"], "nope"));

  // A inheriting C closes a cycle: the search ends instead of looping.
  doc->root("A")->base_type = ElementType::component(doc->components["C"]);
  // The chain is now C, B, A and C again. A missing name is the case that would run forever, since
  // nothing is found that could end the search early.
  EXPECT_FALSE(lookup_slot(doc->components["C"], "nope"));
  // A cycle must not hide what can be reached before it closes: from B the next step is A, which
  // declares 'deep'.
  EXPECT_TRUE(lookup_slot(doc->components["B"], "deep"));
  // Cuts the cycle again, so that nothing that runs later, the teardown of the document included,
  // meets a component that is its own base.
  doc->root("A")->base_type = ElementType::error();
}

TEST(ValidateAssignments, ContentOfTypedSlotsImplementsTheInterface) {
  auto doc = load_components(R"(interface I { in property <int> value; }
    component B { slot <I> item; slot plain; }
    component C { b := B { x := Rectangle { } y := Rectangle { in property <int> value; } z := Rectangle { } } })");
  // The slot names are set by hand on the children x, y and z. x and y go to the typed slot
  // 'item', z to the untyped 'plain'.
  const auto& b = *doc->root("C")->children[0];
  b.children[0]->slot_name = "item";
  b.children[1]->slot_name = "item";
  b.children[2]->slot_name = "plain";
  BuildDiagnostics diag;
  validate_assignments(b, diag);
  EXPECT_EQ(doc->describe(diag),
            "error: Cannot implement 'I'.\n- missing 'in property <int> value;' @`Rectangle { }`\n");
  BuildDiagnostics none;
  validate_assignments(*doc->root("C"), none);  // not a component instance
  EXPECT_TRUE(none.empty());
}

TEST(SlotChecks, DefaultContentChildrenAndInnerBuiltins) {
  auto doc = load_components(R"(component A { Rectangle { } }
    component B inherits A { }
    component C inherits Rectangle { r := Rectangle { } t := TouchArea { } })");
  const auto& c = *doc->components["C"];

  BuildDiagnostics diag;
  // The same call is made twice on the same element. Without a slot name in
  // default_content_of_slot it reports nothing, which shows that this field decides and not the
  // element's type.
  error_on_slot_default(c.root_element->children[0], "TabWidget", diag);
  EXPECT_TRUE(diag.empty());
  c.root_element->children[0]->default_content_of_slot = "s";
  error_on_slot_default(c.root_element->children[0], "TabWidget", diag);
  EXPECT_EQ(doc->describe(diag),
            "error: Declare the 'Rectangle' directly in the 'TabWidget'; it can't be the default content of slot 's' "
            "@`Rectangle`\n");

  const auto b_type = ElementType::component(doc->components["B"]);
  // The second argument holds the root elements that are taken into account. B has no children
  // itself, so the answer comes from the Rectangle in A.
  EXPECT_TRUE(base_chain_declares_children(b_type, {doc->root("A").get(), doc->root("B").get()}));
  // A still has its Rectangle, but its root is not in the set, so that child doesn't count.
  EXPECT_FALSE(base_chain_declares_children(b_type, {doc->root("B").get()}));
  EXPECT_FALSE(base_chain_declares_children(ElementType::error(), {doc->root("B").get()}));
  doc->root("A")->children.clear();
  doc->root("A")->base_type = b_type;  // a cycle without children
  // With A's children gone and A inheriting B, nothing can answer true and the chain never reaches
  // an end by itself. The call must still return.
  EXPECT_FALSE(base_chain_declares_children(b_type, {doc->root("A").get(), doc->root("B").get()}));
  doc->root("A")->base_type = ElementType::error();

  // All points made here hold a @children node, whatever key they are stored under. The expected
  // messages say "The slot 's'" all the same, so the wording follows the key of the map and not
  // the kind of node.
  auto point = [](const ElementRc& parent) {
    return ChildrenInsertionPoint{
        parent, 0, ChildInsertionPointNode{ChildInsertionPointNode::ChildrenPlaceHolder{parent->debug.front().node}}};
  };
  auto& points = doc->components["C"]->child_insertion_points;
  points.emplace("@children", point(c.root_element->children[0]));
  points.emplace("root-slot", point(c.root_element));  // the root itself is allowed
  points.emplace("s", point(c.root_element->children[0]));
  points.emplace("t", point(c.root_element->children[1]));
  // Only the Rectangle is listed. That leaves 't' unreported, as its parent is a TouchArea, while
  // 'root-slot' passes although C itself inherits Rectangle.
  const std::string_view names[] = {"Rectangle"};
  BuildDiagnostics inner;
  error_on_slot_in_inner_builtin(c, names, inner);
  EXPECT_EQ(doc->describe(inner),
            "error: The @children placeholder is not allowed as a child of 'Rectangle' @`Rectangle { }`\n"
            "error: The slot 's' is not allowed as a child of 'Rectangle' @`Rectangle { }`\n");
}

}  // namespace
}  // namespace i_tarno_compiler
