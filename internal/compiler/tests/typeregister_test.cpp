// Type registers: scoped lookups, feature gates, element messages, changes,
// animation types, snapshots; and the reserved properties.
#include "compiler/types/typeregister.h"

#include <gtest/gtest.h>

#include "compiler/loader/typeloader.h"
#include "compiler/tests/expression_util.h"
#include "compiler/types/builtin_elements.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler {
namespace {

using testing::user_struct;

using i_tarno_compiler::feature_bit;

// A mask with a single bit set, in the form that `Scopes`, `root_register` and
// `experimental_features` take. A mask of 0 leaves the component container and its factory type
// disabled.
constexpr std::uint32_t kContainer = feature_bit(ExperimentalFeature::ComponentContainer);

// Root, import register and the document's own register, as a compilation has them.
struct Scopes {
  // The order of these members matters: they are initialised in the order of their declaration,
  // and `import` is built from `root`, `document` from `import`. Moving one up would make an
  // initialiser read a register that does not exist yet.
  TypeRegisterRc root;
  TypeRegisterRc import;
  TypeRegisterRc document;
  // The features are given to the root alone. The two scopes below it get them because `child_of`
  // copies the flags of its parent, so `Scopes s(kContainer)` has the feature on in all three
  // registers.
  explicit Scopes(std::uint32_t features = 0)
      : root(root_register(features)), import(TypeRegister::child_of(root)), document(TypeRegister::child_of(import)) {}
};

// Copies of the root's globals, which every snapshot needs.
void copy_globals(Snapshotter& snapshotter, const TypeRegister& root) {
  // This visits the entries of the given register itself, not those of a parent, so it has to be
  // called with the root, where the globals live.
  for (const auto& [name, type] : root.elements) {
    // Builtin elements are skipped because a snapshot shares them, while a component entry needs a
    // copy that was made beforehand. The returned copy can be dropped here: the snapshotter
    // remembers it and finds it again by the identity of the source.
    if (type.is(ElementTypeKind::Component)) snapshotter.create_component(type.as_component());
  }
}

// The id does not identify the component. Two calls with the same id give two distinct components,
// and the tests on replacement and on identity rely on that, since they compare pointers.
std::shared_ptr<Component> bare_component(std::string id) {
  auto c = std::make_shared<Component>();
  c->id = std::move(id);
  c->root_element = std::make_shared<Element>();
  return c;
}

// The element's name, or the message.
std::string element_text(const tl::expected<ElementType, std::string>& result) {
  // Folding both outcomes into one string lets a single table hold successes and failures. The
  // prefix keeps a failure from being mistaken for an element of that name.
  return result ? result->to_string() : "error: " + result.error();
}

// `with_builtin_types` gives a register with the types but without any elements, unlike
// `root_register`, whose elements the other tests look up. The total checked first is 20 + 2 + 38
// + 11 = 71, so a new builtin type has to be counted here too.
TEST(TypeRegister, BuiltinTypesOfTheRoot) {
  auto root = TypeRegister::with_builtin_types();
  // 20 simple types, Point and Size, 38 named enumerations, 11 public structures.
  EXPECT_EQ(root->all_types_including_disabled().size(), 71u);
  // Point and Size are the language's names for structures that the catalogue calls
  // LogicalPosition and LogicalSize. The names PathEvent and BuiltInMouseCursor, checked below,
  // must stay unknown to the register.
  EXPECT_EQ(root->lookup("Point"), Type::structure(get(BuiltinStruct::LogicalPosition)));
  EXPECT_EQ(root->lookup("Size"), Type::structure(get(BuiltinStruct::LogicalSize)));
  EXPECT_EQ(root->lookup("PathEvent"), Type::invalid());
  EXPECT_EQ(root->lookup("BuiltInMouseCursor"), Type::invalid());
  EXPECT_EQ(root->lookup("relative-font-size"), Type::simple(TypeKind::Rem));
  EXPECT_EQ(root->lookup("Edges").to_string(), "Edges");
  EXPECT_EQ(root->lookup("ScrollBehavior").kind(), TypeKind::Enumeration);
  EXPECT_TRUE(root->elements.empty());
  EXPECT_EQ(root->parent_registry, nullptr);
  EXPECT_EQ(root->experimental_features, 0u);
  EXPECT_FALSE(root->expose_internal_types);
}

TEST(TypeRegister, LookupThroughScopesAndShadowing) {
  Scopes s;
  // A fourth level, so that a lookup has to climb past the document's register as well as start in
  // it.
  auto inner = TypeRegister::child_of(s.document);
  // `insert_type` takes no name of its own: the type is filed under the name it carries, here
  // Point. The field differs from the builtin structure's, so the two types cannot compare equal
  // by accident.
  const Type own_point = user_struct("Point", {{"a", Type::simple(TypeKind::Int32)}});
  EXPECT_TRUE(s.document->insert_type(own_point));
  // Read after the insertion, from the root itself, so it is the type that must still be visible
  // above the document.
  const Type builtin_point = s.root->lookup("Point");

  // The registers are held by plain pointers, which stay valid because `s` and `inner` own them
  // for the whole test.
  struct Case {
    const TypeRegister* tr;
    std::string_view name;
    Type expected;
  };
  const Case cases[] = {
      {s.document.get(), "length", Type::simple(TypeKind::LogicalLength)},
      {inner.get(), "length", Type::simple(TypeKind::LogicalLength)},
      {s.document.get(), "Point", own_point},
      {inner.get(), "Point", own_point},
      {s.import.get(), "Point", builtin_point},
      {s.root.get(), "Point", builtin_point},
      {inner.get(), "no-such-type", Type::invalid()},
      {inner.get(), "", Type::invalid()},
  };
  // The search goes from the asking register outwards and the first hit wins: `inner` has no
  // Point, so it answers the document's, while `import` lies above the document and answers the
  // root's. None of these names is behind a feature, so both lookups must agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tr->lookup(c.name), c.expected);
    EXPECT_EQ(c.tr->lookup_including_disabled(c.name), c.expected);
  }
  // The merged map follows the same rule as the lookup: where two scopes hold the same name, the
  // entry of the nearer one is kept.
  EXPECT_EQ(inner->all_types().at("Point"), own_point);
  EXPECT_EQ(s.import->all_types().at("Point"), builtin_point);
}

