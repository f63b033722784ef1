/*
 * Checks that a filtered view stays in step with its source while rows are inserted, removed,
 * changed or replaced. The scene joins a source of four numbers, a filter that tests divisibility,
 * and a recorder attached to the filtered model. Tests change the source or write through the
 * view, then compare the visible rows, their source indices and the recorded notifications, whose
 * row numbers count visible rows only.
 */
#include "core/model/adapters/filter_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace i_tarno_core::model {
namespace {

struct FilterRecorder : ModelChangeListener {
  std::vector<std::string> events;
  void row_changed(std::size_t row) override { events.push_back("changed " + std::to_string(row)); }
  void row_added(std::size_t index, std::size_t count) override {
    events.push_back("added " + std::to_string(index) + "+" + std::to_string(count));
  }
  void row_removed(std::size_t index, std::size_t count) override {
    events.push_back("removed " + std::to_string(index) + "+" + std::to_string(count));
  }
  void reset() override { events.push_back("reset"); }
};

// Source rows [a, b, c, d] as 1..4; the filter passes even numbers (b and d).
struct Scene {
  // Runs after all members are built, so the recorder exists although it is declared last.
  Scene() { filtered->model_tracker().attach_peer(recorder.model_peer()); }
  std::vector<int> rows() const {
    std::vector<int> shown;
    for (std::size_t i = 0; i < filtered->row_count(); ++i) shown.push_back(*filtered->row_data(i));
    return shown;
  }
  std::vector<std::size_t> mapping() const {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < filtered->row_count(); ++i) indices.push_back(filtered->source_row(i));
    return indices;
  }
  std::vector<std::string>& events() { return recorder.listener().events; }

  std::shared_ptr<VecModel<int>> source = std::make_shared<VecModel<int>>(std::vector<int>{1, 2, 3, 4});
  // The filter reads this through `this` each time it runs. It must be declared before filtered,
  // so that it has its value before the filter can be called, and the scene must not be moved.
  int divisor = 2;
  std::shared_ptr<FilterModel<int>> filtered =
      FilterModel<int>::make(ModelRc<int>(source), [this](const int& row) { return row % divisor == 0; });
  ModelChangeListenerContainer<FilterRecorder> recorder;
};

TEST(FilterModel, FollowsInsertionsRemovalsAndChangesOfTheSource) {
  Scene scene;
  EXPECT_EQ(scene.mapping(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(scene.rows(), (std::vector<int>{2, 4}));

  // The source becomes [1, 2, 7, 3, 4] and then [1, 2, 7, 6, 3, 4]. The 6 lands between the
  // visible 2 and 4 and so appears as visible row 1.
  scene.source->insert(2, 7);
  scene.source->insert(3, 6);
  EXPECT_EQ(scene.mapping(), (std::vector<std::size_t>{1, 3, 5}));
  EXPECT_EQ(scene.events(), (std::vector<std::string>{"added 1+1"}));  // 7 passes nothing, but shifts

  // The first call removes the hidden 1, the second the 2 that has moved to the front and was
  // visible row 0. [7, 6, 3, 4] remains.
  scene.source->remove(0);
  scene.source->remove(0);
  EXPECT_EQ(scene.mapping(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(scene.events().back(), "removed 0+1");
  EXPECT_EQ(scene.events().size(), 2u);  // removing row "a" removed nothing visible

  scene.events().clear();
  scene.source->set_row_data(3, 5);  // 4 -> 5: leaves
  scene.source->set_row_data(0, 9);  // 7 -> 9: still out
  scene.source->set_row_data(1, 8);  // 6 -> 8: stays
  EXPECT_EQ(scene.events(), (std::vector<std::string>{"removed 1+1", "changed 0"}));
  EXPECT_EQ(scene.rows(), (std::vector<int>{8}));
}

TEST(FilterModel, WritesGoToTheSourceAndRowsBeyondAreIgnored) {
  Scene scene;
  // Visible row 1 is source row 3. The write goes through the source and comes back as a change of
  // the same visible row, since 10 still passes the filter.
  scene.filtered->set_row_data(1, 10);
  EXPECT_EQ(scene.source->row_data(3), 10);
  EXPECT_EQ(scene.events(), (std::vector<std::string>{"changed 1"}));
  // Only rows 0 and 1 are visible, so this write changes nothing and sends no event.
  scene.filtered->set_row_data(2, 12);
  EXPECT_EQ(scene.events().size(), 1u);
  EXPECT_FALSE(scene.filtered->insert_row(0, 2));
  EXPECT_FALSE(scene.filtered->remove_row(0));
}

TEST(FilterModel, ReappliedFilterAndSourceResetNotifyOneReset) {
  Scene scene;
  scene.divisor = 1;
  // The model can't notice that divisor has changed; the new value takes effect for existing rows
  // when the filter is applied again here.
  scene.filtered->reset_filter();
  EXPECT_EQ(scene.rows(), (std::vector<int>{1, 2, 3, 4}));
  scene.source->set_vec({5, 6});
  EXPECT_EQ(scene.rows(), (std::vector<int>{5, 6}));
  EXPECT_EQ(scene.events(), (std::vector<std::string>{"reset", "reset"}));
}

}  // namespace
}  // namespace i_tarno_core::model
