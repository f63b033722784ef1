// What the server sends the editor about documents: their diagnostics, and
// requests to show one at a range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/protocol/records.h"
#include "editor-preview/editor_session.h"
#include "lsp/session/server_notifier.h"

namespace tarno_lsp {

// One `textDocument/publishDiagnostics` per entry, in list order, also for
// empty lists (they clear the editor's). Dropped silently once the transport
// has closed.
void publish_diagnostics(const ServerNotifier& notifier, i_tarno_editor_preview::DiagnosticsList list);
// As above, each entry of a document open in the editor under the URI text
// the editor used (`closed`: one it has just closed): the session keys its
// diagnostics by the normalised URL, and an editor matches them to its
// buffers by text.
void publish_diagnostics(const ServerNotifier& notifier, const i_tarno_editor_preview::EditorSession& session,
                         i_tarno_editor_preview::DiagnosticsList list, const std::string& closed = {});
void notify_lsp_diagnostics(const ServerNotifier& notifier, std::string uri, std::optional<std::int32_t> version,
                            std::vector<i_tarno_common::protocol::Diagnostic> diagnostics);

// Asks the editor to open `uri` with `selection` selected. Nothing is sent
// when the selection starts or ends at character 0; the answer is ignored.
boost::asio::awaitable<void> send_show_document_to_editor(ServerNotifier notifier, std::string uri,
                                                          i_tarno_common::protocol::Range selection, bool take_focus);

}  // namespace tarno_lsp