TEST(TypeRegister, QualifiedLookup) {
  Scopes s;
  // A name of one segment is looked up like a plain name. Point resolves when asked alone, but
  // with a second segment the answer is the invalid type, as it is for an empty list of segments.
  const std::vector<std::string> one{"int"}, two{"Point", "x"}, none{};
  EXPECT_EQ(s.document->lookup_qualified(one), Type::simple(TypeKind::Int32));
  EXPECT_EQ(s.document->lookup_qualified(two), Type::invalid());
  EXPECT_EQ(s.document->lookup_qualified(none), Type::invalid());
  // The qualified lookup respects the feature gate too: these scopes were made with no features,
  // so the factory type is reported as invalid.
  const std::vector<std::string> factory{"component-factory"};
  EXPECT_EQ(s.document->lookup_qualified(factory), Type::invalid());
}

TEST(TypeRegister, ComponentFactoryAndContainerFollowTheFeature) {
  // Both states go through the same assertions, so each line shows whether its answer depends on
  // the feature. The ones written with `on` do; the `including_disabled` variants, which tools can
  // use to see gated names, answer the same in both rounds.
  for (std::uint32_t features : {0u, kContainer}) {
    SCOPED_TRACE(features);
    Scopes s(features);
    const bool on = features != 0;
    const auto& tr = *s.document;
    EXPECT_EQ(tr.lookup("component-factory"), on ? Type::simple(TypeKind::ComponentFactory) : Type::invalid());
    EXPECT_EQ(tr.lookup_including_disabled("component-factory"), Type::simple(TypeKind::ComponentFactory));
    EXPECT_EQ(tr.all_types().contains("component-factory"), on);
    EXPECT_TRUE(tr.all_types_including_disabled().contains("component-factory"));
    // With the feature off the element is reported as experimental, not as unknown, and the
    // message spells the feature the way a user has to write it to enable it.
    EXPECT_EQ(element_text(tr.lookup_element("ComponentContainer")),
              on ? "ComponentContainer"
                 : "error: 'ComponentContainer' is experimental. Add 'component-container' to the "
                   "TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or to 'experimental-features' in the "
                   "project file");
    // The listing has to agree with the lookup, so that a name which cannot be used is not offered
    // either.
    EXPECT_EQ(tr.all_elements().contains("ComponentContainer"), on);
    EXPECT_TRUE(tr.all_elements_including_disabled().contains("ComponentContainer"));
    // The builtin lookup ignores the gate.
    EXPECT_TRUE(tr.lookup_builtin_element("ComponentContainer").has_value());
    // Other elements are not affected.
    EXPECT_TRUE(tr.all_elements().contains("Rectangle"));
  }
}

