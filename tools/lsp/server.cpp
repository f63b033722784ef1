/*
 * Runs the language server from the first byte of the transport to the shutdown of the previews.
 * The handshake is done synchronously first, and its params decide which capabilities are
 * announced. Then one io_context on the calling thread drives the main loop, which shares the
 * event channel, the pending requests and the preview router with the code around it. When the
 * loop ends, the previews are let go on the same context, and only then does the function return
 * the transport threads or an error text.
 */
#include "lsp/server.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>

#include "common/protocol/records.h"
#include "editor-preview/child_process.h"
#include "editor-preview/preview_router.h"
#include "editor-preview/serial_compile.h"
#include "lsp/connector/native.h"
#include "lsp/connector/remote.h"
#include "lsp/fault.h"
#include "lsp/language/semantic_tokens.h"
#include "lsp/main_loop.h"
#include "lsp/session/logging.h"
#include "lsp/version.h"

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace asio = boost::asio;
namespace json = boost::json;
namespace preview = i_tarno_live_preview::protocol;

namespace {

using Failure = tl::unexpected<std::string>;

const json::value* member_at(const json::value& value, std::initializer_list<std::string_view> path) {
  return protocol::find_path(value, path);
}

// A missing list, a member that is no array and entries that are no strings all count as no
// support. The server then names no encoding, which in the protocol means UTF-16.
bool lists_utf8(const json::value& params) {
  const json::value* encodings = member_at(params, {"capabilities", "general", "positionEncodings"});
  if (encodings == nullptr || !encodings->is_array()) return false;
  for (const json::value& encoding : encodings->get_array()) {
    if (encoding.is_string() && encoding.get_string() == "utf-8") return true;
  }
  return false;
}

// What the main loop still needs from the handshake: the client's params, moved out of the
// initialize request.
struct Handshake {
  json::value init_params;
};

// Blocks: nothing else of the server exists yet.
tl::expected<Handshake, std::string> initialize_handshake(protocol::Connection& connection) {
  protocol::Request initialize;
  // Waits for the initialize request. Another request, say a hover, is answered with an error and
  // the wait goes on, since a client expects a reply to each request. Notifications are skipped
  // silently.
  for (;;) {
    std::optional<protocol::Message> message = connection.receiver.receive();
    if (!message) return Failure("disconnected channel");
    if (auto* request = std::get_if<protocol::Request>(&*message)) {
      if (request->method == "initialize") {
        initialize = std::move(*request);
        break;
      }
      (void)connection.sender.send(
          protocol::Response::failure(request->id, protocol::error_code::server_not_initialized,
                                      "expected initialize request, got " + protocol::debug_string(*message)));
      continue;
    }
    // An exit notification fails this test on purpose of its name and so reaches the failure
    // below, as does a response, which nothing here has asked for.
    if (auto* notification = std::get_if<protocol::Notification>(&*message);
        notification && notification->method != "exit") {
      continue;
    }
    return Failure("expected initialize request, got " + protocol::debug_string(*message));
  }

  // Checked before the success reply, so that the request gets exactly one answer: either this
  // error or the capabilities.
  if (std::optional<std::string> problem = initialize_params_problem(initialize.params)) {
    (void)connection.sender.send(protocol::Response::failure(initialize.id, protocol::error_code::invalid_params,
                                                             "Invalid initialize params: " + *problem));
    return Failure("invalid initialize params: " + *problem);
  }
  json::object result{{"capabilities", server_capabilities(initialize.params)},
                      {"serverInfo", json::object{{"name", program_name}, {"version", program_version}}}};
  if (auto sent = connection.sender.send(protocol::Response::success(initialize.id, std::move(result))); !sent) {
    return Failure(sent.error());
  }

  // Unlike the wait above, this one tolerates nothing else: the very next message has to be the
  // initialized notification, and even a valid request in its place ends the server.
  std::optional<protocol::Message> next = connection.receiver.receive();
  if (!next) return Failure("disconnected channel");
  const auto* initialized = std::get_if<protocol::Notification>(&*next);
  if (initialized == nullptr || initialized->method != "initialized") {
    return Failure("expected initialized notification, got: " + protocol::debug_string(*next));
  }
  return Handshake{std::move(initialize.params)};
}

}  // namespace

