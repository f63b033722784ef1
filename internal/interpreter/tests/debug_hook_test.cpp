// The host's debug hook on a live instance: built with debug hooks, a document's bindings
// ask the installed hook first, take its answer in place of their expression, and fall
// back to the expression when it answers nothing or none is installed.
#include "interpreter/debug_hook.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/instance.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// With `n` left at 0, the prefixes show which expression ran: `first` gives "a0", `second` "b0",
// `third` "c0". `shown` reads `label.text`, so evaluating it goes through two bindings, each with
// its own id.
constexpr const char* kHooked = R"tarno(
export component Hooked inherits Window {
    in property <int> n: 0;
    out property <string> first: "a" + n;
    out property <string> second: "b" + n;
    out property <string> third: "c" + n;
    out property <string> shown: label.text;
    label := Text { text: "plain " + n; }
}
)tarno";

ComponentDefinition hooked_definition() {
  DocumentBuild build{.component = "Hooked", .file = "hooked.tarno"};
  build.config.debug_hooks = std::pair<std::uint64_t, std::uint64_t>{1, 2};
  return built_definition(kHooked, build);
}

// Failures come back as marker text, so a wrong name or type shows up in the EXPECT_EQ output and
// no null pointer is dereferenced.
std::string text_of(const ComponentInstance& instance, std::string_view name) {
  auto value = instance.get_property(name);
  if (!value) return "<no such property>";
  const i_tarno_core::string::SharedString* text = value->get_if<i_tarno_core::string::SharedString>();
  return text ? std::string(text->as_str()) : "<not a string>";
}

bool ends_with(std::string_view id, std::string_view suffix) { return id.ends_with(suffix); }

// Answers `answer` for the ids ending with `suffix`, nothing for the others, and records
// every id it is asked for.
struct Recorder {
  std::string suffix;
  std::string answer;
  // Shared with every hook made from this recorder, so a test can read the ids after the hook has
  // been handed over.
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

  DebugHook hook() const {
    // Captures copies and not `this`, so the hook stays valid without the recorder, and it co-owns
    // `asked` for as long as it exists.
    return [suffix = suffix, answer = answer, asked = asked](std::string_view id) -> std::optional<Value> {
      // Recorded before the suffix is compared, so `saw` also finds ids that got no answer.
      asked->emplace_back(id);
      if (ends_with(id, suffix)) return Value(i_tarno_core::string::SharedString(answer));
      return std::nullopt;
    };
  }
  bool saw(std::string_view suffix_asked) const {
    for (const std::string& id : *asked)
      if (ends_with(id, suffix_asked)) return true;
    return false;
  }
};

TEST(DebugHook, WithoutAHookEveryExpressionIsEvaluated) {
  on_fresh_thread([] {
    // A failed ASSERT returns from the lambda, so no instance is created without a platform.
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = hooked_definition().create(TestWindowAdapter::make());
    EXPECT_EQ(text_of(instance, "first"), "a0");
    EXPECT_EQ(text_of(instance, "shown"), "plain 0");
  });
}

TEST(DebugHook, AnAnswerReplacesTheExpressionAndNoAnswerEvaluatesIt) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = hooked_definition().create(TestWindowAdapter::make());
    Recorder recorder{"-text", "hooked"};
    set_debug_hook(instance, recorder.hook());
    // "shown" is asked first and answered nothing, then the label's text, answered.
    EXPECT_EQ(text_of(instance, "shown"), "hooked");
    EXPECT_TRUE(recorder.saw("-shown"));
    EXPECT_TRUE(recorder.saw("-text"));
    // Ids are "?" followed by the element's hash, "-" and the property's name.
    for (const std::string& id : *recorder.asked) EXPECT_EQ(id.front(), '?') << id;
    // "-first" does not match the recorder's "-text", so the expression supplies "a0".
    EXPECT_EQ(text_of(instance, "first"), "a0");
    EXPECT_TRUE(recorder.saw("-first"));
  });
}

// Each stage reads a property this test has not read before, so a value kept from an earlier read
// cannot pass for the current hook's answer.
TEST(DebugHook, AReplacedHookIsReleasedAndAnEmptyOneRemovesIt) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = hooked_definition().create(TestWindowAdapter::make());
    Recorder a{"-first", "from a"};
    Recorder b{"-second", "from b"};
    // Observes the list without owning it, so it expires once the last hook holding the list is
    // gone.
    std::weak_ptr<std::vector<std::string>> a_alive = a.asked;
    set_debug_hook(instance, a.hook());
    EXPECT_EQ(text_of(instance, "first"), "from a");

    set_debug_hook(instance, b.hook());
    // Drops the test's own reference. From here only a hook still kept by the instance could hold
    // the list alive.
    a.asked.reset();
    EXPECT_TRUE(a_alive.expired()) << "the replaced hook is still held";
    EXPECT_EQ(text_of(instance, "second"), "from b");
    EXPECT_FALSE(b.saw("-first"));

    set_debug_hook(instance, nullptr);
    // Counted after the removal, so the comparison below covers just the read of `third`.
    const std::size_t asked_of_b = b.asked->size();
    EXPECT_EQ(text_of(instance, "third"), "c0");
    EXPECT_EQ(b.asked->size(), asked_of_b);
  });
}

TEST(DebugHook, AHookAskedAfterItsStorageIsGoneAnswersNothing) {
  std::weak_ptr<GlobalStorage> gone;
  {
    auto storage = std::make_shared<GlobalStorage>();
    storage->debug_hook.replace([](std::string_view) { return std::optional<Value>(Value(1.0)); });
    // `storage` remains the only owner, so the end of this block destroys the cell together with
    // its hook.
    gone = storage;
    EXPECT_EQ(trigger_debug_hook(gone, "?1-x"), Value(1.0));
  }
  EXPECT_EQ(trigger_debug_hook(gone, "?1-x"), std::nullopt);
}

TEST(DebugHook, AHookMayBeAskedAgainWhileItRunsButNotReplaced) {
  DebugHookCell cell;
  int depth = 0;
  // Asking "outer" raises `depth` to 1 and calls the same cell with "inner", whose 2.0 is passed
  // back as the outer answer.
  cell.replace([&](std::string_view id) -> std::optional<Value> {
    if (id == "outer") {
      ++depth;
      return cell.call("inner");
    }
    return Value(2.0);
  });
  EXPECT_EQ(cell.call("outer"), Value(2.0));
  EXPECT_EQ(depth, 1);

  DebugHookCell replaced_inside;
  replaced_inside.replace([&](std::string_view) -> std::optional<Value> {
    replaced_inside.replace(nullptr);
    return std::nullopt;
  });
  // EXPECT_DEATH runs the call in a child process, so the abort leaves this test running, and
  // matches the message against the child's stderr.
  EXPECT_DEATH(replaced_inside.call("x"), "internal error: the debug hook was replaced while it runs");
}

}  // namespace
}  // namespace tarno_interpreter