TEST(TypeRegister, FeaturesOfTheAskingRegisterDecide) {
  // No features here, so the root that holds both gated entries has a mask of 0 throughout the
  // test.
  Scopes s;
  auto enabled = TypeRegister::child_of(s.document);
  // Set after `child_of` has already copied the 0 of the parent. The gate reads the mask at the
  // time of the lookup and from the register that was asked, not from the one where the entry is
  // found. So `enabled` sees the factory type although it is stored in a root that has the feature
  // off.
  enabled->experimental_features = kContainer;
  EXPECT_EQ(enabled->lookup("component-factory"), Type::simple(TypeKind::ComponentFactory));
  EXPECT_EQ(element_text(enabled->lookup_element("ComponentContainer")), "ComponentContainer");
  // Enabling a feature in a child does not reach back to its parent.
  EXPECT_EQ(s.document->lookup("component-factory"), Type::invalid());
}

TEST(TypeRegister, ChildScopesCopyTheFlagsOfTheirParent) {
  auto root = root_register(kAllFeatures);
  // This must come before `child_of`: the flags are copied when the child is made, so the child
  // holds its own values and is not a view of the root's.
  root->expose_internal_types = true;
  auto child = TypeRegister::child_of(root);
  EXPECT_EQ(child->experimental_features, kAllFeatures);
  EXPECT_TRUE(child->expose_internal_types);
  // Only the flags are copied. Types and elements are reached through the parent at lookup, and
  // the two element types below stay at their error value in a child, which tells the getters to
  // ask further up.
  EXPECT_TRUE(child->types.empty());
  EXPECT_TRUE(child->elements.empty());
  EXPECT_TRUE(child->empty_type.is(ElementTypeKind::Error));
  EXPECT_TRUE(child->property_animation_type.is(ElementTypeKind::Error));
}

