// Documents compiled for preview and run as live instances under the test platform: their
// public properties, callbacks, functions and globals reached by name from outside, their
// item trees walked and drawn as the window would.
#include "interpreter/api.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/item_rendering/item_walks.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/instance_tree.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// Runs `f` on a thread of its own whose stack is `size` bytes.
template <class F>
void on_thread_with_stack(std::size_t size, F f) {
  // `f` is handed over by address and the thread is joined before this function returns, so the
  // parameter outlives its use. The ASSERT macros require the function to return void.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // Fails with a nonzero code when `size` is below the system's minimum stack, so the test stops
  // here and does not run on a stack of another size.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, size), 0);
  pthread_t thread;
  // The result is kept and checked after the attributes are destroyed, because a failing ASSERT
  // returns at once and would skip that.
  const int started = pthread_create(
      &thread, &attributes,
      [](void* body) -> void* {
        (*static_cast<F*>(body))();
        return nullptr;
      },
      &f);
  // The attributes matter only while the thread is created; destroying them leaves the running
  // thread as it is.
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  // Waits for the body to end. Without the join `f`, and whatever it captured by reference, could
  // be gone while the thread still uses it.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// One member of each kind that can be reached by name: properties to read, to set or both, a
// derived one, a callback with a handler, and a function. The rectangle has no size of its own and
// fills the 100x50 window.
constexpr const char* kDemo = R"tarno(
export component Demo inherits Window {
    width: 100px;
    height: 50px;
    in-out property <int> count: 3;
    out property <int> doubled: count * 2;
    in property <color> tint: red;
    in property <string> text_label: "a";
    callback clicked(int) -> int;
    clicked(step) => {
        count += step;
        return count;
    }
    public function add(a: int, b: int) -> int { return a + b; }
    Rectangle { background: tint; }
}
)tarno";

// The names come back sorted, not in source order, with functions and callbacks among the
// properties. `text_label` keeps the underscore it was written with.
TEST(BuildFromSource, ADocumentBecomesItsExportedComponents) {
  BuildResult result = build_document(kDemo);
  EXPECT_EQ(build_problems(result), "");
  ASSERT_EQ(result.components.count("Demo"), 1u);
  const ComponentDefinition& demo = result.components.at("Demo");
  EXPECT_EQ(demo.name(), "Demo");
  std::vector<std::string> names;
  for (const PublicMember& member : demo.properties_and_callbacks()) names.push_back(member.name);
  EXPECT_EQ(names, (std::vector<std::string>{"add", "clicked", "count", "doubled", "text_label", "tint"}));
}

// One source for each stage that can fail: the syntax, the search for a component, and the types.
// The message is looked for as a part of the problems' text, so its surroundings may vary.
TEST(BuildFromSource, ErrorsLeaveNoComponents) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"export component Broken inherits Window { Rectangle { ", "Syntax error"},
      {"export struct Point { x: int }", "No component found"},
      {"export component Bad { property <int> count: \"text\"; }", "Cannot convert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    BuildResult result = build_document(c.source);
    EXPECT_TRUE(result.has_errors());
    EXPECT_TRUE(result.components.empty());
    EXPECT_NE(build_problems(result).find(c.message), std::string::npos) << build_problems(result);
    // Even a build that failed reports what it read.
    EXPECT_FALSE(result.dependencies.empty());
  }
}

TEST(ComponentInstance, PropertiesAreReadAndSetByName) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(kDemo, {.component = "Demo", .no_warnings = true}).create(TestWindowAdapter::make());
    // Numbers cross this interface as doubles, also for properties declared int.
    EXPECT_EQ(instance.get_property("count"), Value(3.0));
    EXPECT_EQ(instance.get_property("doubled"), Value(6.0));
    ASSERT_TRUE(instance.set_property("count", Value(5.0)));
    // `doubled` is bound to `count`, so the value set from outside has to reach it: 5 * 2 = 10.
    EXPECT_EQ(instance.get_property("doubled"), Value(10.0));
    // Underscores and dashes are one name.
    ASSERT_TRUE(instance.set_property("text-label", Value::string("b")));
    EXPECT_EQ(instance.get_property("text_label"), Value::string("b"));

    // The string would be the wrong type as well; the answer is AccessDenied, so access is judged
    // before type.
    EXPECT_EQ(instance.set_property("doubled", Value::string("wrong")),
              tl::unexpected(SetPropertyError::AccessDenied));
    EXPECT_EQ(instance.set_property("count", Value::string("seven")), tl::unexpected(SetPropertyError::WrongType));
    EXPECT_EQ(instance.set_property("tint", Value(1.0)), tl::unexpected(SetPropertyError::WrongType));
    // Setting an unknown name gives an error of its own, and reading it gives no value.
    EXPECT_EQ(instance.set_property("missing", Value(1.0)), tl::unexpected(SetPropertyError::NoSuchProperty));
    EXPECT_FALSE(instance.get_property("missing"));
    // Callbacks and functions are listed but not read.
    EXPECT_FALSE(instance.get_property("clicked"));
    // The refused "seven" has left the earlier value in place.
    EXPECT_EQ(instance.get_property("count"), Value(5.0));
  });
}

