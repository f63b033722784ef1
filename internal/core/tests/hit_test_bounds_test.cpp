// The window's record of what each item's descendants cover, which lets pointer routing
// skip whole sub-trees, answers for the tree it was made for only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"
#include "helpers/testing/block_reuse.h"
#include "test_recorder_item.h"

namespace i_tarno_core::window {
namespace {

using i_tarno_core::testing::ItemsTree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::Recorder;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using E = WindowEvent;

// A window item of 200x100 holding a container at (0, 0, 20, 20) that does not clip, and
// in it a recorder at `place`, which may reach out of the container.
item_tree::ItemTreeRc window_with_recorder(const std::shared_ptr<TestWindowAdapter>& adapter, LogicalRect place,
                                           std::vector<std::string>& log) {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<items::WindowItem>(0, {0, 0, 200, 100});
  const std::uint32_t container = items.add<items::Empty>(0, {0, 0, 20, 20});
  const std::uint32_t recorder = items.add<Recorder>(container, place);
  items.item<Recorder>(recorder).name = "recorder";
  items.item<Recorder>(recorder).log = &log;
  items.set_window_adapter(adapter);
  items.init_items(tree);
  return tree;
}

// The first tree's recorder stays in its container's corner, so a press at (150, 50) finds
// nothing and routing learns that nothing below the container reaches past (10, 10).
// The tree is freed without telling the window; the next one, made where the allocator
// may put it, the freed one's block, has its recorder reach out of the container to the
// press, and the recorder must hear it.
TEST(HitTestBounds, ATreeMadeWhereAFreedOneWasIsRoutedByItsOwnItems) {
  on_fresh_thread([] {
    auto platform = TestPlatform::install(false);
    auto adapter = TestWindowAdapter::make();
    std::vector<std::string> log;
    const item_tree::ItemTreeRc placeholder = window_with_recorder(adapter, {0, 0, 1, 1}, log);
    auto press_and_release = [&] {
      ASSERT_TRUE(adapter->window().dispatch_event_with_result(
          E{E::PointerPressed{{150, 50}, items::PointerEventButton::left}}));
      ASSERT_TRUE(adapter->window().dispatch_event_with_result(
          E{E::PointerReleased{{150, 50}, items::PointerEventButton::left}}));
    };
    tarno_testing::BlockReuse reuse;
    {
      const item_tree::ItemTreeRc freed = window_with_recorder(adapter, {0, 0, 10, 10}, log);
      adapter->inner().set_component(freed);
      press_and_release();
      EXPECT_EQ(log, std::vector<std::string>{});
      adapter->inner().set_component(placeholder);
    }
    const item_tree::ItemTreeRc made = window_with_recorder(adapter, {100, 0, 100, 100}, log);
    adapter->inner().set_component(made);
    press_and_release();
    EXPECT_EQ(log, (std::vector<std::string>{"recorder pressed 50,50 #0", "recorder released 50,50 #0"}));
  });
}

}  // namespace
}  // namespace i_tarno_core::window
