// The selection stack: the rows of the popup that lists every selectable element under
// the pointer, front-most first, and the views of it that the popup's text filter and
// kind filter ask for.
//
// Rows are the editing UI's `SelectionStackFrame` records. Positions and sizes are in
// percent of the root rectangle of the design, so that the popup draws each element's
// place inside the design whatever the zoom. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/adapters/filter_model.h"
#include "core/model/model.h"
#include "interpreter/value.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

struct SelectionStackFrame {
  // The element's file as displayed by its source path.
  std::string element_path;
  // `element_path` shortened for display.
  std::string filename;
  std::string id;
  std::string type_name;
  std::int32_t element_offset = 0;
  // In percent of the root rectangle.
  float height = 0, width = 0, x = 0, y = 0;
  bool is_in_root_component = false;
  bool is_interactive = false;
  bool is_layout = false;
  bool is_selected = false;
  bool operator==(const SelectionStackFrame&) const = default;
};

// Which kinds of frames the popup shows, by the frame's interactive flag and layout flag.
using SelectionStackFilter = ui::SelectionStackFilter;

bool passes(SelectionStackFilter filter, bool is_interactive, bool is_layout);

// Whether `text` occurs in the frame's id, type name or file name. A text whose every
// character is a lower-case letter (the empty text too) matches in any letter case; any
// other text (a capital, a digit, a blank) only exactly.
bool matches_text(const SelectionStackFrame& frame, std::string_view text);

// The frames of `frames` that pass `filter` and match `text`, in their order, as a live
// view of `frames`; `frames` itself when that would keep every row. `frame_of` reads a
// row as a frame.
template <class Row, class FrameOf>
i_tarno_core::model::ModelRc<Row> filter_sort_selection_stack(i_tarno_core::model::ModelRc<Row> frames,
                                                              std::string_view text, SelectionStackFilter filter,
                                                              FrameOf frame_of) {
  if (filter == SelectionStackFilter::all && text.empty()) return frames;
  auto model = i_tarno_core::model::FilterModel<Row>::make(
      std::move(frames), [text = std::string(text), filter, frame_of](const Row& row) {
        const SelectionStackFrame frame = frame_of(row);
        return passes(filter, frame.is_interactive, frame.is_layout) && matches_text(frame, text);
      });
  return i_tarno_core::model::ModelRc<Row>(std::move(model));
}

// The editing UI's record of a frame, and back (missing fields read as empty).
tarno_interpreter::Value to_value(const SelectionStackFrame& frame);
SelectionStackFrame frame_from_value(const tarno_interpreter::Value& value);

// The frame's x, y, width and height: the element's offset inside the root rectangle and
// its size, in percent of the root's size.
void place_frame(SelectionStackFrame& frame, const InstanceGeometry& element, const InstanceGeometry& root);

// Fills every frame's `filename` from its `element_path`: paths of the builtin library
// ("/@..." ) become "@..." written as a quoted string; the others lose the directory part
// that all of them share.
void shorten_file_names(std::vector<SelectionStackFrame>& frames);

}  // namespace tarno_lsp::preview