// invoke() serves callbacks and functions alike; a callback can also be given a new handler from
// outside, which a property cannot.
TEST(ComponentInstance, CallbacksAndFunctionsAreInvokedByName) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(kDemo, {.component = "Demo", .no_warnings = true}).create(TestWindowAdapter::make());
    const std::vector<Value> two{Value(2.0)};
    // Runs the handler written in the source: it adds 2 to the 3 in `count` and returns the 5,
    // which the property then shows too.
    EXPECT_EQ(instance.invoke("clicked", two), Value(5.0));
    EXPECT_EQ(instance.get_property("count"), Value(5.0));
    const std::vector<Value> pair{Value(4.0), Value(6.0)};
    EXPECT_EQ(instance.invoke("add", pair), Value(10.0));
    // `add` takes two arguments and gets one: the count is checked, and nothing is filled in for
    // the missing one.
    EXPECT_EQ(instance.invoke("add", two), tl::unexpected(InvokeError::WrongArgumentCount));
    // `count` exists, but as a property, and so it is not callable.
    EXPECT_EQ(instance.invoke("count", two), tl::unexpected(InvokeError::NoSuchCallable));

    // Takes the place of the handler in the source: the same argument now gives 2 * 100 = 200.
    ASSERT_TRUE(instance.set_callback("clicked", [](std::span<const Value> arguments) {
      return Value(arguments[0].number_or(0) * 100);
    }));
    EXPECT_EQ(instance.invoke("clicked", two), Value(200.0));
    // The name of a property is refused with false, and no handler is set.
    EXPECT_FALSE(instance.set_callback("count", [](std::span<const Value>) { return Value(); }));
  });
}

// Creating the instance with an adapter makes it the component of that adapter's window, with no
// further call. The drawing is recorded twice, before and after a change of `tint`.
TEST(ComponentInstance, IsTheComponentOfItsWindowAndDrawsItsItems) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {100, 50};
    ComponentInstance instance = built_definition(kDemo, {.component = "Demo", .no_warnings = true}).create(adapter);
    ASSERT_TRUE(i_tarno_core::item_tree::ItemTreeRc::ptr_eq(adapter->inner().try_component(), instance.item_tree()));
    auto nodes = i_tarno_core::item_tree::item_tree_nodes(instance.item_tree());
    // The window and its rectangle.
    ASSERT_EQ(nodes.size(), 2u);

    i_tarno_core::testing::RecordingRenderer renderer;
    renderer.window_inner = &adapter->inner();
    i_tarno_core::item_rendering::render_item_children(renderer, instance.item_tree(), -1, {});
    // A reference to the recorder's list, so after the clear and the second pass the same name
    // shows the new calls.
    const std::vector<std::string>& calls = renderer.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "rect 1 100x50 255"), calls.end()) << ::testing::PrintToString(calls);

    // A new tint reaches the rectangle's binding.
    ASSERT_TRUE(instance.set_property("tint", Value(i_tarno_core::graphics::Brush(i_tarno_core::graphics::Color{}))));
    // Cleared, so that the search below sees the second pass alone. The last number of the
    // rectangle's call goes from 255 with red to 0 with the default colour.
    renderer.calls.clear();
    i_tarno_core::item_rendering::render_item_children(renderer, instance.item_tree(), -1, {});
    EXPECT_NE(std::find(calls.begin(), calls.end(), "rect 1 100x50 0"), calls.end()) << ::testing::PrintToString(calls);
  });
}

