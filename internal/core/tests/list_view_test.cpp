// List-view virtualisation: which rows a list view instantiates and where it lays them
// out as it scrolls, seeks, closes gaps and places rows it was asked to show, and what it
// writes to the list view's content properties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/context/tarno_context.h"
#include "core/items/flickable/flickable.h"
#include "core/items/simple_items.h"
#include "core/model/repeater.h"
#include "core/model/repeater/list_view_scroll.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/tests/test_list_view.h"

namespace i_tarno_core::model {
namespace {

using item_tree::ItemTreeRc;
using testing::ItemsTree;

using Row = testing::ListRow;
using Properties = testing::ListProperties;

// flickable:0 (0, 0, 200, 100) [ rows ]; each row is 20 high unless `heights` says else.
struct ListView {
  explicit ListView(std::size_t rows) : model(std::make_shared<VecModel<int>>(std::vector<int>(rows, 0))) {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Flickable>(0, {0, 0, 200, 100});
    node = items.add_dynamic(0);
    repeater.model_property().set(ModelRc<int>(model));
  }
  bool update(float height = 100) {
    return repeater.update_list_view(
        [this] {
          ItemTreeRc instance = ItemsTree::make_sub_tree(tree, node);
          auto state = std::make_shared<Row>();
          state->items = &ItemsTree::of(instance);
          state->min_width = min_width;
          ItemsTree::of(instance).add<items::Rectangle>(0, {0, 0, 200, row_height});
          ItemsTree::of(instance).attachment = state;
          ++created;
          return RepeatedInstance<int>{instance, state.get()};
        },
        *content, 200, height);
  }
  // (row, view y) of every instance.
  std::vector<std::pair<std::size_t, float>> rows() {
    std::vector<std::pair<std::size_t, float>> shown;
    for (const auto& slot : repeater.inner().instances) {
      const auto* state = static_cast<Row*>(slot.instance.item);
      shown.emplace_back(state->row, state->items->geometry(0).get().y);
    }
    return shown;
  }
  item_tree::ItemRc flickable() const { return {tree, 0}; }

  std::shared_ptr<VecModel<int>> model;
  Repeater<int> repeater;
  Properties properties;
  ListViewProperties* content = &properties;
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t node = 0;
  float row_height = 20, min_width = 0;
  int created = 0;
};

using Rows = std::vector<std::pair<std::size_t, float>>;

TEST(ListView, AnEmptyModelOrAViewWithoutHeightHasNoInstances) {
  ListView empty(0);
  empty.properties.y = -50;
  EXPECT_FALSE(empty.update());
  EXPECT_TRUE(empty.rows().empty());
  EXPECT_EQ(empty.properties.height, 0);
  EXPECT_EQ(empty.properties.y, 0);
  EXPECT_EQ(empty.properties.width, 200);

  ListView flat(10);
  flat.update();
  flat.repeater.inner().scroll_request = ScrollToRowRequest{ScrollToRowPhase::instant, false, 3, {}};
  const Properties before = flat.properties;
  EXPECT_FALSE(flat.update(0));
  EXPECT_TRUE(flat.rows().empty());
  EXPECT_EQ(flat.properties.y_writes, before.y_writes);
  EXPECT_EQ(flat.properties.height, before.height);
  EXPECT_TRUE(flat.repeater.inner().scroll_request);
}

TEST(ListView, LaysOutTheVisibleRowsAndFollowsScrolling) {
  ListView list(1000);
  EXPECT_TRUE(list.update());
  EXPECT_EQ(list.rows(), (Rows{{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80}}));
  EXPECT_EQ(list.repeater.inner().list_view.item_height_estimate, 20);
  EXPECT_EQ(list.properties.height, 20000);
  EXPECT_EQ(list.properties.y, 0);
  EXPECT_EQ(list.properties.y_writes, 0);

  list.properties.y = -30;
  list.update();
  EXPECT_EQ(list.rows(), (Rows{{1, -10}, {2, 10}, {3, 30}, {4, 50}, {5, 70}, {6, 90}}));
  EXPECT_EQ(list.properties.y_writes, 0);  // it computes to -30 again

  list.properties.y = -20;  // back up
  list.update();
  EXPECT_EQ(list.rows(), (Rows{{1, 0}, {2, 20}, {3, 40}, {4, 60}, {5, 80}}));

  list.properties.y = -10000;
  list.update();
  EXPECT_EQ(list.rows(), (Rows{{500, 0}, {501, 20}, {502, 40}, {503, 60}, {504, 80}}));
  EXPECT_EQ(list.properties.y, -10000);
}

// Positions a bound content y can reach, and rows thinner than a pixel: the layout takes
// the positions in at the ends of the content and instantiates a bounded number of rows.
TEST(ListView, ExtremePositionsAndHairlineRowsStayBounded) {
  struct Case {
    const char* name;
    float y;
    Rows rows;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{"minus infinity", -infinity, Rows{{995, 0}, {996, 20}, {997, 40}, {998, 60}, {999, 80}}},
                        Case{"far past the end", -1e30f, Rows{{995, 0}, {996, 20}, {997, 40}, {998, 60}, {999, 80}}},
                        Case{"NaN", std::numeric_limits<float>::quiet_NaN(),
                             Rows{{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80}}}}) {
    SCOPED_TRACE(c.name);
    ListView list(1000);
    list.properties.bound = true;
    list.update();
    list.properties.y = c.y;
    list.update();
    EXPECT_EQ(list.rows(), c.rows);
    // Scrolling back to the top from there still works.
    list.properties.y = 0;
    list.update();
    EXPECT_EQ(list.rows(), (Rows{{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80}}));
  }

