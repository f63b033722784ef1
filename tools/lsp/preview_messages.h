// What the server does with a message from a preview: protocol traffic to
// the editor, calls on the editor session and its preview router, or on the
// remote transport. Messages meant for the other direction are logged and
// dropped.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "editor-preview/preview_router.h"
#include "live-preview/protocol/preview_to_lsp.h"
#include "lsp/session/context.h"

namespace tarno_lsp {

boost::asio::awaitable<tl::expected<void, std::string>> handle_preview_to_lsp_message(
    i_tarno_live_preview::protocol::PreviewToLspMessage message, Context& context);

// Asks the editor to apply `edit`; the answer is not acted upon.
boost::asio::awaitable<void> send_workspace_edit(ServerNotifier notifier, std::optional<std::string> label,
                                                 i_tarno_common::protocol::WorkspaceEdit edit);

// Control characters as escapes ("\n", "\x1b"), so that a message cannot
// forge lines or drive the terminal.
std::string escape_control_characters(std::string_view text);

}  // namespace tarno_lsp