// Children with a `z` draw in its order, whatever their order in the source.
TEST(ComponentInstance, ChildrenDrawInTheOrderOfTheirZ) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {100, 50};
    // The source order is the reverse of the z order: the small red one comes first with z 2, the
    // large blue one second with z 1. Drawing in source order would therefore fail the test.
    ComponentInstance instance = built_definition(R"tarno(
export component Layers inherits Window {
    width: 100px;
    height: 50px;
    Rectangle { x: 0; y: 0; width: 10px; height: 10px; background: red; z: 2; }
    Rectangle { x: 0; y: 0; width: 20px; height: 20px; background: blue; z: 1; }
}
)tarno", {.component = "Layers", .no_warnings = true}).create(adapter);
    i_tarno_core::testing::RecordingRenderer renderer;
    renderer.window_inner = &adapter->inner();
    i_tarno_core::item_rendering::render_item_children(renderer, instance.item_tree(), -1, {});
    const std::vector<std::string>& calls = renderer.calls;
    // The two rectangles are told apart by their sizes; the spaces keep a size from matching
    // inside a longer number.
    const auto small = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find(" 10x10 ") != std::string::npos; });
    const auto large = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find(" 20x20 ") != std::string::npos; });
    // Both must have been found before they are compared, since the end of the list would count as
    // a position after any call.
    ASSERT_NE(small, calls.end()) << ::testing::PrintToString(calls);
    ASSERT_NE(large, calls.end()) << ::testing::PrintToString(calls);
    // Iterators into one vector compare by position: the large one with z 1 has to be drawn before
    // the small one with z 2.
    EXPECT_LT(large, small) << ::testing::PrintToString(calls);
  });
}

// Rows of a repeated element take their place among their siblings by their own z.
TEST(ComponentInstance, RepeatedRowsDrawInTheOrderOfTheirZ) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {100, 50};
    // Row 0 is 10 wide with z 2 and row 1 is 15 wide with z 0, so the fixed 30x30 rectangle with z
    // 1 belongs between two rows of the same repeater. Sorting the repeater as one block could not
    // give that order.
    ComponentInstance instance = built_definition(R"tarno(
export component Layers inherits Window {
    width: 100px;
    height: 50px;
    Rectangle { x: 0; y: 0; width: 30px; height: 30px; background: red; z: 1; }
    for index in 2: Rectangle {
        x: 0; y: 0; width: (10 + index * 5) * 1px; height: 10px; background: blue;
        z: index == 0 ? 2 : 0;
    }
}
)tarno", {.component = "Layers", .no_warnings = true}).create(adapter);
    // The rows do not come from creating the component; this makes them before the tree is drawn.
    instance.item_tree().vtable()->ensure_instantiated(instance.item_tree().borrow());
    i_tarno_core::testing::RecordingRenderer renderer;
    renderer.window_inner = &adapter->inner();
    i_tarno_core::item_rendering::render_item_children(renderer, instance.item_tree(), -1, {});
    std::vector<std::string> sizes;
    // Collects the known sizes in the order of the calls. A row drawn twice would appear twice and
    // fail the comparison, as would one that is missing.
    for (const std::string& call : renderer.calls)
      for (const char* size : {" 30x30 ", " 10x10 ", " 15x10 "})
        if (call.find(size) != std::string::npos) sizes.emplace_back(size);
    EXPECT_EQ(sizes, (std::vector<std::string>{" 15x10 ", " 30x30 ", " 10x10 "})) << ::testing::PrintToString(renderer.calls);
  });
}

// The longest dependency chain the compiler accepts: each property read runs the next
// binding, and the value is the chain's, first and after its end changes.
TEST(ComponentInstance, TheLongestAcceptedDependencyChainEvaluatesToItsValue) {
  // Builds p0 = p1 + 1 down to p254 = p255 + 1, which is 255 additions on top of the single plain
  // value p255.
  std::string source = "export component Main inherits Window {\n    out property <int> p0: p1 + 1;\n";
  for (int i = 1; i < 255; ++i) source += "    property <int> p" + std::to_string(i) + ": p" + std::to_string(i + 1) + " + 1;\n";
  source += "    in property <int> p255: 0;\n}\n";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    // 0 plus 255 additions of 1.
    EXPECT_EQ(instance.get_property("p0"), Value(255.0));
    // The change is made at the far end and read at the near one, so it has to pass through every
    // binding of the chain: 10 + 255 = 265.
    ASSERT_TRUE(instance.set_property("p255", Value(10.0)));
    EXPECT_EQ(instance.get_property("p0"), Value(265.0));
  });
}

