// Item tree walks and the box layout solver: a full traversal of a 10,000-item tree (depth
// 10, a 1,000-row repeater inside), a z-sorted node of 1,000 children, a Tab cycle over
// every item, solve_box_layout over 10,000 cells, a 100 x 100 grid, and a wrapping
// flexbox of 1,000 and 10,000 items, and a list view of 1,000,000 rows scrolled and
// seeking.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "allocation_counter.h"
#include "core/item_rendering/item_walks.h"
#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_window.h"
#include "core/items/simple_items.h"
#include "core/layout/box_layout.h"
#include "core/layout/flexbox_layout.h"
#include "core/layout/grid_layout.h"
#include "core/model/adapters/filter_model.h"
#include "core/model/repeater.h"
#include "core/partial_renderer/partial_renderer.h"
#include "core/properties/property_tracker.h"
#include "core/testing/test_items_tree.h"
#include "core/tests/test_list_view.h"

namespace {

using namespace i_tarno_core;
using item_tree::ItemRc;
using item_tree::ItemTreeRc;
using testing::ItemsTree;

// Nodes fan out by three down to depth 7, then run straight down to depth 10; the
// root's second child is a repeater of 1,000 one-item rows.
struct BigTree {
  BigTree() {
    ItemsTree& items = ItemsTree::of(root);
    std::deque<std::pair<std::uint32_t, int>> pending{{items.add<items::Rectangle>(0), 0}};
    bool repeater_added = false;
    // The queue grows the tree level by level. Depths 0 to 7 hold 3,280 items and a full deeper
    // level adds 2,187, so the cap of 9,000 is reached 1,346 items into depth 10. The 1,000 rows
    // below bring the count to 10,000.
    while (!pending.empty() && count < 9000) {
      auto [node, depth] = pending.front();
      pending.pop_front();
      if (depth >= 10) continue;
      const int children = depth < 7 ? 3 : 1;
      for (int i = 0; i < children; ++i) {
        pending.emplace_back(items.add<items::Rectangle>(node), depth + 1);
        ++count;
        // Node 0 leaves the queue first, and this runs right after its first child is added, which
        // makes the repeater the second child. The flag keeps the two later children from adding
        // another.
        if (node == 0 && !repeater_added) {
          repeater = items.add_dynamic(0);
          repeater_added = true;
        }
      }
    }
    // Each row is a tree of its own, made with the root tree, the repeater's node and its row
    // number; its rectangle is an item of that tree, not of the root's.
    for (std::size_t row = 0; row < 1000; ++row) {
      rows.push_back(ItemsTree::make_sub_tree(root, repeater, row));
      ItemsTree::of(rows.back()).add<items::Rectangle>(0);
      ++count;
    }
    items.set_instances(repeater, rows);
  }
  ItemTreeRc root = ItemsTree::make();
  std::uint32_t repeater = 0;
  std::vector<ItemTreeRc> rows;
  std::size_t count = 1;
};

// Visits every item below (tree, index), depth first, as a render walk does; it does not
// ask an item without children for them.
std::size_t visit_all(const ItemTreeRc& tree, std::intptr_t index) {
  std::size_t visited = 0;
  // The visitor gets the tree a child lives in, which for a repeater's row is the row's own tree.
  // Both the node lookup and the recursion must use it, since the child's index means nothing in
  // the caller's tree.
  auto visit = [&](const ItemTreeRc& child_tree, std::uint32_t child, item_tree::ItemRef) {
    ++visited;
    if (item_tree::item_tree_nodes(child_tree)[child].child_count != 0) visited += visit_all(child_tree, child);
    return item_tree::VisitResult::continue_visit();
  };
  tree.vtable()->visit_children_item(tree.borrow(), index, item_tree::TraversalOrder::first_to_last,
                                     item_tree::stack_visitor(visit));
  return visited;
}

void BM_FullTraversal(benchmark::State& state) {
  BigTree tree;
  const std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(visit_all(tree.root, -1));
  report_allocations(state, before);
  state.counters["items"] = static_cast<double>(visit_all(tree.root, -1));
}
BENCHMARK(BM_FullTraversal)->Unit(benchmark::kMicrosecond);

// The render walk over the same tree with a renderer that draws nothing.
class NullRenderer final : public item_rendering::ItemRenderer {
 public:
  void draw_rectangle(const item_rendering::RenderRectangle&, const ItemRc&, LogicalSize,
                      items::ItemRenderingCache&) override {}
  void draw_border_rectangle(const item_rendering::RenderBorderRectangle&, const ItemRc&, LogicalSize,
                             items::ItemRenderingCache&) override {}
  void draw_window_background(const item_rendering::RenderRectangle&, const ItemRc&, LogicalSize,
                              items::ItemRenderingCache&) override {}
  void draw_image(const item_rendering::RenderImage&, const ItemRc&, LogicalSize, items::ItemRenderingCache&) override {}
  void draw_text(const item_rendering::RenderText&, const ItemRc&, LogicalSize, items::ItemRenderingCache&) override {}
  void draw_text_input(const item_rendering::RenderTextInput&, const ItemRc&, LogicalSize) override {}
  void draw_path(const item_rendering::RenderPath&, const ItemRc&, LogicalSize) override {}
  void draw_box_shadow(items::BoxShadow&, const ItemRc&, LogicalSize) override {}
  void draw_backdrop_blur(items::BackdropBlur&, const ItemRc&, LogicalSize) override {}
  items::RenderingDecision visit_opacity(items::Opacity&, const ItemRc&, LogicalSize) override {
    return items::RenderingDecision::draw_children;
  }
  items::RenderingDecision visit_layer(items::Layer&, const ItemRc&, LogicalSize) override {
    return items::RenderingDecision::draw_children;
  }
  bool combine_clip(LogicalRect, item_rendering::CornerRadii, LogicalLength) override { return true; }
  // Spans -1e9 to 1e9 on both axes, so no item of the tree is skipped for lying outside the clip.
  LogicalRect get_current_clip() override { return {-1e9f, -1e9f, 2e9f, 2e9f}; }
  void translate(LogicalPosition) override {}
  ItemTransform current_transform() override { return {}; }
  void rotate(float) override {}
  void scale(float, float) override {}
  void apply_opacity(float) override {}
  bool global_alpha_transparent() override { return false; }
  void save_state() override {}
  void restore_state() override {}
  float scale_factor() override { return 1; }
  void draw_cached_pixmap(const ItemRc&, const std::function<void(const DrawPixmap&)>&) override {}
  void draw_string(std::string_view, graphics::Color) override {}
  void draw_image_direct(const graphics::Image&) override {}
  // There is no window to return a reference to, so a walk that asks for one ends the process.
  item_tree::ItemWindow& window() override { std::abort(); }
};

void BM_RenderWalk(benchmark::State& state) {
  BigTree tree;
  NullRenderer renderer;
  for (auto _ : state) item_rendering::render_item_children(renderer, tree.root, -1, {});
}
BENCHMARK(BM_RenderWalk)->Unit(benchmark::kMicrosecond);

// The dirty-region walk of a frame in which nothing changed, after a first frame filled
// the cache: every item is looked up and compared, nothing is dirty. `tracked`: as a
// window's frame runs it, under the redraw's tracking, where every item's geometry it
// reads is recorded so that an item that only moves brings the next frame.
void dirty_region_of_an_unchanged_frame(benchmark::State& state, bool tracked) {
  BigTree tree;
  NullRenderer inner;
  // Outlives the single frames: it carries the cache from one to the next, while the renderer
  // around it is built anew in each.
  item_rendering::PartialRenderingState rendering;
  properties::PropertyTracker<> redraw;
  const item_rendering::WindowItemTree trees[] = {{tree.root.downgrade(), {0, 0}, {}}};
  auto walk = [&] {
    item_rendering::PartialRenderer renderer(rendering, inner, {});
    return rendering.apply_dirty_region(renderer, trees, {1000, 1000});
  };
  auto frame = [&] { return tracked ? redraw.evaluate_as_dependency_root(walk) : walk(); };
  // The first frame fills the cache. The second is already an unchanged one, run before the
  // allocation count is read so that what only the first such frame sets up is not reported.
  frame();
  frame();
  std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(frame());
  report_allocations(state, before);
}
void BM_DirtyRegionOfAnUnchangedFrame(benchmark::State& state) { dirty_region_of_an_unchanged_frame(state, false); }
BENCHMARK(BM_DirtyRegionOfAnUnchangedFrame)->Unit(benchmark::kMicrosecond);
void BM_DirtyRegionOfAnUnchangedFrameTracked(benchmark::State& state) {
  dirty_region_of_an_unchanged_frame(state, true);
}
BENCHMARK(BM_DirtyRegionOfAnUnchangedFrameTracked)->Unit(benchmark::kMicrosecond);

void BM_ZSortedNodeOf1000Children(benchmark::State& state) {
  ItemTreeRc root = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(root);
  items.add<items::Rectangle>(0);
  // 7919 shares no factor with 1000, so the z values are a permutation of 0 to 999 without ties:
  // 0, 919, 838, 757 and so on. The children are therefore added far from their sorted order.
  for (std::uint32_t i = 0; i < 1000; ++i) items.set_z(items.add<items::Rectangle>(0), static_cast<float>((i * 7919) % 1000));
  // Sorted once, after the last z is set and outside the loop: the time is that of the walk in z
  // order, not of the sort.
  items.sort_children_by_z(0);
  for (auto _ : state) benchmark::DoNotOptimize(visit_all(root, 0));
}
BENCHMARK(BM_ZSortedNodeOf1000Children)->Unit(benchmark::kMicrosecond);

void BM_TabCycle(benchmark::State& state) {
  BigTree tree;
  for (auto _ : state) {
    ItemRc item(tree.root, 0);
    // As many steps as there are items, 10,000, each taken from the item the step before returned.
    for (std::size_t i = 0; i < tree.count; ++i) item = item.next_focus_item();
    benchmark::DoNotOptimize(item.index());
  }
  state.counters["items"] = static_cast<double>(tree.count);
}
BENCHMARK(BM_TabCycle)->Unit(benchmark::kMicrosecond);

void BM_SolveBoxLayout(benchmark::State& state) {
  std::vector<layout::LayoutItemInfo> cells(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Preferred sizes run from 0 to 16 and stretch from 0 to 2. This leaves space to give away:
    // 150,000 less 19,998 of spacing and 10 of padding is 129,992, against preferred sizes that
    // sum to 79,974.
    cells[i].constraint.preferred = static_cast<float>(i % 17);
    cells[i].constraint.stretch = static_cast<float>(i % 3);
    // Every fifth cell gets a maximum that growth can run into. Some 50,000 free over a total
    // stretch of 9,999 is about 5 per unit: cell 50, preferred 16 with stretch 2, would reach 26
    // but is held at 20, and the rest is left for other cells.
    cells[i].constraint.max = i % 5 == 0 ? 20.0f : cells[i].constraint.max;
  }
  const layout::BoxLayoutData data{static_cast<float>(cells.size()) * 15, 2, {5, 5}, layout::LayoutAlignment::stretch,
                                   cells};
  for (auto _ : state) benchmark::DoNotOptimize(layout::solve_box_layout(data, {}));
}
BENCHMARK(BM_SolveBoxLayout)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Without maxima the free space is handed out in one pass.
void BM_SolveBoxLayoutUnbounded(benchmark::State& state) {
  std::vector<layout::LayoutItemInfo> cells(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i].constraint.preferred = static_cast<float>(i % 17);
    cells[i].constraint.stretch = 1;
  }
  const layout::BoxLayoutData data{static_cast<float>(cells.size()) * 15, 2, {5, 5}, layout::LayoutAlignment::stretch,
                                   cells};
  for (auto _ : state) benchmark::DoNotOptimize(layout::solve_box_layout(data, {}));
}
BENCHMARK(BM_SolveBoxLayoutUnbounded)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A 100 x 100 grid placed automatically: organise, both infos and both solves.
void BM_Grid100x100(benchmark::State& state) {
  std::vector<layout::GridLayoutInputData> input(10000);
  std::vector<layout::LayoutItemInfo> cells(10000);
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Marks cells 0, 100, 200 and so on as the start of a row, so the 10,000 cells fall into 100
    // rows of 100 without explicit positions.
    input[i].new_row = i % 100 == 0;
    cells[i].constraint.preferred = static_cast<float>(i % 13);
    cells[i].constraint.stretch = 1;
  }
  for (auto _ : state) {
    const layout::OrganizedData data = layout::organize_grid_layout(input, {}, {});
    for (items::Orientation orientation : {items::Orientation::horizontal, items::Orientation::vertical}) {
      benchmark::DoNotOptimize(layout::grid_layout_info(data, cells, {}, {}, 2, {1, 1}, orientation));
      // 2,000 less 99 gaps of 2 and a padding of 1 at both ends leaves 1,800, or 18 for each of
      // 100 equal tracks.
      benchmark::DoNotOptimize(layout::solve_grid_layout({2000, 2, {1, 1}, data}, cells, orientation, {}, {}));
    }
  }
}
BENCHMARK(BM_Grid100x100)->Unit(benchmark::kMicrosecond);

