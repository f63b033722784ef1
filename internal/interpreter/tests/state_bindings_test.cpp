// States of an element run live: the first state whose condition holds is current, its
// values apply, the transitions of entering and leaving a state animate from the moment
// the state changed; and what a build and an instance tell about their definitions.
#include "interpreter/api.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

constexpr const char* kStates = R"tarno(
export component Main inherits Window {
    in property <int> level;
    out property <length> seen: box.width;
    out property <length> seen-height: box.height;
    box := Rectangle {
        width: 10px;
        height: 10px;
        states [
            wide when root.level > 5 : {
                width: 110px;
                in {
                    animate width { duration: 100ms; }
                }
                out {
                    animate width { duration: 200ms; }
                }
            }
            tall when root.level > 2 : {
                height: 50px;
            }
            gone when root.level < 0 : {
                width: 0px;
                height: 0px;
            }
        ]
    }
}
)tarno";

struct Live {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = TestPlatform::install();
  std::optional<ComponentInstance> instance;

  explicit Live(const std::string& source) {
    BuildResult result = build_document(source, {.file = "states.tarno"});
    EXPECT_EQ(build_problems(result), "");
    if (!result.components.contains("Main")) {
      ADD_FAILURE() << "no component Main";
      std::abort();
    }
    instance = result.components.at("Main").create(TestWindowAdapter::make());
    advance(0);
  }
  void advance(int milliseconds) {
    state->now += std::chrono::milliseconds(milliseconds);
    i_tarno_core::context::current_context()->update_timers_and_animations();
  }
  void set_level(int level) { ASSERT_TRUE(instance->set_property("level", Value(static_cast<double>(level)))); }
  std::vector<Value> seen() const { return {*instance->get_property("seen"), *instance->get_property("seen-height")}; }
};

TEST(StateBindings, TheFirstStateWhoseConditionHoldsApplies) {
  struct Case {
    int level;
    double width, height;
  };
  // 7 meets the conditions of "wide" and "tall": the first one written wins.
  const Case cases[] = {{0, 10, 10}, {3, 10, 50}, {7, 110, 10}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    on_fresh_thread([&] {
      Live live(kStates);
      live.set_level(c.level);
      // Long enough for any transition to end.
      live.advance(500);
      EXPECT_EQ(live.seen(), (std::vector<Value>{Value(c.width), Value(c.height)}));
    });
  }
}

TEST(StateBindings, EnteringAndLeavingAStateAnimateFromTheChange) {
  on_fresh_thread([] {
    Live live(kStates);
    EXPECT_EQ(live.seen(), (std::vector<Value>{Value(10.0), Value(10.0)}));
    live.set_level(9);
    (void)live.seen();
    live.advance(50);
    EXPECT_EQ(live.seen()[0], Value(60.0)) << "half of the 100ms into the state";
    live.advance(50);
    EXPECT_EQ(live.seen()[0], Value(110.0));
    // Leaving takes the state's "out" transition, back to the plain value.
    live.set_level(0);
    (void)live.seen();
    live.advance(100);
    EXPECT_EQ(live.seen()[0], Value(60.0)) << "half of the 200ms out of the state";
    live.advance(100);
    EXPECT_EQ(live.seen()[0], Value(10.0));
    // A state without transitions applies at once, both ways.
    live.set_level(-4);
    live.advance(0);
    EXPECT_EQ(live.seen(), (std::vector<Value>{Value(0.0), Value(0.0)}));
    live.set_level(3);
    live.advance(0);
    EXPECT_EQ(live.seen(), (std::vector<Value>{Value(10.0), Value(50.0)}));
  });
}

TEST(StateBindings, AStateChangeWithoutAChangeOfStateRestartsNothing) {
  on_fresh_thread([] {
    Live live(kStates);
    // Read once: the first value a property takes is never animated.
    (void)live.seen();
    live.set_level(9);
    (void)live.seen();
    live.advance(50);
    // Still "wide": the running transition goes on from where it started.
    EXPECT_EQ(live.seen()[0], Value(60.0));
    live.set_level(10);
    (void)live.seen();
    live.advance(25);
    EXPECT_EQ(live.seen()[0], Value(85.0));
    live.advance(25);
    EXPECT_EQ(live.seen()[0], Value(110.0));
  });
}

}  // namespace
}  // namespace tarno_interpreter