// On a thread whose stack is far smaller than the evaluation goes deep: the longest chain,
// each binding as deeply nested as the compiler accepts (three levels per "-(").
TEST(ComponentInstance, TheDeepestAcceptedBindingsOfTheLongestChainEvaluateOnASmallStack) {
  std::string source = "export component Main inherits Window {\n    out property <int> p0: p1 + 1;\n";
  // p1 to p254 get the nested form, while p0 keeps its plain sum.
  for (int i = 1; i < 255; ++i) {
    std::string nested = "p" + std::to_string(i + 1);
    // 82 negations at three levels each make 246 levels. The number has to stay even: the
    // negations then cancel out and the sums are those of the plain chain, where an odd number
    // would flip the sign at each step.
    for (int level = 0; level < 82; ++level) nested = "-(" + nested + ")";
    source += "    property <int> p" + std::to_string(i) + ": " + nested + " + 1;\n";
  }
  source += "    in property <int> p255: 0;\n}\n";
  // Compiled on the test's ordinary thread, so that the small stack has to carry the making of the
  // instance and its evaluation, but not the compiler.
  const ComponentDefinition main = built_definition(source, {.component = "Main", .no_warnings = true});
  // 256 KiB for 254 bindings of 246 levels each: about four bytes a level, so evaluation cannot
  // take a stack frame of this thread for each level.
  on_thread_with_stack(256 * 1024, [&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = main.create(TestWindowAdapter::make());
    EXPECT_EQ(instance.get_property("p0"), Value(255.0));
    // The second evaluation starts from a changed end and has to go equally deep.
    ASSERT_TRUE(instance.set_property("p255", Value(10.0)));
    EXPECT_EQ(instance.get_property("p0"), Value(265.0));
  });
}

TEST(ComponentInstance, GlobalsAreInitialisedBeforeTheRootAndReachedByName) {
  // `Settings` is exported under its own name and as `Preferences`. `length` and `greeting` both
  // depend on `user-name`, one within the global and one in the root component.
  constexpr const char* source = R"tarno(
export global Settings {
    in-out property <string> user-name: "ada";
    out property <int> length: user-name.character-count;
}
export { Settings as Preferences }
export component Main inherits Window {
    out property <string> greeting: "hello " + Settings.user-name;
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentDefinition main = built_definition(source, {.component = "Main", .no_warnings = true});
    // The alias before the global's own name.
    EXPECT_EQ(main.globals(), (std::vector<std::string>{"Preferences", "Settings"}));
    ComponentInstance instance = main.create(TestWindowAdapter::make());
    // Already the complete text on the first read, so the global's value was there when the root's
    // binding ran.
    EXPECT_EQ(instance.get_property("greeting"), Value::string("hello ada"));
    // Dashes and underscores are interchangeable in the names of a global's properties too.
    EXPECT_EQ(instance.get_global_property("Settings", "user_name"), Value::string("ada"));
    // Written under the alias and read back through the global's own name below: both names lead
    // to one instance. The root's greeting follows as well, and `length` becomes 5 for "grace".
    ASSERT_TRUE(instance.set_global_property("Preferences", "user-name", Value::string("grace")));
    EXPECT_EQ(instance.get_property("greeting"), Value::string("hello grace"));
    EXPECT_EQ(instance.get_global_property("Settings", "length"), Value(5.0));
    // The number has the right type, so the refusal is about access: an out property cannot be set
    // from outside.
    EXPECT_EQ(instance.set_global_property("Settings", "length", Value(1.0)),
              tl::unexpected(SetPropertyError::AccessDenied));
    EXPECT_EQ(instance.set_global_property("Settings", "user-name", Value(1.0)),
              tl::unexpected(SetPropertyError::WrongType));
    // An unknown global gives the same error as an unknown property of a known one.
    EXPECT_EQ(instance.set_global_property("Missing", "user-name", Value::string("x")),
              tl::unexpected(SetPropertyError::NoSuchProperty));
    EXPECT_FALSE(instance.get_global_property("Settings", "missing"));
  });
}