std::optional<std::string> initialize_params_problem(const json::value& params) {
  if (!params.is_object()) return "the parameters are not an object";
  // Has to stay an aggregate: the brace lists behind `path` then live as long as `members`. With a
  // constructor they would end with the declaration, and the loop would read dead storage.
  struct Expected {
    std::initializer_list<std::string_view> path;
    json::kind kind;
    bool null_allowed;
  };
  const Expected members[] = {
      {{"capabilities"}, json::kind::object, false},
      {{"capabilities", "general"}, json::kind::object, false},
      {{"capabilities", "general", "positionEncodings"}, json::kind::array, false},
      {{"capabilities", "textDocument"}, json::kind::object, false},
      {{"capabilities", "workspace"}, json::kind::object, false},
      {{"workspaceFolders"}, json::kind::array, true},
      {{"rootUri"}, json::kind::string, true},
      {{"rootPath"}, json::kind::string, true},
  };
  for (const Expected& expected : members) {
    const json::value* found = member_at(params, expected.path);
    // A missing member is accepted, so {} passes. "rootUri": null passes too, but "capabilities":
    // null does not, as that entry allows no null.
    if (found == nullptr || (expected.null_allowed && found->is_null()) || found->kind() == expected.kind) continue;
    std::string name;
    // Joins the steps with dots: a string in place of the encodings list is reported as
    // `capabilities.general.positionEncodings`.
    for (std::string_view step : expected.path) name += (name.empty() ? "" : ".") + std::string(step);
    return "`" + name + "` has the wrong type";
  }
  return std::nullopt;
}

json::object server_capabilities(const json::value& params) {
  json::object capabilities;
  if (lists_utf8(params)) capabilities["positionEncoding"] = "utf-8";
  // 1 is full synchronisation in the protocol: the client sends the whole text with every change.
  capabilities["textDocumentSync"] = 1;
  capabilities["hoverProvider"] = true;
  capabilities["completionProvider"] = json::object{{"triggerCharacters", json::array{"."}}};
  capabilities["signatureHelpProvider"] = json::object{{"triggerCharacters", json::array{"(", ","}}};
  capabilities["definitionProvider"] = true;
  capabilities["documentHighlightProvider"] = true;
  capabilities["documentSymbolProvider"] = true;
  capabilities["codeActionProvider"] = true;
  capabilities["codeLensProvider"] = json::object{{"resolveProvider", true}};
  // False only for a client that can register formatting dynamically. A client that does not
  // mention it gets true, because flag_at treats a missing member as false.
  capabilities["documentFormattingProvider"] =
      !protocol::flag_at(params, {"capabilities", "textDocument", "formatting", "dynamicRegistration"});
  // The protocol permits the options object only for clients that announce prepareSupport; the
  // others get the plain boolean.
  if (protocol::flag_at(params, {"capabilities", "textDocument", "rename", "prepareSupport"})) {
    capabilities["renameProvider"] = json::object{{"prepareProvider", true}};
  } else {
    capabilities["renameProvider"] = true;
  }
  capabilities["colorProvider"] = true;
  capabilities["executeCommandProvider"] =
      json::object{{"commands", json::array{"tarno/populate", "tarno/showPreview"}}};
  // Token data refers to types and modifiers by their position in this legend, so the order of
  // both arrays is part of what the client relies on.
  capabilities["semanticTokensProvider"] = json::object{
      {"legend", json::object{{"tokenTypes", json::array(language::token_types.begin(), language::token_types.end())},
                              {"tokenModifiers",
                               json::array(language::token_modifiers.begin(), language::token_modifiers.end())}}},
      {"full", true}};
  return capabilities;
}

