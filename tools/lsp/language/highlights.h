// Document highlights: the occurrences of the component name, element type
// or element id under the cursor. Every request also tells the preview which
// element the cursor is on, so that the preview follows the editor.
#pragma once

#include <string_view>
#include <vector>

#include "common/protocol/records.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

struct Highlights {
  std::vector<i_tarno_common::protocol::Range> ranges;
  i_tarno_live_preview::protocol::lsp_to_preview::HighlightFromEditor message;
};

Highlights get_highlights_for_position(const Context& context, std::string_view uri,
                                       i_tarno_common::protocol::Position position);

// The message of `get_highlights_for_position` alone, without the search
// for an element id's occurrences (whose message is always the empty one).
i_tarno_live_preview::protocol::lsp_to_preview::HighlightFromEditor highlight_message(
    const Context& context, std::string_view uri, i_tarno_common::protocol::Position position);

// Null or the highlights (ranges without a kind); the preview is sent its
// message in every case.
RequestResult document_highlight(const TextDocumentPositionParams& params, Context& context);

}  // namespace tarno_lsp::language