TEST(ComponentInstance, CallbacksOfAGlobalAreHandledAndCalledFromOutside) {
  // `scale` returns a value and `report` does not; `base` is a property and serves for the
  // refusals at the end. `tell` lets the test make the document itself call the global's callback.
  constexpr const char* source = R"tarno(
export global Bridge {
    in property <int> base: 10;
    pure callback scale(int) -> int;
    callback report(string);
    public function twice(x: int) -> int { return x * 2; }
}
export component Main inherits Window {
    public function tell() { Bridge.report("told"); }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    // Without a handler the result is the type's default.
    Value four[] = {Value(4.0)};
    // Calling a callback without a handler is no error: an int result comes back as 0.
    EXPECT_EQ(instance.invoke_global("Bridge", "scale", four), Value(0.0));
    ASSERT_TRUE(instance.set_global_callback("Bridge", "scale", [](std::span<const Value> arguments) {
      return Value(arguments[0].number_or(0) * 3);
    }));
    // The same call as before the handler was set, now 4 * 3 = 12.
    EXPECT_EQ(instance.invoke_global("Bridge", "scale", four), Value(12.0));
    // The handler below holds this list by reference, so the list has to be there for as long as
    // `report` can be called.
    std::vector<std::string> reports;
    ASSERT_TRUE(instance.set_global_callback("Bridge", "report", [&](std::span<const Value> arguments) {
      // The callback's string argument arrives as a SharedString, and its text is copied out into
      // the list.
      reports.emplace_back(arguments[0].get_if<i_tarno_core::string::SharedString>()->as_str());
      return Value();
    }));
    // The call goes from the test into the component, from there to the global, and back out to
    // the handler set above.
    ASSERT_TRUE(instance.invoke("tell", {}));
    EXPECT_EQ(reports, std::vector<std::string>{"told"});
    // A public function of a global is reached by the same call as a callback.
    EXPECT_EQ(instance.invoke_global("Bridge", "twice", four), Value(8.0));
    // The handler reads arguments[0], so a call with too few arguments has to be turned away
    // before it gets there.
    EXPECT_EQ(instance.invoke_global("Bridge", "scale", {}), tl::unexpected(InvokeError::WrongArgumentCount));
    EXPECT_EQ(instance.invoke_global("Bridge", "base", four), tl::unexpected(InvokeError::NoSuchCallable));
    EXPECT_FALSE(instance.set_global_callback("Bridge", "base", [](std::span<const Value>) { return Value(); }));
    // Neither a property nor an unknown global takes a handler.
    EXPECT_FALSE(instance.set_global_callback("Missing", "scale", [](std::span<const Value>) { return Value(); }));
  });
}

}  // namespace
}  // namespace tarno_interpreter

namespace tarno_interpreter {
namespace {

// The number of instances below each dynamic node of the tree, after instantiation.
std::vector<std::size_t> row_counts(const ComponentInstance& instance) {
  namespace item_tree = i_tarno_core::item_tree;
  // Instantiates first: a change of a model or a condition reaches the rows in that pass, and
  // without it the counts would be those of the pass before.
  const item_tree::ItemTreeRc& tree = instance.item_tree();
  tree.vtable()->ensure_instantiated(tree.borrow());
  std::vector<std::size_t> counts;
  std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
  for (const item_tree::ItemTreeNode& node : nodes) {
    // Ordinary items have no instances below them and get no entry, so the counts follow the order
    // of the dynamic nodes alone.
    if (!node.is_dynamic()) continue;
    const item_tree::SubtreeRange range = tree.vtable()->get_subtree_range(tree.borrow(), node.dyn_index);
    // The range's end is exclusive, so the difference is the number of instances, and 0 for an
    // empty range.
    counts.push_back(range.end - range.start);
  }
  return counts;
}

// Three dynamic nodes in source order: a repeater over a number, one over a list, and a condition,
// which counts as a repeater with no row or one.
TEST(ComponentInstance, RepeatersAndConditionalsFollowTheirModels) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    in property <int> count: 3;
    in property <[string]> names: ["a", "b"];
    in property <bool> shown: false;
    for index in count: Rectangle { }
    for name in names: Text { text: name; }
    if shown: Rectangle { }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    EXPECT_EQ(row_counts(instance), (std::vector<std::size_t>{3, 2, 0}));
    // A number that is not whole is cut off, not rounded: 2.7 gives two rows.
    ASSERT_TRUE(instance.set_property("count", Value(2.7)));
    ASSERT_TRUE(instance.set_property("shown", Value::boolean(true)));
    EXPECT_EQ(row_counts(instance), (std::vector<std::size_t>{2, 2, 1}));
    // A negative count gives no rows and no error.
    ASSERT_TRUE(instance.set_property("count", Value(-1.0)));
    EXPECT_EQ(row_counts(instance)[0], 0u);

    // The text of the second row is its model data.
    namespace item_tree = i_tarno_core::item_tree;
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
    // Finds the second dynamic node, the repeater over `names`. `seen` grows at dynamic nodes
    // only, because the test before && fails for the others.
    std::uint32_t names_node = 0;
    int seen = 0;
    for (std::uint32_t index = 0; index < nodes.size(); ++index)
      if (nodes[index].is_dynamic() && ++seen == 2) names_node = nodes[index].dyn_index;
    item_tree::ItemTreeWeak row;
    tree.vtable()->get_subtree(tree.borrow(), names_node, 1, row);
    // The strong reference is held to the end of the test, since `row_instance` is a plain pointer
    // into the same tree.
    item_tree::ItemTreeRc alive = row.upgrade();
    ASSERT_TRUE(alive);
    // Gives the interpreter's own object behind the tree, which allows a look at items that have
    // no public name.
    Instance* row_instance = Instance::downcast(alive);
    ASSERT_NE(row_instance, nullptr);
    // Position 1 in the model is "b". The row's root is the Text itself, hence item 0.
    EXPECT_EQ(row_instance->root_sub_component->items.at(0)->get_property("text"), Value::string("b"));
    // The row hangs from its element's node.
    item_tree::ItemWeak parent;
    alive.vtable()->parent_node(alive.borrow(), parent);
    EXPECT_EQ(parent.index(), names_node);
  });
}

