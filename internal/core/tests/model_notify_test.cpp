/*
 * Checks how a model's changes reach its two audiences: property bindings, which become dirty when
 * something they tracked changes, and attached listeners, which are called directly. Bindings
 * register by calling a track function during an evaluation, and listeners by attaching their peer
 * node to a notifier. The first tests drive a bare ModelNotify and cover peer order, moving and
 * lifetimes. The later ones run the same expectations through real models, where a write or push
 * has to trigger the notification itself.
 */
#include "core/model/model_notify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/model.h"
#include "core/properties/property_tracker.h"

namespace i_tarno_core::model {
namespace {

using ::testing::ElementsAre;
using properties::PropertyTracker;

// Writes each call as text into a shared log, prefixed with its name.
struct RecordingListener : ModelChangeListener {
  std::string name;
  // Borrowed, and often shared by several listeners so that the order of calls between them can be
  // compared. It has to outlive every call made to the listener.
  std::vector<std::string>* log;
  RecordingListener(std::string name, std::vector<std::string>* log)
      : name(std::move(name)), log(log) {}
  void row_changed(std::size_t row) override { add("changed " + std::to_string(row)); }
  void row_added(std::size_t index, std::size_t count) override {
    add("added " + std::to_string(index) + "+" + std::to_string(count));
  }
  void row_removed(std::size_t index, std::size_t count) override {
    add("removed " + std::to_string(index) + "+" + std::to_string(count));
  }
  void reset() override { add("reset"); }
  void add(const std::string& text) { log->push_back(name + ": " + text); }
};

using Recording = ModelChangeListenerContainer<RecordingListener>;

TEST(ModelNotify, RowChangedWakesOnlyBindingsOfWatchedRows) {
  ModelNotify notify;
  std::vector<std::string> log;
  Recording listener("a", &log);
  notify.attach_peer(listener.model_peer());
  PropertyTracker<> reads_row_2;
  // The tracking call takes effect because it runs inside an evaluation, which ties row 2 to this
  // tracker.
  reads_row_2.evaluate_as_dependency_root([&] { notify.track_row_data_changes(2); });
  // Outside any evaluation nothing is recorded.
  notify.track_row_data_changes(5);

  notify.row_changed(5);
  EXPECT_FALSE(reads_row_2.is_dirty());
  // Listeners hear of a change in any row, whether or not a binding watches it.
  EXPECT_THAT(log, ElementsAre("a: changed 5"));
  notify.row_changed(2);
  EXPECT_TRUE(reads_row_2.is_dirty());
}

TEST(ModelNotify, ShiftingChangesWakeCountAndDataReadersAndForgetWatchedRows) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(const ModelNotify&);
  };
  const Case cases[] = {
      {"added", [](const ModelNotify& n) { n.row_added(0, 2); }},
      {"removed", [](const ModelNotify& n) { n.row_removed(1, 1); }},
      {"reset", [](const ModelNotify& n) { n.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelNotify notify;
    PropertyTracker<> count_reader, row_reader, any_reader;
    count_reader.evaluate_as_dependency_root([&] { notify.track_row_count_changes(); });
    // Row 3 lies behind the rows added at 0 and removed at 1, so its number stands for other data
    // afterwards. The reader must become dirty although its row was never reported as changed.
    row_reader.evaluate_as_dependency_root([&] { notify.track_row_data_changes(3); });
    any_reader.evaluate_as_dependency_root([&] { notify.track_any_change(); });
    // Nobody tracks row 7 by number. The any-change reader wakes because it watches all rows, and
    // the count reader stays clean because a changed value leaves the number of rows alone.
    notify.row_changed(7);
    EXPECT_TRUE(any_reader.is_dirty());
    EXPECT_FALSE(count_reader.is_dirty());

    c.change(notify);
    EXPECT_TRUE(count_reader.is_dirty());
    EXPECT_TRUE(row_reader.is_dirty());

    // The all-rows state ended with the shift, and row 3 is no longer watched.
    row_reader.evaluate_as_dependency_root([&] { notify.track_row_data_changes(1); });
    notify.row_changed(3);
    EXPECT_FALSE(row_reader.is_dirty());
    notify.row_changed(1);
    EXPECT_TRUE(row_reader.is_dirty());
  }
}

// Attaching puts a peer at the front of the list, so b, attached second, is called first for all
// four kinds of change.
TEST(ModelNotify, PeersHearEveryChangeMostRecentFirst) {
  ModelNotify notify;
  std::vector<std::string> log;
  Recording a("a", &log), b("b", &log);
  notify.attach_peer(a.model_peer());
  notify.attach_peer(b.model_peer());
  notify.row_changed(1);
  notify.row_added(2, 3);
  notify.row_removed(0, 1);
  notify.reset();
  EXPECT_THAT(log, ElementsAre("b: changed 1", "a: changed 1", "b: added 2+3", "a: added 2+3",
                               "b: removed 0+1", "a: removed 0+1", "b: reset", "a: reset"));
}

TEST(ModelNotify, AttachingElsewhereOrDyingStopsNotifications) {
  std::vector<std::string> log;
  ModelNotify first, second;
  Recording moved("moved", &log);
  first.attach_peer(moved.model_peer());
  // A peer belongs to one notifier at a time: attaching it here takes it out of the first list, so
  // the change of row 0 goes unheard.
  second.attach_peer(moved.model_peer());
  first.row_changed(0);
  second.row_changed(1);
  EXPECT_THAT(log, ElementsAre("moved: changed 1"));

  log.clear();
  {
    // The container unlinks its node when the block ends, so the next notification does not reach
    // a destroyed listener.
    Recording gone("gone", &log);
    second.attach_peer(gone.model_peer());
  }
  second.row_changed(2);
  EXPECT_THAT(log, ElementsAre("moved: changed 2"));
}

TEST(ModelNotify, ListenerOutlivesNotifier) {
  std::vector<std::string> log;
  Recording listener("a", &log);
  {
    ModelNotify notify;
    notify.attach_peer(listener.model_peer());
    // Declared after the notifier, so it dies before it. Among the observers here, just the
    // listener is left when the notifier goes.
    PropertyTracker<> reader;
    reader.evaluate_as_dependency_root([&] { notify.track_any_change(); });
  }
  // Its node must not write into the freed list when it moves on or dies.
  ModelNotify other;
  other.attach_peer(listener.model_peer());
  other.reset();
  EXPECT_THAT(log, ElementsAre("a: reset"));
}

TEST(ModelNotify, ListenerMayDetachItselfWhileCalled) {
  ModelNotify notify, elsewhere;
  std::vector<std::string> log;
  struct Leaving : RecordingListener {
    using RecordingListener::RecordingListener;
    const ModelNotify* elsewhere = nullptr;
    // A listener has no access to the container that holds its node, so the test hands it its own
    // peer.
    ModelPeer self = nullptr;
    void row_changed(std::size_t row) override {
      RecordingListener::row_changed(row);
      // This moves the node to another list while the first list is still being walked. The walk
      // must go on with the old list's next peer and not follow the moved node.
      elsewhere->attach_peer(self);
    }
  };
  Recording stays("stays", &log);
  ModelChangeListenerContainer<Leaving> leaving("leaving", &log);
  leaving.listener().elsewhere = &elsewhere;
  leaving.listener().self = leaving.model_peer();
  notify.attach_peer(stays.model_peer());
  // Attached last and so called first, which leaves stays still to be reached after the move. Row
  // 4 is heard by both, row 5 by stays alone.
  notify.attach_peer(leaving.model_peer());
  notify.row_changed(4);
  notify.row_changed(5);
  EXPECT_THAT(log, ElementsAre("leaving: changed 4", "stays: changed 4", "stays: changed 5"));
}

TEST(ModelNotify, EmptyTrackerRecordsNothing) {
  std::vector<std::string> log;
  Recording listener("a", &log);
  // The result is a shared object held by reference. It accepts the same calls as a real notifier,
  // so callers need no special case for a model without rows.
  const ModelTracker& tracker = empty_model_tracker();
  tracker.attach_peer(listener.model_peer());
  PropertyTracker<> reader;
  reader.evaluate_as_dependency_root([&] {
    tracker.track_any_change();
    tracker.track_row_count_changes();
    tracker.track_row_data_changes(0);
  });
  EXPECT_FALSE(reader.is_dirty());
  EXPECT_TRUE(log.empty());
}

// The two mutable models behave alike towards bindings and listeners.
template <class MakeModel>
void check_model_notifies(MakeModel make_model) {
  // Not a structured binding: clang 14 cannot capture one in the bindings below.
  auto made = make_model();
  ModelRc<int> model = made.first;
  // Appends through the concrete model, while the checks read through the ModelRc handle. Both
  // refer to the same object.
  auto push = made.second;
  std::vector<std::string> log;
  Recording listener("l", &log);
  model.model_tracker().attach_peer(listener.model_peer());
  int evaluations = 0;
  properties::Property<int> second_row;
  second_row.set_binding([&] {
    // Counts runs of the binding, which tells a cached value apart from a recomputed one that
    // happens to be equal.
    ++evaluations;
    return model.row_data_tracked(1).value_or(-1);
  });
  properties::Property<int> count;
  count.set_binding([&] {
    // The binding registers for count changes explicitly before it reads the count.
    model.model_tracker().track_row_count_changes();
    return static_cast<int>(model.row_count());
  });
  // Bindings are evaluated on reading, so these first reads also register the dependencies that
  // the writes below must trigger.
  EXPECT_EQ(second_row.get(), 20);
  EXPECT_EQ(count.get(), 3);

  model.set_row_data(0, 11);
  EXPECT_EQ(second_row.get(), 20);
  // Row 0 changed but the binding tracked row 1, so the second read used the cached value.
  EXPECT_EQ(evaluations, 1);
  model.set_row_data(1, 21);
  EXPECT_EQ(second_row.get(), 21);
  // Outside the rows: nothing changes and nobody hears of it.
  model.set_row_data(3, 99);
  EXPECT_EQ(model.row_count(), 3u);

  push(40);
  EXPECT_EQ(count.get(), 4);
  EXPECT_EQ(model.row_data(3), 40);
  // The new row is reported with its index 3 and a count of 1. The write to row 3 made before the
  // push left no entry.
  EXPECT_THAT(log, ElementsAre("l: changed 0", "l: changed 1", "l: added 3+1"));
}

TEST(ModelNotify, VecModelTellsBindingsAndListeners) {
  check_model_notifies([] {
    auto model = std::make_shared<VecModel<int>>(std::vector<int>{10, 20, 30});
    // The closure captures the shared pointer by value, so it keeps the model alive along with the
    // handle.
    return std::pair(ModelRc<int>(model), [model](int row) { model->push(row); });
  });
}

TEST(ModelNotify, SharedVectorModelTellsBindingsAndListeners) {
  check_model_notifies([] {
    auto model = std::make_shared<SharedVectorModel<int>>(SharedVector<int>{10, 20, 30});
    return std::pair(ModelRc<int>(model), [model](int row) { model->push(row); });
  });
}

TEST(ModelNotify, SharedVectorModelWritesLeaveOtherHoldersAlone) {
  SharedVector<int> rows{1, 2};
  ModelRc<int> model = SharedVectorModel<int>::make(rows);
  // The model and the local vector start out sharing their elements, so this write has to separate
  // them first. The local vector still reads 1.
  model.set_row_data(0, 5);
  EXPECT_EQ(model.row_data(0), 5);
  EXPECT_EQ(rows[0], 1);
}

TEST(ModelNotify, EmptyHandleHasNoRowsAndTracksNothing) {
  ModelRc<int> empty;
  PropertyTracker<> reader;
  // The tracked read on an empty handle gives no value instead of failing, and it is safe to make
  // inside an evaluation.
  std::optional<int> row = reader.evaluate_as_dependency_root([&] { return empty.row_data_tracked(0); });
  EXPECT_EQ(row, std::nullopt);
  EXPECT_EQ(empty.row_count(), 0u);
  EXPECT_EQ(&empty.model_tracker(), &empty_model_tracker());
}

}  // namespace
}  // namespace i_tarno_core::model
