// The editing UI's handlers that edit the design from the canvas and the property panel:
// dropping a library component, moving the selected element, and writing or removing a
// property's binding. Each turns the gesture into a workspace edit of the preview's
// document cache, checks that the edited text compiles, and hands it to the
// workspace-edit sender; an edit that cannot be built is dropped without a message.
//
// They read the preview state under short borrows and must be called without one. UI
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/protocol/records.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// The colour as a colour picked for a binding is written: "#" and two lower-case
// hexadecimal digits each of red, green, blue and alpha, alpha also when opaque.
std::string color_text(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

// The edit that gives `property_name` of the element at `offset` of `url` the binding
// `code`, or removes the binding for an empty `code`; none when the element or the
// binding is not found. For a negative version the edit carries none.
std::optional<i_tarno_common::protocol::WorkspaceEdit> binding_edit(const std::string& url, std::int32_t version,
                                                                     std::int32_t offset,
                                                                     const std::string& property_name,
                                                                     const std::string& code);

// Tells the editor's telemetry that a property changed, then sends the binding edit as
// "Edit property"; no edit when it cannot be built or does not compile.
void evaluate_binding(const std::string& url, std::int32_t version, std::int32_t offset,
                      const std::string& property_name, const std::string& code);
// Whether the edit would be accepted: it is built and its texts have no errors.
bool test_code_binding(const std::string& url, std::int32_t version, std::int32_t offset,
                       const std::string& property_name, const std::string& code);

// A library component over the canvas at `position`: shows the drop mark and answers
// whether the drop may happen there.
bool can_drop_component(std::int32_t component_index, Point position);
// Drops it: the new element is selected and the edit sent as "Add element " and the name.
// The edit is the one the hover over that place built and checked.
void drop_component(std::int32_t component_index, Point position);

// The selected element dragged with its top-left corner to `position` and the pointer
// at `pointer`, which picks the place it goes to: whether it may go there (the drop
// mark shows it), and the move, which is selected where it went and shown to the editor
// after the build; a move that cannot be made puts the frames back on the element. A
// release where the drag last asked sends the edit found then.
bool can_move_selected_element(Point position, Point pointer);
void move_selected_element(Point position, Point pointer);

// The handlers of `can-drop` and `drop` (a library component only, and on the drop area
// alone), `selected-element-can-move-to`, `selected-element-move` and
// `set-color-binding`; `set-code-binding` and `test-code-binding` are answered by
// `evaluate_binding` and `test_code_binding`.
bool on_can_drop(ui::DataTransfer data, ui::Length x, ui::Length y, bool on_drop_area);
void on_drop(ui::DataTransfer data, ui::Length x, ui::Length y);
bool on_selected_element_can_move_to(ui::Length x, ui::Length y, ui::Length pointer_x, ui::Length pointer_y);
void on_selected_element_move(ui::Length x, ui::Length y, ui::Length pointer_x, ui::Length pointer_y);
void on_set_color_binding(std::string url, std::int32_t version, std::int32_t offset, std::string name,
                          ui::Color color);

}  // namespace tarno_lsp::preview