// Rows of one repeated element share what their instances have in common, and point at
// the expressions of the lowered program, which their instance keeps after the definition
// it was made from is gone.
TEST(ComponentInstance, RowsShareTheirShapeAndOutliveTheirDefinition) {
  // Two levels of components lie inside a repeated row, so a row holds bindings written in three
  // places: `Main` sets its y and number, `Row` places the badge, and `Badge` shows the label.
  constexpr const char* source = R"tarno(
component Badge inherits Rectangle {
    in property <string> label;
    width: 20px;
    height: 10px;
    Text { text: label; }
}
component Row inherits Rectangle {
    in property <int> number;
    height: 10px;
    Badge { x: 5px; label: "#" + number; }
}
export component Main inherits Window {
    in property <int> count: 2;
    for index in count: Row { y: index * 10px; number: index * 3; }
}
)tarno";
  on_fresh_thread([&] {
    namespace item_tree = i_tarno_core::item_tree;
    ASSERT_NE(TestPlatform::install(), nullptr);
    // Optional, so that the instance can be destroyed by hand before the end of the test.
    std::optional<ComponentInstance> instance;
    // The definition is a temporary and is gone at the end of this statement.
    instance.emplace(built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make()));
    // Nothing but the instance holds the lowered program from here on.
    ASSERT_TRUE(instance->set_property("count", Value(3.0)));
    const item_tree::ItemTreeRc& tree = instance->item_tree();
    // The count went from 2 to 3 after the definition was gone, so the third row has to be made
    // from what the instance itself keeps.
    EXPECT_EQ(row_counts(*instance), (std::vector<std::size_t>{3}));
    std::uint32_t node = 0;
    for (const item_tree::ItemTreeNode& entry : item_tree::item_tree_nodes(tree))
      if (entry.is_dynamic()) node = entry.dyn_index;
    // Plain pointers: the strong reference of each round ends with the round, and the rows stay
    // alive through the host's repeater.
    std::vector<Instance*> rows;
    for (std::size_t row = 0; row < 3; ++row) {
      item_tree::ItemTreeWeak weak;
      tree.vtable()->get_subtree(tree.borrow(), node, row, weak);
      item_tree::ItemTreeRc alive = weak.upgrade();
      ASSERT_TRUE(alive);
      rows.push_back(Instance::downcast(alive));
      ASSERT_NE(rows.back(), nullptr);
    }
    // Compares pointers: the rows use one shape object, not three equal ones, and the host has a
    // different one.
    EXPECT_EQ(rows[0]->shape, rows[1]->shape);
    EXPECT_EQ(rows[0]->shape, rows[2]->shape);
    EXPECT_NE(rows[0]->shape, Instance::downcast(tree)->shape);
    // Row 2: its own placement, the nested components' binding and their placement by
    // the sub-components using them.
    Instance& last = *rows[2];
    // ItemRc needs a counted reference to the tree, which the plain pointer cannot give.
    const item_tree::ItemTreeRc row = last.self_weak.upgrade();
    std::vector<std::string> texts;
    std::vector<float> placed_by_row;
    for (std::uint32_t index = 0; index < last.nodes.size(); ++index) {
      const Instance::NodeEntry& entry = last.nodes[index];
      // A dynamic entry stands for a repeater and has no item to read.
      if (entry.dynamic) continue;
      // Rectangles give no text and add nothing. In row 2 `number` is 2 * 3 = 6, so the badge's
      // Text is the one entry, "#6".
      if (auto text = entry.owner->items.at(entry.index)->get_property("text"))
        if (const auto* shared = text->get_if<i_tarno_core::string::SharedString>())
          texts.emplace_back(shared->as_str());
      // An item whose geometry belongs to another sub-component than the item itself is the root
      // of a component placed by its user. The Text inside the badge is placed by its own
      // component and is left out.
      if (entry.geometry_owner != entry.owner) placed_by_row.push_back(item_tree::ItemRc(row, index).geometry().x);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"#6"}));
    // The row's own root, placed by the repeated element, and the badge inside it.
    EXPECT_EQ(placed_by_row, (std::vector<float>{0, 5}));
    // The repeater's binding for the row's position: index 2 * 10px.
    EXPECT_EQ(item_tree::ItemRc(row, 0).geometry().y, 20);
    // Destroys the host while `row` still holds a strong reference to its last row, so that row's
    // tree has to survive its host and be released after it.
    instance.reset();
  });
}

