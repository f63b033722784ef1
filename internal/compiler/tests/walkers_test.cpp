/*
 * Checks the order in which the element walkers visit a tree and the state handed to each
 * callback, then what removing or moving an element leaves behind. What the callback returns for
 * an element becomes the incoming state of that element's children, so logging id and state
 * together pins down order, completeness and state flow in one comparison. Except for the deeply
 * nested case, which chains its own components, the tests start from a fresh Tree and may change
 * it freely. The last two tests look at the bookkeeping of the parent and the component instead of
 * a walk.
 */
#include "compiler/object_tree/walkers.h"

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::make_element;

// root(a(a1), b), in a component.
struct Tree {
  ElementRc root = make_element({}, "root");
  ElementRc a = make_element({}, "a");
  ElementRc a1 = make_element({}, "a1");
  ElementRc b = make_element({}, "b");
  ComponentRc component = std::make_shared<Component>();
  Tree() {
    root->children = {a, b};
    a->children = {a1};
    component->root_element = root;
    // remove_lowered_element returns this component in ParentsAndRemoval. An element pushed into
    // the tree later does not get the link by itself, so that test sets it on c by hand.
    for (const auto& e : {root, a, a1, b}) e->enclosing_component = component;
  }
};

TEST(Walkers, PreOrderWithTheParentsState) {
  Tree t;
  std::string order;
  recurse_elem<std::string>(t.root, "", [&](const ElementRc& e, const std::string& parent) {
    order += e->id + "<" + parent + "> ";
    return e->id;
  });
  // b shows root again although a1 was visited just before it: state follows the parent, not the
  // previous visit.
  EXPECT_EQ(order, "root<> a<root> a1<a> b<root> ");
}

TEST(Walkers, TheNonBorrowingWalkSeesChildrenAsTheirParentsCallbackLeftThem) {
  Tree t;
  std::string order;
  recurse_elem_no_borrow<int>(t.root, 0, [&](const ElementRc& e, const int&) {
    order += e->id + " ";
    // Pushed during b's own callback, which runs before b's children are read, so the new element
    // is still visited.
    if (e == t.b) e->children.push_back(make_element({}, "added"));
    if (e == t.a1) t.root->children.push_back(make_element({}, "sibling"));  // not seen: root's list was copied
    return 0;
  });
  EXPECT_EQ(order, "root a a1 b added ");
}

TEST(Walkers, SubComponentsComeBeforeTheirElement) {
  Tree t;
  auto sub = std::make_shared<Component>();
  sub->root_element = make_element({}, "sub-root");
  // This link decides whether the walk enters sub. The second half of the test resets it alone,
  // and sub-root drops out although b keeps sub as its base type.
  sub->parent_element_link = t.b;
  t.b->repeated.emplace(RepeatedElementInfo{Expression::Invalid{}, std::nullopt, "", "", std::nullopt, false});
  t.b->base_type = ElementType::component(sub);
  auto menu = std::make_shared<Component>();
  menu->root_element = make_element({}, "menu");
  t.component->menu_item_tree = {menu};
  auto popup = std::make_shared<Component>();
  popup->root_element = make_element({}, "popup");
  t.component->popup_windows.push_back(
      {popup, NamedReference::make(t.root, "px"), NamedReference::make(t.root, "py"), {}, t.b, false, std::nullopt});
  std::string order;
  recurse_elem_including_sub_components<std::string>(t.component, "init",
                                                     [&](const ElementRc& e, const std::string& parent) {
                                                       order += e->id + "<" + parent + "> ";
                                                       return e->id;
                                                     });
  // sub-root gets b's incoming state, root, because b's callback has not run yet. popup and menu
  // get init, the state the walk was started with, and come after the whole element tree.
  EXPECT_EQ(order, "root<init> a<root> a1<a> sub-root<root> b<root> popup<init> menu<init> ");

  // Before the repeater pass, the component is an ordinary base: not entered.
  sub->parent_element_link.reset();
  order.clear();
  recurse_elem_including_sub_components<std::string>(t.component, "", [&](const ElementRc& e, const std::string&) {
    order += e->id + " ";
    return e->id;
  });
  EXPECT_EQ(order, "root a a1 b popup menu ");
}

