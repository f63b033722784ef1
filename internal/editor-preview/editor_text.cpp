#include "editor-preview/editor_text.h"

#include <algorithm>

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::offset_of;

void apply_edit(std::string& text, const i_tarno_common::protocol::Range& range, std::string_view replacement,
                ColumnUnit unit) {
  const std::size_t start = offset_of(text, range.start, unit);
  const std::size_t end = std::max(start, offset_of(text, range.end, unit));
  text.replace(start, end - start, replacement);
}

}  // namespace i_tarno_editor_preview
