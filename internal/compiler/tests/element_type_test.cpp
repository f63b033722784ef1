// Element types: property lookups, property lists, child-element rules and
// declaration nodes, on catalogue elements, small made-up ones and components.
#include "compiler/types/element_type.h"

#include <gtest/gtest.h>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/types/builtin_elements.h"
#include "compiler/types/element_type_format.h"
#include "compiler/types/native_class.h"
#include "parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::simple;

// A callable that takes nothing and returns void. TypeKind::Callback makes a callback; any other
// kind, not just Function, makes a function.
Type callable(TypeKind kind) {
  auto f = std::make_shared<const Function>(Function{Type::void_type(), {}, {}});
  return kind == TypeKind::Callback ? Type::callback(f) : Type::function(f);
}

// Defaults to Input, so a test that names no visibility expects Input back.
BuiltinPropertyInfo member(Type type, PropertyVisibility visibility = PropertyVisibility::Input) {
  BuiltinPropertyInfo info;
  info.ty = std::move(type);
  info.property_visibility = visibility;
  return info;
}

// `parent` is null at the end of the chain. `aliases` maps an old name to the member that answers
// for it, as in `{"old-target", "target"}`.
std::shared_ptr<const NativeClass> native(std::string name, std::shared_ptr<const NativeClass> parent,
                                          BuiltinPropertyMap properties,
                                          std::map<std::string, std::string, std::less<>> aliases = {}) {
  auto c = std::make_shared<NativeClass>();
  c->class_name = std::move(name);
  c->parent = std::move(parent);
  c->properties = std::move(properties);
  c->deprecated_aliases = std::move(aliases);
  return c;
}

// An element of class `cls` with the members of the whole chain.
std::shared_ptr<BuiltinElement> element_of(std::shared_ptr<const NativeClass> cls) {
  // Sets no member_index, so lookups on the result go through the members one by one until a test
  // adds an index.
  auto e = std::make_shared<BuiltinElement>();
  e->name = cls->class_name;
  // Goes from the class itself to its farthest parent. `insert` leaves existing keys alone, so the
  // nearest class wins when two declare the same name.
  for (const NativeClass* c = cls.get(); c; c = c->parent.get())
    e->properties.insert(c->properties.begin(), c->properties.end());
  // Moved last, because the name and the walk above read through `cls`.
  e->native_class = std::move(cls);
  return e;
}

// `written_name` is for a member whose key differs from its name in the source. The node stays
// unset, which the test of declaration nodes relies on for its redeclared `count`.
PropertyDeclaration declaration(Type type, PropertyVisibility visibility,
                                std::optional<std::string> written_name = std::nullopt) {
  PropertyDeclaration d;
  d.property_type = std::move(type);
  d.visibility = visibility;
  d.written_name = std::move(written_name);
  return d;
}

// Makes a component whose root has the given base and declarations, with no slot for children.
// `written_name_keys` is not filled from the declarations: a test that passes a `written_name` has
// to add the entry itself.
std::shared_ptr<Component> component_of(std::string id, ElementType base,
                                        NameMap<PropertyDeclaration> declarations = {}) {
  Element element;
  element.base_type = std::move(base);
  auto root = Element::make_rc(std::move(element));
  root->property_declarations = std::move(declarations);
  auto c = std::make_shared<Component>();
  c->id = std::move(id);
  c->root_element = std::move(root);
  return c;
}

// Keeps the order of the list, so comparisons check the sorting too.
std::string list_text(const std::vector<std::pair<std::string, Type>>& list) {
  std::string out;
  for (const auto& [name, type] : list) out += name + ": " + type.to_string() + "; ";
  return out;
}

// The chain is Leaf, Middle, Base, and the walk stops at the first class that knows the name.
// `old` passes Leaf and Middle and is found as an alias in Base; `older` is a real member of
// Middle, so Base's alias is not reached and the answer is empty.
TEST(NativeClass, DeprecatedAliases) {
  auto base = native("Base", nullptr, {{"new", member(simple(TypeKind::Int32))}}, {{"old", "new"}, {"older", "new"}});
  auto middle = native("Middle", base, {{"older", member(simple(TypeKind::Bool))}}, {{"mid", "new"}});
  auto leaf = native("Leaf", middle, {});
  struct Case {
    std::string_view name;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"old", "new"},
      {"mid", "new"},
      // A real member of a nearer class is never an alias of a farther one.
      {"older", std::nullopt},
      {"new", std::nullopt},
      {"nothing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leaf->lookup_alias(c.name), c.target);
  }
  // The walk goes towards the parents: Base does not see an alias its subclass declares.
  EXPECT_EQ(base->lookup_alias("mid"), std::nullopt);
}

