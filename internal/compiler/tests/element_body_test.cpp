// Element bodies built from parsed components: base types, declarations,
// visibility keywords, bindings and their targets, callbacks, connections,
// animate statements, change callbacks and builtin defaults, with the exact
// messages and where they point.
#include "compiler/object_tree/element_body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/animations.h"
#include "compiler/tests/component_fixture.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler {
namespace {

using i_tarno_compiler::feature_bit;
using testing::root_parent_type;

// Builds elements from small source texts, turns the result into plain text and compares that text
// and the reported messages with tables. Each case goes from check_body to build_element, which
// parses the text, builds the components in order and registers each one, and then to summary,
// which prints what the chosen element holds. Messages of all components gather in one list, while
// the summary covers only the last root or the sub-element picked by id. The tests at the end look
// at elements directly, for facts the summary leaves out.
struct Options {
  // Build this sub-element of the last component's root instead of the root.
  std::string_view child_id = {};
  // Handed on to element_without_children. The tables show two effects: a property without a
  // visibility keyword becomes in-out instead of private, and assigning to an inherited `out`
  // property gives a warning instead of an error.
  bool legacy = false;
  std::uint32_t features = kAllFeatures;
};

struct BuiltElement {
  // Kept on the heap so that the document's address stays the same when a BuiltElement is returned
  // or moved.
  std::unique_ptr<testing::Document> doc;
  ElementRc element;  // null when nothing was built
  std::string diagnostics() const { return doc->describe(doc->diag); }
};

// Searches depth first in source order, so the first match wins when an id occurs twice. The
// result is the Element node inside the SubElement, which is what element_without_children is
// given, and not the node that carries the id.
std::optional<SyntaxNode> find_sub_element(const SyntaxNode& node, std::string_view id) {
  for (const auto& child : node.children()) {
    if (child.kind() == SyntaxKind::SubElement && child.child_text(SyntaxKind::Identifier) == id)
      return child.child_node(SyntaxKind::Element);
    if (auto found = find_sub_element(child, id)) return found;
  }
  return std::nullopt;
}

// Every component of `text` in order, each registered for the next ones.
BuiltElement build_element(std::string text, Options options = {}) {
  BuiltElement built{std::make_unique<testing::Document>(std::move(text)), nullptr};
  testing::Document& doc = *built.doc;
  // Syntax errors are kept apart from the messages under test, which go to `doc.diag`. A text that
  // does not parse fails here, and the build still goes on.
  EXPECT_EQ(testing::render_diagnostics(doc.parsed.diags), "") << doc.text;
  // The test's components go into a child register, so names such as `B` or `C` are added there
  // and not to the register that comes from the feature set.
  doc.tr = TypeRegister::child_of(root_register(options.features));
  std::optional<SyntaxNode> last_root_node;
  for (const auto& node : doc.parsed.root.children()) {
    if (node.kind() != SyntaxKind::Component) continue;
    auto component = std::make_shared<Component>();
    component->id = identifier_text(*node.child_node(SyntaxKind::DeclaredIdentifier)).value_or("");
    component->node = node;
    last_root_node = node.child_node(SyntaxKind::Element);
    auto body =
        element_without_children(*last_root_node, "root", root_parent_type(node), options.legacy, doc.diag, *doc.tr);
    component->root_element = body->element;
    component->root_element->enclosing_component = component;
    // Registration comes after the body is built, so a base type can name an earlier component but
    // not a later one. This is why the texts put `B` before `C inherits B`.
    doc.tr->add_with_name(component->id, component);
    doc.components.emplace(component->id, component);
    // Overwritten in each round, so the last component's root remains. The case with both `global
    // G` and `interface I` therefore expects messages from both but a summary of `I` alone.
    built.element = component->root_element;
  }
  if (options.child_id.empty()) return built;
  auto child = find_sub_element(*last_root_node, options.child_id);
  if (!child) i_tarno_common::internal_error("no such child in the test source");
  // Roots are built without their children, so the sub-element needs a build of its own, with the
  // last root's base type as its parent type. Its messages follow those of all roots.
  auto body = element_without_children(*child, std::string(options.child_id), built.element->base_type, options.legacy,
                                       doc.diag, *doc.tr);
  built.element = body ? body->element : nullptr;
  return built;
}

// A binding that is still uncompiled is shown as its source text in backquotes, including the
// closing semicolon when the node covers it, as in `1;`. Any other expression is shown by the name
// of its kind, for example `Invalid` for a property that has an animation but no value.
std::string binding_text(const testing::Document& doc, const BindingExpression& binding) {
  if (const auto* uncompiled = binding.expression.as<Expression::Uncompiled>())
    return "`" + doc.source(uncompiled->node.span()) + "`";
  return std::string(alternative_name(binding.expression));
}

std::string body_animation_text(const testing::Document& doc, const PropertyAnimation& animation) {
  // Only a static animation can be printed; std::get throws for any other alternative.
  const auto& element = std::get<PropertyAnimation::Static>(animation.value).animation;
  std::string out = " animated(" + element->base_type.to_string();
  for (const auto& [key, binding] : element->bindings)
    if (binding.from_source) out += " " + key + "=" + binding_text(doc, binding);
  return out + ")";
}

// One line per declaration, source binding and change callback; bindings
// that only carry builtin defaults are left out.
std::string summary(const BuiltElement& built) {
  const testing::Document& doc = *built.doc;
  const Element& element = *built.element;
  std::string out;
  for (const auto& [key, d] : element.property_declarations) {
    out += "declare " + key + ": " + d.property_type.to_string() + " " + std::string(visibility_text(d.visibility));
    if (d.written_name) out += " written=" + *d.written_name;
    // Three states are told apart: unset prints nothing, as for properties, while a callback
    // declared without `pure` holds false and prints `impure`.
    if (d.pure) out += *d.pure ? " pure" : " impure";
    if (d.testable) out += " testable";
    if (d.shadowable) out += " shadowable";
    if (d.deprecated) out += " deprecated=" + *d.deprecated;
    out += "\n";
  }
  for (const auto& [key, binding] : element.bindings) {
    // The maximum priority is the mark of a builtin default. Without this skip, every summary of a
    // builtin-based element would also list defaults that the source never mentions.
    if (binding.priority == BindingExpression::kMaxPriority) continue;
    out += "bind " + key + " = " + binding_text(doc, binding);
    // A priority of 1 is taken as the normal case and left out. No expected text in the tables
    // contains `priority=`, so a binding that gets another priority shows up as a mismatch.
    if (binding.priority != 1) out += " priority=" + std::to_string(binding.priority);
    if (binding.animation) out += body_animation_text(doc, *binding.animation);
    out += "\n";
  }
  for (const auto& [key, handlers] : element.change_callbacks) {
    out += "changed " + key + ":";
    // Handlers must still be uncompiled here, since the pointer from `as` is used directly. All
    // handlers of one property are printed on the same line, in list order.
    for (const auto& handler : handlers)
      out += " `" + doc.source(handler.as<Expression::Uncompiled>()->node.span()) + "`";
    out += "\n";
  }
  return out;
}

// The expected messages hold one line each: severity, text, then the source the message points at
// after `@`. An empty summary means that the element has no declaration, source binding or change
// callback. The options come last so that most rows can omit them.
struct BodyCase {
  const char* code;
  const char* diagnostics;
  const char* summary;
  Options options = {};
};

void check_body(const BodyCase& c) {
  SCOPED_TRACE(c.code);
  BuiltElement built = build_element(c.code, c.options);
  // Compared before the null check, so that wrong messages are reported even when no element was
  // built.
  EXPECT_EQ(built.diagnostics(), c.diagnostics);
  ASSERT_TRUE(built.element);
  EXPECT_EQ(summary(built), c.summary);
}

// Clears one bit and leaves the other features on, so the message expected with this set depends
// on interfaces alone.
constexpr std::uint32_t kWithoutInterfaces = kAllFeatures & ~feature_bit(ExperimentalFeature::Interfaces);

TEST(ElementBody, PropertyDeclarations) {
  // A rejected declaration is dropped together with its value: after `p: 1` and a second `p: "x"`,
  // the summary keeps the int and `1;`. The interface rules work differently, since they report a
  // default value or binding but still store it. Where the name clashes with a member of the base,
  // nothing is declared and the summary is empty. A property declared only through `<=>` has no
  // type yet and prints as `?`.
  const BodyCase cases[] = {
      {"component C { in_out property <int> p; in-out property <int> q; private property <int> r; }", "",
       "declare p: int in-out\ndeclare q: int in-out\ndeclare r: int private\n"},
      {"component C { property <int> p; }", "", "declare p: int private\n"},
      {"component C { property <int> p; }", "", "declare p: int in-out\n", {.legacy = true}},
      {"component C { property q <=> p; }", "", "declare q: ? private\nbind q = `<=> p;`\n"},
      {"component C { property <int> p: 1; property <string> p: \"x\"; }", "error: Cannot override property 'p' @`p`\n",
       "declare p: int private\nbind p = `1;`\n"},
      {"component C { property <int> p: 1; p: 2; }", "error: Duplicated property binding @`p`\n",
       "declare p: int private\nbind p = `1;`\n"},
      {"component C { in property <int> p <=> q; p: 2; }", "error: Duplicated property binding @`p`\n",
       "declare p: int in\nbind p = `<=> q;`\n"},
      {"component B { callback c(); } component C inherits B { property <int> c; }",
       "error: Cannot declare property 'c' when a callback with the same name exists @`c`\n", ""},
      {"component B { public function f() {} } component C inherits B { property <int> f; }",
       "error: Cannot declare property 'f' when a function with the same name exists @`f`\n", ""},
      {"component B { in property <int> p; } component C inherits B { property <int> p; }",
       "error: Cannot override property 'p' declared in 'B' @`p`\n", ""},
      {"interface I { in property <int> p: 3; property <int> q; out property <int> r <=> p; }",
       "error: Interface properties cannot have default values @`3;`\n"
       "error: 'private' properties are inaccessible in an interface @`property <int> q;`\n"
       "error: Interface properties cannot have default bindings @`<=> p;`\n",
       "declare p: int in\ndeclare q: int private\ndeclare r: int out\nbind p = `3;`\nbind r = `<=> p;`\n"},
      {"global G { @testable in property <int> p; } interface I { @testable in property <int> p; }",
       "error: '@testable' is not supported on global properties @`@testable`\n"
       "error: '@testable' is not supported on interface properties @`@testable`\n",
       "declare p: int in testable\n"},
      {"component C { @deprecated(\"old\") in property <int> p; }", "", "declare p: int in deprecated=old\n"},
  };
  for (const auto& c : cases) check_body(c);
}

TEST(ElementBody, BaseTypes) {
  // A bad base type is reported once and does not stop the build. The bindings of `g := G` and `f
  // := Foo` are still stored, and `zz` or `bar` brings no second message about an unknown
  // property.
  const BodyCase cases[] = {
      {"global G { } component C { g := G { x: 1; zz: 2; } }",
       "error: Cannot create an instance of a global component @`G`\n",
       "bind x = `1;`\nbind zz = `2;`\n",
       {.child_id = "g"}},
      {"interface I { } component C inherits I { }", "error: Components cannot inherit from interfaces @`I`\n", ""},
      {"interface I { } component C { i := I { } }",
       "error: Cannot create an instance of an interface; write 'implement I <=> self;' to implement it @`I`\n",
       "",
       {.child_id = "i"}},
      {"component C { f := Foo { bar: 1; } }",
       "error: Unknown element 'Foo' @`Foo`\n",
       "bind bar = `1;`\n",
       {.child_id = "f"}},
      {"component B { } interface I inherits B { }", "error: An interface can only inherit another interface @`B`\n",
       ""},
  };
  for (const auto& c : cases) check_body(c);

  EXPECT_TRUE(build_element("component C { }").element->base_type.is(ElementTypeKind::Builtin));
  BuiltElement plain = build_element("component C { }");
  // A component that names no base gets the register's empty type, which counts as a builtin type.
  EXPECT_EQ(plain.element->base_type, plain.doc->tr->get_empty_type());
  // The type name records what was written as the base, so it is empty here, while the id is the
  // one build_element passes for roots.
  EXPECT_EQ(plain.element->debug.front().type_name, "");
  EXPECT_EQ(plain.element->debug.front().element_id, "root");

  // With `child_id` set, `derived.element` is `b`, so the roots of `J` and `B` have to be fetched
  // from the document by name.
  BuiltElement derived = build_element(
      "interface I { } interface J inherits I { } component B inherits Rectangle { } "
      "component C { b := B { } }",
      {.child_id = "b"});
  EXPECT_EQ(derived.diagnostics(), "");
  EXPECT_EQ(derived.doc->root("J")->base_type, ElementType::interface(derived.doc->operator[]("I")));
  EXPECT_EQ(derived.element->debug.front().type_name, "B");
  // Both ways of referring to a component mark it as used: `B` is instantiated by `b`, and `I` is
  // inherited by `J`.
  EXPECT_TRUE(derived.doc->operator[]("B")->used);
  EXPECT_TRUE(derived.doc->operator[]("I")->used);
  EXPECT_EQ(derived.doc->root("B")->debug.front().type_name, "Rectangle");
}

TEST(ElementBody, ImplementOutsideTheRoot) {
  // The same text is run with two feature sets. With interfaces on, the message is about the
  // position outside the root; with them off, the experimental message appears instead of it, not
  // in addition to it.
  const char* code = "interface I { } component C { r := Rectangle { implements I <=> self; } }";
  check_body({code,
              "error: 'implement' is only allowed in the root element @`implements I <=> self;`\n",
              "",
              {.child_id = "r"}});
  check_body(
      {code,
       "error: 'implement' is experimental. Add 'interfaces' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment "
       "variable or to 'experimental-features' in the project file @`implements I <=> self;`\n",
       "",
       {.child_id = "r", .features = kWithoutInterfaces}});
}

TEST(ElementBody, Bindings) {
  // Most rejected bindings are still stored, even under an unknown name, so the summary lists them
  // next to their error. Duplicates are the exception: the first value stays, so `x: 1; x: 2;`
  // leaves `1;`. A deprecated alias is stored under its target, which turns `color` into
  // `background`. Visibility limits apply to inherited members, not to the component's own: `o: 1`
  // is fine where `o` is declared as `out`, and an error in a component that inherits it.
  const BodyCase cases[] = {
      {"component C inherits Rectangle { x: 1; x: 2; }", "error: Duplicated property binding @`x`\n",
       "bind x = `1;`\n"},
      {"component C inherits Rectangle { zzqqxx: 1; }", "error: Unknown property zzqqxx in Rectangle @`zzqqxx`\n",
       "bind zzqqxx = `1;`\n"},
      {"component C { zzqqxx: 1; }", "error: Unknown property zzqqxx @`zzqqxx`\n", "bind zzqqxx = `1;`\n"},
      {"component C inherits Rectangle { widht: 1px; }",
       "error: Unknown property widht in Rectangle. Did you mean 'width'? @`widht`\n", "bind widht = `1px;`\n"},
      {"component C inherits FlexboxLayout { gap: 1px; }", "error: Use spacing instead of gap @`gap`\n",
       "bind gap = `1px;`\n"},
      {"component C inherits TouchArea { clicked: 1; }",
       "error: 'clicked' is a callback. Use `=>` to connect @`clicked`\n", "bind clicked = `1;`\n"},
      {"component B { public function f() {} } component C inherits B { f: 1; }",
       "error: Cannot assign to f in B because it does not have a valid property type @`f`\n", "bind f = `1;`\n"},
      {"component B { out property <int> o; } component C inherits B { o: 1; }",
       "error: Cannot assign to 'out' property 'o' @`o`\n", "bind o = `1;`\n"},
      {"component B { out property <int> o; } component C inherits B { o: 1; }",
       "warning: Assigning to 'out' property 'o' is deprecated @`o`\n",
       "bind o = `1;`\n",
       {.legacy = true}},
      {"component B { property <int> p; } component C inherits B { p: 1; }",
       "error: Cannot assign to 'private' property 'p' @`p`\n", "bind p = `1;`\n"},
      {"component C { out property <int> o; private property <int> p; o: 1; p <=> o; }", "",
       "declare o: int out\ndeclare p: int private\nbind o = `1;`\nbind p = `p <=> o;`\n"},
      {"component C inherits Rectangle { color: red; }",
       "warning: The property 'color' has been deprecated: Please use 'background' instead @`color`\n",
       "bind background = `red;`\n"},
      {"component B { @deprecated(\"gone\") in property <int> p; } component C inherits B { p: 1; }",
       "warning: The property 'p' has been deprecated: gone @`p`\n", "bind p = `1;`\n"},
      {"component C { f := Foo { bar: 1; bar: 2; } }",
       "error: Unknown element 'Foo' @`Foo`\nerror: Duplicated property binding @`bar`\n",
       "bind bar = `1;`\n",
       {.child_id = "f"}},
  };
  for (const auto& c : cases) check_body(c);
}

TEST(ElementBody, Callbacks) {
  // A clash with an existing member leaves that member alone and adds no callback. An alias such
  // as `callback c <=> d` has no signature, so its type prints as plain `callback`, and its target
  // is stored as a binding even where the interface rule reports it.
  const BodyCase cases[] = {
      {"component C { pure callback p(int) -> int; callback q(a: int, string); }", "",
       "declare p: callback(int) -> int in-out pure\ndeclare q: callback(a: int, string) in-out impure\n"},
      {"component C { callback c(); callback c(); }", "error: Duplicated callback declaration @`c`\n",
       "declare c: callback() in-out impure\n"},
      {"component B { callback c(); } component C inherits B { callback c(); }",
       "error: Cannot override callback 'c' declared in 'B' @`c`\n", ""},
      {"component C { property <int> c; callback c(); }",
       "error: Cannot declare callback 'c' when a property with the same name exists @`c`\n",
       "declare c: int private\n"},
      {"component B { public function f() {} } component C inherits B { callback f(); }",
       "error: Cannot declare callback 'f' when a function with the same name exists @`f`\n", ""},
      {"interface I { callback c <=> d; }", "error: Interface callbacks cannot be aliases @`<=> d`\n",
       "declare c: callback in-out impure\nbind c = `<=> d`\n"},
      {"component C { @testable callback c(); }", "error: '@testable' is only supported on properties @`@testable`\n",
       "declare c: callback() in-out impure\n"},
  };
  for (const auto& c : cases) check_body(c);
}

TEST(ElementBody, CallbackConnections) {
  // A handler may take fewer arguments than the callback passes: `c(a)` is accepted for
  // `callback(int, int)`, while `clicked(a)` is an error because `clicked` has none. That handler
  // is still stored, whereas one for a non-callback such as `x` is dropped. After a duplicate the
  // first handler stays. An alias also counts as the first one in a component, but in a global the
  // handler replaces it without a message.
  const BodyCase cases[] = {
      {"component C inherits TouchArea { clicked(a) => {} }",
       "error: 'clicked' only has 0 arguments, but 1 were provided @`clicked`\n",
       "bind clicked = `clicked(a) => {}`\n"},
      {"component C { callback c(int, int); c(a) => {} }", "",
       "declare c: callback(int, int) in-out impure\nbind c = `c(a) => {}`\n"},
      {"component C inherits Rectangle { x => {} }", "error: 'x' is not a callback in Rectangle @`x`\n", ""},
      {"component C { f := Foo { x => {} } }", "error: Unknown element 'Foo' @`Foo`\n", "", {.child_id = "f"}},
      {"component C inherits TouchArea { clicked => { a(); } clicked => { b(); } }",
       "error: Duplicated callback @`clicked`\n", "bind clicked = `clicked => { a(); }`\n"},
      {"global G { callback c <=> d; c => {} }", "", "declare c: callback in-out impure\nbind c = `c => {}`\n"},
      {"component C { callback c <=> d; c => {} }", "error: Duplicated callback @`c`\n",
       "declare c: callback in-out impure\nbind c = `<=> d`\n"},
      {"component B { @deprecated(\"no\") callback c(); } component C inherits B { c => {} }",
       "warning: The callback 'c' has been deprecated: no @`c`\n", "bind c = `c => {}`\n"},
  };
  for (const auto& c : cases) check_body(c);

  // The handler that replaces a global's alias points at its name.
  BuiltElement global = build_element("global G { callback c <=> d; c => {} }");
  // This is the span of the binding itself. The expression's node covers the whole `c => {}`, as
  // the table above shows, so the two have to be checked separately.
  const auto& span = global.element->bindings.at("c").span->span;
  EXPECT_EQ(global.doc->text.substr(span.offset, span.length), "c");
}

TEST(ElementBody, Animations) {
  // An animation is attached to the property's binding, and a property without a value gets one
  // with an `Invalid` expression to carry it. Duplicates are resolved in opposite ways: a second
  // `animate x` replaces the first, leaving `2s`, while a second `duration` inside one statement
  // is dropped, leaving `1s`. A property whose type cannot be animated gets no binding at all, but
  // one with the wrong visibility is reported and still animated. With `animate x, y`, each
  // property gets the same settings.
  const BodyCase cases[] = {
      {"component C inherits Rectangle { x: 1px; animate x { duration: 1s; } }", "",
       "bind x = `1px;` animated(PropertyAnimation duration=`1s;`)\n"},
      {"component C inherits Rectangle { animate x, y { duration: 1s; } }", "",
       "bind x = Invalid animated(PropertyAnimation duration=`1s;`)\n"
       "bind y = Invalid animated(PropertyAnimation duration=`1s;`)\n"},
      {"component C inherits Rectangle { animate * { duration: 1s; } animate x { } }",
       "error: catch-all property is only allowed within transitions @`*`\n",
       "bind x = Invalid animated(PropertyAnimation)\n"},
      {"component C inherits Rectangle { t := Text { } animate t.x { } }",
       "error: Can only refer to property in the current element @`t.x`\n", ""},
      {"component C inherits Rectangle { animate x { duration: 1s; } animate x { duration: 2s; } }",
       "error: Duplicated animation @`x`\n", "bind x = Invalid animated(PropertyAnimation duration=`2s;`)\n"},
      {"component C { in property <int> p; animate p { } }", "error: Cannot animate 'in' property 'p' @`p`\n",
       "declare p: int in\nbind p = Invalid animated(PropertyAnimation)\n"},
      {"component B { out property <int> o; } component C inherits B { animate o { } }",
       "error: Cannot animate 'out' property 'o' @`o`\n", "bind o = Invalid animated(PropertyAnimation)\n"},
      {"component C { in-out property <string> s; animate s { } }",
       "error: 's' is not a property that can be animated @`s`\n", "declare s: string in-out\n"},
      {"component C { in-out property <angle> a; animate a { angle-interpolation: shortest; } }", "",
       "declare a: angle in-out\nbind a = Invalid animated(PropertyAnimation angle-interpolation=`shortest;`)\n"},
      {"component C { in-out property <float> f; animate f { angle-interpolation: shortest; } }",
       "error: The 'angle-interpolation' property is only allowed when animating angle properties "
       "@`angle-interpolation`\n",
       "declare f: float in-out\nbind f = Invalid animated(PropertyAnimation angle-interpolation=`shortest;`)\n"},
      {"component C inherits Rectangle { animate x { duration: 1s; duration: 2s; } }",
       "error: Duplicated property binding @`duration`\n",
       "bind x = Invalid animated(PropertyAnimation duration=`1s;`)\n"},
      {"component C inherits Rectangle { animate x { durration: 1s; } }",
       "error: Unknown property durration in PropertyAnimation. Did you mean 'duration'? @`durration`\n",
       "bind x = Invalid animated(PropertyAnimation durration=`1s;`)\n"},
      {"component C inherits Rectangle { animate x { zzqqxx: 1; } }",
       "error: Unknown property zzqqxx in PropertyAnimation @`zzqqxx`\n",
       "bind x = Invalid animated(PropertyAnimation zzqqxx=`1;`)\n"},
      {"component C inherits Rectangle { animate color { } }",
       "warning: The property 'color' has been deprecated: Please use 'background' instead @`color`\n",
       "bind background = Invalid animated(PropertyAnimation)\n"},
      {"component C { f := Foo { animate x { } } }", "error: Unknown element 'Foo' @`Foo`\n", "", {.child_id = "f"}},
  };
  for (const auto& c : cases) check_body(c);
}

TEST(ElementBody, ChangeCallbacks) {
  // Handlers of one property are kept in a list, so a duplicate is reported and both remain. The
  // handler is stored even when its property is unknown, private or not a property. On an element
  // of unknown type, the missing property brings no further message.
  const BodyCase cases[] = {
      {"component C { in property <int> p; changed p => { a(); } changed p => { b(); } }",
       "error: Duplicated change callback on 'p' @`p`\n",
       "declare p: int in\nchanged p: `changed p => { a(); }` `changed p => { b(); }`\n"},
      {"component C inherits Rectangle { changed zz => {} }", "error: Property 'zz' does not exist @`zz`\n",
       "changed zz: `changed zz => {}`\n"},
      {"component B { property <int> p; } component C inherits B { changed p => {} }",
       "error: Change callback on a private property 'p' @`p`\n", "changed p: `changed p => {}`\n"},
      {"component C inherits TouchArea { changed clicked => {} }",
       "error: Change callback can only be set on properties, and 'clicked' is a callback @`clicked`\n",
       "changed clicked: `changed clicked => {}`\n"},
      {"component B { public function f() {} } component C inherits B { changed f => {} }",
       "error: Change callback can only be set on properties, and 'f' is a function @`f`\n",
       "changed f: `changed f => {}`\n"},
      {"component C inherits PopupWindow { changed is-open => {} }",
       "warning: 'is-open' is always true from within the PopupWindow. Bind 'is-open' to a property outside the popup "
       "and use 'changed' on that property instead @`is-open`\n",
       "changed is-open: `changed is-open => {}`\n"},
      {"component C { f := Foo { changed zz => {} } }",
       "error: Unknown element 'Foo' @`Foo`\n",
       "changed zz: `changed zz => {}`\n",
       {.child_id = "f"}},
  };
  for (const auto& c : cases) check_body(c);
}

// A builtin whose members have constant defaults, so the test controls them.
ElementType builtin_with_defaults() {
  // Properties `a`, `b` and `c` default to the constant 7, and `d` has a default marked as
  // computed. The test below puts each name in a different situation.
  auto element = testing::custom_builtin_element("Custom");
  for (const char* name : {"a", "b", "c"}) {
    BuiltinPropertyInfo info;
    info.ty = Type::simple(TypeKind::Int32);
    info.default_value.value =
        BuiltinPropertyDefault::Expr{ConstantExpression{ConstantExpression::NumberLiteral{7, Unit::None}}};
    element->properties.emplace(name, std::move(info));
  }
  BuiltinPropertyInfo computed;
  computed.ty = Type::simple(TypeKind::Int32);
  computed.default_value.value = BuiltinPropertyDefault::Computed{};
  element->properties.emplace("d", std::move(computed));
  return ElementType::builtin(element);
}

TEST(ElementBody, DefaultTypePropertiesNeverReplaceWhatIsThere) {
  Element element;
  element.base_type = builtin_with_defaults();
  // `a` already has a binding with the value 1 and `b` is declared by the element itself, so
  // neither may receive the builtin's 7. Only `c` is free and has a constant default.
  element.bindings.emplace("a", BindingExpression(testing::number(1)));
  element.property_declarations.emplace("b", testing::declared(Type::simple(TypeKind::Int32)));
  apply_default_type_properties(element);

  EXPECT_EQ(element.bindings.at("a").expression.as<Expression::NumberLiteral>()->value, 1);
  EXPECT_FALSE(element.bindings.contains("b"));
  // A computed default has no constant to store, so applying the defaults leaves `d` without a
  // binding.
  EXPECT_FALSE(element.bindings.contains("d"));
  const BindingExpression& c = element.bindings.at("c");
  EXPECT_EQ(c.expression.as<Expression::NumberLiteral>()->value, 7);
  // The summary and the animation text rely on these two marks to leave defaults out: the maximum
  // priority for bindings of the element, and the cleared source flag for settings of an
  // animation.
  EXPECT_EQ(c.priority, BindingExpression::kMaxPriority);
  EXPECT_FALSE(c.from_source);

  Element other;
  // An element whose base type could not be resolved has no builtin to take defaults from, so it
  // stays without bindings.
  other.base_type = ElementType::error();
  apply_default_type_properties(other);
  EXPECT_TRUE(other.bindings.empty());
}

TEST(ElementBody, AnimationElementsStandAlone) {
  BuiltElement built = build_element("component C inherits Rectangle { animate x { duration: 1s; } }");
  const auto& animation =
      std::get<PropertyAnimation::Static>(built.element->bindings.at("x").animation->value).animation;
  EXPECT_TRUE(animation->id.empty());
  EXPECT_TRUE(animation->children.empty());
  EXPECT_FALSE(animation->geometry_props);
  // The other settings of the animation type keep their catalogue defaults.
  for (const auto& [key, binding] : animation->bindings) {
    // `duration` is the one setting written in the source, so it is no default and is left out of
    // the priority check.
    if (key == "duration") continue;
    EXPECT_EQ(binding.priority, BindingExpression::kMaxPriority) << key.view();
  }
}

}  // namespace
}  // namespace i_tarno_compiler