// Repeaters nested 20 000 deep: each component below a repeated element is
// walked before the element, from the same stack, with the element's
// incoming state.
TEST(Walkers, DeeplyNestedRepeatedComponentsAreWalkedWithoutRecursion) {
  constexpr int kDepth = 20000;
  std::vector<ComponentRc> components;
  auto component_with_root = [&](const std::string& id) {
    auto component = std::make_shared<Component>();
    component->root_element = make_element({}, id);
    component->root_element->enclosing_component = component;
    components.push_back(component);
  };
  component_with_root("c0");
  for (int level = 1; level <= kDepth; ++level) {
    // A copy, not a reference: component_with_root appends to the vector, after which back() is
    // another component and the storage may have moved.
    const ComponentRc parent = components.back();
    component_with_root("c" + std::to_string(level));
    ElementRc repeater = make_element({}, "for" + std::to_string(level));
    repeater->enclosing_component = parent;
    repeater->repeated.emplace(RepeatedElementInfo{Expression::Invalid{}, std::nullopt, "", "", std::nullopt, false});
    repeater->base_type = ElementType::component(components.back());
    components.back()->parent_element_link = repeater;
    parent->root_element->children.push_back(repeater);
  }
  std::vector<std::string> order;
  recurse_elem_including_sub_components<int>(components.front(), 0, [&](const ElementRc& e, const int& depth) {
    order.push_back(e->id + "@" + std::to_string(depth));
    return depth + 1;
  });
  // 20001 component roots, c0 to c20000, and 20000 repeated elements make 40001 visits. Both c1
  // and for1 receive the 1 returned for c0, so cN and forN carry the same depth N.
  ASSERT_EQ(order.size(), static_cast<std::size_t>(2 * kDepth + 1));
  // c0's root, then for1's component (c1's root, then for2's component, ...),
  // and the repeated elements last, the deepest first.
  EXPECT_EQ(order[0], "c0@0");
  EXPECT_EQ(order[1], "c1@1");
  EXPECT_EQ(order[kDepth], "c20000@20000");
  EXPECT_EQ(order[kDepth + 1], "for20000@20000");
  EXPECT_EQ(order.back(), "for1@1");
  // Unlinked from the top, so that releasing does not recurse either.
  for (const ComponentRc& component : components) component->root_element->children.clear();
}

TEST(Walkers, ParentsAndRemoval) {
  Tree t;
  EXPECT_EQ(find_parent_element(t.root), nullptr);
  EXPECT_EQ(find_parent_element(t.a), t.root);
  EXPECT_EQ(find_parent_element(t.a1), t.a);

  ElementRc c = make_element({}, "c");
  c->enclosing_component = t.component;
  t.root->children.push_back(c);
  // b sits at index 1 of a, b, c. Removing it moves only the points behind it: p0 and p1 stay, p1
  // now standing before c, and p3, the end of the list, goes from 3 to 2.
  for (auto [name, index] : {std::pair{"p0", 0u}, {"p1", 1u}, {"p3", 3u}})
    t.component->child_insertion_points[name] = ChildrenInsertionPoint{t.root, index, std::nullopt};
  t.b->slot_name = "footer";
  EXPECT_EQ(remove_lowered_element(t.b, t.root), t.component);
  EXPECT_EQ(t.root->children, (std::vector<ElementRc>{t.a, c}));
  EXPECT_EQ(t.component->child_insertion_points.at("p0").insertion_index, 0u);
  EXPECT_EQ(t.component->child_insertion_points.at("p1").insertion_index, 1u);
  EXPECT_EQ(t.component->child_insertion_points.at("p3").insertion_index, 2u);
  EXPECT_EQ(t.root->cleared_slots, (std::vector<std::string>{"footer"}));
  // b has already left root's list, so a second removal breaks the precondition and ends the
  // process.
  EXPECT_DEATH(remove_lowered_element(t.b, t.root), "elem must be a child of parent");
}

TEST(Walkers, MovingToTheOptimizedElementsKeepsTheElementAndItsFormerParent) {
  Tree t;
  t.a1->slot_name = "header";
  move_to_optimized_elements(t.a1, t.a);
  EXPECT_TRUE(t.a->children.empty());
  EXPECT_EQ(t.a->cleared_slots, (std::vector<std::string>{"header"}));
  ASSERT_EQ(t.component->optimized_elements.size(), 1u);
  EXPECT_EQ(t.component->optimized_elements[0].element, t.a1);
  // former_parent is a weak link, hence lock(); here the tree still keeps a alive.
  EXPECT_EQ(t.component->optimized_elements[0].former_parent.lock(), t.a);
}

}  // namespace
}  // namespace i_tarno_compiler