TEST(TypeRegister, ElementLookupMessages) {
  Scopes s;
  // Foo is added to the document alone, so the same name gives two different messages below: the
  // document knows it as a type, while `import` does not know it at all.
  s.document->insert_type(user_struct("Foo", {}));
  struct Case {
    const TypeRegister* tr;
    std::string_view name;
    std::string expected;
  };
  // A restricted element such as Row is not usable by itself, and the message names where it may
  // stand. One allowed parent gives the short form, as for Row in a GridLayout. Menu has four, so
  // it gets the list, in alphabetical order. A name that is neither an element, nor restricted,
  // nor a type of the asking register ends as unknown, and so does the empty name.
  const Case cases[] = {
      {s.document.get(), "Rectangle", "Rectangle"},
      {s.document.get(), "Row", "error: Row can only be within a GridLayout element"},
      {s.document.get(), "MenuBar", "error: MenuBar can only be within a Window element"},
      {s.document.get(), "Menu",
       "error: Menu can only be within the following elements: ContextMenuArea, Menu, MenuBar, SystemTrayIcon"},
      // The builtin types live in the root; only the asking register's own types count.
      {s.document.get(), "int", "error: Unknown element 'int'"},
      {s.root.get(), "int", "error: 'int' cannot be used as an element"},
      {s.root.get(), "Point", "error: 'Point' cannot be used as an element"},
      {s.document.get(), "Foo", "error: 'Foo' cannot be used as an element"},
      {s.import.get(), "Foo", "error: Unknown element 'Foo'"},
      {s.document.get(), "Nope", "error: Unknown element 'Nope'"},
      {s.document.get(), "", "error: Unknown element ''"},
      // Elements without a name of their own in the root.
      {s.document.get(), "PropertyAnimation", "error: Unknown element 'PropertyAnimation'"},
      {s.document.get(), "Empty", "error: Unknown element 'Empty'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(element_text(c.tr->lookup_element(c.name)), c.expected);
  }
}

TEST(TypeRegister, FailedElementLookupAnswersTheRestrictions) {
  Scopes s;
  // The failure carries a map from each restricted name to its allowed parents instead of a text.
  // It does not depend on the name that was asked for: looking up Nope still returns the entry for
  // Row.
  auto result = s.document->lookup_element_as_result("Nope");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().at("Row"), std::set<std::string>{"GridLayout"});
  // The document has no restrictions of its own, so an equal size shows that the table came from
  // the root, complete and unfiltered.
  EXPECT_EQ(result.error().size(), s.root->context_restricted_types.size());
}

TEST(TypeRegister, InternalElementsAreFoundByTheRegister) {
  // Hiding internal elements is the child-element rule's business.
  Scopes s;
  EXPECT_EQ(element_text(s.document->lookup_element("Transform")), "Transform");
}

TEST(TypeRegister, GlobalsAreComponentsOfTheRoot) {
  Scopes s;
  auto platform = s.document->lookup_element("Platform");
  // These two checks stop the test on failure, because the lines below dereference the result and
  // read its component.
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->is(ElementTypeKind::Component));
  EXPECT_EQ(platform->to_string(), "Platform");
  // A global is a component whose root element is based on a builtin marked as global. That is why
  // globals are filed as components and not as builtins, and why a snapshot of the root needs
  // copies of them.
  EXPECT_TRUE(platform->as_component()->root_element->base_type.as_builtin()->is_global);
}

TEST(TypeRegister, BuiltinElementLookupSkipsChildScopes) {
  Scopes s;
  // The answer is true although the root has a Rectangle: a name counts as new when this one scope
  // did not hold it.
  EXPECT_TRUE(s.document->add_with_name("Rectangle", bare_component("Rectangle")));
  auto own = s.document->lookup_element("Rectangle");
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->is(ElementTypeKind::Component));
  // The builtin lookup passes over the document's own Rectangle and answers the root's, so code
  // that depends on the builtin element gets it even when a user has taken the name.
  auto builtin = s.document->lookup_builtin_element("Rectangle");
  ASSERT_TRUE(builtin);
  EXPECT_TRUE(builtin->is(ElementTypeKind::Builtin));
  EXPECT_EQ(builtin->to_string(), "Rectangle");
  EXPECT_FALSE(s.document->lookup_builtin_element("Nope"));
  // A restricted name is not answered as a builtin element either, even though the register knows
  // about it.
  EXPECT_FALSE(s.document->lookup_builtin_element("Row"));
}

TEST(TypeRegister, ChangesAnswerWhetherTheNameWasNew) {
  Scopes s;
  // The two structures share a name but differ in their field, so the lookup can tell which of
  // them is stored.
  const Type first = user_struct("Foo", {{"a", Type::simple(TypeKind::Int32)}});
  const Type second = user_struct("Foo", {{"b", Type::simple(TypeKind::Bool)}});
  EXPECT_TRUE(s.document->insert_type(first));
  // The returned value tells whether the name was new, not whether the change was made. False
  // still means that the second type has replaced the first, so a caller that wants to keep the
  // first has to check before inserting.
  EXPECT_FALSE(s.document->insert_type(second));
  EXPECT_EQ(s.document->lookup("Foo"), second);
  // Shadowing a builtin type is new in this scope.
  EXPECT_TRUE(s.document->insert_type(user_struct("Point", {})));

  auto a = bare_component("A");
  auto b = bare_component("A");
  EXPECT_TRUE(s.document->add_with_name("A", a));
  EXPECT_FALSE(s.document->add_with_name("A", b));
  // Compared by pointer, because both components have the id A and a comparison of names could not
  // tell a replacement from a change that was ignored.
  EXPECT_EQ(s.document->lookup_element("A")->as_component(), b);
}

