/*
 * Checks how an element tree is laid out as a flat list of items, in what order property bindings
 * are handed out, and how accessor names are spelled. The numbering tests build small components
 * by hand, run build_item_tree with a Recorder and compare the strings it collected. Siblings take
 * consecutive positions and their subtrees follow after the last of them, so an item's children
 * offset depends on the subtree sizes of the siblings before it. The binding tests compare the
 * order in which a callback is called.
 */
#include "compiler/generator/item_tree_numbering.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/generator/accessor_names.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::make_element;

// Records "id:position/first-children" for the items of the component
// itself, as the item-index pass does; state: inside a sub-component.
class Recorder : public ItemTreeBuilder<bool> {
 public:
  std::vector<std::string> items;
  // Position of the next item. Both push methods advance it, also for items inside a sub-component
  // that are not listed, since those take positions too.
  std::uint32_t counter = 0;

  // The position is not advanced here: the root item of the instantiated component is pushed with
  // the same one and does the counting. The returned true becomes the state for the items inside,
  // which keeps them out of the list.
  bool enter_component(const ElementRc& instance, const ComponentRc&, std::uint32_t children_offset,
                       const bool& inside) override {
    if (!inside) record(instance, children_offset);
    return true;
  }
  void enter_component_children(const ElementRc&, std::uint32_t, const bool&, const bool&) override {}
  void push_repeated_item(const ElementRc& element, std::uint32_t repeater_index, std::uint32_t,
                          const bool& inside) override {
    if (!inside)
      items.push_back(element->id + ":" + std::to_string(counter) + " repeater " + std::to_string(repeater_index));
    ++counter;
  }
  void push_native_item(const ElementRc& element, std::uint32_t children_offset, const bool& inside) override {
    if (!inside) record(element, children_offset);
    ++counter;
  }

 private:
  void record(const ElementRc& element, std::uint32_t children_offset) {
    items.push_back(element->id + ":" + std::to_string(counter) + "/" + std::to_string(children_offset));
  }
};

// Appends at the end, so the order of calls fixes the sibling order the tests expect. The
// enclosing component is not set here; tests that make a reference to the child set it themselves.
ElementRc child_of(const ElementRc& parent, ElementType type, std::string id) {
  ElementRc child = make_element(std::move(type), std::move(id));
  parent->children.push_back(child);
  return child;
}

TEST(Generator, ChildrenComeBeforeTheirSubtrees) {
  auto component = testing::make_component("C", builtin_type("Rectangle"));
  ElementRc root = component->root_element;
  root->id = "root";
  ElementRc c1 = child_of(root, builtin_type("Rectangle"), "c1");
  child_of(c1, builtin_type("Rectangle"), "g1");
  child_of(c1, builtin_type("Rectangle"), "g2");
  child_of(root, builtin_type("Rectangle"), "c2");
  Recorder recorder;
  // The root is 0, its children take 1 and 2, and c1's children start at 3. c2 has none, yet it
  // still gets an offset: 3 plus the two items below c1 gives 5.
  build_item_tree<bool>(component, false, recorder);
  EXPECT_EQ(recorder.items, (std::vector<std::string>{"root:0/1", "c1:1/3", "c2:2/5", "g1:3/5", "g2:4/5"}));
  EXPECT_EQ(item_sub_tree_size(root), 4u);
}

TEST(Generator, SubComponentsLayTheirItemsOutInPlace) {
  auto inner = testing::make_component("Inner", builtin_type("Rectangle"));
  inner->root_element->id = "inner-root";
  child_of(inner->root_element, builtin_type("Text"), "inner-child");
  auto component = testing::make_component("C", builtin_type("Rectangle"));
  ElementRc root = component->root_element;
  root->id = "root";
  child_of(root, builtin_type("Rectangle"), "before");
  ElementRc repeated = child_of(root, builtin_type("Rectangle"), "repeated");
  repeated->repeated.emplace(RepeatedElementInfo{testing::number(2), std::nullopt, "", "", std::nullopt, false});
  child_of(root, ElementType::component(inner), "instance");
  Recorder recorder;
  // root's children take 1 to 3, so the next free position is 4. Neither before nor the repeated
  // element puts items there, which leaves 4 as the offset for the instance as well.
  build_item_tree<bool>(component, false, recorder);
  EXPECT_EQ(recorder.items,
            (std::vector<std::string>{"root:0/1", "before:1/4", "repeated:2 repeater 0", "instance:3/4"}));
  EXPECT_EQ(recorder.counter, 5u) << "the instance's child takes position 4";

  // A root that instantiates a component shares position 0 with its root.
  auto wrapper = testing::make_component("Wrapper", ElementType::component(inner));
  wrapper->root_element->id = "wrapper-root";
  Recorder wrapped;
  build_item_tree<bool>(wrapper, false, wrapped);
  EXPECT_EQ(wrapped.items, (std::vector<std::string>{"wrapper-root:0/1"}));
  // inner-root at 0 and inner-child at 1; the wrapper adds no item of its own.
  EXPECT_EQ(wrapped.counter, 2u);
}

