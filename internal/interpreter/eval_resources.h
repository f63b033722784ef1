// The expression kinds that reach beyond values: images loaded from the document's
// resources, mouse cursors, path data for path items, and the writes of a repeated
// instance's model data back into its row.
#pragma once

#include "compiler/types/expression_types.h"
#include "interpreter/eval.h"

namespace tarno_interpreter::eval {

// The image the reference names: one the build preloaded into `resources`, else a file, a
// file of the widget library or a data URI; the empty image (logged) when it cannot be
// loaded, and for embedded data.
Value load_image_reference(const i_tarno_compiler::ImageReference& reference, const Resources* resources = nullptr);

// As above, with the image of each data URI decoded once per storage: the editing UI's
// icons are data URIs, which every row of the property panel would decode again.
Value load_image_reference(const i_tarno_compiler::ImageReference& reference, GlobalStorage* storage);

Value eval_mouse_cursor(const i_tarno_compiler::llr::Expression::MouseCursor& cursor, EvalContext& context);

// Path elements from an array of element structs, prepared events and points from a
// struct of both, commands from a string; no path from anything else.
Value cast_to_path_data(const i_tarno_compiler::llr::Expression& from, EvalContext& context);

// Writes the value to the model row of the repeated instance `level` parents up; nothing
// when there is none.
Value eval_model_data_assignment(const i_tarno_compiler::llr::Expression::ModelDataAssignment& assignment,
                                 EvalContext& context);

}  // namespace tarno_interpreter::eval