TEST(TypeRegister, AllElementsOfNestedScopes) {
  Scopes s;
  auto a = bare_component("A");
  s.document->add_with_name("A", a);
  // The same component is filed under a second name, one that hides a builtin. The name given here
  // is the key, not the component's id, so Text leads to a component whose id is A.
  s.document->add_with_name("Text", a);
  auto all = s.document->all_elements();
  EXPECT_EQ(all.at("A").as_component(), a);
  EXPECT_EQ(all.at("Text").as_component(), a);
  EXPECT_TRUE(all.at("Rectangle").is(ElementTypeKind::Builtin));
  // Restricted elements are left out of the listing, in line with the lookup, which does not find
  // them by themselves.
  EXPECT_FALSE(all.contains("Row"));
  // Listings run from a scope up to the root and not downwards, so `import` sees neither A nor the
  // document's Text, but the builtin one.
  EXPECT_FALSE(s.import->all_elements().contains("A"));
  EXPECT_TRUE(s.import->all_elements().at("Text").is(ElementTypeKind::Builtin));
}

TEST(TypeRegister, AnimationTypes) {
  Scopes s;
  // Taken directly from the root's field, because the element cannot be found by its name in the
  // lookup.
  const ElementType animation = s.root->property_animation_type;
  ASSERT_EQ(animation.to_string(), "PropertyAnimation");
  struct Case {
    Type type;
    bool animated;
  };
  const Case cases[] = {
      {Type::simple(TypeKind::Float32), true},        {Type::simple(TypeKind::Int32), true},
      {Type::simple(TypeKind::Color), true},          {Type::simple(TypeKind::Brush), true},
      {Type::simple(TypeKind::PhysicalLength), true}, {Type::simple(TypeKind::LogicalLength), true},
      {Type::simple(TypeKind::Angle), true},          {Type::simple(TypeKind::String), false},
      {Type::simple(TypeKind::Duration), false},      {Type::simple(TypeKind::Percent), false},
      {Type::simple(TypeKind::Invalid), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.to_string());
    // A type without an animation is answered with the error element and not with a failure, so
    // callers have to test for that kind.
    const ElementType expected = c.animated ? animation : ElementType::error();
    // The document has no animated types of its own, so the question is passed on to the root.
    // Asking the root directly must give the same answer.
    EXPECT_EQ(s.document->property_animation_type_for_property(c.type), expected);
    EXPECT_EQ(s.root->property_animation_type_for_property(c.type), expected);
  }
  // A scope that animates its own types answers its own animation element.
  auto inner = TypeRegister::child_of(s.document);
  // The set holds type names as text, so the entry has to be spelled as the type prints itself.
  // With it, `inner` answers String from its own field; Brush is not in its set, so that question
  // still goes up to the root and gets PropertyAnimation.
  inner->supported_property_animation_types.insert("string");
  // Rectangle is chosen because it cannot be confused with the root's animation element in the
  // comparison below.
  inner->property_animation_type = *s.document->lookup_element("Rectangle");
  EXPECT_EQ(inner->property_animation_type_for_property(Type::simple(TypeKind::String)).to_string(), "Rectangle");
  EXPECT_EQ(inner->property_animation_type_for_property(Type::simple(TypeKind::Brush)), animation);
}

