/*
 * Checks the editing side of the models: bounds checks, the errors returned, the notifications
 * sent and the growth of storage. One shared routine runs the same sequence of edits against both
 * mutable models and compares rows and events after it. Read-only models and empty handles are
 * then checked to refuse edits, and the last test covers how such failures are logged. Tests that
 * read log output install their platform inside a fresh thread.
 */
#include "core/model/model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"

namespace i_tarno_core::model {
namespace {

// Records what listeners hear, and lets a listener read the model while it hears it.
struct Recorder : ModelChangeListener {
  // Optional: when null, added rows are recorded without reading their value.
  const ModelRc<int>* model = nullptr;
  std::vector<std::string> events;
  void row_changed(std::size_t row) override { events.push_back("changed " + std::to_string(row)); }
  void row_added(std::size_t index, std::size_t count) override {
    // Reading during the callback proves that the rows were updated before the listeners were
    // told. A notification sent too early would show the old value at that index, or -1 when
    // appending.
    std::string seen = model ? " sees " + std::to_string(model->row_data(index).value_or(-1)) : "";
    events.push_back("added " + std::to_string(index) + "+" + std::to_string(count) + seen);
  }
  void row_removed(std::size_t index, std::size_t count) override {
    events.push_back("removed " + std::to_string(index) + "+" + std::to_string(count));
  }
  void reset() override { events.push_back("reset"); }
};

struct Listened {
  explicit Listened(ModelRc<int> rows) : model(std::move(rows)) {
    // Points into this same object, so a copied or moved Listened would leave its recorder reading
    // the old one.
    recorder.listener().model = &model;
    model.model_tracker().attach_peer(recorder.model_peer());
  }
  ModelRc<int> model;
  // Declared after the model, so it is destroyed first and its node is detached while the model
  // handle still exists.
  ModelChangeListenerContainer<Recorder> recorder;
};

// Turns a result into text, so that success and the different errors can be compared and printed
// alike.
std::string outcome(const ModelResult& result) { return result ? "ok" : result.error().text(); }

void check_modifications(ModelRc<int> rows) {
  Listened listened(std::move(rows));
  ModelRc<int>& model = listened.model;
  struct Case {
    const char* name;
    std::function<ModelResult()> modify;
    ModelResult expected;
    std::vector<int> rows_after;
  };
  // The cases build on each other and must keep their order. Inserting accepts an index equal to
  // the count, so 3 appends to three rows, but 5 fails with four. Removing needs an existing row,
  // so 5 fails with five rows. The error carries the row count at that time, not the index.
  const Case cases[] = {
      {"insert at the end appends", [&] { return model.insert_row(3, 9); }, {}, {1, 2, 3, 9}},
      {"insert beyond the end", [&] { return model.insert_row(5, 7); }, tl::unexpected(ModelError::out_of_bounds(4)),
       {1, 2, 3, 9}},
      {"insert in the middle", [&] { return model.insert_row(1, 5); }, {}, {1, 5, 2, 3, 9}},
      {"remove at the count", [&] { return model.remove_row(5); }, tl::unexpected(ModelError::out_of_bounds(5)),
       {1, 5, 2, 3, 9}},
      {"remove", [&] { return model.remove_row(0); }, {}, {5, 2, 3, 9}},
      {"push", [&] { return model.push_row(4); }, {}, {5, 2, 3, 9, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.modify()), outcome(c.expected));
    std::vector<int> rows;
    // Dereferencing is fine here because the index stays below the row count.
    for (std::size_t i = 0; i < model.row_count(); ++i) rows.push_back(*model.row_data(i));
    EXPECT_EQ(rows, c.rows_after);
  }
  // Failed modifications notify nothing; listeners read the new rows in place.
  EXPECT_EQ(listened.recorder.listener().events,
            (std::vector<std::string>{"added 3+1 sees 9", "added 1+1 sees 5", "removed 0+1", "added 4+1 sees 4"}));
  // There are five rows now, so row 9 is ignored silently. The write to row 1 is the one that
  // brings the four events to five.
  model.set_row_data(9, 1);
  model.set_row_data(1, 7);
  EXPECT_EQ(listened.recorder.listener().events.back(), "changed 1");
  EXPECT_EQ(listened.recorder.listener().events.size(), 5u);
}

TEST(VecModel, InsertsRemovesAndPushesWithBoundsChecks) { check_modifications(VecModel<int>::make({1, 2, 3})); }

TEST(SharedVectorModel, InsertsRemovesAndPushesWithBoundsChecks) {
  check_modifications(SharedVectorModel<int>::make({1, 2, 3}));
}

TEST(SharedVectorModel, OtherHoldersOfTheRowsKeepTheOldRows) {
  SharedVector<int> rows{1, 2};
  ModelRc<int> model = SharedVectorModel<int>::make(rows);
  ASSERT_TRUE(model.insert_row(0, 0));
  // The model goes from {1, 2} to {0, 1, 2}, then to {0, 1}, and the write below makes it {5, 1}.
  // The local vector must stay {1, 2} through all three kinds of edit.
  ASSERT_TRUE(model.remove_row(2));
  model.set_row_data(0, 5);
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), (std::vector<int>{1, 2}));
  EXPECT_EQ(model.row_data(0), 5);
  EXPECT_EQ(model.row_data(1), 1);
}

