// The builtin actions on an element's window: the close request, hiding, the element's
// absolute position, context-menu popups and opening URLs.
#include "core/builtins/window_actions.h"

#include <gtest/gtest.h>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"

namespace i_tarno_core::builtin_functions {
namespace {

using testing::ItemsTree;
using testing::on_fresh_thread;
using testing::TestWindowAdapter;
using window::CloseRequestResponse;

// A shown window over root:0 [ child:1 at (100, 50) [ grandchild:2 at (10, 20) ] ].
struct Scene {
  // Members initialise in the order they are declared, so the platform is installed before the
  // adapter and the tree are made. Keep it first.
  std::shared_ptr<testing::TestPlatformState> platform = testing::TestPlatform::install(true);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Counted by the handler that answer_close_with() installs, so it stays 0 in a scene without
  // one.
  int close_requests = 0;

  // Elements get their indices in the order they are added, and the tests address them by these
  // numbers: 0, 1 and 2. The adapter is set before the items are initialised, and the window is
  // shown last. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
  // constructor.
  Scene() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::WindowItem>(0);
    const std::uint32_t child = items.add<items::Empty>(0, {100, 50, 50, 50});
    items.add<items::Empty>(child, {10, 20, 5, 5});
    items.set_window_adapter(adapter);
    items.init_items(tree);
    adapter->inner().set_component(tree);
    EXPECT_TRUE(adapter->inner().show());
  }
  // A shown window holds its tree, which holds the adapter: hiding breaks the cycle.
  ~Scene() {
    adapter->inner().close_all_popups();
    // The case where hiding fails leaves this flag set. Without the reset the hide below would
    // fail too, and the cycle would keep the scene's objects alive.
    adapter->fail_set_visible = false;
    (void)adapter->inner().hide();
  }
  // The handler keeps a pointer to this scene, so the scene must stay where it is while the window
  // can still ask.
  void answer_close_with(CloseRequestResponse response) {
    adapter->inner().close_requested().set_handler([this, response] {
      ++close_requests;
      return response;
    });
  }
};

TEST(WindowClose, OnlyTheRootElementAsksAndTheHandlerDecides) {
  struct Case {
    const char* name;
    std::uint32_t index;
    // nullopt leaves the window without a handler, which is a case of its own: the window then
    // hides.
    std::optional<CloseRequestResponse> handler;
    bool fail_hide;
    bool expected, visible_after;
    int requests;
  };
  const Case cases[] = {
      {"a child element", 1, CloseRequestResponse::hide_window, false, false, true, 0},
      {"kept shown", 0, CloseRequestResponse::keep_window_shown, false, false, true, 1},
      {"no handler hides", 0, std::nullopt, false, true, false, 0},
      {"hidden by the handler's answer", 0, CloseRequestResponse::hide_window, false, true, false, 1},
      {"hiding fails", 0, CloseRequestResponse::hide_window, true, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Scene scene;
      if (c.handler) scene.answer_close_with(*c.handler);
      // Set after the constructor has shown the window, so that the failure hits the hide that
      // follows the close request.
      scene.adapter->fail_set_visible = c.fail_hide;
      // The result tells whether the window was really hidden. It is false when the handler keeps
      // it shown and also when hiding fails after the handler agreed.
      EXPECT_EQ(window_close(scene.tree, c.index), c.expected);
      EXPECT_EQ(scene.adapter->visible(), c.visible_after);
      EXPECT_EQ(scene.close_requests, c.requests);
      if (c.fail_hide) {
        ASSERT_FALSE(scene.platform->debug_lines.empty());
        // rfind with position 0 tests for a prefix. The error's own text comes after it and is
        // left open.
        EXPECT_EQ(scene.platform->debug_lines.back().rfind("Tarno: Failed to hide window after close request: ", 0),
                  0u);
      }
    });
  }
}

TEST(WindowHide, HidesForTheRootElementWithoutAskingTheHandler) {
  on_fresh_thread([] {
    Scene scene;
    scene.answer_close_with(CloseRequestResponse::keep_window_shown);
    // Index 2 is the grandchild. For an element other than the root the call leaves the window
    // shown.
    window_hide(scene.tree, 2);
    EXPECT_TRUE(scene.adapter->visible());
    window_hide(scene.tree, 0);
    EXPECT_FALSE(scene.adapter->visible());
    // The handler would have kept the window shown, so a hidden window and a count of 0 together
    // prove that it was passed over.
    EXPECT_EQ(scene.close_requests, 0);
  });
}