TEST(TypeRegister, EmptyTypeComesFromTheRoot) {
  Scopes s;
  EXPECT_EQ(s.document->get_empty_type().to_string(), "Empty");
  // The field of the document itself holds the error element, as in any new child scope, so the
  // getter has to climb to the root for this answer.
  EXPECT_EQ(s.document->get_empty_type(), s.root->empty_type);
  // A root made with the types alone has no empty element to give, and the getter then answers the
  // error element.
  EXPECT_TRUE(TypeRegister::with_builtin_types()->get_empty_type().is(ElementTypeKind::Error));
}

TEST(TypeRegister, SnapshotReplacesComponentsAndSharesTheRest) {
  Scopes s;
  auto a = bare_component("A");
  auto b = bare_component("B");
  // One component is placed in `import` and one in the document, so that the copying of the
  // parents is tested as well as that of the register asked for.
  s.import->add_with_name("A", a);
  s.document->add_with_name("B", b);
  // An interface entry refers to a component too and has to be redirected to the copy, keeping its
  // kind. The next entry has no component, and it must pass through unchanged without a copy being
  // demanded for it.
  s.document->elements.insert_or_assign("I", ElementType::interface(b));
  s.document->elements.insert_or_assign("J", ElementType::interface(nullptr));
  s.document->insert_type(user_struct("Foo", {}));
  s.document->expose_internal_types = true;
  // Set on the document only, while its parents keep a mask of 0. The copy must therefore take the
  // document's own values and cannot get them by inheriting from its copied parent.
  s.document->experimental_features = kContainer;

  Snapshotter snapshotter;
  // The component copies must all exist before the register is copied, since copying a register
  // only looks them up. That covers the globals of the root as well, because the parents are
  // copied along.
  copy_globals(snapshotter, *s.root);
  auto a_copy = snapshotter.create_component(a);
  auto b_copy = snapshotter.create_component(b);
  auto copy = snapshotter.snapshot_type_register(s.document);
  ASSERT_NE(copy, s.document);
  // A register that was already copied is answered from memory. Without this, two scopes with a
  // common parent would each get a parent of their own in the copy.
  EXPECT_EQ(snapshotter.snapshot_type_register(s.document), copy);
  EXPECT_EQ(copy->elements.at("B").as_component(), b_copy);
  EXPECT_TRUE(copy->elements.at("I").is(ElementTypeKind::Interface));
  EXPECT_EQ(copy->elements.at("I").as_component(), b_copy);
  EXPECT_EQ(copy->elements.at("J"), ElementType::interface(nullptr));
  EXPECT_EQ(copy->types.at("Foo"), s.document->types.at("Foo"));
  EXPECT_TRUE(copy->expose_internal_types);
  EXPECT_EQ(copy->experimental_features, kContainer);

  // Parents are copied once each; builtin entries share the catalogue records.
  ASSERT_NE(copy->parent_registry, nullptr);
  // Asking for the copy of `import` now returns the one that was made on the way while the
  // document was copied.
  EXPECT_EQ(copy->parent_registry, snapshotter.snapshot_type_register(s.import));
  EXPECT_NE(copy->parent_registry, s.import);
  EXPECT_EQ(copy->parent_registry->elements.at("A").as_component(), a_copy);
  const auto& root_copy = copy->parent_registry->parent_registry;
  ASSERT_NE(root_copy, nullptr);
  EXPECT_NE(root_copy, s.root);
  EXPECT_EQ(root_copy->parent_registry, nullptr);
  EXPECT_EQ(root_copy->elements.at("Rectangle"), s.root->elements.at("Rectangle"));
  EXPECT_EQ(root_copy->empty_type, s.root->empty_type);
  EXPECT_EQ(root_copy->property_animation_type, s.root->property_animation_type);
  EXPECT_EQ(root_copy->context_restricted_types, s.root->context_restricted_types);
  EXPECT_EQ(root_copy->supported_property_animation_types, s.root->supported_property_animation_types);
  // The global in the copied root is the component made by `copy_globals`, not the source's.
  EXPECT_EQ(root_copy->elements.at("Platform").as_component(),
            snapshotter.use_component(s.root->elements.at("Platform").as_component()));

  // The copy is independent of the source.
  copy->insert_type(user_struct("Bar", {}));
  // The new type went into the copy alone. If the maps were shared, Bar would appear in the source
  // document here.
  EXPECT_EQ(s.document->lookup("Bar"), Type::invalid());
}