// A lookup gives the name the member really has, its type and its flags. `old-target` resolves
// through the class's alias to `target` with the flags of that member, and `maximum-height`
// resolves to the reserved `max-height`. A miss keeps the asked name and returns the error type
// with Private visibility. A non-item or global element has no reserved properties, though a
// non-item keeps its aliases, as `old-target` shows.
TEST(ElementType, BuiltinPropertyLookups) {
  auto cls = native("Thing", nullptr,
                    {{"plain", member(simple(TypeKind::Int32))},
                     {"pure-callback", member(callable(TypeKind::Callback))},
                     {"impure-function", member(callable(TypeKind::Function), PropertyVisibility::Public)},
                     {"target", member(simple(TypeKind::String), PropertyVisibility::InOut)}},
                    {{"old-target", "target"}});
  // Looked up member by member, and through a member index: the same answers.
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "member by member");
    auto thing = element_of(cls);
    // Set on an int, where it must have no effect: the expected purity for `plain` is empty, while
    // the two callables answer true and false.
    thing->properties.at("plain").pure = true;
    thing->properties.at("plain").shadowable = true;
    thing->properties.at("pure-callback").pure = true;
    thing->properties.at("target").tarno_quill = true;
    // The builtin function of a member is stored as its default value; the lookup hands it out as
    // `builtin_function`, checked after the table.
    thing->properties.at("impure-function").default_value.value =
        BuiltinPropertyDefault::BuiltinFunction{BuiltinFunctionKind::StartTimer};
    if (indexed) {
      // Made and filled before the copies below, which change what is reserved:
      // they start without it and must not answer from it.
      thing->member_index = new_builtin_member_index();
      ElementType::builtin(thing).lookup_property("width", PropertyLookupMode::Local);
    }
    // Both copies share the native class and have the same members, so a different answer for
    // `width` comes from the flag set on each.
    auto non_item = std::make_shared<BuiltinElement>(*thing);
    non_item->is_non_item_type = true;
    auto global = std::make_shared<BuiltinElement>(*thing);
    global->is_global = true;

    struct Case {
      ElementType type;
      std::string_view name;
      std::string resolved;
      std::string type_text;
      PropertyVisibility visibility;
      // Empty for members that are not callable, whatever their pure flag says.
      std::optional<bool> pure;
      bool shadowable;
      bool quill;
    };
    const Case cases[] = {
        // The pure flag only counts for callables.
        {ElementType::builtin(thing), "plain", "plain", "int", PropertyVisibility::Input, std::nullopt, true, false},
        {ElementType::builtin(thing), "pure-callback", "pure-callback", "callback()", PropertyVisibility::Input, true,
         false, false},
        {ElementType::builtin(thing), "impure-function", "impure-function", "function()", PropertyVisibility::Public,
         false, false, false},
        {ElementType::builtin(thing), "old-target", "target", "string", PropertyVisibility::InOut, std::nullopt, false,
         true},
        // Reserved properties for items only.
        {ElementType::builtin(thing), "width", "width", "length", PropertyVisibility::Input, std::nullopt, false, true},
        {ElementType::builtin(thing), "maximum-height", "max-height", "length", PropertyVisibility::InOut, std::nullopt,
         false, false},
        {ElementType::builtin(non_item), "width", "width", "<error>", PropertyVisibility::Private, std::nullopt, false,
         false},
        {ElementType::builtin(global), "width", "width", "<error>", PropertyVisibility::Private, std::nullopt, false,
         false},
        {ElementType::builtin(non_item), "old-target", "target", "string", PropertyVisibility::InOut, std::nullopt,
         false, true},
        {ElementType::builtin(thing), "nothing", "nothing", "<error>", PropertyVisibility::Private, std::nullopt, false,
         false},
        {ElementType::interface(nullptr), "x", "x", "length", PropertyVisibility::Input, std::nullopt, false, true},
        {ElementType::error(), "x", "x", "<error>", PropertyVisibility::Private, std::nullopt, false, false},
        {ElementType::global(), "x", "x", "<error>", PropertyVisibility::Private, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + c.type.to_string());
      auto result = c.type.lookup_property(c.name, PropertyLookupMode::Local);
      EXPECT_EQ(result.resolved_name, c.resolved);
      EXPECT_EQ(result.property_type.to_string(), c.type_text);
      // The lookup of the type alone answers the same.
      EXPECT_EQ(c.type.lookup_property_type(c.name, PropertyLookupMode::Local), result.property_type);
      EXPECT_EQ(result.property_visibility, c.visibility);
      EXPECT_EQ(result.declared_pure, c.pure);
      EXPECT_EQ(result.shadowable, c.shadowable);
      EXPECT_EQ(result.tarno_quill, c.quill);
      EXPECT_FALSE(result.is_local_to_component);
      EXPECT_FALSE(result.is_in_direct_base);
      EXPECT_FALSE(result.declaration_name);
      EXPECT_FALSE(result.deprecation_message);
    }
    auto function = ElementType::builtin(thing).lookup_property("impure-function", PropertyLookupMode::Local);
    EXPECT_EQ(function.builtin_function, BuiltinFunction(BuiltinFunctionKind::StartTimer));
    EXPECT_FALSE(ElementType::builtin(thing).lookup_property("plain", PropertyLookupMode::Local).builtin_function);
  }
}

