// The editor's copy of one document and the protocol positions in it.
//
// Positions convert through common/text_position.h, clamped, never refused:
// an edit the editor places a little wrong still lands, and is never lost.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/protocol/records.h"
#include "common/protocol/text_position.h"

namespace i_tarno_editor_preview {

using ColumnUnit = i_tarno_common::protocol::PositionEncoding;

// Replaces the text between `range` (clamped; an end before the start is
// taken as the start) by `replacement`.
void apply_edit(std::string& text, const i_tarno_common::protocol::Range& range, std::string_view replacement,
                ColumnUnit unit);

// Applies `changes` in order, each to the text the ones before it left, as
// `apply_edit` does one by one (a change without a range replaces the whole
// text); their texts are moved from.
void apply_edits(std::string& text, std::span<i_tarno_common::protocol::TextDocumentContentChangeEvent> changes,
                 ColumnUnit unit);

}  // namespace i_tarno_editor_preview
