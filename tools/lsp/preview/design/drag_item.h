// What a drag in the editing UI carries: an element of the design being moved, or a
// component of the library being dropped.
//
// The item travels inside the drag's `DataTransfer` as the host's own object, recognised
// by its type; it never leaves the window and is never serialised. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "core/input/data_transfer.h"
#include "core/string/shared_string.h"

namespace tarno_lsp::preview {

struct DragItem {
  // An element given by its file's source path text and the offset of its syntax.
  struct Element {
    i_tarno_core::string::SharedString path;
    std::int32_t offset = 0;
    bool operator==(const Element&) const = default;
  };
  // An entry of the preview state's `known_components`, by index.
  struct Component {
    std::size_t index = 0;
    bool operator==(const Component&) const = default;
  };

  std::variant<Element, Component> item;

  // A copy of the item the drag carries (the path text shared); none for a drag without
  // one or with another kind of payload.
  static std::optional<DragItem> try_from(const i_tarno_core::input::DataTransfer& data);
  bool operator==(const DragItem&) const = default;
};

// The drag data of moving the element at `offset` of `path`; without an item for a
// negative offset.
i_tarno_core::input::DataTransfer move_element_instance_data(i_tarno_core::string::SharedString path,
                                                             std::int32_t offset);
// The drag data of dropping library entry `index`; without an item for a negative index.
i_tarno_core::input::DataTransfer new_component_data(std::int32_t index);

}  // namespace tarno_lsp::preview
