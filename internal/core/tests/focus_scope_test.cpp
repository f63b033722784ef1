// FocusScope: which focus events it takes, what it does with clicks and key events, and
// how its KeyBinding children fire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/input_items/input_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::items {
namespace {

using input::FocusEvent;
using input::FocusEventKind;
using input::FocusEventResponse;
using input::KeyEventKind;
using testing::ItemsTree;
using testing::on_fresh_thread;

input::KeyboardModifiers control_held() {
  input::KeyboardModifiers modifiers;
  modifiers.control = true;
  return modifiers;
}

// Builds the event with just a kind, a text and modifiers; the other fields keep their defaults.
// The modifiers must equal those of a binding for it to match, which is why the tests pass
// control_held() on both sides.
input::InternalKeyEvent key(KeyEventKind kind, const char* text, input::KeyboardModifiers modifiers = {}) {
  input::InternalKeyEvent event;
  event.kind = kind;
  event.event.text = string::SharedString(text);
  event.event.modifiers = modifiers;
  return event;
}

// scope:0 [ binding:1, binding:2, dynamic:3 ] with both bindings on Control+X.
struct ScopeScene {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  std::uint32_t first = 0, second = 0, dynamic = 0;
  // The one log that the handlers of the scope and of the bindings write to, so its order shows
  // who got a key.
  std::vector<std::string> lines;

  // The handlers keep this, so a scene must stay where it was built: a copy would still write to
  // the log of the first one.
  ScopeScene() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<FocusScope>(0);
    first = items.add<KeyBinding>(0);
    second = items.add<KeyBinding>(0);
    dynamic = items.add_dynamic(0);
    // Both bindings get the same keys on purpose, so a press of Control+X has two matches until a
    // test disables one. The index is captured by value because the loop variable is gone when the
    // handler runs.
    for (std::uint32_t index : {first, second}) {
      KeyBinding& binding = items.item<KeyBinding>(index);
      binding.keys.set(input::make_keys("x", control_held(), false, false));
      binding.enabled.set(true);
      binding.activated.set_handler([this, index] { lines.push_back("binding " + std::to_string(index)); });
    }
    scope().enabled.set(true);
    // Accepts every key, so the response does not tell whether a binding or the scope took it. The
    // tests read that from the log.
    scope().key_pressed.set_handler([this](const input::KeyEvent& event) {
      lines.push_back("pressed " + std::string(event.text.as_str()));
      return EventResult::accept;
    });
    scope().key_released.set_handler([this](const input::KeyEvent& event) {
      lines.push_back("released " + std::string(event.text.as_str()));
      return EventResult::accept;
    });
    items.init_items(tree);
  }
  // Looked up by index on each call, so no reference into the tree is stored in the scene.
  FocusScope& scope() { return ItemsTree::of(tree).item<FocusScope>(0); }
  KeyBinding& binding(std::uint32_t index) { return ItemsTree::of(tree).item<KeyBinding>(index); }
  KeyEventResponse deliver(const input::InternalKeyEvent& event) {
    return FocusScopeVTable.key_event({&FocusScopeVTable, &scope()}, event, {}, {tree, 0});
  }
  FocusEventResponse focus(FocusEventKind kind, FocusReason reason) {
    return FocusScopeVTable.focus_event({&FocusScopeVTable, &scope()}, FocusEvent{kind, reason}, {}, {tree, 0});
  }
};

TEST(FocusScope, TheFirstOfSeveralMatchingBindingsFiresAndTheOthersAreReported) {
  on_fresh_thread([] {
    // Installed before the scene so that warnings land in debug_lines, where the test can count
    // them.
    auto platform = testing::TestPlatform::install(false);
    ScopeScene scene;
    EXPECT_EQ(scene.deliver(key(KeyEventKind::press, "x", control_held())), KeyEventResponse::accepted);
    EXPECT_EQ(scene.deliver(key(KeyEventKind::release, "x", control_held())), KeyEventResponse::accepted);
    EXPECT_EQ(scene.lines, (std::vector<std::string>{"binding 1"}));  // the release is consumed
    // One warning for the press with two matches, and none for the release that follows it.
    ASSERT_EQ(platform->debug_lines.size(), 1u);
    // rfind with position 0 tests for a prefix, so the text after it, which names the keys, is
    // left open.
    EXPECT_EQ(platform->debug_lines[0].rfind("Warning: Multiple matching KeyBinding elements for keys ", 0), 0u);

    // Control+Y matches no binding and falls through to the scope's own key_pressed handler.
    scene.deliver(key(KeyEventKind::press, "y", control_held()));
    EXPECT_EQ(scene.lines.back(), "pressed y");
  });
}

TEST(FocusScope, ADisabledBindingNeitherFiresNorSwallowsTheKey) {
  on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    ScopeScene scene;
    scene.binding(scene.first).enabled.set(false);
    scene.binding(scene.second).enabled.set(false);
    scene.deliver(key(KeyEventKind::press, "x", control_held()));
    scene.deliver(key(KeyEventKind::release, "x", control_held()));
    // With no enabled binding to match, both the press and the release reach the scope. Compare
    // the test above, where a binding that fired also consumed its release.
    EXPECT_EQ(scene.lines, (std::vector<std::string>{"pressed x", "released x"}));
    // Enabled again, the list is rebuilt.
    scene.binding(scene.second).enabled.set(true);
    // Only the second binding is enabled now, so there is a single match: it fires and no warning
    // is written.
    scene.deliver(key(KeyEventKind::press, "x", control_held()));
    EXPECT_EQ(scene.lines.back(), "binding 2");
    EXPECT_TRUE(platform->debug_lines.empty());
  });
}