// A wrapping row of items of varied widths with heights measured for their widths: the
// engine's lines, growth and alignment, rounded.
void BM_FlexboxWrapping(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<layout::LayoutItemInfo> cells_h(count), cells_v(count);
  for (std::size_t i = 0; i < count; ++i) {
    cells_h[i].constraint.preferred = static_cast<float>(20 + i % 37);
    cells_h[i].constraint.stretch = static_cast<float>(i % 3);
    cells_v[i].constraint.preferred = static_cast<float>(10 + i % 11);
  }
  layout::FlexboxLayoutData data;
  // Less the padding, 792 is left for a line. Items average about 38 wide plus a gap of 3, so some
  // nineteen fit, and 1,000 items make about 50 lines.
  data.width = 800;
  data.spacing_h = data.spacing_v = 3;
  data.padding_h = data.padding_v = {4, 4};
  data.cells_h = cells_h;
  data.cells_v = cells_v;
  // Keeps the width and returns one more than the height it was given, so measuring does change
  // the result.
  const layout::FlexboxMeasure measure = [](std::size_t, float width, float height) {
    return std::pair{width, height + 1};
  };
  for (auto _ : state) benchmark::DoNotOptimize(layout::solve_flexbox_layout_with_measure(data, {}, &measure));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FlexboxWrapping)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