TEST(TypeRegisterDeathTest, SnapshotNeedsACopyOfEveryComponent) {
  Scopes s;
  // The only component left without a copy: the globals are copied inside the death test, so they
  // cannot be the cause of the stop.
  s.document->add_with_name("A", bare_component("A"));
  // A missing copy ends the process. Keeping a pointer to the source component would instead tie
  // the snapshot to the live document without notice.
  EXPECT_DEATH(
      {
        Snapshotter snapshotter;
        copy_globals(snapshotter, *s.root);
        snapshotter.snapshot_type_register(s.document);
      },
      "I can unwrap at this point");
}

TEST(Snapshotter, ComponentCopiesAreKnownByIdentity) {
  Snapshotter snapshotter;
  auto a = bare_component("A");
  // Same id and same shape as `a`, but another object. It must not be answered with the copy of
  // `a`.
  auto twin = bare_component("A");
  auto copy = snapshotter.create_component(a);
  EXPECT_NE(copy, a);
  EXPECT_EQ(copy->id, "A");
  EXPECT_EQ(snapshotter.use_component(a), copy);
  // For a component without a copy this returns null, so the caller decides what that means.
  // Copying a register, by contrast, treats it as fatal.
  EXPECT_EQ(snapshotter.use_component(twin), nullptr);
  EXPECT_EQ(snapshotter.snapshot_element_type(ElementType::component(a)), ElementType::component(copy));
  // The kinds that refer to no component come back unchanged and need no preparation.
  EXPECT_EQ(snapshotter.snapshot_element_type(ElementType::global()), ElementType::global());
  EXPECT_EQ(snapshotter.snapshot_element_type(ElementType::error()), ElementType::error());
}