  ListView hairlines(2'000'000);
  hairlines.row_height = 1e-4f;
  hairlines.update();
  EXPECT_EQ(hairlines.rows().size(), list_view_internal::kMaxRowsLaidOut);
  EXPECT_LE(hairlines.created, static_cast<int>(2 * list_view_internal::kMaxRowsLaidOut));
  hairlines.properties.y = -50;
  hairlines.update();
  EXPECT_LE(hairlines.rows().size(), list_view_internal::kMaxRowsLaidOut);
  EXPECT_TRUE(std::isfinite(hairlines.properties.y));
}

TEST(ListView, AGapBelowTheLastRowIsClosed) {
  ListView list(3);
  list.update();
  list.properties.y = -30;
  list.update();
  EXPECT_EQ(list.rows(), (Rows{{0, 0}, {1, 20}, {2, 40}}));
  EXPECT_EQ(list.properties.y, 0);
}

TEST(ListView, AnInstantRequestPlacesItsRowAndEnds) {
  struct Case {
    std::size_t row;
    bool align_bottom;
    Rows expected;
    float content_y;
  };
  const Case cases[] = {
      {500, false, {{500, 0}, {501, 20}, {502, 40}, {503, 60}, {504, 80}}, -10000},
      {500, true, {{496, 0}, {497, 20}, {498, 40}, {499, 60}, {500, 80}}, -9920},
      {999, false, {{995, 0}, {996, 20}, {997, 40}, {998, 60}, {999, 80}}, -19900},
      {2, false, {{2, 0}, {3, 20}, {4, 40}, {5, 60}, {6, 80}}, -40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ListView list(1000);
    list.update();
    list.repeater.inner().scroll_request = ScrollToRowRequest{ScrollToRowPhase::instant, c.align_bottom, c.row, {}};
    list.update();
    EXPECT_EQ(list.rows(), c.expected);
    EXPECT_EQ(list.properties.y, c.content_y);
    EXPECT_FALSE(list.repeater.inner().scroll_request);
  }
  ListView list(10);
  list.update();
  list.repeater.inner().scroll_request = ScrollToRowRequest{ScrollToRowPhase::instant, false, 10, {}};
  list.update();  // not below the row count: dropped
  EXPECT_EQ(list.rows().front().first, 0u);
}

TEST(ListView, ContentWidthIsTheWidestMinimumOrTheView) {
  ListView narrow(10);
  narrow.min_width = 50;
  narrow.update();
  EXPECT_EQ(narrow.properties.width, 200);
  ListView wide(10);
  wide.min_width = 350;
  wide.update();
  EXPECT_EQ(wide.properties.width, 350);
}

TEST(ListView, RowsThatChangeWhileShownAreLaidOutAgain) {
  ListView list(100);
  list.update();
  list.model->insert(0, 7);
  EXPECT_TRUE(list.repeater.needs_update());
  list.update();
  EXPECT_EQ(list.rows(), (Rows{{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80}}));
  list.model->set_vec({});
  list.update();
  EXPECT_TRUE(list.rows().empty());
}

TEST(ListView, AFlickablesPropertiesServeAsTheListViewsContent) {
  properties::Property<LogicalLength> y{LogicalLength{-30}}, height;
  PropertyListViewProperties view(y, nullptr, &height);
  EXPECT_EQ(view.content_y(), -30);
  EXPECT_FALSE(view.content_y_bound());
  view.set_content_width(500);  // no width property: nothing
  view.set_content_height(400);
  EXPECT_EQ(height.get().value, 400);
  EXPECT_TRUE(view.has_content_height());
  y.set_binding([] { return LogicalLength{-5}; });
  EXPECT_TRUE(view.content_y_bound());
  EXPECT_EQ(view.content_y(), -5);
  // A bound content y is not clamped to the top: the binding knows better.
  ListView list(100);
  list.properties.bound = true;
  list.properties.y = 10;
  list.update();
  EXPECT_EQ(list.rows().front(), (std::pair<std::size_t, float>{0, 10}));
}

TEST(ListViewEnsureRowVisible, ScrollsByTheEstimateAndLeavesARequest) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    ListView list(1000);
    items::Flickable& flickable = ItemsTree::of(list.tree).item<items::Flickable>(0);
    list.update();
    flickable.content_height.set({list.properties.height});

    listview_ensure_row_visible(list.repeater, 2, false, list.flickable());  // fully visible
    EXPECT_FALSE(list.repeater.inner().scroll_request);
    listview_ensure_row_visible(list.repeater, -1, false, list.flickable());
    listview_ensure_row_visible(list.repeater, 1000, false, list.flickable());
    EXPECT_FALSE(list.repeater.inner().scroll_request);
    EXPECT_EQ(flickable.content_y.get().value, 0);

    listview_ensure_row_visible(list.repeater, 50, false, list.flickable());
    EXPECT_EQ(flickable.content_y.get().value, -920);
    ASSERT_TRUE(list.repeater.inner().scroll_request);
    EXPECT_TRUE(list.repeater.inner().scroll_request->align_bottom);
    EXPECT_EQ(list.repeater.inner().scroll_request->phase, ScrollToRowPhase::instant);
    EXPECT_TRUE(list.repeater.needs_update());

    list.properties.y = flickable.content_y.get().value;
    list.update();
    EXPECT_EQ(list.rows().back(), (std::pair<std::size_t, float>{50, 80}));
    EXPECT_FALSE(list.repeater.inner().scroll_request);
  });
}

