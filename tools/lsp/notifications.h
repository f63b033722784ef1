// What the server does with one notification of the editor.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "common/protocol/json_rpc.h"
#include "lsp/main_loop.h"
#include "lsp/session/context.h"

namespace tarno_lsp {

// Recognises the document, configuration, watched-file and the two custom
// preview notifications; ignores every other. A failure is returned for the
// main loop to log; the editor is never answered.
boost::asio::awaitable<tl::expected<void, std::string>> handle_notification(
    i_tarno_common::protocol::Notification notification, Context& context, EventSource& events);

// "Created", "Changed", "Deleted", or "FileChangeType(n)".
std::string file_change_type_debug(std::int64_t type);

}  // namespace tarno_lsp
