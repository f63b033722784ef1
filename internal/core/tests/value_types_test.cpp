// The small shared value types of the run-time library: identity or value equality as
// properties compare them, enumeration names, model handles.
#include <gtest/gtest.h>

#include "core/component_factory.h"
#include "core/graphics/image.h"
#include "core/graphics/path_data.h"
#include "core/input/data_transfer.h"
#include "core/input/keys.h"
#include "core/items/enums.h"
#include "core/items/mouse_cursor.h"
#include "core/logical_geometry.h"
#include "core/model/model.h"
#include "core/styled_text/styled_text.h"

namespace i_tarno_core {
namespace {

// Pins the spelling of variant names in both directions. The name is the hyphenated form, so the
// enumerator hide_others reads "hide-others", and the reverse lookup takes that form alone:
// "CharWrap" gives nullopt.
TEST(ValueTypes, EnumerationNamesRoundTrip) {
  EXPECT_EQ(items::EnumTraits<items::ColorScheme>::name, "ColorScheme");
  EXPECT_EQ(items::enum_variant_name(items::MenuItemRole::hide_others), "hide-others");
  EXPECT_EQ(items::enum_variant_name(items::FocusReason::window_activation), "window-activation");
  EXPECT_EQ(items::enum_from_variant_name<items::TextWrap>("char-wrap"), items::TextWrap::char_wrap);
  EXPECT_EQ(items::enum_from_variant_name<items::TextWrap>("CharWrap"), std::nullopt);
  // The cast makes a value beyond the enumerators. The name lookup has to answer with an empty
  // string, not read past its table.
  EXPECT_EQ(items::enum_variant_name(static_cast<items::DragAction>(9)), "");
  // Empty braces give the enumerator whose value is zero, so this fails if another one is moved to
  // that place.
  EXPECT_EQ(items::ColorScheme{}, items::ColorScheme::unknown);
  items::InputMethodHints hints;
  EXPECT_EQ(hints.capitalization, items::CapitalizationMode::sentences);
  EXPECT_TRUE(hints.auto_correct && hints.auto_complete);
}

TEST(ValueTypes, SharedHandlesCompareByIdentity) {
  // Each call allocates a new buffer. Two results have the same size and format but separate
  // storage, which is what tells identity from content below.
  auto pixels = [] {
    return graphics::ImageInner::embedded({}, graphics::SharedImageBuffer::rgb8(graphics::SharedRgb8Buffer::make(1, 1)));
  };
  graphics::Image image(pixels());
  EXPECT_EQ(graphics::Image(image), image);
  EXPECT_NE(graphics::Image(pixels()), image);
  EXPECT_EQ(graphics::Image(), graphics::Image());

  ComponentFactory factory([](const FactoryContext&) { return item_tree::ItemTreeRc(); });
  ComponentFactory copy = factory;
  EXPECT_EQ(copy, factory);
  // The lambda has the same body as the one above, yet it is a separate construction, so the
  // factories differ.
  EXPECT_NE(ComponentFactory([](const FactoryContext&) { return item_tree::ItemTreeRc(); }), factory);
  EXPECT_TRUE(ComponentFactory().is_empty());
  EXPECT_FALSE(ComponentFactory().build({}));

  // Equal rows in two separate models: only a handle to the same model may compare equal.
  auto rows = model::VecModel<int>::make({1, 2});
  auto same_rows = model::VecModel<int>::make({1, 2});
  EXPECT_EQ(rows, model::ModelRc<int>(rows));
  EXPECT_NE(rows, same_rows);
  EXPECT_EQ(model::ModelRc<int>(), model::ModelRc<int>());
}

TEST(ValueTypes, ValueTypesCompareByContent) {
  EXPECT_TRUE(input::Keys{}.is_empty());
  input::Keys keys;
  // One flag is enough to make the keys non-empty, even with no key text. The reset below lets the
  // control modifier be tested alone.
  keys.ignore_shift = true;
  EXPECT_FALSE(keys.is_empty());
  keys = {};
  keys.modifiers.control = true;
  EXPECT_FALSE(keys.is_empty());
  input::Keys a;
  a.key = "a";
  EXPECT_EQ(a, a);
  EXPECT_NE(a, input::Keys{});
  EXPECT_EQ(input::DataTransfer{}, input::DataTransfer{});
  EXPECT_TRUE(graphics::PathData{}.is_empty());
  EXPECT_TRUE(i_tarno_core::styled_text::StyledText{}.is_empty());
  EXPECT_EQ(items::MouseCursorInner{}, items::MouseCursorInner{});
  // 0.0f / 0.0f is NaN, which is unequal to itself, while -0.0f equals 0. Both results need a
  // comparison of the fields as floats; comparing bytes would reverse them.
  EXPECT_NE((LogicalPosition{0.0f / 0.0f, 0}), (LogicalPosition{0.0f / 0.0f, 0}));
  EXPECT_EQ((Edges{-0.0f, 0, 0, 0}), Edges{});
}

TEST(ValueTypes, ModelRowsAndReadOnlyModels) {
  auto rows = model::VecModel<int>::make({1, 2});
  EXPECT_EQ(rows.row_count(), 2u);
  rows.set_row_data(1, 5);
  EXPECT_EQ(rows.row_data(1), 5);
  EXPECT_EQ(rows.row_data(2), std::nullopt);
  model::ModelRc<int> empty;
  EXPECT_EQ(empty.row_count(), 0u);
  // A handle without a model has to swallow the write. Nothing is asserted, since returning
  // normally is the whole test.
  empty.set_row_data(0, 1);

  // Leaves out set_row_data on purpose, so the write below reaches the base class version, which
  // logs a message and changes nothing.
  struct Constant : model::Model<int> {
    std::size_t row_count() const override { return 1; }
    std::optional<int> row_data(std::size_t) const override { return 7; }
  };
  model::ModelRc<int> read_only(std::make_shared<Constant>());
  ::testing::internal::CaptureStderr();
  read_only.set_row_data(0, 3);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("does not re-implement"), std::string::npos);
  EXPECT_EQ(read_only.row_data(0), 7);
}

}  // namespace
}  // namespace i_tarno_core
