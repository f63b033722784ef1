/*
 * Packs elements and components as drag data and reads them back with DragItem::try_from, which
 * must return the same path and offset or the same number. Negative numbers, empty data, plain
 * text and foreign user data must give no item.
 */
#include "lsp/preview/design/drag_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::input::DataTransfer;

TEST(DragItemTest, TheItemsOfTheEditingUiComeBackOutOfTheirDragData) {
  auto element = DragItem::try_from(move_element_instance_data("/w/main.tarno", 17));
  ASSERT_TRUE(element);
  EXPECT_EQ(*element, (DragItem{DragItem::Element{"/w/main.tarno", 17}}));
  auto component = DragItem::try_from(new_component_data(3));
  ASSERT_TRUE(component);
  EXPECT_EQ(*component, (DragItem{DragItem::Component{3}}));
}

TEST(DragItemTest, DragDataWithoutAnItemOrWithAnotherPayloadIsNoDragItem) {
  EXPECT_FALSE(DragItem::try_from(move_element_instance_data("/w/main.tarno", -1)));
  EXPECT_FALSE(DragItem::try_from(new_component_data(-1)));
  EXPECT_FALSE(DragItem::try_from(DataTransfer()));
  EXPECT_FALSE(DragItem::try_from(DataTransfer::from_plain_text("Rectangle")));
  // This is user data too, so its type must be checked, not just its presence.
  EXPECT_FALSE(DragItem::try_from(DataTransfer::from_user_data(std::make_shared<const std::string>("x"))));
}

}  // namespace
}  // namespace tarno_lsp::preview
