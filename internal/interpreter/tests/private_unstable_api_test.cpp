// The support of components compiled ahead of time: weakly held callbacks and bindings,
// debug output routed through the context, and translatable texts formatted without a
// catalogue.
#include "interpreter/private_unstable_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/graphics/brush.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"

namespace tarno_interpreter::private_unstable_api {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
namespace properties = i_tarno_core::properties;

struct Generated {
  int base = 40;
  properties::Property<bool> flag{true};
  properties::Property<float> size{7};
  properties::Property<i_tarno_core::graphics::Brush> brush;
  properties::Property<i_tarno_core::model::ModelRc<int>> rows;
  i_tarno_core::callbacks::Callback<int(int, int)> sum;
};

TEST(PrivateUnstableApi, HandlersAndBindingsReachTheComponentWithoutHoldingIt) {
  using i_tarno_core::graphics::Brush;
  using i_tarno_core::graphics::Color;
  using Rows = i_tarno_core::model::ModelRc<int>;
  auto component = std::make_shared<Generated>();
  // The callback is a member of the component it reaches, so a strong reference kept in the
  // handler would form a cycle and never let the component go. `self` is held for the duration of
  // a call only.
  set_callback_handler(component->sum, component,
                       [](std::shared_ptr<Generated> self, int a, int b) { return self->base + a + b; });
  // 40 + 1 + 2: `base` can only come from the component passed as `self`.
  EXPECT_EQ(component->sum.call(1, 2), 43);
  EXPECT_EQ(component.use_count(), 1);

  // Bound to another component, which goes away while the properties stay; every
  // binding also reads `tick`, so that it is evaluated again after the release.
  auto source = std::make_shared<Generated>();
  // Differs from the 40 in `component`, so a binding given the wrong object shows: `size` would be
  // 20 instead of 1.5, and `flag` false.
  source->base = 3;
  properties::Property<int> tick{0};
  auto model = std::make_shared<i_tarno_core::model::VecModel<int>>(std::vector<int>{1, 2});
  set_property_binding(component->flag, source,
                       [&tick](std::shared_ptr<Generated> self) { return tick.get() >= 0 && self->base == 3; });
  set_property_binding(component->size, source, [&tick](std::shared_ptr<Generated> self) {
    return static_cast<float>(self->base + tick.get()) / 2;
  });
  // The value of `tick` is thrown away, but reading it registers the dependency that makes this
  // binding run again. The lambda's copy of `model` is one owner, the returned `Rows` another.
  set_property_binding(component->rows, source, [&tick, model](std::shared_ptr<Generated>) {
    (void)tick.get();
    return Rows(model);
  });
  set_property_binding(component->brush, source, [&tick](std::shared_ptr<Generated>) {
    return Brush(Color::from_packed_argb(0xff010203 + static_cast<std::uint32_t>(tick.get())));
  });
  EXPECT_TRUE(component->flag.get());
  EXPECT_EQ(component->size.get(), 1.5f);
  EXPECT_EQ(component->rows.get().row_count(), 2u);
  EXPECT_EQ(component->brush.get(), Brush(Color::from_packed_argb(0xff010203)));
  // Four bindings have run with a `self` by now, and none has kept it. The `reset` below therefore
  // really destroys the component.
  EXPECT_EQ(source.use_count(), 1);

  source.reset();
  // Without this change the properties could go on returning the values they computed while
  // `source` was alive.
  tick.set(1);
  // With a living `source` these would be true and (3 + 1) / 2 = 2; the released one yields each
  // type's default value instead.
  EXPECT_FALSE(component->flag.get());
  EXPECT_EQ(component->size.get(), 0);
  // The model the binding gave before is released with the empty one that replaces it.
  EXPECT_EQ(component->rows.get().row_count(), 0u);
  EXPECT_EQ(component->brush.get(), Brush());
  EXPECT_EQ(model.use_count(), 2);  // the test's and the binding's own capture
}

// GoogleTest runs suites whose name ends in `DeathTest` before the others, as a death check may
// fork the process and is best done before threads exist.
TEST(PrivateUnstableApiDeathTest, ACallbackOfAReleasedComponentStopsTheProgram) {
  // Declared outside the block so that it outlives the component its handler is tied to.
  i_tarno_core::callbacks::Callback<int(int, int)> orphan;
  {
    auto component = std::make_shared<Generated>();
    set_callback_handler(orphan, component, [](std::shared_ptr<Generated>, int a, int) { return a; });
  }
  // The statement runs in a child process, so the test itself survives and goes on to the second
  // check.
  EXPECT_DEATH(orphan.call(1, 2), "internal error: a callback invoked after its component was released");
  EXPECT_DEATH(no_dynamic_children(), "internal error: entered unreachable code");
}

TEST(PrivateUnstableApi, TranslatedTextsAreFormattedWithoutACatalogue) {
  struct Case {
    const char* text;
    std::vector<i_tarno_core::string::SharedString> arguments;
    const char* expected;
  };
  // `{}` takes the arguments in turn, `{1}` and `{0}` pick them by index. No count is passed, and
  // `{n}` comes out as 1 with the text "{n} item" kept rather than "{n} items".
  for (const Case& c : {Case{"Open", {}, "Open"}, Case{"{} of {}", {"3", "9"}, "3 of 9"},
                        Case{"{1}-{0}", {"a", "b"}, "b-a"}, Case{"{n} item", {}, "1 item"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(translate(c.text, "Menu", "tarno-lsp", c.arguments, "{n} items").as_str(), c.expected);
  }
}

TEST(PrivateUnstableApi, DebugOutputGoesToTheHandlerElseToThePlatform) {
  on_fresh_thread([] {
    auto platform = TestPlatform::install();
    ASSERT_NE(platform, nullptr);
    const i_tarno_core::context::TarnoContext* context = i_tarno_core::context::current_context();
    ASSERT_NE(context, nullptr);
    debug(*context, "to the platform");
    EXPECT_EQ(platform->debug_lines, std::vector<std::string>{"to the platform"});

    // Captured by reference, so it has to be alive whenever the handler runs.
    std::vector<std::string> handled;
    (void)context->set_log_message_handler(
        [&](const i_tarno_core::debug_log::LogMessage& message) { handled.push_back(message.text); });
    debug(*context, "to the handler");
    EXPECT_EQ(handled, std::vector<std::string>{"to the handler"});
    // Still the one line from before: the handler takes the place of the platform's output and
    // does not add to it.
    EXPECT_EQ(platform->debug_lines.size(), 1u);
  });
}

}  // namespace
}  // namespace tarno_interpreter::private_unstable_api
