// The client's configuration section "tarno" and the start-up sequence that
// reads it after the dynamic registrations.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "editor-preview/editor_session.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// The overrides an answer of the editor gives, with the warnings owed to the
// user about settings it got wrong. `result` is the answer's `result`.
struct ParsedConfiguration {
  i_tarno_editor_preview::SessionConfigOverrides overrides;
  std::vector<std::string> warnings;
};
ParsedConfiguration parse_configuration(const boost::json::array& result);

// Asks the editor for the section (when it can answer such requests),
// replaces the session's workspace overrides, checks the documents again and
// publishes their diagnostics. Fails with "no response from the client",
// the editor's error message, or "cannot deserialize response: " and why.
boost::asio::awaitable<tl::expected<void, std::string>> load_configuration(Context& context);

// Registers for watched files and for formatting when the client supports
// those dynamic registrations, then loads the configuration. A refused
// registration or a configuration that cannot be read is a warning: the
// server goes on with what it has.
boost::asio::awaitable<void> startup_lsp(Context& context);

}  // namespace tarno_lsp::language