// Every catalogue element answers through its member index what it answers
// member by member, for its members, its classes' aliases, the reserved
// properties and names it has nothing of.
TEST(ElementType, CatalogueMemberIndexesAnswerAsTheMembersDo) {
  // Asked of each element besides its own members: two alternative spellings, an unknown name and
  // the empty name, then the reserved properties.
  std::vector<std::string> names = {"maximum-width", "minimum-height", "nothing", ""};
  for (const auto& reserved : reserved_properties()) names.emplace_back(reserved.name);
  std::size_t compared = 0;
  for (const auto& [element_name, element] : builtin_elements().elements) {
    ASSERT_TRUE(element->member_index.get()) << element_name;
    // A copy starts without the index.
    auto unindexed = std::make_shared<BuiltinElement>(*element);
    ASSERT_FALSE(unindexed->member_index.get());
    std::vector<std::string> asked = names;
    for (const auto& [name, info] : element->properties) asked.push_back(name);
    // Aliases are stored per class and not merged into the element, so the chain is walked to
    // collect them.
    for (const NativeClass* c = element->native_class.get(); c; c = c->parent.get())
      for (const auto& [alias, target] : c->deprecated_aliases) asked.push_back(alias);
    for (const std::string& name : asked) {
      SCOPED_TRACE(element_name + "." + name);
      const auto indexed = ElementType::builtin(element).lookup_property(name, PropertyLookupMode::Local);
      // The reference answer, from the copy without an index. Both sides are compared field by
      // field, and the lookup of the type alone has to agree as well.
      const auto expected = ElementType::builtin(unindexed).lookup_property(name, PropertyLookupMode::Local);
      EXPECT_EQ(indexed.resolved_name, expected.resolved_name);
      EXPECT_EQ(indexed.property_type, expected.property_type);
      EXPECT_EQ(ElementType::builtin(element).lookup_property_type(name, PropertyLookupMode::Local),
                expected.property_type);
      EXPECT_EQ(indexed.property_visibility, expected.property_visibility);
      EXPECT_EQ(indexed.declared_pure, expected.declared_pure);
      EXPECT_EQ(indexed.shadowable, expected.shadowable);
      EXPECT_EQ(indexed.tarno_quill, expected.tarno_quill);
      EXPECT_EQ(indexed.builtin_function, expected.builtin_function);
      EXPECT_EQ(indexed.deprecation_message, expected.deprecation_message);
      ++compared;
    }
  }
  // Guards against a pass with nothing compared: an empty catalogue would leave `compared` at 0.
  EXPECT_GT(compared, names.size());
}

