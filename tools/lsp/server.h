// The language-server mode: the protocol transport on standard input and
// output, the initialize handshake, the shared objects of the server, the
// main loop, and the preview shutdown at the end.
#pragma once

#include <string>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/transport.h"
#include "lsp/cli.h"

namespace tarno_lsp {

// Runs the server on file descriptors 0 and 1 until the main loop ends. On an
// orderly end it returns the transport's threads for the caller to join; on a
// failure the text for the log (the process then ends with status 3).
tl::expected<i_tarno_common::protocol::IoThreads, std::string> run_lsp_server(Cli cli);

// The `capabilities` of the initialize result for the client's
// `InitializeParams`.
boost::json::object server_capabilities(const boost::json::value& init_params);

// Why the `InitializeParams` cannot be used; none when they can.
std::optional<std::string> initialize_params_problem(const boost::json::value& params);

}  // namespace tarno_lsp
