// One compiler diagnostic as a protocol diagnostic, for the preview's
// reports and the editor session's publishing alike.
#pragma once

#include "common/protocol/records.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_live_preview::protocol {

// Range from the span's first byte to the byte after it (0:0 to 0:0 without a
// file), columns in UTF-16 units when `utf16` is set and in bytes otherwise;
// severity from the level; the message. Nothing else is set.
i_tarno_common::protocol::Diagnostic to_lsp_diagnostic(const i_tarno_compiler::Diagnostic& diagnostic, bool utf16);

}  // namespace i_tarno_live_preview::protocol