struct RowState final : model::RepeatedItemTree<int> {
  void update(std::size_t, const int&) override {}
  void init() override {}
};

// A repeater over 100,000 rows gains one row: the model's notification plus the update
// pass, which creates the one new instance.
void BM_RepeaterAppendRow(benchmark::State& state) {
  auto rows = std::make_shared<model::VecModel<int>>(std::vector<int>(100000, 1));
  ItemTreeRc host = ItemsTree::make();
  ItemsTree::of(host).add<items::Rectangle>(0);
  const std::uint32_t node = ItemsTree::of(host).add_dynamic(0);
  model::Repeater<int> repeater;
  repeater.model_property().set(model::ModelRc<int>(rows));
  // The instance hands out a plain pointer to the row state. The attachment shares its ownership,
  // so the state lives on with the instance's tree after the lambda's own pointer is gone.
  const model::Repeater<int>::Create create = [&] {
    ItemTreeRc instance = ItemsTree::make_sub_tree(host, node);
    auto row = std::make_shared<RowState>();
    ItemsTree::of(instance).attachment = row;
    return model::RepeatedInstance<int>{instance, row.get()};
  };
  repeater.update_instances(create);
  for (auto _ : state) {
    rows->push(2);
    repeater.update_instances(create);
    // The removal is not timed but has to be complete, update pass included: it takes the model
    // back to 100,000 rows, and a pass left pending would be charged to the next iteration.
    state.PauseTiming();
    rows->remove(rows->row_count() - 1);
    repeater.update_instances(create);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RepeaterAppendRow)->Unit(benchmark::kMicrosecond);

// A list view of 1,000,000 rows of 20 px in a 1,000 px view.
struct BigList {
  BigList() {
    ItemsTree::of(host).add<items::Rectangle>(0);
    node = ItemsTree::of(host).add_dynamic(0);
    repeater.model_property().set(model::ModelRc<int>(rows));
    update();
  }
  // A view 1,000 high shows 50 rows of 20.
  void update() { repeater.update_list_view(create, properties, 500, 1000); }

  std::shared_ptr<model::VecModel<int>> rows = std::make_shared<model::VecModel<int>>(std::vector<int>(1000000, 1));
  ItemTreeRc host = ItemsTree::make();
  std::uint32_t node = 0;
  model::Repeater<int> repeater;
  testing::ListProperties properties;
  // Captures this, so a list must stay at the address where it was built; a copy would create its
  // rows in the tree of the first one.
  const model::Repeater<int>::Create create = [this] {
    ItemTreeRc instance = ItemsTree::make_sub_tree(host, node);
    auto row = std::make_shared<testing::ListRow>();
    // A plain pointer back into the instance's tree, which itself keeps the row through its
    // attachment; an owning pointer here would close a cycle.
    row->items = &ItemsTree::of(instance);
    ItemsTree::of(instance).add<items::Rectangle>(0, {0, 0, 500, 20});
    ItemsTree::of(instance).attachment = row;
    return model::RepeatedInstance<int>{instance, row.get()};
  };
};

// Scrolled five rows on: five rows leave, five are created and laid out.
void BM_ListViewScrollFiveRows(benchmark::State& state) {
  BigList list;
  for (auto _ : state) {
    list.properties.y -= 100;
    // Starts over at about row 950,000, well before the end of the 20,000,000 px of content. The
    // jump back replaces the whole view, but comes only once in some 190,000 iterations.
    if (list.properties.y < -19000000) list.properties.y = 0;
    list.update();
  }
}
BENCHMARK(BM_ListViewScrollFiveRows)->Unit(benchmark::kMicrosecond);

// A jump to the middle and back: every shown row is replaced, twice.
void BM_ListViewSeekToTheMiddle(benchmark::State& state) {
  BigList list;
  for (auto _ : state) {
    list.properties.y = -10000000;
    list.update();
    list.properties.y = 0;
    list.update();
  }
  // Each iteration makes two seeks. The rate flag multiplies 2 by the iterations and divides by
  // the time, and the invert flag turns seeks per second into seconds per seek.
  state.counters["seeks"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListViewSeekToTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_RowChangedWithRepeater(benchmark::State& state) {
  auto rows = std::make_shared<model::VecModel<int>>(std::vector<int>(1000, 1));
  ItemTreeRc host = ItemsTree::make();
  ItemsTree::of(host).add<items::Rectangle>(0);
  const std::uint32_t node = ItemsTree::of(host).add_dynamic(0);
  model::Repeater<int> repeater;
  repeater.model_property().set(model::ModelRc<int>(rows));
  repeater.update_instances([&] {
    ItemTreeRc instance = ItemsTree::make_sub_tree(host, node);
    auto row = std::make_shared<RowState>();
    ItemsTree::of(instance).attachment = row;
    return model::RepeatedInstance<int>{instance, row.get()};
  });
  int value = 0;
  // No update pass follows: the time is that of storing the value and notifying the repeater, not
  // of refreshing the row.
  for (auto _ : state) rows->set_row_data(500, ++value);
}
BENCHMARK(BM_RowChangedWithRepeater)->Unit(benchmark::kNanosecond);

void BM_FilterModelBuild(benchmark::State& state) {
  std::vector<int> values(100000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
  const model::ModelRc<int> source(std::make_shared<model::VecModel<int>>(values));
  for (auto _ : state)
    benchmark::DoNotOptimize(model::FilterModel<int>::make(source, [](const int& row) { return row % 3 == 0; }));
}
BENCHMARK(BM_FilterModelBuild)->Unit(benchmark::kMicrosecond);

void BM_FilterModelInsert(benchmark::State& state) {
  std::vector<int> values(100000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
  auto rows = std::make_shared<model::VecModel<int>>(values);
  // Kept in a variable although the loop does not read it: while it lives it follows the changes
  // of the rows, and that work is part of what is measured.
  auto filtered = model::FilterModel<int>::make(model::ModelRc<int>(rows), [](const int& row) { return row % 3 == 0; });
  for (auto _ : state) {
    // 3 passes the filter, and so do 16,667 of the 50,000 rows before it, so it lands in the
    // middle of the filtered rows too, with as many after it.
    rows->insert(50000, 3);
    // The removal undoes the insert, so each iteration starts from the same 100,000 rows; the
    // filter has to follow it as well, which is kept out of the time.
    state.PauseTiming();
    rows->remove(50000);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FilterModelInsert)->Unit(benchmark::kMicrosecond);

}  // namespace
