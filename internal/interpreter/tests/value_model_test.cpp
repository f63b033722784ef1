/*
 * Checks two models that hand rows to the interpreter as values: one made of a plain count, the
 * other wrapped around a model of native rows. The wrapper converts in both directions, so a write
 * first has to turn the value into a native row and only then reaches the inner model. The error
 * that comes back tells which stage refused: the wrapper, the empty handle or the inner model.
 */
#include "interpreter/value_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/menu_entry.h"
#include "core/testing/test_platform.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::value_model {
namespace {

namespace model = i_tarno_core::model;
using i_tarno_core::items::MenuEntry;

TEST(IntModel, RowsAreTheirIndices) {
  IntModel three(3);
  EXPECT_EQ(three.row_count(), 3u);
  for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(three.row_data(row), Value::number(static_cast<double>(row)));
  // The first index past the end gives no value, and for a count of 0 that is already row 0.
  EXPECT_EQ(three.row_data(3), std::nullopt);
  EXPECT_EQ(IntModel(0).row_count(), 0u);
  EXPECT_EQ(IntModel(0).row_data(0), std::nullopt);
}

TEST(IntModel, IsReadOnly) {
  i_tarno_core::testing::on_fresh_thread([] {
    auto state = i_tarno_core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    IntModel model(2);
    model.set_row_data(0, Value::number(7));
    model.set_row_data(1, Value::number(7));
    // Two refused writes leave two lines, so the message is repeated for each call. set_row_data
    // has no result to carry an error, unlike the three calls below.
    ASSERT_EQ(state->debug_lines.size(), 2u);
    EXPECT_EQ(state->debug_lines[0],
              "Model::set_row_data called on a model of type tarno_interpreter::value_model::IntModel which does "
              "not re-implement this method. This happens when trying to modify a read-only model");
    EXPECT_EQ(model.row_data(0), Value::number(0));
    const auto unsupported = model::ModelError::not_supported("tarno_interpreter::value_model::IntModel");
    EXPECT_EQ(model.push_row(Value()).error(), unsupported);
    EXPECT_EQ(model.insert_row(0, Value()).error(), unsupported);
    EXPECT_EQ(model.remove_row(0).error(), unsupported);
    EXPECT_EQ(model.row_count(), 2u);
  });
}

TEST(ValueMapModel, MenuEntriesAsValues) {
  auto rows = std::make_shared<model::VecModel<MenuEntry>>();
  ValueMapModel<MenuEntry> adapter{model::ModelRc<MenuEntry>(rows)};
  const auto adapter_error = model::ModelError::not_supported(
      "tarno_interpreter::value_model::ValueMapModel<i_tarno_core::items::MenuEntry>");
  // A number is no menu entry, so the conversion fails and the error names the wrapper's type; the
  // row count of 1 after the later push shows that nothing was added here.
  EXPECT_EQ(adapter.push_row(Value::number(1)).error(), adapter_error);
  EXPECT_EQ(adapter.insert_row(0, Value::number(1)).error(), adapter_error);

  MenuEntry entry;
  entry.title = i_tarno_core::string::SharedString("Open");
  entry.has_sub_menu = true;
  ASSERT_TRUE(adapter.push_row(Value::from(entry)));
  EXPECT_EQ(rows->row_count(), 1u);
  const std::optional<Value> row = adapter.row_data(0);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->get_if<Struct>()->get_field("has_sub_menu"), Value::boolean(true));
  EXPECT_EQ(Value(*row).try_into<MenuEntry>(), entry);
  // A value that is no menu entry leaves the row as it was.
  adapter.set_row_data(0, Value::string("x"));
  EXPECT_EQ(rows->row_data(0), entry);
  // Removal needs no conversion, so the inner model answers. The 1 matches its row count, not the
  // index asked for.
  EXPECT_EQ(adapter.remove_row(3).error(), model::ModelError::out_of_bounds(1));
}

TEST(ValueMapModel, WithoutAModel) {
  ValueMapModel<MenuEntry> adapter{model::ModelRc<MenuEntry>()};
  EXPECT_EQ(adapter.row_count(), 0u);
  EXPECT_EQ(adapter.row_data(0), std::nullopt);
  // The value pushed below is a proper menu entry, so the conversion cannot be what fails; the
  // error names the handle type instead of the wrapper.
  const auto handle_error =
      model::ModelError::not_supported("i_tarno_core::model::ModelRc<i_tarno_core::items::MenuEntry>");
  EXPECT_EQ(adapter.push_row(Value::from(MenuEntry{})).error(), handle_error);
  EXPECT_EQ(adapter.remove_row(0).error(), handle_error);
  // Compares addresses: without a model the wrapper hands out the one shared empty tracker.
  EXPECT_EQ(&adapter.model_tracker(), &model::empty_model_tracker());
}

}  // namespace
}  // namespace tarno_interpreter::value_model