TEST(ComponentInstance, ChangedCallbacksAndTimersRunOnTheFakeClock) {
  // `ticks` and `changes` count the runs of the timer and of the changed callback, so the test can
  // tell one run from two.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    in-out property <int> ticks;
    in-out property <bool> running: true;
    in-out property <int> value;
    in-out property <int> changes;
    changed value => { changes += 1; }
    Timer {
        interval: 100ms;
        running: running;
        triggered => { ticks += 1; }
    }
}
)tarno";
  on_fresh_thread([&] {
    std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = TestPlatform::install();
    ASSERT_NE(state, nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    const i_tarno_core::context::TarnoContext& context = *i_tarno_core::context::current_context();
    // Time moves nowhere else in this test, and a pass over the timers follows each step. With 0
    // it is a pass at the same time, which lets a change be noticed.
    auto advance = [&](int milliseconds) {
      state->now += std::chrono::milliseconds(milliseconds);
      context.update_timers_and_animations();
    };
    // A first pass at the starting time. The initial value of `value` is no change, so the
    // callback has not run.
    advance(0);
    EXPECT_EQ(instance.get_property("changes"), Value(0.0));
    advance(50);
    EXPECT_EQ(instance.get_property("ticks"), Value(0.0));
    // 50 + 50 = 100 ms, the full interval; after the first 50 the timer had not fired. The next
    // 100 ms bring the second tick.
    advance(50);
    EXPECT_EQ(instance.get_property("ticks"), Value(1.0));
    advance(100);
    EXPECT_EQ(instance.get_property("ticks"), Value(2.0));
    ASSERT_TRUE(instance.set_property("running", Value::boolean(false)));
    // This pass takes note of `running` being false. The 500 ms after it would be five intervals,
    // and the count stays at 2.
    advance(0);
    advance(500);
    EXPECT_EQ(instance.get_property("ticks"), Value(2.0));

    ASSERT_TRUE(instance.set_property("value", Value(4.0)));
    // The changed callback is checked after a pass over the context, not straight after the value
    // was set.
    advance(0);
    EXPECT_EQ(instance.get_property("changes"), Value(1.0));
    // The same value again changes nothing.
    ASSERT_TRUE(instance.set_property("value", Value(4.0)));
    advance(0);
    EXPECT_EQ(instance.get_property("changes"), Value(1.0));
  });
}

// A property linked two-way to a field of a structure follows the field and writes it.
TEST(ComponentInstance, ALinkToAFieldReadsAndWritesThatField) {
  // Two links to one structure: `across` to point.x within the component, and the level of a child
  // component to point.y. Between them they cover both fields.
  constexpr const char* source = R"tarno(
struct Point { x: int, y: int }
component Knob {
    in-out property <int> level;
}
export component Main inherits Window {
    in-out property <Point> point: { x: 5, y: 9 };
    in-out property <int> across <=> point.x;
    in-out property <int> source: 2;
    out property <int> knob-level: knob.level;
    knob := Knob { level <=> point.y; }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    // Builds the structure as a value, to compare with `point` or to set it as a whole.
    auto point = [](double x, double y) {
      Struct fields;
      fields.set_field("x", Value(x));
      fields.set_field("y", Value(y));
      return Value(std::move(fields));
    };
    // No value was given to either linked property; both show the field's.
    EXPECT_EQ(*instance.get_property("across"), Value(5.0));
    EXPECT_EQ(*instance.get_property("knob-level"), Value(9.0));
    ASSERT_TRUE(instance.set_property("across", Value(7.0)));
    // Writing through the link changed x from 5 to 7 and left y at 9.
    EXPECT_EQ(*instance.get_property("point"), point(7, 9));
    EXPECT_EQ(*instance.get_property("across"), Value(7.0));
    // The other direction: the structure is replaced as a whole, and both links show the new
    // fields.
    ASSERT_TRUE(instance.set_property("point", point(1, 2)));
    EXPECT_EQ(*instance.get_property("across"), Value(1.0));
    EXPECT_EQ(*instance.get_property("knob-level"), Value(2.0));
  });
}