TEST(ReservedProperties, Lookups) {
  struct Case {
    std::string_view name;
    std::string resolved;
    std::string type;
    PropertyVisibility visibility;
    // The defaults describe the common property, so a row spells out these fields only where it
    // differs.
    bool tarno_quill = false;
    bool shadowable = false;
    std::optional<BuiltinFunctionKind> builtin = std::nullopt;
  };
  // The long spellings resolve to the short ones: minimum-height becomes min-height and is InOut,
  // whereas min-height asked for directly is Input. The whole name has to match, so minimum-widths
  // or a bare minimum- is unknown. An unknown name comes back unchanged, with the error type and
  // Private. The row for init is Private as well, so the type and not the visibility tells whether
  // a name is reserved.
  const Case cases[] = {
      {"x", "x", "length", PropertyVisibility::Input, true},
      {"height", "height", "length", PropertyVisibility::Input, true},
      {"z", "z", "float", PropertyVisibility::Input},
      {"minimum-height", "min-height", "length", PropertyVisibility::InOut},
      {"maximum-width", "max-width", "length", PropertyVisibility::InOut},
      {"min-height", "min-height", "length", PropertyVisibility::Input},
      {"minimum-widths", "minimum-widths", "<error>", PropertyVisibility::Private},
      {"minimum-width-", "minimum-width-", "<error>", PropertyVisibility::Private},
      {"minimum-", "minimum-", "<error>", PropertyVisibility::Private},
      {"mini-width", "mini-width", "<error>", PropertyVisibility::Private},
      {"focus", "focus", "function(element: element ref)", PropertyVisibility::Public, false, false,
       BuiltinFunctionKind::SetFocusItem},
      {"clear-focus", "clear-focus", "function(element: element ref)", PropertyVisibility::Public, false, false,
       BuiltinFunctionKind::ClearFocusItem},
      {"ensure-visible", "ensure-visible", "function(element: element ref, behavior: ScrollBehavior)",
       PropertyVisibility::Public, false, true, BuiltinFunctionKind::EnsureVisible},
      {"init", "init", "callback()", PropertyVisibility::Private},
      {"absolute-position", "absolute-position", "Point", PropertyVisibility::Output},
      {"transform-origin", "transform-origin", "Point", PropertyVisibility::Input},
      {"forward-focus", "forward-focus", "element ref", PropertyVisibility::Constexpr},
      {"accessible-role", "accessible-role", "AccessibleRole", PropertyVisibility::Constexpr},
      {"accessible-action-set-selection-offsets", "accessible-action-set-selection-offsets",
       "callback(anchor: int, focus: int)", PropertyVisibility::Input},
      {"accessible-action-set-value", "accessible-action-set-value", "callback(string)", PropertyVisibility::Input},
      {"cross-axis-self-alignment", "cross-axis-self-alignment", "CrossAxisAlignment", PropertyVisibility::Input},
      {"", "", "<error>", PropertyVisibility::Private},
      {"text", "text", "<error>", PropertyVisibility::Private},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = reserved_property(c.name);
    EXPECT_EQ(result.resolved_name, c.resolved);
    EXPECT_EQ(result.property_type.to_string(), c.type);
    EXPECT_EQ(result.property_visibility, c.visibility);
    EXPECT_EQ(result.tarno_quill, c.tarno_quill);
    EXPECT_EQ(result.shadowable, c.shadowable);
    // Presence is compared before the value, so a builtin that appears without being expected
    // fails here, and the dereference below is reached only for rows that name one.
    EXPECT_EQ(result.builtin_function.has_value(), c.builtin.has_value());
    if (c.builtin) {
      EXPECT_EQ(*result.builtin_function, BuiltinFunction(*c.builtin));
    }
    // These hold for each row, known or not: a reserved name is not declared by any component, so
    // nothing about a declaration may be filled in.
    EXPECT_FALSE(result.declared_pure);
    EXPECT_FALSE(result.is_local_to_component);
    EXPECT_FALSE(result.is_in_direct_base);
    EXPECT_FALSE(result.declaration_name);
    EXPECT_FALSE(result.deprecation_message);
  }
}

TEST(ReservedProperties, MemberFunctionsHaveTheSignaturesOfTheirBuiltins) {
  // The table above compares printed types. Here the signatures themselves are compared, so the
  // reserved function and the builtin it stands for cannot drift apart.
  EXPECT_EQ(reserved_property("focus").property_type.signature(), *ty(BuiltinFunctionKind::SetFocusItem));
  EXPECT_EQ(reserved_property("ensure-visible").property_type.signature(), *ty(BuiltinFunctionKind::EnsureVisible));
  EXPECT_EQ(reserved_property("transform-origin").property_type.shared_struct(), get(BuiltinStruct::LogicalPosition));
}

TEST(ReservedProperties, Lists) {
  auto all = reserved_properties();
  ASSERT_EQ(all.size(), 81u);
  EXPECT_EQ(all.front().name, "x");
  // The fixed positions pin the order of the list, not only its content. A property added in front
  // of one of them shifts it and has to be reflected here.
  EXPECT_EQ(all[39].name, "transform-origin");
  EXPECT_EQ(all[71].name, "absolute-position");
  EXPECT_EQ(all.back().name, "ensure-visible");
  std::set<std::string_view> names;
  for (const auto& p : all) names.insert(p.name);
  // The set drops duplicates, so an equal count proves that no name is listed twice.
  EXPECT_EQ(names.size(), 81u);

  auto accessibility = reserved_accessibility_properties();
  ASSERT_EQ(accessibility.size(), 25u);
  EXPECT_EQ(accessibility.front().name, "accessible-checkable");
  EXPECT_EQ(accessibility.back().name, "accessible-read-only");
  for (const auto& p : accessibility) EXPECT_TRUE(p.name.starts_with("accessible-")) << p.name;
}

}  // namespace
}  // namespace i_tarno_compiler
