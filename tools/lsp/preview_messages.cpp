/*
 * Carries out the messages a preview sends to the server. The entry point at the end visits the
 * message and awaits the `handle` overload for its type, which passes the content to the editor
 * through the notifier, to the preview router, to the settings store or to standard error.
 * Requests about a remote viewer go to the router's remote transport and are dropped when it has
 * none. The result carries an error where the call behind a handler reports one; other handlers
 * return success.
 */
#include "lsp/preview_messages.h"

#include <cstdio>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "live-preview/protocol/preview_connections.h"
#include "lsp/language/preview_settings.h"
#include "lsp/session/logging.h"
#include "lsp/session/lsp_to_editor.h"

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace json = boost::json;
namespace preview = i_tarno_live_preview::protocol;

namespace {

using Result = tl::expected<void, std::string>;

// For the log: items "a" and "b" give ["a", "b"]. Quotes inside an item are not escaped.
std::string debug_list(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", \"" : "\"") + items[i] + "\"";
  return text + "]";
}

// Uses the first preview of the session. The session must have one before any handler that calls
// this runs; an empty list is a fault of the program.
i_tarno_editor_preview::LspToPreviews& router(Context& context) {
  if (context.editor_session.previews.empty()) {
    i_tarno_common::internal_error("EditorSession must have at least one preview");
  }
  return *context.editor_session.previews.front().to_preview;
}

}  // namespace

// Makes text fit on one line of a terminal or log. Backslashes pass unchanged, so the result is
// for reading and cannot be decoded back reliably.
std::string escape_control_characters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed, in which case the bytes of non-ASCII UTF-8 text would be negative
    // and be taken for control characters in the comparison below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      // Two hex digits with a leading zero: the escape byte 0x1B becomes the four characters \x1b,
      // and 0x07 becomes \x07.
      escaped += fmt::format("\\x{:02x}", byte);
    }
  }
  return escaped;
}

// Finishes when the editor has answered, or at once when the request could not be started. The
// answer is discarded, so a caller does not learn whether the edit was applied.
boost::asio::awaitable<void> send_workspace_edit(ServerNotifier notifier, std::optional<std::string> label,
                                                 protocol::WorkspaceEdit edit) {
  json::object params;
  // The label is left out of the parameters when absent, not sent as null.
  if (label) params["label"] = *label;
  params["edit"] = protocol::to_json(edit);
  auto pending = notifier.send_request("workspace/applyEdit", std::move(params));
  if (!pending) co_return;
  (void)co_await pending->wait();
}