TEST(FocusScope, BindingsOfInstancesTakePartAndADroppedOneIsSkippedWithAWarning) {
  on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    ScopeScene scene;
    // Both bindings of the scope's own tree are switched off, so only the one inside the instance
    // can answer Control+X.
    scene.binding(scene.first).enabled.set(false);
    scene.binding(scene.second).enabled.set(false);
    // The instance is a tree of its own that hangs below the dynamic node. Its KeyBinding is
    // therefore found only if the search goes down into instances as well as direct children.
    auto instance = ItemsTree::make_sub_tree(scene.tree, scene.dynamic, 0);
    ItemsTree::of(instance).add<KeyBinding>(0);
    KeyBinding& repeated = ItemsTree::of(instance).item<KeyBinding>(0);
    repeated.keys.set(input::make_keys("x", control_held(), false, false));
    repeated.enabled.set(true);
    repeated.activated.set_handler([&] { scene.lines.push_back("repeated"); });
    ItemsTree::of(scene.tree).set_instances(scene.dynamic, {instance});
    // Set before the first lookup builds the list.
    scene.deliver(key(KeyEventKind::press, "x", control_held()));
    EXPECT_EQ(scene.lines, (std::vector<std::string>{"repeated"}));

    ItemsTree::of(scene.tree).set_instances(scene.dynamic, {});
    // The test's own handle has to go too, or the instance would live on after set_instances. From
    // here on, repeated refers to an item that is gone and must not be used.
    instance = {};
    // The list built by the first press still names the dropped binding. It is skipped with a
    // warning, and the key goes on to the scope instead of being lost.
    scene.deliver(key(KeyEventKind::press, "x", control_held()));
    EXPECT_EQ(scene.lines.back(), "pressed x");
    EXPECT_EQ(platform->debug_lines, (std::vector<std::string>{"Warning: Found a dropped KeyBinding!"}));
  });
}

TEST(FocusScope, TakesFocusOnlyWhenEnabledAndAllowedForTheReason) {
  struct Case {
    bool enabled, on_click, on_tab;
    FocusReason reason;
    FocusEventResponse expected;
  };
  // Programmatic focus needs only enabled, while a click and tab navigation each need their own
  // flag as well: focus_on_tab_navigation does not help a click. The last two rows show that a
  // disabled scope refuses even with both flags set.
  const Case cases[] = {
      {true, false, false, FocusReason::programmatic, FocusEventResponse::accepted},
      {true, false, false, FocusReason::tab_navigation, FocusEventResponse::ignored},
      {true, false, true, FocusReason::tab_navigation, FocusEventResponse::accepted},
      {true, false, true, FocusReason::pointer_click, FocusEventResponse::ignored},
      {true, true, false, FocusReason::pointer_click, FocusEventResponse::accepted},
      {false, true, true, FocusReason::programmatic, FocusEventResponse::ignored},
      {false, true, true, FocusReason::window_activation, FocusEventResponse::ignored},
  };
  for (const Case& c : cases) {
    // Packs the row into one number: the reason in the hundreds, enabled in the tens and on_click
    // in the units.
    SCOPED_TRACE(static_cast<int>(c.reason) * 100 + c.enabled * 10 + c.on_click);
    ScopeScene scene;
    scene.scope().enabled.set(c.enabled);
    scene.scope().focus_on_click.set(c.on_click);
    scene.scope().focus_on_tab_navigation.set(c.on_tab);
    EXPECT_EQ(scene.focus(FocusEventKind::focus_in, c.reason), c.expected);
    // has_focus follows the answer, so a refused focus-in must leave it false.
    EXPECT_EQ(scene.scope().has_focus.get(), c.expected == FocusEventResponse::accepted);
  }
}

TEST(FocusScope, LosingFocusAlwaysClearsHasFocus) {
  ScopeScene scene;
  std::vector<std::string> seen;
  scene.scope().focus_lost.set_handler([&](FocusReason) { seen.push_back("lost"); });
  scene.scope().focus_changed_event.set_handler([&](FocusReason) { seen.push_back("changed"); });
  scene.focus(FocusEventKind::focus_in, FocusReason::programmatic);
  // Disabled while it holds the focus. A focus-out has to be accepted all the same, or has_focus
  // would stay true on a scope that no longer gets keys.
  scene.scope().enabled.set(false);
  EXPECT_EQ(scene.focus(FocusEventKind::focus_out, FocusReason::programmatic), FocusEventResponse::accepted);
  EXPECT_FALSE(scene.scope().has_focus.get());
  // focus_changed_event runs for the gain and for the loss, and on the loss it comes before
  // focus_lost.
  EXPECT_EQ(seen, (std::vector<std::string>{"changed", "changed", "lost"}));
}

TEST(FocusScope, APressWithoutFocusOnClickGoesOnToTheParents) {
  ScopeScene scene;
  MouseCursorInner cursor;
  const auto press = input::MouseEvent::pressed({1, 1}, PointerEventButton::left);
  // focus_on_click is off unless set, so the press is ignored and stays available to the items
  // above. With the flag set below, the same press is accepted.
  EXPECT_EQ(FocusScopeVTable.input_event({&FocusScopeVTable, &scene.scope()}, press, {}, {scene.tree, 0}, cursor),
            MouseEventResult::ignored);
  scene.scope().focus_on_click.set(true);
  EXPECT_EQ(FocusScopeVTable.input_event({&FocusScopeVTable, &scene.scope()}, press, {}, {scene.tree, 0}, cursor),
            MouseEventResult::accepted);
}

}  // namespace
}  // namespace i_tarno_core::items
