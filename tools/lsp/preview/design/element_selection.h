// The selected element of the preview, kept as a source position (path, instance index,
// byte offset) so that it survives a rebuild: after each build the same source element is
// looked up in the new instance; and every way the selection changes: from a source
// position, from a node picked on the canvas, again after a build, or cleared.
//
// `set_selected_element` is the one writer of the preview state's selection, but for
// the edits that move its offset with the element (`offset_after_change`); it brings the
// editing UI up to date (selection summary, drop mark, shown element) and tells the
// editor when asked. Every operation here borrows the preview state itself, so none may
// be called while a borrow is held. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/element.h"
#include "interpreter/api.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/state/selection.h"

namespace tarno_lsp::preview {

// The element the selection names in a running instance: the instance's element created
// from the source element at (path, offset) at the selection's instance index (the first
// one when that index is out of range), with its syntax record written there; none when
// the instance has no such element.
std::optional<i_tarno_editor_preview::ElementRcNode> as_element_node_in(
    const ElementSelection& selection, const tarno_interpreter::ComponentInstance& instance);

namespace ui {
class Api;
}

namespace element_selection {

// The element shown as the root of the design: the root of the component the instance
// was compiled from, or its first child written in the source when the root itself was
// made by the compiler (a wrapping window).
i_tarno_compiler::ElementRc root_element(const tarno_interpreter::ComponentInstance& instance);

// Makes `selection` the selection (none clears it) and updates the editing UI; tells the
// editor at once for `Now`, after the next build for `AfterUpdate`.
void set_selected_element(std::optional<ElementSelection> selection, SelectionNotification notification);

// Selects a node found on the canvas, the instance under `point`, and asks the editor to
// show it (at its id when it has one).
void select_element_node(const tarno_interpreter::ComponentInstance& instance,
                         const i_tarno_editor_preview::ElementRcNode& node, std::optional<Point> point);
// The same for a node picked with the instance already known: what the canvas's pick
// found under the point, so that its instances need not be measured again.
void select_element_instance(const i_tarno_editor_preview::ElementRcNode& node, std::size_t instance_index);

// Selects the element whose syntax starts at `offset` of `path`, the instance under
// `point`; nothing without a running instance.
void select_element_at_source_code_position(const i_tarno_compiler::SourcePath& path, std::uint32_t offset,
                                            std::optional<Point> point, SelectionNotification notification);

// Selects the element of `selection` again in the instance now shown, at the same
// instance of it (which row of a repetition) while the element still has that many, else
// at its first; nothing without a running instance. How a build keeps the selection.
void select_element_again(ElementSelection selection);

// Makes `selection` the selection once the text of an edit being sent comes back (the
// element is then there), telling the editor for `AfterUpdate` once that text is built;
// until then the selection and the panel stay with the element where it is.
void select_after_edit(ElementSelection selection, SelectionNotification notification);

// Lets go of the selection once the text of `path`, which an edit being sent changes,
// comes back (the element is then gone); until then it stays.
void unselect_after_edit(const i_tarno_compiler::SourcePath& path);

// The current selection applied again, without telling the editor.
void reselect_element();
void unselect_element();

}  // namespace element_selection

}  // namespace tarno_lsp::preview
