/*
 * Packs a DragItem into a DataTransfer as a shared immutable object and copies it out again; a
 * negative offset or index gives an empty transfer, for which try_from answers none.
 */
#include "lsp/preview/design/drag_item.h"

#include <memory>
#include <utility>

namespace tarno_lsp::preview {

using i_tarno_core::input::DataTransfer;

std::optional<DragItem> DragItem::try_from(const DataTransfer& data) {
  const DragItem* item = data.user_data<DragItem>();
  if (item == nullptr) return std::nullopt;
  return *item;
}

DataTransfer move_element_instance_data(i_tarno_core::string::SharedString path, std::int32_t offset) {
  if (offset < 0) return DataTransfer();
  return DataTransfer::from_user_data(
      std::make_shared<const DragItem>(DragItem{DragItem::Element{std::move(path), offset}}));
}

DataTransfer new_component_data(std::int32_t index) {
  // Without this test the cast would turn -1 into a huge index.
  if (index < 0) return DataTransfer();
  return DataTransfer::from_user_data(
      std::make_shared<const DragItem>(DragItem{DragItem::Component{static_cast<std::size_t>(index)}}));
}

}  // namespace tarno_lsp::preview