tl::expected<protocol::IoThreads, std::string> run_lsp_server(Cli cli) {
  auto [connection, threads] = protocol::start_transport(STDIN_FILENO, STDOUT_FILENO);
  auto handshake = initialize_handshake(connection);
  if (!handshake) {
    threads.finish_output();
    return tl::make_unexpected(handshake.error());
  }

  // Declared before the objects built on its executor, so that it is destroyed after these locals.
  asio::io_context io;
  auto pending = std::make_shared<PendingRequests>();
  auto channel = std::make_shared<EventChannel>(io.get_executor(), event_channel_capacity);
  ServerNotifier notifier(connection.sender, pending, io.get_executor());
  // Previews report back into the main loop's one channel.
  i_tarno_editor_preview::PreviewMessageSink to_server = [channel](preview::PreviewToLspMessage message) {
    // try_send returns at once, which a plain callback needs, as it cannot suspend. The captured
    // shared_ptr keeps the channel alive as long as any copy of the sink.
    channel->try_send(boost::system::error_code{}, Event(std::move(message)));
  };

  // The child preview is this very executable in its preview mode: the
  // running file itself, also when it was started through a relative path or
  // has been replaced on disk since.
  i_tarno_editor_preview::LspToPreviews::TargetMap targets;
  targets.emplace(preview::PreviewTarget::ChildProcess,
                  std::make_unique<i_tarno_editor_preview::ChildProcessLspToPreview>(
                      io.get_executor(), "/proc/self/exe", std::vector<std::string>{"live-preview", "--remote-controlled"},
                      to_server));
  targets.emplace(preview::PreviewTarget::EmbeddedWasm, std::make_unique<connector::EmbeddedLspToPreview>(notifier));
  auto router =
      std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets), preview::PreviewTarget::ChildProcess);
  // The remote side is attached in a second step because its constructor takes the finished
  // router.
  connector::RemoteLspToPreview::Options remote_options;
  remote_options.serial.host_version = std::string(connector::kProgramVersion);
  remote_options.serial.compile = i_tarno_editor_preview::serial::compile_for_device;
  router->set_remote(
      std::make_unique<connector::RemoteLspToPreview>(io.get_executor(), to_server, router, std::move(remote_options)));

  // Empty until the main loop returns or throws, which tells a loop that never finished from one
  // that ended with an error.
  std::optional<tl::expected<void, std::string>> outcome;
  // A named object moved in: GCC 12 destroys a braced temporary passed to a
  // coroutine twice.
  MainLoopInputs inputs{connection, notifier, std::move(cli), std::move(handshake->init_params),
                        pending,    channel,  router};
  // Capturing by reference works because the coroutine runs only inside io.run below, while this
  // frame and its locals still exist.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        outcome = co_await run_main_loop(std::move(inputs));
        // Every local target is shut down, whatever the loop's outcome.
        for (const auto& [target, connection] : router->targets()) co_await connection->shutdown();
        // A remote viewer or device is let go too, and a prompt still waiting
        // for the user is answered, so that no task keeps the loop running.
        if (auto* remote = router->remote()) {
          co_await remote->disconnect();
          remote->cancel_pairing();
        }
      },
      [&](std::exception_ptr error) {
        // Called with a null pointer after a normal end, which leaves the stored outcome alone. An
        // exception from the shutdown steps arrives here too and replaces even a successful
        // outcome.
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& exception) {
          outcome = tl::make_unexpected(std::string("the main loop failed: ") + exception.what());
        }
      });
  // Returns when no work is left on the context, so an operation left pending by a preview would
  // hold the process here.
  io.run();
  // The first test covers the empty outcome, the second a stored error; the text returned follows
  // the same distinction.
  if (!outcome || !*outcome) {
    threads.finish_output();
    return tl::make_unexpected(outcome ? outcome->error() : std::string("the main loop did not finish"));
  }
  // `threads` is a structured binding, which a return statement does not move implicitly; without
  // std::move this would ask for a copy.
  return std::move(threads);
}

}  // namespace tarno_lsp