// Rows of a box layout are placed by the layout order each row gives itself.
TEST(ComponentInstance, RepeatedRowsOfABoxLayoutTakeTheirOwnOrder) {
  // With start alignment and neither spacing nor padding, a row's x is its place times its width
  // of 10. The orders 2, 1 and 0 turn the three rows round.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 100px;
    height: 20px;
    HorizontalLayout {
        spacing: 0px;
        padding: 0px;
        alignment: start;
        for index in 3: Rectangle { layout-order: 2 - index; width: 10px; }
    }
}
)tarno";
  on_fresh_thread([&] {
    namespace item_tree = i_tarno_core::item_tree;
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    // Also makes the rows, which the lookups below need.
    EXPECT_EQ(row_counts(instance), (std::vector<std::size_t>{3}));
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    std::uint32_t node = 0;
    for (const item_tree::ItemTreeNode& entry : item_tree::item_tree_nodes(tree))
      if (entry.is_dynamic()) node = entry.dyn_index;
    // Filled in the order of the model, not of the places on screen.
    std::vector<float> xs;
    for (std::size_t row = 0; row < 3; ++row) {
      item_tree::ItemTreeWeak weak;
      tree.vtable()->get_subtree(tree.borrow(), node, row, weak);
      item_tree::ItemTreeRc alive = weak.upgrade();
      ASSERT_TRUE(alive);
      xs.push_back(item_tree::ItemRc(alive, 0).geometry().x);
    }
    // Row 0 has order 2 and comes third, at 20; row 2 has order 0 and comes first, at 0.
    EXPECT_EQ(xs, (std::vector<float>{20, 10, 0}));
  });
}

// Animated integer properties show whole values on the way; lengths do not.
TEST(ComponentInstance, AnimatedIntegersRoundOnTheWay) {
  // The same target drives an int and a length with one animation, so a difference between the two
  // readings comes from the type alone.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    in property <int> target;
    property <int> count: target;
    property <length> size: target * 1px;
    animate count, size { duration: 100ms; }
    out property <int> seen-count: count;
    out property <length> seen-size: size;
}
)tarno";
  on_fresh_thread([&] {
    std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = TestPlatform::install();
    ASSERT_NE(state, nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main", .no_warnings = true}).create(TestWindowAdapter::make());
    const i_tarno_core::context::TarnoContext& context = *i_tarno_core::context::current_context();
    auto advance = [&](int milliseconds) {
      state->now += std::chrono::milliseconds(milliseconds);
      context.update_timers_and_animations();
    };
    // Reads both properties at the same moment of the clock.
    auto seen = [&] {
      return std::vector<Value>{*instance.get_property("seen-count"), *instance.get_property("seen-size")};
    };
    advance(0);
    EXPECT_EQ(seen(), (std::vector<Value>{Value(0.0), Value(0.0)}));
    // Both properties are read once more before the clock moves, so their bindings have met the
    // new target at the time of the change, and 50 ms later is half of the 100.
    ASSERT_TRUE(instance.set_property("target", Value(3.0)));
    (void)seen();
    advance(50);
    // Half way: 1.5, rounded away from zero where the type is whole.
    EXPECT_EQ(seen(), (std::vector<Value>{Value(2.0), Value(1.5)}));
    advance(50);
    // At the end of the duration both stand exactly on the target, with no rest from rounding.
    EXPECT_EQ(seen(), (std::vector<Value>{Value(3.0), Value(3.0)}));
  });
}

// A static program keeps animation time at 0.
TEST(ComponentInstance, AStaticProgramStopsAnimationTime) {
  // The comparison is true as long as the animation clock reads 0, so the property tells from
  // outside whether that clock has moved.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    out property <bool> still: animation-tick() == 0;
}
)tarno";
  on_fresh_thread([&] {
    std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = TestPlatform::install();
    ASSERT_NE(state, nullptr);
    // The ordinary program comes first, as the counter-check: it shows that the clock would move
    // if the program were not static.
    for (const bool static_program : {false, true}) {
      SCOPED_TRACE(static_program);
      BuildResult result = build_from_source(source, SourcePath::file("/nonexistent-tarno-test/main.tarno"), {},
                                             std::nullopt, static_program);
      // Guards the use of begin() below, and prints the build's problems if there is no component.
      ASSERT_EQ(result.components.size(), 1u) << build_problems(result);
      ComponentInstance instance = result.components.begin()->second.create(TestWindowAdapter::make());
      // The platform's clock advances in both rounds, so a difference in the result comes from the
      // flag alone.
      state->now += std::chrono::milliseconds(1350);
      i_tarno_core::context::current_context()->update_timers_and_animations();
      // The expected value is the flag itself: false for the ordinary program, whose tick has left
      // 0, and true for the static one.
      EXPECT_EQ(instance.get_property("still"), Value::boolean(static_program));
    }
  });
}

}  // namespace
}  // namespace tarno_interpreter