// Insertions at the front grow the rows as pushes do, by doubling once they are full: a
// few dozen insertions once doubled the capacity each time, to terabytes.
TEST(SharedVectorModel, InsertionsGrowTheRowsOnlyWhenFull) {
  // Kept as the concrete type because the test needs rows() to look at the capacity.
  auto model = std::make_shared<SharedVectorModel<int>>(SharedVector<int>{0});
  for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(model->insert_row(0, i));
  EXPECT_EQ(model->row_count(), 1001u);
  // Doubling from one row reaches 1024 for 1001 rows, so the limit leaves room for one more
  // doubling.
  EXPECT_LE(model->rows().capacity(), 2048u);
  EXPECT_EQ(model->row_data(0), 1000);
  // Each insertion pushes the earlier ones back, so row k holds 1000 - k: row 999 holds 1, and the
  // original 0 ends up last.
  EXPECT_EQ(model->row_data(999), 1);
  EXPECT_EQ(model->row_data(1000), 0);
}

TEST(Model, ReadOnlyModelsRefuseModificationsAndLogWrites) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    // A failing assertion leaves just this lambda, which is enough to skip the checks that would
    // use the missing state.
    ASSERT_TRUE(state);
    ModelRc<std::size_t> integers(std::make_shared<IntegerModel>(3));
    EXPECT_EQ(integers.row_count(), 3u);
    EXPECT_EQ(integers.row_data(2), 2u);
    EXPECT_EQ(integers.row_data(3), std::nullopt);
    // Index 0 would be in range, so the refusal comes from the model's type and not from a bounds
    // check.
    const ModelResult refused = integers.insert_row(0, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "the model i_tarno_core::model::IntegerModel does not support this modification");
    EXPECT_FALSE(integers.push_row(1));
    // A write returns no result, so the log is the one place where its refusal shows. The refused
    // insert and push before it logged nothing, hence exactly one line.
    integers.set_row_data(0, 7);
    ASSERT_EQ(state->debug_lines.size(), 1u);
    EXPECT_EQ(state->debug_lines[0],
              "Model::set_row_data called on a model of type i_tarno_core::model::IntegerModel which does not "
              "re-implement this method. This happens when trying to modify a read-only model");

    const ModelRc<int> empty;
    EXPECT_EQ(empty.row_count(), 0u);
    EXPECT_EQ(empty.row_data(0), std::nullopt);
    // An empty handle has no row 0 either, but the error says that the edit is unsupported rather
    // than out of bounds.
    EXPECT_EQ(empty.remove_row(0).error().kind, ModelError::Kind::modification_not_supported);
    EXPECT_EQ(empty.push_row(1).error().kind, ModelError::Kind::modification_not_supported);
  });
}

TEST(ReportModelError, LogsFailuresWithTheirLocationAndNothingOnSuccess) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    std::vector<debug_log::LogMessage> handled;
    context::current_context()->set_log_message_handler(
        [&](const debug_log::LogMessage& message) { handled.push_back(message); });
    // The empty braces stand for a successful result, which must not reach the handler.
    report_model_error("push", SourceLocation{"main.tarno", 3, 7}, {});
    report_model_error("remove", SourceLocation{"main.tarno", 4, 9}, tl::unexpected(ModelError::out_of_bounds(2)));
    // Stops here when nothing was handled, since the checks below read the first message.
    ASSERT_EQ(handled.size(), 1u);
    // The operation name is placed in the text as array.remove(), and the 2 given to out_of_bounds
    // appears as the row count.
    EXPECT_EQ(handled[0].text, "array.remove(): the row index is out of bounds (the model has 2 rows)");
    EXPECT_EQ(handled[0].file, "main.tarno");
    EXPECT_EQ(handled[0].line, 4u);
    EXPECT_EQ(handled[0].column, 9u);
  });
}

}  // namespace
}  // namespace i_tarno_core::model