// ---- Smooth scrolling to a row

// The list view over its Flickable's own content properties, as compiled code runs it,
// with the thread's animation clock.
struct FlickableList : ListView {
  explicit FlickableList(std::size_t rows)
      : ListView(rows), view(flickable_item().content_y, &flickable_item().content_width,
                             &flickable_item().content_height) {
    content = &view;
    now_ms = animations::current_tick().nanoseconds / 1'000'000;
  }
  items::Flickable& flickable_item() { return ItemsTree::of(tree).item<items::Flickable>(0); }
  float content_y() { return flickable_item().content_y.get_untracked().value; }
  void advance(std::uint64_t milliseconds) {
    now_ms += milliseconds;
    animations::current_animation_driver().update_animations(animations::Instant{now_ms * 1'000'000});
  }
  ScrollToRowPhase phase() { return repeater.inner().scroll_request->phase; }
  // The first update, a smooth request for `row`, and the update that starts its motion.
  void scroll_smoothly_to(std::int32_t row) {
    update();
    listview_ensure_row_visible(repeater, row, true, flickable());
    update();
  }
  // The running acceleration or deceleration of the request.
  template <class S>
  std::shared_ptr<animations::SimulationCell<S>> motion() {
    using Weak = std::weak_ptr<animations::SimulationCell<S>>;
    return std::get<Weak>(repeater.inner().scroll_request->motion).lock();
  }

  PropertyListViewProperties view;
  std::uint64_t now_ms = 0;
};

// 1000 rows of 20 px in a 100 px view, row 60 asked for smoothly: its bottom is 11.2 view
// heights below the view's bottom.
TEST(ListViewSmoothScroll, AcceleratesJumpsAndDeceleratesOntoTheRow) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    FlickableList list(1000);
    list.update();
    listview_ensure_row_visible(list.repeater, 60, true, list.flickable());
    EXPECT_EQ(list.content_y(), 0);  // nothing moves before the next update
    ASSERT_TRUE(list.repeater.inner().scroll_request);
    EXPECT_EQ(list.phase(), ScrollToRowPhase::not_started);

    list.update();
    ASSERT_EQ(list.phase(), ScrollToRowPhase::accelerating);
    EXPECT_EQ(list.motion<animations::Accelerate>()->simulation.remaining, -1120);
    EXPECT_TRUE(list.flickable_item().content_y.handle().has_binding());

    // A quarter second: full speed, 8 view heights per second, 100 px covered; still
    // 10.2 view heights away, so the update jumps to three view heights before the row.
    list.advance(250);
    list.update();
    EXPECT_EQ(list.rows().front(), (std::pair<std::size_t, float>{41, 0}));
    EXPECT_EQ(list.rows().back(), (std::pair<std::size_t, float>{65, 480}));
    EXPECT_EQ(list.content_y(), -820);
    ASSERT_EQ(list.phase(), ScrollToRowPhase::decelerating);
    EXPECT_EQ(list.motion<animations::Decelerate>()->simulation.velocity, 800);
    EXPECT_EQ(list.motion<animations::Decelerate>()->simulation.remaining, -300);

    for (int frame = 0; frame < 200 && list.repeater.inner().scroll_request; ++frame) {
      list.advance(16);
      list.update();
    }
    EXPECT_FALSE(list.repeater.inner().scroll_request);
    EXPECT_EQ(list.content_y(), -1120);
    // The motion let go of the content, and the next update keeps the rows in view.
    EXPECT_FALSE(list.flickable_item().content_y.handle().has_binding());
    list.update();
    EXPECT_EQ(list.rows().front(), (std::pair<std::size_t, float>{56, 0}));
    EXPECT_EQ(list.rows().back(), (std::pair<std::size_t, float>{60, 80}));
  });
}