namespace {

// One handler per message. The visit below is closed: a message added to the set does
// not compile until it has a handler of its own here.
using namespace preview::preview_to_lsp;

// An empty list is forwarded like any other, since in the language server protocol it is what
// clears a document's earlier diagnostics. Logging comes first because the call below moves the
// URI and the list out of the message.
boost::asio::awaitable<Result> handle(Diagnostics m, Context& context) {
  if (m.diagnostics.empty()) {
    server_logger()->trace("Preview: Empty diagnostics {}", m.uri);
  } else {
    server_logger()->debug("Preview: {} diagnostics for {}", m.diagnostics.size(), m.uri);
  }
  notify_lsp_diagnostics(context.server_notifier, std::move(m.uri), m.version, std::move(m.diagnostics));
  co_return Result{};
}

boost::asio::awaitable<Result> handle(ShowDocument m, Context& context) {
  co_await send_show_document_to_editor(context.server_notifier, std::move(m.file), m.selection, m.take_focus);
  co_return Result{};
}

// The router's own result is returned, so a failed switch reaches the caller as an error.
boost::asio::awaitable<Result> handle(PreviewTypeChanged m, Context& context) {
  server_logger()->debug("Preview type changed: {}", preview::debug_name(m.target));
  co_return router(context).set_local_target(m.target);
}

boost::asio::awaitable<Result> handle(RequestState m, Context& context) {
  server_logger()->debug("Preview requested state");
  language::send_requested_state_to_preview(context.editor_session, m.files, m.settings);
  co_return Result{};
}

boost::asio::awaitable<Result> handle(UpdateUserSettings m, Context&) {
  language::store_user_settings(m.name, m.contents);
  co_return Result{};
}

// Stays suspended until the editor answers, and reports success whatever the answer was.
boost::asio::awaitable<Result> handle(SendWorkspaceEdit m, Context& context) {
  co_await send_workspace_edit(context.server_notifier, std::move(m.label), std::move(m.edit));
  co_return Result{};
}

// A notification gets no reply, so the result tells of the sending and not of what the editor did
// with it.
boost::asio::awaitable<Result> handle(SendShowMessage m, Context& context) {
  co_return context.server_notifier.send_notification("window/showMessage", protocol::to_json(m.message));
}

boost::asio::awaitable<Result> handle(TelemetryEvent m, Context& context) {
  co_return context.server_notifier.send_notification("telemetry/event", std::move(m.data));
}

boost::asio::awaitable<Result> handle(DebugMessage m, Context&) {
  // Straight to standard error, not through the logger: the preview's own log lines.
  const std::string line =
      escape_control_characters(i_tarno_editor_preview::preview_log_message_to_string(m.location, m.message)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  co_return Result{};
}

// Takes the addresses by value so that they live in this coroutine's frame after the handler that
// spawned it has returned. The transport is a plain pointer and must outlive the attempt. The
// outcome of `connect` is discarded here.
boost::asio::awaitable<void> connect_remote(preview::RemoteTransport* remote, std::vector<std::string> addresses,
                                            std::uint16_t port) {
  (void)co_await remote->connect(std::move(addresses), port);
}

// Connecting is spawned and not awaited, so the handler returns without waiting for it, and its
// success says nothing about whether a connection came about. Without a remote transport the
// request ends after the log line.
boost::asio::awaitable<Result> handle(ConnectRemote m, Context& context) {
  server_logger()->debug("Preview asked to connect remote at {}:{}", debug_list(m.addresses), m.port);
  if (auto* remote = router(context).remote())
    spawn_local(context, connect_remote(remote, std::move(m.addresses), m.port));
  co_return Result{};
}

boost::asio::awaitable<Result> handle(DisconnectRemote, Context& context) {
  server_logger()->debug("Preview asked to disconnect remote");
  // Spawned for the same reason as connecting: the message is done before the disconnection is.
  if (auto* remote = router(context).remote()) spawn_local(context, remote->disconnect());
  co_return Result{};
}

boost::asio::awaitable<Result> handle(ConnectSerial m, Context& context) {
  server_logger()->debug("Preview asked to connect to the serial port {}", m.port);
  if (auto* remote = router(context).remote()) spawn_local(context, remote->connect_serial(std::move(m.port)));
  co_return Result{};
}

// The log line notes that a code arrived but leaves the code out. The pairing calls are plain
// calls on the transport, so they run before the handler returns.
boost::asio::awaitable<Result> handle(SubmitPairingCode m, Context& context) {
  server_logger()->debug("Preview submitted a pairing code");
  if (auto* remote = router(context).remote()) remote->submit_pairing_code(std::move(m.code));
  co_return Result{};
}

boost::asio::awaitable<Result> handle(CancelPairing, Context& context) {
  server_logger()->debug("Preview cancelled pairing");
  if (auto* remote = router(context).remote()) remote->cancel_pairing();
  co_return Result{};
}

boost::asio::awaitable<Result> handle(AcceptUnpairedConnection, Context& context) {
  server_logger()->debug("Preview accepted an unpaired connection");
  if (auto* remote = router(context).remote()) remote->accept_unpaired_connection();
  co_return Result{};
}

// What a local preview should not send, or what the server has no use for: a log line
// and nothing else.
boost::asio::awaitable<Result> only_log(std::string_view line) {
  // This body may run after the calling handler has returned, so `line` must view text that lives
  // on, as the literals and constants passed to it do.
  server_logger()->debug("{}", line);
  co_return Result{};
}

// Not a coroutine itself: it hands back the awaitable of `only_log`, and the log line is written
// when the dispatcher awaits that.
boost::asio::awaitable<Result> handle(Pong, Context&) {
  return only_log("Ignoring unexpected Pong message from a local preview");
}
boost::asio::awaitable<Result> handle(RequestPreview, Context&) {
  return only_log("Ignoring preview request from a preview client");
}

// Only the remote connection's handshake reads these.
constexpr std::string_view kOutsideHandshake = "Ignoring a pairing message outside the pairing handshake";
boost::asio::awaitable<Result> handle(PairingReady, Context&) { return only_log(kOutsideHandshake); }
boost::asio::awaitable<Result> handle(PairingRequired, Context&) { return only_log(kOutsideHandshake); }
boost::asio::awaitable<Result> handle(PairingTokenChallenge, Context&) { return only_log(kOutsideHandshake); }
boost::asio::awaitable<Result> handle(PairingConfirm, Context&) { return only_log(kOutsideHandshake); }
boost::asio::awaitable<Result> handle(PairingAccepted, Context&) { return only_log(kOutsideHandshake); }
boost::asio::awaitable<Result> handle(PairingRejected, Context&) { return only_log(kOutsideHandshake); }

boost::asio::awaitable<Result> handle(Exited, Context&) { return only_log("Preview exited"); }

// The highlights are meant for a running design, which the server does not show.
constexpr std::string_view kRunPreviewHighlight = "Ignoring run preview highlight from the preview";
boost::asio::awaitable<Result> handle(ClearHighlight, Context&) { return only_log(kRunPreviewHighlight); }
boost::asio::awaitable<Result> handle(HighlightInRunPreview, Context&) { return only_log(kRunPreviewHighlight); }

}  // namespace

// The visit returns the chosen handler's awaitable, which is then awaited here, so all overloads
// must share one return type. Handlers take their message by value and keep it across suspensions,
// while `context` is held by reference and must outlive the whole call.
boost::asio::awaitable<Result> handle_preview_to_lsp_message(preview::PreviewToLspMessage message, Context& context) {
  co_return co_await std::visit([&context](auto&& concrete) { return handle(std::move(concrete), context); },
                                std::move(message));
}

}  // namespace tarno_lsp