TEST(ItemAbsolutePosition, AddsTheAncestorsPositions) {
  on_fresh_thread([] {
    Scene scene;
    // (100 + 10, 50 + 20) gives (110, 70): the element's own position counts as well as its
    // parent's.
    EXPECT_EQ(item_absolute_position(scene.tree, 2), (LogicalPosition{110, 70}));
    EXPECT_EQ(item_absolute_position(scene.tree, 0), (LogicalPosition{0, 0}));
  });
}

TEST(ContextMenuPopup, IsOpenOnlyWhileItsPopupIsAmongTheWindowsAndCloses) {
  on_fresh_thread([] {
    Scene scene;
    items::ContextMenu menu;
    EXPECT_FALSE(context_menu_is_open(menu, scene.tree));
    context_menu_close(menu, scene.tree);  // not open: nothing happens
    // An id of 0 stands for no popup, and closing leaves the menu in that state.
    EXPECT_EQ(menu.popup_id, 0u);

    item_tree::ItemTreeRc popup_tree = ItemsTree::make();
    ItemsTree::of(popup_tree).add<items::WindowItem>(0, {0, 0, 10, 10});
    ItemsTree::of(popup_tree).set_window_adapter(scene.adapter);
    window::PopupRequest request{popup_tree, [] { return LogicalPosition{5, 5}; },
                                 window::PopupClosePolicy::close_on_click, item_tree::ItemRc(scene.tree, 1),
                                 window::PopupKind::menu, {}};
    // The test stores the id itself. From here on the menu counts as open because the window lists
    // a popup with this id, not because of a flag in the menu.
    menu.popup_id = scene.adapter->inner().show_popup(std::move(request));
    ASSERT_NE(menu.popup_id, 0u);
    EXPECT_TRUE(context_menu_is_open(menu, scene.tree));
    context_menu_close(menu, scene.tree);
    EXPECT_EQ(menu.popup_id, 0u);
    // Closing has two effects, the cleared id and the popup's removal from the window, so both are
    // checked.
    EXPECT_TRUE(scene.adapter->inner().active_popups().empty());
    EXPECT_FALSE(context_menu_is_open(menu, scene.tree));
  });
}

TEST(OpenUrl, HandsEveryTextToThePlatformAsItIs) {
  // The platform's opener turns paths into file URLs and keeps texts from being options.
  const char* const urls[] = {"https://example.invalid/a?b=c", "mailto:someone@example.invalid", "docs/index.html",
                              "--help", "-n https://example.invalid", ""};
  on_fresh_thread([&] {
    auto platform = testing::TestPlatform::install(false);
    for (const char* url : urls) {
      SCOPED_TRACE(url);
      EXPECT_TRUE(open_url(*context::current_context(), url));
      // back() on an empty list is undefined, so the test stops here if nothing reached the
      // platform.
      ASSERT_FALSE(platform->opened_urls.empty());
      EXPECT_EQ(platform->opened_urls.back(), url);
    }
    // One call for each text, the empty one included. A text opened twice would pass the checks in
    // the loop but not this one.
    EXPECT_EQ(platform->opened_urls.size(), std::size(urls));
  });
}

TEST(OpenUrl, APlatformErrorIsFalse) {
  on_fresh_thread([&] {
    // The default platform opens nothing.
    struct Silent : context::Platform {
      // Silent overrides window creation and the event loop and leaves URL opening to its base
      // class, whose error open_url() reports as false.
      tl::expected<std::shared_ptr<window::WindowAdapter>, context::PlatformError> create_window_adapter() override {
        return tl::unexpected(context::PlatformError::other("no windows"));
      }
      tl::expected<void, context::PlatformError> run_event_loop() override { return {}; }
    };
    // current_context() is dereferenced below, so the test cannot go on without an installed
    // platform.
    ASSERT_TRUE(context::set_platform(std::make_unique<Silent>()));
    EXPECT_FALSE(open_url(*context::current_context(), "https://example.invalid"));
  });
}

}  // namespace
}  // namespace i_tarno_core::builtin_functions