// Uses real catalogue elements: two members that carry their builtin function, and the property
// `background`, which must carry none.
TEST(ElementType, CatalogueLookupsCarryBuiltinFunctions) {
  auto select_all = builtin_type("StyledText").lookup_property("select-all", PropertyLookupMode::Local);
  EXPECT_EQ(select_all.builtin_function, BuiltinFunction(BuiltinFunctionKind::StyledTextSelectAll));
  auto focus = builtin_type("Rectangle").lookup_property("focus", PropertyLookupMode::Local);
  EXPECT_EQ(focus.builtin_function, BuiltinFunction(BuiltinFunctionKind::SetFocusItem));
  EXPECT_FALSE(builtin_type("Rectangle").lookup_property("background", PropertyLookupMode::Local).builtin_function);
}

// Derived inherits Base, which inherits Rectangle. `label` is declared by Derived itself and is
// local, `count` is one step away and is in the direct base, and `background`, from further down,
// is neither. An unknown name also leaves both flags false.
TEST(ElementType, ComponentPropertyLookups) {
  auto base = component_of("Base", builtin_type("Rectangle"),
                           {{"count", declaration(simple(TypeKind::Int32), PropertyVisibility::InOut)},
                            {"secret", declaration(simple(TypeKind::Bool), PropertyVisibility::Private)}});
  auto derived = component_of("Derived", ElementType::component(base),
                              {{"label", declaration(simple(TypeKind::String), PropertyVisibility::Input)}});
  const ElementType type = ElementType::component(derived);
  struct Case {
    std::string_view name;
    std::string type_text;
    bool local;
    bool in_direct_base;
  };
  const Case cases[] = {
      {"label", "string", true, false}, {"count", "int", false, true}, {"background", "brush", false, false},
      {"color", "brush", false, false}, {"x", "length", false, false}, {"nothing", "<error>", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = type.lookup_property(c.name, PropertyLookupMode::Local);
    EXPECT_EQ(result.property_type.to_string(), c.type_text);
    EXPECT_EQ(type.lookup_property_type(c.name, PropertyLookupMode::Local), result.property_type);
    // The short lookup has to agree with the full one in ByKey mode too.
    EXPECT_EQ(type.lookup_property_type(c.name, PropertyLookupMode::ByKey),
              type.lookup_property(c.name, PropertyLookupMode::ByKey).property_type);
    EXPECT_EQ(result.is_local_to_component, c.local);
    EXPECT_EQ(result.is_in_direct_base, c.in_direct_base);
  }
  // The alias is followed through two components down to the builtin, and the result carries the
  // builtin's own name.
  EXPECT_EQ(type.lookup_property("color", PropertyLookupMode::Local).resolved_name, "background");
  EXPECT_EQ(ElementType::interface(derived).lookup_property("label", PropertyLookupMode::Local).property_type,
            simple(TypeKind::String));
}

// A builtin lists its private members, as `b-private` shows, but a component leaves out its own
// private declarations: `hidden` and `own-private` do not appear. Inherited entries are merged in
// and the result is sorted by the written names, so Derived lists `shown` as a string where Base
// lists it as an int.
TEST(ElementType, PropertyLists) {
  auto cls = native("Thing", nullptr,
                    {{"b-private", member(simple(TypeKind::Int32), PropertyVisibility::Private)},
                     {"a-function", member(callable(TypeKind::Function), PropertyVisibility::Public)},
                     {"c-plain", member(simple(TypeKind::Bool))}},
                    {{"old", "c-plain"}});
  const ElementType thing = ElementType::builtin(element_of(cls));
  // All members in name order, no reserved properties, no aliases.
  EXPECT_EQ(list_text(thing.property_list()), "a-function: function(); b-private: int; c-plain: bool; ");

  auto base = component_of("Base", thing,
                           {{"hidden", declaration(simple(TypeKind::Int32), PropertyVisibility::Private)},
                            {"shown", declaration(simple(TypeKind::Int32), PropertyVisibility::Output)}});
  // Stored under the key `inner` but written `shown`: the list uses the written name, so `inner`
  // does not appear.
  auto derived = component_of("Derived", ElementType::component(base),
                              {{"inner", declaration(simple(TypeKind::String), PropertyVisibility::InOut, "shown")},
                               {"own-private", declaration(simple(TypeKind::Int32), PropertyVisibility::Private)},
                               {"zeta", declaration(simple(TypeKind::Float32), PropertyVisibility::Input)}});
  // "shown" is declared again through an alias, so the base entry goes.
  derived->root_element->written_name_keys.emplace("shown", "inner");
  EXPECT_EQ(list_text(ElementType::component(base).property_list()),
            "a-function: function(); b-private: int; c-plain: bool; shown: int; ");
  EXPECT_EQ(list_text(ElementType::component(derived).property_list()),
            "a-function: function(); b-private: int; c-plain: bool; shown: string; zeta: float; ");
  EXPECT_EQ(list_text(ElementType::interface(derived).property_list()),
            list_text(ElementType::component(derived).property_list()));
  // A null interface and the types that stand for no element give an empty list rather than a
  // failure.
  EXPECT_TRUE(ElementType::interface(nullptr).property_list().empty());
  EXPECT_TRUE(ElementType::error().property_list().empty());
  EXPECT_TRUE(ElementType::global().property_list().empty());
}

// A private declaration written `shown` is not listed itself and must not hide the public one of
// the base either, so `shown` stays an int. The base ends in the error type, which adds no members
// to the expected list.
TEST(ElementType, PropertyListKeepsBaseEntriesForPrivateExposedAliases) {
  auto base = component_of("Base", ElementType::error(),
                           {{"shown", declaration(simple(TypeKind::Int32), PropertyVisibility::Output)}});
  auto derived = component_of("Derived", ElementType::component(base),
                              {{"inner", declaration(simple(TypeKind::String), PropertyVisibility::Private, "shown")}});
  derived->root_element->written_name_keys.emplace("shown", "inner");
  // An entry whose key has no declaration must be passed over and add nothing to the list.
  derived->root_element->written_name_keys.emplace("dangling", "missing");
  EXPECT_EQ(list_text(ElementType::component(derived).property_list()), "shown: int; ");
}

// The search starts at the component and goes down the bases until a declaration with a node turns
// up. `background` belongs to the builtin Rectangle, which has no declaration node, so the answer
// is empty from both Derived and Rectangle.
TEST(ElementType, PropertyDeclarationNodes) {
  auto parsed = testing::parse_text("component A { in property <int> count; }");
  auto node = testing::find_node(parsed.root, SyntaxKind::PropertyDeclaration);
  ASSERT_TRUE(node);
  auto with_node = declaration(simple(TypeKind::Int32), PropertyVisibility::Input);
  with_node.node = *node;
  auto base = component_of("Base", builtin_type("Rectangle"), {{"count", with_node}});
  // A redeclaration without node falls back to the base's declaration.
  auto derived = component_of("Derived", ElementType::component(base),
                              {{"count", declaration(simple(TypeKind::Int32), PropertyVisibility::Input)}});
  EXPECT_EQ(ElementType::component(derived).property_declaration_node("count"), node);
  EXPECT_EQ(ElementType::interface(base).property_declaration_node("count"), node);
  EXPECT_EQ(ElementType::component(derived).property_declaration_node("background"), std::nullopt);
  EXPECT_EQ(builtin_type("Rectangle").property_declaration_node("background"), std::nullopt);
  EXPECT_EQ(ElementType::interface(nullptr).property_declaration_node("count"), std::nullopt);
}

// Padding works on the name: `Text` at width 6 gets two blanks, `Row2` at width 8 with fill `*`
// gets four stars. `<error>` has 7 characters and stays bare at widths 9 and 12, and the empty
// texts stay empty at width 4.
TEST(ElementType, TextForms) {
  EXPECT_EQ(builtin_type("Rectangle").to_string(), "Rectangle");
  EXPECT_EQ(ElementType::component(component_of("MyButton", ElementType::error())).to_string(), "MyButton");
  EXPECT_EQ(ElementType::error().to_string(), "<error>");
  EXPECT_EQ(ElementType::global().to_string(), "");
  EXPECT_EQ(ElementType::interface(nullptr).to_string(), "");
  // Width, fill and alignment apply to names only.
  EXPECT_EQ(fmt::format("[{:>6}]", builtin_type("Text")), "[  Text]");
  EXPECT_EQ(fmt::format("[{:*<8}]", ElementType::component(component_of("Row2", ElementType::error()))), "[Row2****]");
  EXPECT_EQ(fmt::format("[{:>9}]", ElementType::error()), "[<error>]");
  EXPECT_EQ(fmt::format("[{:>12}]", ElementType::error()), "[<error>]");
  EXPECT_EQ(fmt::format("[{:>4}]", ElementType::global()), "[]");
  EXPECT_EQ(fmt::format("[{:>4}]", ElementType::interface(nullptr)), "[]");
}

// Components compare by identity, not by content: `twin` has the same id and base and is still
// different. The kind counts too, so a component and the interface of the same component differ.
TEST(ElementType, Equality) {
  auto a = component_of("A", ElementType::error());
  auto twin = component_of("A", ElementType::error());
  EXPECT_EQ(ElementType::component(a), ElementType::component(a));
  EXPECT_NE(ElementType::component(a), ElementType::component(twin));
  EXPECT_NE(ElementType::component(a), ElementType::interface(a));
  EXPECT_EQ(ElementType::interface(nullptr), ElementType::interface(nullptr));
  EXPECT_EQ(builtin_type("Text"), builtin_type("Text"));
  EXPECT_NE(ElementType::error(), ElementType::global());
}

// The register of a document, with the given features.
TypeRegisterRc document_register(std::uint32_t features = 0, bool expose_internal = false) {
  // Three levels: the root with the chosen features, a middle register and the document's own. The
  // internal-types flag sits on the middle one, and a lookup from the document's register is still
  // governed by it, as the `Transform` cases show.
  auto root = root_register(features);
  auto import = TypeRegister::child_of(root);
  import->expose_internal_types = expose_internal;
  return TypeRegister::child_of(import);
}

// Puts both outcomes into one string: the found type's text, or the message behind `error: `.
std::string child_text(const ElementType& parent, std::string_view name, const TypeRegister& tr) {
  auto result = parent.lookup_type_for_child_element(name, tr);
  return result ? result->to_string() : "error: " + result.error();
}

// A child of an element whose bases run thousands deep finds the builtin at
// the end; only a chain that comes back to a component is a cycle.
TEST(ElementType, ChildElementsThroughLongChainsAndCycles) {
  auto tr = document_register();
  // C0 sits on Rectangle and each next component on the one before, 3001 in all. `Text` is
  // accepted because the walk gets to Rectangle, so taking great depth for a cycle would fail
  // here.
  std::vector<std::shared_ptr<Component>> chain{component_of("C0", testing::builtin_type("Rectangle"))};
  for (int k = 1; k <= 3000; ++k)
    chain.push_back(component_of("C" + std::to_string(k), ElementType::component(chain.back())));
  EXPECT_EQ(child_text(ElementType::component(chain.back()), "Text", *tr), "Text");

  auto a = component_of("A", ElementType::error());
  auto b = component_of("B", ElementType::component(a));
  // Closed afterwards, since B needs an existing A: the chain is now A, B, A. The message names A,
  // the component the lookup began with.
  a->root_element->base_type = ElementType::component(b);
  EXPECT_EQ(child_text(ElementType::component(a), "Text", *tr),
            "error: 'A' cannot have children: its base components form a cycle");
  a->root_element->base_type = ElementType::error();  // the cycle would keep both alive
}

// The messages show which check comes first. Timer takes no children, yet a problem with the name
// wins: `Nope` is unknown and `Row` belongs in a GridLayout, and a usable name like `Rectangle`
// gets as far as `cannot have children elements`. Path has a list of its own, so there `Nope` is
// reported as not allowed instead of unknown. `Tooltip` and `Timer` may go into Path without being
// listed, but Timer refuses a `Tooltip`.
TEST(ElementType, ChildElementsOfBuiltins) {
  // The feature changes two names: `component-factory` goes from unknown to a known type that is
  // no element, and `ComponentContainer` from an experimental error to accepted.
  const std::uint32_t container = i_tarno_compiler::feature_bit(ExperimentalFeature::ComponentContainer);
  auto plain = document_register();
  auto exposing = document_register(0, true);
  auto with_container = document_register(container);
  const std::string internal =
      "error: Unknown element 'Transform'. (The type exists as an internal type, but cannot be accessed in this "
      "scope)";
  struct Case {
    std::string_view parent;
    std::string_view child;
    // Not owned; the registers are locals above and live until the test ends.
    const TypeRegister* tr;
    std::string expected;
  };
  const Case cases[] = {
      {"Rectangle", "Text", plain.get(), "Text"},
      {"Rectangle", "Transform", plain.get(), internal},
      {"Rectangle", "Transform", exposing.get(), "Transform"},
      {"Rectangle", "int", plain.get(), "error: 'int' cannot be used as an element"},
      {"Rectangle", "Point", plain.get(), "error: 'Point' cannot be used as an element"},
      {"Rectangle", "component-factory", plain.get(), "error: Unknown element 'component-factory'"},
      {"Rectangle", "component-factory", with_container.get(),
       "error: 'component-factory' cannot be used as an element"},
      {"Rectangle", "ComponentContainer", plain.get(),
       "error: 'ComponentContainer' is experimental. Add 'component-container' to the "
       "TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or to 'experimental-features' in the project file"},
      {"Rectangle", "ComponentContainer", with_container.get(), "ComponentContainer"},
      {"Rectangle", "Row", plain.get(), "error: Row can only be within a GridLayout element"},
      {"Rectangle", "Nope", plain.get(), "error: Unknown element 'Nope'"},
      {"GridLayout", "Row", plain.get(), "Row"},
      {"Window", "MenuBar", plain.get(), "MenuBar"},
      // Only listed children; sorted, separated by single blanks.
      {"Path", "MoveTo", plain.get(), "MoveTo"},
      {"Path", "Rectangle", plain.get(),
       "error: Rectangle is not allowed within Path. Only ArcTo Close CubicTo LineTo MoveTo QuadraticTo are valid "
       "children"},
      {"Path", "Nope", plain.get(),
       "error: Nope is not allowed within Path. Only ArcTo Close CubicTo LineTo MoveTo QuadraticTo are valid "
       "children"},
      {"Path", "Timer", plain.get(), "Timer"},
      {"Path", "Tooltip", plain.get(), "Tooltip"},
      {"Menu", "Menu", plain.get(), "Menu"},
      {"Menu", "MenuItem", plain.get(), "MenuItem"},
      {"Menu", "Text", plain.get(),
       "error: Text is not allowed within Menu. Only Menu MenuItem MenuSeparator are valid children"},
      {"TabWidget", "Tab", plain.get(), "Tab"},
      // No children at all, not even those that go anywhere.
      {"Timer", "Tooltip", plain.get(), "error: Timer cannot have children elements"},
      {"Timer", "Rectangle", plain.get(), "error: Timer cannot have children elements"},
      {"Timer", "Nope", plain.get(), "error: Unknown element 'Nope'"},
      {"Timer", "Row", plain.get(), "error: Row can only be within a GridLayout element"},
      {"MenuItem", "MenuItem", plain.get(), "error: MenuItem can only be within a Menu element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.child) + " in " + std::string(c.parent));
    EXPECT_EQ(child_text(builtin_type(c.parent), c.child, *c.tr), c.expected);
  }
}

// No register here is given `Folder` or `Pane`, so each is accepted through
// `additional_accept_self`. With global types disallowed as well, Folder names itself as the one
// valid child, and `Tooltip` still gets in.
TEST(ElementType, ChildElementsOfAnElementThatAcceptsOnlyItself) {
  auto tr = document_register();
  auto self_only = element_of(native("Folder", nullptr, {}));
  self_only->disallow_global_types_as_child_elements = true;
  self_only->additional_accept_self = true;
  const ElementType type = ElementType::builtin(self_only);
  EXPECT_EQ(child_text(type, "Folder", *tr), "Folder");
  EXPECT_EQ(child_text(type, "Tooltip", *tr), "Tooltip");
  EXPECT_EQ(child_text(type, "Rectangle", *tr),
            "error: Rectangle is not allowed within Folder. Only Folder are valid children");
  // The answer is this very object, not a lookalike found by name.
  EXPECT_EQ(type.lookup_type_for_child_element("Folder", *tr)->as_builtin(), self_only);

  // Global types allowed, and itself besides.
  auto open = element_of(native("Pane", nullptr, {}));
  // With global types left allowed, the register is still asked, so `Rectangle` is found and `int`
  // is known but refused as an element.
  open->additional_accept_self = true;
  EXPECT_EQ(child_text(ElementType::builtin(open), "Pane", *tr), "Pane");
  EXPECT_EQ(child_text(ElementType::builtin(open), "Rectangle", *tr), "Rectangle");
  EXPECT_EQ(child_text(ElementType::builtin(open), "int", *tr), "error: 'int' cannot be used as an element");
}

// These parents bring no rules about children, so the answer is the register's, including whether
// an internal type may be seen.
TEST(ElementType, ChildElementsOfOtherTypes) {
  auto tr = document_register();
  auto exposing = document_register(0, true);
  for (const ElementType& type : {ElementType::error(), ElementType::global(), ElementType::interface(nullptr)}) {
    // The kind, because the texts of a global and of a null interface are both empty and would not
    // tell the cases apart.
    SCOPED_TRACE(static_cast<int>(type.kind()));
    EXPECT_EQ(child_text(type, "Rectangle", *tr), "Rectangle");
    EXPECT_EQ(child_text(type, "Transform", *tr),
              "error: Unknown element 'Transform'. (The type exists as an internal type, but cannot be accessed in "
              "this scope)");
    EXPECT_EQ(child_text(type, "Transform", *exposing), "Transform");
    EXPECT_EQ(child_text(type, "Nope", *tr), "error: Unknown element 'Nope'");
  }
}

// Leaf is based on the empty type and has no slot, so `Rectangle` is refused, yet `Timer` and
// `Tooltip` are accepted. Unknown and misplaced names are reported before that refusal. MoreLeaf
// passes the question on to its base, so the message names Leaf. Panel needs no slot, since its
// base is the builtin Rectangle and the rules of that element apply.
TEST(ElementType, ChildElementsOfComponents) {
  auto tr = document_register();
  const ElementType empty = tr->get_empty_type();
  const ElementType leaf = ElementType::component(component_of("Leaf", empty));
  auto rectangle_based = ElementType::component(component_of("Panel", builtin_type("Rectangle")));
  auto derived_from_leaf = ElementType::component(component_of("MoreLeaf", leaf));

  // Needs just a base type: the rules for children placed in the slot follow from it.
  auto path_holder = std::make_shared<Element>();
  path_holder->base_type = builtin_type("Path");
  // Its base is the empty type, as for Leaf, but the `@children` slot leads into a Path, so Path's
  // rules apply: `MoveTo` fits and `Rectangle` does not.
  auto slotted = component_of("Slotted", empty);
  slotted->child_insertion_points.emplace("@children", ChildrenInsertionPoint{path_holder, 0, std::nullopt});
  // The same target under another slot name, which shows that the key `@children` is what counts.
  auto named_only = component_of("NamedOnly", empty);
  named_only->child_insertion_points.emplace("header", ChildrenInsertionPoint{path_holder, 0, std::nullopt});

  struct Case {
    ElementType parent;
    std::string_view child;
    std::string expected;
  };
  const Case cases[] = {
      {leaf, "Timer", "Timer"},
      {leaf, "Tooltip", "Tooltip"},
      {leaf, "Rectangle", "error: 'Leaf' cannot have children. Only components with @children can have children"},
      {leaf, "Nope", "error: Unknown element 'Nope'"},
      {leaf, "Row", "error: Row can only be within a GridLayout element"},
      // The rule of the base component applies.
      {derived_from_leaf, "Rectangle",
       "error: 'Leaf' cannot have children. Only components with @children can have children"},
      {rectangle_based, "Text", "Text"},
      {rectangle_based, "int", "error: 'int' cannot be used as an element"},
      {ElementType::component(slotted), "MoveTo", "MoveTo"},
      {ElementType::component(slotted), "Rectangle",
       "error: Rectangle is not allowed within Path. Only ArcTo Close CubicTo LineTo MoveTo QuadraticTo are valid "
       "children"},
      // Only the default slot routes children.
      {ElementType::component(named_only), "Rectangle",
       "error: 'NamedOnly' cannot have children. Only components with @children can have children"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.child) + " in " + c.parent.to_string());
    EXPECT_EQ(child_text(c.parent, c.child, *tr), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