// A near row: the motion brakes once the row lies within the braking distance of its
// speed, without a jump.
TEST(ListViewSmoothScroll, ANearRowIsReachedByBrakingInTime) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    FlickableList list(1000);
    list.scroll_smoothly_to(10);  // its bottom 120 px below the view's
    list.advance(100);
    list.update();
    EXPECT_EQ(list.phase(), ScrollToRowPhase::accelerating);
    list.advance(100);
    list.update();
    ASSERT_EQ(list.phase(), ScrollToRowPhase::decelerating);
    for (int frame = 0; frame < 200 && list.repeater.inner().scroll_request; ++frame) {
      list.advance(16);
      list.update();
    }
    EXPECT_FALSE(list.repeater.inner().scroll_request);
    EXPECT_FLOAT_EQ(list.content_y(), -120);
  });
}

TEST(ListViewSmoothScroll, ARowThatTurnsOutOnTheOtherSideStartsANewAcceleration) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    FlickableList list(1000);
    list.scroll_smoothly_to(60);
    list.advance(250);
    list.update();
    ASSERT_EQ(list.phase(), ScrollToRowPhase::decelerating);
    // Scrolled past the row while decelerating: the row now lies above the view.
    list.flickable_item().content_y.set({-1500});
    list.update();
    ASSERT_EQ(list.phase(), ScrollToRowPhase::accelerating);
    const auto acceleration = list.motion<animations::Accelerate>();
    EXPECT_EQ(acceleration->simulation.velocity, 0);
    EXPECT_EQ(acceleration->simulation.remaining, 300);
    EXPECT_FALSE(list.repeater.inner().scroll_request->align_bottom);
  });
}

TEST(ListViewSmoothScroll, ARequestThatEndsEarlyLeavesTheContentWhereItIs) {
  struct Case {
    const char* what;
    void (*end)(FlickableList&);
  };
  const Case cases[] = {
      {"a new model",
       [](FlickableList& list) {
         list.repeater.model_property().set(ModelRc<int>(std::make_shared<VecModel<int>>(std::vector<int>(1000, 0))));
       }},
      {"the user's scroll",
       [](FlickableList& list) {
         list.flickable_item().scroll_to(list.flickable(), items::ScrollBehavior::instant, {0, -list.content_y()});
       }},
      {"a row already in view", [](FlickableList& list) {
         listview_ensure_row_visible(list.repeater, list.rows().front().first + 1, true, list.flickable());
       }},
  };
  for (const Case& c : cases) {
    testing::on_fresh_thread([&] {
      SCOPED_TRACE(c.what);
      auto platform = testing::TestPlatform::install(false);
      FlickableList list(1000);
      list.scroll_smoothly_to(500);
      list.advance(100);
      list.update();
      ASSERT_EQ(list.phase(), ScrollToRowPhase::accelerating);
      const float reached = list.content_y();
      ASSERT_LT(reached, 0);
      c.end(list);
      list.update();
      EXPECT_FALSE(list.repeater.inner().scroll_request);
      list.advance(100);
      EXPECT_EQ(list.content_y(), reached);
      EXPECT_FALSE(list.flickable_item().content_y.handle().has_binding());
    });
  }
}

TEST(ListViewSmoothScroll, UnderReducedMotionARowIsScrolledToAtOnce) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    context::current_context()->platform_context().motion_preference.set(1);
    FlickableList list(1000);
    list.update();
    listview_ensure_row_visible(list.repeater, 50, true, list.flickable());
    EXPECT_EQ(list.content_y(), -920);
    EXPECT_EQ(list.phase(), ScrollToRowPhase::instant);
  });
}

// Near the row the update lays out every row up to it, so the motion steers by real
// heights.
TEST(ListViewSmoothScroll, TheRowsOnTheWayToANearRowAreLaidOut) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    FlickableList list(1000);
    list.scroll_smoothly_to(10);
    ASSERT_EQ(list.phase(), ScrollToRowPhase::accelerating);
    list.update();
    // 120 px to go: the range reaches 120 + 100 px below the view.
    EXPECT_EQ(list.rows().front().first, 0u);
    EXPECT_EQ(list.rows().back().first, 15u);
  });
}

}  // namespace
}  // namespace i_tarno_core::model