// Children an instance holds itself are not walked, but they keep the slots
// its subtree size counts, behind its component's items: the next sibling's
// children start after them.
TEST(Generator, AnInstancesOwnChildrenKeepTheirSlots) {
  auto inner = testing::make_component("Inner", builtin_type("Rectangle"));
  child_of(inner->root_element, builtin_type("Text"), "inner-child");
  auto component = testing::make_component("C", builtin_type("Rectangle"));
  ElementRc root = component->root_element;
  root->id = "root";
  ElementRc instance = child_of(root, ElementType::component(inner), "instance");
  child_of(instance, builtin_type("Rectangle"), "own");
  ElementRc after = child_of(root, builtin_type("Rectangle"), "after");
  child_of(after, builtin_type("Rectangle"), "g");
  Recorder recorder;
  // The instance's children start at 3, after the two siblings. inner-child and own fill 3 and 4,
  // so after's children start at 5. The counter moves only for items handed to the recorder and
  // own is not one, so g is listed at 4.
  build_item_tree<bool>(component, false, recorder);
  EXPECT_EQ(recorder.items, (std::vector<std::string>{"root:0/1", "instance:1/3", "after:2/5", "g:4/6"}));
  EXPECT_EQ(item_sub_tree_size(root), 5u);
}

// 20 000 levels with an instance of one component at the bottom and another
// beside the top: every subtree size is right at every depth, the shared
// component's items count for both instances, and nothing recurses per level.
TEST(Generator, DeepChainsAndSharedComponentsKeepTheirOffsets) {
  constexpr std::uint32_t kDepth = 20000;
  auto inner = testing::make_component("Inner", builtin_type("Rectangle"));
  child_of(inner->root_element, builtin_type("Text"), "inner-a");
  child_of(inner->root_element, builtin_type("Text"), "inner-b");
  auto component = testing::make_component("C", builtin_type("Rectangle"));
  ElementRc root = component->root_element;
  root->id = "root";
  ElementRc link = root;
  for (std::uint32_t level = 0; level < kDepth; ++level)
    link = child_of(link, builtin_type("Rectangle"), "c" + std::to_string(level));
  child_of(link, ElementType::component(inner), "bottom");
  child_of(root, ElementType::component(inner), "beside");

  // c0 and beside take 1 and 2, and c0's child is at 3. Below c0 are 19999 links, the bottom
  // instance and its two items, 20002 in all, so beside's items start at 3 + 20002 = 20005, which
  // is kDepth + 5.
  Recorder recorder;
  build_item_tree<bool>(component, false, recorder);
  // Fatal, since the fixed indices below would read past the end of a shorter list.
  ASSERT_EQ(recorder.items.size(), kDepth + 3);
  EXPECT_EQ(recorder.items[0], "root:0/1");
  EXPECT_EQ(recorder.items[1], "c0:1/3");
  EXPECT_EQ(recorder.items[2], "beside:2/" + std::to_string(kDepth + 5));
  EXPECT_EQ(recorder.items[3], "c1:3/4");
  // From c1 on, link cN sits at position N + 2 with its child directly after it, so the last one,
  // c19999, is at 20001 with offset 20002.
  EXPECT_EQ(recorder.items[kDepth + 1], "c" + std::to_string(kDepth - 1) + ":" + std::to_string(kDepth + 1) + "/" +
                                            std::to_string(kDepth + 2));
  EXPECT_EQ(recorder.items[kDepth + 2],
            "bottom:" + std::to_string(kDepth + 2) + "/" + std::to_string(kDepth + 3));
  EXPECT_EQ(recorder.counter, kDepth + 7) << "each instance's two items follow the chain";
  EXPECT_EQ(item_sub_tree_size(root), kDepth + 6);

  // Released from the top, so that destruction does not recurse either.
  ElementRc next = std::exchange(root->children, {}).front();
  while (next) {
    // Emptying next before it is replaced means each link is freed with no children left to
    // destroy, so the stack depth does not grow with the chain. The chain runs through first
    // children, so following those is enough.
    std::vector<ElementRc> children = std::exchange(next->children, {});
    next = children.empty() ? nullptr : children.front();
  }
}

