// The editor's copy of one document and the protocol positions in it.
//
// Positions convert through common/text_position.h, clamped, never refused:
// an edit the editor places a little wrong still lands, and is never lost.
#pragma once

#include <string>
#include <string_view>

#include "common/text_position.h"
#include "lsp/protocol/records.h"

namespace i_tarno_editor_preview {

using ColumnUnit = i_tarno_common::PositionEncoding;
using i_tarno_common::LineIndex;
using i_tarno_common::offset_of;

// Replaces the text between `range` (clamped; an end before the start is
// taken as the start) by `replacement`.
void apply_edit(std::string& text, const tarno_lsp::protocol::Range& range, std::string_view replacement, ColumnUnit unit);

}  // namespace i_tarno_editor_preview
