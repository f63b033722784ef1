/*
 * Hand-built component trees go into generate_item_indices, which writes item_index and
 * first_child_item_index on their elements; numbers() then turns these into text to compare with
 * expected lines. A small table pins exact values, nested components are compared with
 * FullWalkNumbering, a second numbering driven by walk_item_tree, and a long chain of repeaters
 * guards against recursion. Both numberings write to the same fields of the same elements, so
 * clear_numbers has to run between them, or a stale value could hide one that was not written.
 */
#include "compiler/passes/generate_item_indices.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/generator/item_tree_numbering.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler::passes {
namespace {

using testing::builtin_type;

// The child is handed back so that callers can hang further children below it.
ElementRc child_of(const ElementRc& parent, ElementType type, std::string id) {
  ElementRc child = testing::make_element(std::move(type), std::move(id));
  parent->children.push_back(child);
  return child;
}

// Filling in `repeated` is what makes this a repeater and not a plain instance: its component is
// then numbered by itself from 0 instead of within the parent's tree.
ElementRc repeated_child_of(const ElementRc& parent, const ComponentRc& component, std::string id) {
  ElementRc child = child_of(parent, ElementType::component(component), std::move(id));
  child->repeated.emplace(RepeatedElementInfo{testing::number(2), std::nullopt, "", "", std::nullopt, false});
  return child;
}

// `id` is copied into the component, not moved, because the root's id is still derived from it
// afterwards.
ComponentRc component_with_root(std::string id, ElementType base) {
  ComponentRc component = testing::make_component(id, std::move(base));
  component->root_element->id = id + "-root";
  return component;
}

// "id:index/first child" for each element of the component's own tree in
// pre-order; "-" where a number is missing.
std::vector<std::string> numbers(const ComponentRc& component) {
  std::vector<std::string> lines;
  // An explicit stack replaces recursion, which the 20 000 level test relies on. Only `children`
  // is followed, not the component an instance is based on, so an instance lists its own children
  // and not those of its base.
  std::vector<const Element*> pending{component->root_element.get()};
  while (!pending.empty()) {
    const Element* element = pending.back();
    pending.pop_back();
    auto text = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
    lines.push_back(element->id + ":" + text(element->item_index) + "/" + text(element->first_child_item_index));
    // Pushed last to first, so that the first child is popped next and the lines come out in
    // pre-order.
    for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
      pending.push_back(child->get());
  }
  return lines;
}

// `build` returns the component to pass in first, and row i of `expected` belongs to component i.
// The further components show whether numbering the first one also wrote to them.
struct IndexCase {
  const char* name;
  // Builds the component to number and, after it, others to check.
  std::function<std::vector<ComponentRc>()> build;
  std::vector<std::vector<std::string>> expected;
};

TEST(GenerateItemIndices, NumbersTheComponentsOwnItemsInWalkOrder) {
  const IndexCase cases[] = {
      {"an instance's own children keep slots, not numbers",
       [] {
         ComponentRc inner = component_with_root("inner", builtin_type("Rectangle"));
         child_of(inner->root_element, builtin_type("Text"), "inner-child");
         ComponentRc main = component_with_root("main", builtin_type("Rectangle"));
         // The slots for children of `instance` start at 3 and hold inner-child and own, so the
         // children of `after` start at 3 + 2 = 5. Only inner-child uses up a number, 3, which
         // leaves 4 for g although its slot is 5.
         ElementRc instance = child_of(main->root_element, ElementType::component(inner), "instance");
         child_of(instance, builtin_type("Rectangle"), "own");
         ElementRc after = child_of(main->root_element, builtin_type("Rectangle"), "after");
         child_of(after, builtin_type("Rectangle"), "g");
         return std::vector<ComponentRc>{main, inner};
       },
       {{"main-root:0/1", "instance:1/3", "own:-/-", "after:2/5", "g:4/6"}, {"inner-root:-/-", "inner-child:-/-"}}},
      {"a component whose root instantiates another with children of its own",
       [] {
         ComponentRc base = component_with_root("base", builtin_type("Rectangle"));
         child_of(base->root_element, builtin_type("Text"), "base-a");
         child_of(base->root_element, builtin_type("Text"), "base-b");
         ComponentRc derived = component_with_root("derived", ElementType::component(base));
         child_of(derived->root_element, builtin_type("Rectangle"), "derived-child");
         ComponentRc main = component_with_root("main", builtin_type("Rectangle"));
         // x spans three child slots, for derived-child, base-a and base-b, so y's children start
         // at 3 + 3 = 6 and z's at 7. z itself is number 4: between y (2) and z only one number
         // was used up, not three.
         child_of(main->root_element, ElementType::component(derived), "x");
         ElementRc y = child_of(main->root_element, builtin_type("Rectangle"), "y");
         child_of(y, builtin_type("Rectangle"), "z");
         return std::vector<ComponentRc>{main};
       },
       {{"main-root:0/1", "x:1/3", "y:2/6", "z:4/7"}}},
      {"a root that instantiates a component numbers the root alone",
       [] {
         ComponentRc inner = component_with_root("inner", builtin_type("Rectangle"));
         child_of(inner->root_element, builtin_type("Text"), "inner-child");
         // The wrapper's root is itself the instance, so it gets 0/1 while inner's elements, which
         // belong to another component, stay without numbers.
         ComponentRc wrapper = component_with_root("wrapper", ElementType::component(inner));
         return std::vector<ComponentRc>{wrapper, inner};
       },
       {{"wrapper-root:0/1"}, {"inner-root:-/-", "inner-child:-/-"}}},
      {"a repeated element takes one number; its component counts from 0",
       [] {
         ComponentRc row = component_with_root("row", builtin_type("Rectangle"));
         child_of(row->root_element, builtin_type("Text"), "row-text");
         ComponentRc main = component_with_root("main", builtin_type("Rectangle"));
         ElementRc a = child_of(main->root_element, builtin_type("Rectangle"), "a");
         // rows takes number 2 and has no first child; a2 follows with 3 and its children would
         // start at 4, so the contents of the repeater take no slots here. They are numbered apart
         // in row, where the root is 0 and its text 1.
         repeated_child_of(a, row, "rows");
         child_of(a, builtin_type("Rectangle"), "a2");
         return std::vector<ComponentRc>{main, row};
       },
       {{"main-root:0/1", "a:1/2", "rows:2/-", "a2:3/4"}, {"row-root:0/1", "row-text:1/2"}}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ComponentRc> components = c.build();
    // Only the first component is passed in. Numbers found on another one, such as row, were
    // written because the pass follows repeaters to their components.
    generate_item_indices(components.front());
    // Stops the case before `expected` is indexed past its end.
    ASSERT_EQ(components.size(), c.expected.size());
    for (std::size_t i = 0; i < components.size(); ++i) EXPECT_EQ(numbers(components[i]), c.expected[i]);
  }
}

// The numbers as the walk of every item gives them, the subtrees of instances walked
// in full: what the numbering must equal, however it spares those subtrees.
class FullWalkNumbering {
 public:
  using FrameData = bool;
  // Holds a reference to the caller's worklist, which item() extends while the walk is running.
  explicit FullWalkNumbering(std::vector<ComponentRc>& repeated) : repeated_(repeated) {}
  // A root that instantiates another component takes 0, with children from 1, and raises the flag,
  // so that later calls write nothing to the elements of the component it instantiates.
  void enter_root(const ElementRc& root, const ComponentRc&) {
    if (!inside_) number(*root, 0, 1);
    inside_ = true;
  }
  void visit_root(const ElementRc& root) {
    if (!inside_) item(*root, 0, 1);
  }
  // The flag is kept per block: descend gets it back as `inside`, since inside_ may have been
  // changed by a sibling's subtree in the meantime.
  bool list(const ItemBlock&) const { return inside_; }
  // A child is numbered only if its block lies outside every instance. An instance in such a block
  // still gets its numbers, and inside_ then turns true for what lies below it. With first_item 3,
  // the child at i = 1 gets index 4; children_offset comes separately because slots and numbers
  // can drift apart.
  void descend(bool inside, const ItemBlock& block, std::uint32_t i, const ElementRc& child, bool instance,
               std::uint32_t children_offset) {
    if (!inside) item(*child, block.first_item + i, children_offset);
    inside_ = inside || instance;
  }
  void pass_through(const ElementRc&, const ComponentRc&, std::uint32_t) {}
  void close(bool, const ItemBlock&) {}

 private:
  // A repeater gets an index but no first child index; its component is queued instead, to be
  // walked on its own.
  void item(Element& element, std::uint32_t index, std::uint32_t children_offset) {
    element.item_index = index;
    if (!element.repeated) {
      element.first_child_item_index = children_offset;
      return;
    }
    repeated_.push_back(element.base_type.as_component());
  }
  static void number(Element& element, std::uint32_t index, std::uint32_t children_offset) {
    element.item_index = index;
    element.first_child_item_index = children_offset;
  }
  std::vector<ComponentRc>& repeated_;
  bool inside_ = false;
};

std::vector<std::string> full_walk_numbers(const ComponentRc& component) {
  std::vector<ComponentRc> pending{component};
  while (!pending.empty()) {
    // Taken out and popped before the walk, because item() pushes onto this same vector: a later
    // pop would remove a component just queued, and a reference to the back could dangle.
    const ComponentRc next = std::move(pending.back());
    pending.pop_back();
    // A new object for each component, so that inside_ starts false and the root is numbered 0
    // again.
    FullWalkNumbering numbering(pending);
    walk_item_tree(next, numbering);
  }
  return numbers(component);
}

// Reaches the component's own elements only; components that it instantiates or repeats need a
// call of their own. The order of the visit does not matter here.
void clear_numbers(const ComponentRc& component) {
  std::vector<Element*> pending{component->root_element.get()};
  while (!pending.empty()) {
    Element* element = pending.back();
    pending.pop_back();
    element->item_index.reset();
    element->first_child_item_index.reset();
    for (const ElementRc& child : element->children) pending.push_back(child.get());
  }
}

// Components nested `depth` levels, each holding the one before with children of
// its own, one whose root instantiates a component, a repeater of the level below,
// and siblings after them: every component numbered with one set of extents, as a
// build does, gets the numbers of the full walk.
TEST(GenerateItemIndices, NestedComponentsGetTheNumbersOfTheFullWalk) {
  // The full walk enters the level below twice and the one below that once more, so its size more
  // than doubles with each level. Much larger depths would make the expected values costly to
  // compute.
  for (const int depth : {1, 2, 5, 12}) {
    SCOPED_TRACE(depth);
    ComponentRc leaf = component_with_root("leaf", builtin_type("Rectangle"));
    child_of(leaf->root_element, builtin_type("Text"), "leaf-text");
    ComponentRc wrapper = component_with_root("wrapper", ElementType::component(leaf));
    // Two components are needed before the loop, since each level uses the last two: at level 0,
    // levels.back() is wrapper and levels[size - 2] is leaf.
    std::vector<ComponentRc> levels{leaf, wrapper};
    for (int level = 0; level < depth; ++level) {
      const std::string name = "c" + std::to_string(level);
      ComponentRc next = component_with_root(name, builtin_type("Rectangle"));
      const ElementRc& root = next->root_element;
      child_of(root, builtin_type("Rectangle"), name + "-before");
      ElementRc held = child_of(root, ElementType::component(levels.back()), name + "-held");
      ElementRc own = child_of(held, builtin_type("Rectangle"), name + "-own");
      child_of(own, ElementType::component(levels[levels.size() - 2]), name + "-own-instance");
      child_of(root, ElementType::component(wrapper), name + "-wrapped");
      ElementRc after = child_of(root, builtin_type("Rectangle"), name + "-after");
      child_of(after, ElementType::component(levels.back()), name + "-after-instance");
      repeated_child_of(after, levels.back(), name + "-rows");
      levels.push_back(std::move(next));
    }
    std::vector<std::vector<std::string>> expected;
    for (const ComponentRc& component : levels) {
      expected.push_back(full_walk_numbers(component));
      clear_numbers(component);
    }
    // The repeaters' components were numbered with the levels above; each level alone.
    ItemTreeExtents extents;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      // Numbering a level also writes to the components its repeaters reach, so all levels are
      // cleared before each round, not just level i.
      for (const ComponentRc& component : levels) clear_numbers(component);
      // `extents`, unlike the numbers, is not reset between rounds: each level is computed with
      // whatever the lower ones left in it.
      generate_item_indices(levels[i], extents);
      EXPECT_EQ(numbers(levels[i]), expected[i]) << levels[i]->root_element->id;
    }
  }
}

// Repeaters nested 20 000 deep: each component is numbered from 0, and
// nothing recurses per level.
TEST(GenerateItemIndices, DeeplyNestedRepeatersAreEachNumberedFromZero) {
  // kDepth repeaters link kDepth + 1 components, c0 to c20000, where c0 holds for1, whose
  // component is c1, and so on.
  constexpr int kDepth = 20000;
  std::vector<ComponentRc> components{component_with_root("c0", builtin_type("Rectangle"))};
  for (int level = 1; level <= kDepth; ++level) {
    ComponentRc next = component_with_root("c" + std::to_string(level), builtin_type("Rectangle"));
    repeated_child_of(components.back()->root_element, next, "for" + std::to_string(level));
    components.push_back(std::move(next));
  }
  generate_item_indices(components.front());
  EXPECT_EQ(numbers(components.front()), (std::vector<std::string>{"c0-root:0/1", "for1:1/-"}));
  EXPECT_EQ(numbers(components[kDepth / 2]),
            (std::vector<std::string>{"c10000-root:0/1", "for10001:1/-"}));
  // The last component holds no repeater, so its root is the only line.
  EXPECT_EQ(numbers(components.back()), (std::vector<std::string>{"c20000-root:0/1"}));
  // Unlinked from the top, so that releasing does not recurse either.
  for (const ComponentRc& component : components) component->root_element->children.clear();
}

}  // namespace
}  // namespace i_tarno_compiler::passes