TEST(Generator, AConstantBindingFollowsTheBindingsItReads) {
  auto component = testing::make_component("C", builtin_type("Rectangle"));
  ElementRc root = component->root_element;
  root->id = "root";
  ElementRc later = child_of(root, builtin_type("Rectangle"), "later");
  later->enclosing_component = component;
  later->bindings.emplace("b", BindingExpression(testing::number(1)));
  BindingExpression reads(Expression::PropertyReference{NamedReference::make(later, "b")});
  // Set by hand because no analysis pass runs in this test; with it the binding counts as
  // constant, and the binding it reads has to be handed first.
  reads.analysis = BindingAnalysis{false, true, false};
  root->bindings.emplace("a", std::move(reads));
  root->bindings.emplace("z", BindingExpression(testing::number(2)));
  ElementRc placeholder = child_of(root, builtin_type("Rectangle"), "placeholder");
  placeholder->is_component_placeholder = true;
  // A placeholder's bindings are skipped: p is absent from the expected order.
  placeholder->bindings.emplace("p", BindingExpression(testing::number(3)));
  std::vector<std::string> order;
  handle_property_bindings_init(
      component, [&](const ElementRc& e, std::string_view name, const BindingExpression& binding, std::size_t position) {
        order.push_back(e->id + "." + std::string(name));
        // The position is that of the binding handed, also for one reached as a dependency.
        ASSERT_LT(position, e->bindings.size());
        // Reached only with a position in range: a failed ASSERT_LT returns from this lambda, so
        // the iterator is not moved past the end.
        const auto& entry = *(e->bindings.begin() + static_cast<std::ptrdiff_t>(position));
        EXPECT_EQ(entry.first, name);
        EXPECT_EQ(&entry.second, &binding);
      });
  EXPECT_EQ(order, (std::vector<std::string>{"later.b", "root.a", "root.z"}));
}

TEST(Generator, ChainsOfConstantBindingsAreHandedDeepestFirstAndOnce) {
  auto component = testing::make_component("C", builtin_type("Rectangle"));
  ElementRc root = component->root_element;
  root->id = "root";
  ElementRc x = child_of(root, builtin_type("Rectangle"), "x");
  ElementRc y = child_of(root, builtin_type("Rectangle"), "y");
  x->enclosing_component = component;
  y->enclosing_component = component;
  auto constant_read = [](const ElementRc& element, std::string_view name) {
    BindingExpression reads(Expression::PropertyReference{NamedReference::make(element, name)});
    reads.analysis = BindingAnalysis{false, true, false};
    return reads;
  };
  // root.a reads x.b, which reads y.c; root.d reads y.c too.
  y->bindings.emplace("c", BindingExpression(testing::number(1)));
  x->bindings.emplace("b", constant_read(y, "c"));
  root->bindings.emplace("a", constant_read(x, "b"));
  root->bindings.emplace("d", constant_read(y, "c"));
  std::vector<std::string> order;
  // root.a needs x.b, which needs y.c, so the chain is unwound from y.c. root.d reads y.c again,
  // but that one has already been handed and is not repeated.
  handle_property_bindings_init(component, [&](const ElementRc& e, std::string_view name, const BindingExpression&,
                                               std::size_t) { order.push_back(e->id + "." + std::string(name)); });
  EXPECT_EQ(order, (std::vector<std::string>{"y.c", "x.b", "root.a", "root.d"}));
}

TEST(Generator, AccessorNames) {
  struct Case {
    std::string_view name;
    AccessorKind kind;
    std::string_view expected;
  };
  const Case cases[] = {
      {"my-prop", AccessorKind::Set, "set_my_prop"},
      {"clicked", AccessorKind::On, "on_clicked"},
      {"a-b-c", AccessorKind::Get, "get_a_b_c"},
      {"run-it", AccessorKind::Invoke, "invoke_run_it"},
  };
  for (const Case& c : cases) EXPECT_EQ(rust_accessor_name(c.name, c.kind), c.expected) << c.name;
}

}  // namespace
}  // namespace i_tarno_compiler
