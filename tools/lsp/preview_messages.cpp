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

std::string debug_list(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", \"" : "\"") + items[i] + "\"";
  return text + "]";
}

i_tarno_editor_preview::LspToPreviews& router(Context& context) {
  if (context.editor_session.previews.empty()) {
    i_tarno_common::internal_error("EditorSession must have at least one preview");
  }
  return *context.editor_session.previews.front().to_preview;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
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
      escaped += fmt::format("\\x{:02x}", byte);
    }
  }
  return escaped;
}

boost::asio::awaitable<void> send_workspace_edit(ServerNotifier notifier, std::optional<std::string> label,
                                                 json::value edit) {
  json::object params;
  if (label) params["label"] = *label;
  params["edit"] = std::move(edit);
  auto pending = notifier.send_request("workspace/applyEdit", std::move(params));
  if (!pending) co_return;
  (void)co_await pending->wait();
}

boost::asio::awaitable<Result> handle_preview_to_lsp_message(preview::PreviewToLspMessage message, Context& context) {
  using namespace preview::preview_to_lsp;
  const ServerNotifier& notifier = context.server_notifier;
  if (auto* m = std::get_if<Diagnostics>(&message)) {
    if (m->diagnostics.empty()) {
      server_logger()->trace("Preview: Empty diagnostics {}", m->uri);
    } else {
      server_logger()->debug("Preview: {} diagnostics for {}", m->diagnostics.size(), m->uri);
    }
    notify_lsp_diagnostics(notifier, std::move(m->uri), m->version, std::move(m->diagnostics));
  } else if (auto* m = std::get_if<ShowDocument>(&message)) {
    co_await send_show_document_to_editor(notifier, std::move(m->file), m->selection, m->take_focus);
  } else if (auto* m = std::get_if<PreviewTypeChanged>(&message)) {
    server_logger()->debug("Preview type changed: {}", preview::debug_name(m->target));
    co_return router(context).set_local_target(m->target);
  } else if (auto* m = std::get_if<RequestState>(&message)) {
    server_logger()->debug("Preview requested state");
    language::send_requested_state_to_preview(context.editor_session, m->files, m->settings);
  } else if (auto* m = std::get_if<UpdateUserSettings>(&message)) {
    language::store_user_settings(m->name, m->contents);
  } else if (auto* m = std::get_if<SendWorkspaceEdit>(&message)) {
    co_await send_workspace_edit(notifier, std::move(m->label), std::move(m->edit));
  } else if (auto* m = std::get_if<SendShowMessage>(&message)) {
    co_return notifier.send_notification("window/showMessage", protocol::to_json(m->message));
  } else if (auto* m = std::get_if<TelemetryEvent>(&message)) {
    co_return notifier.send_notification("telemetry/event", std::move(m->data));
  } else if (auto* m = std::get_if<DebugMessage>(&message)) {
    const std::string line =
        escape_control_characters(i_tarno_editor_preview::preview_log_message_to_string(m->location, m->message)) +
        "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } else if (auto* m = std::get_if<ConnectRemote>(&message)) {
    server_logger()->debug("Preview asked to connect remote at {}:{}", debug_list(m->addresses), m->port);
    if (auto* remote = router(context).remote()) {
      spawn_local(context,
                  [](preview::RemoteTransport* remote, std::vector<std::string> addresses,
                     std::uint16_t port) -> boost::asio::awaitable<void> {
                    (void)co_await remote->connect(std::move(addresses), port);
                  }(remote, std::move(m->addresses), m->port));
    }
  } else if (std::holds_alternative<DisconnectRemote>(message)) {
    server_logger()->debug("Preview asked to disconnect remote");
    if (auto* remote = router(context).remote()) spawn_local(context, remote->disconnect());
  } else if (auto* m = std::get_if<ConnectSerial>(&message)) {
    server_logger()->debug("Preview asked to connect to the serial port {}", m->port);
    if (auto* remote = router(context).remote()) spawn_local(context, remote->connect_serial(std::move(m->port)));
  } else if (auto* m = std::get_if<SubmitPairingCode>(&message)) {
    server_logger()->debug("Preview submitted a pairing code");
    if (auto* remote = router(context).remote()) remote->submit_pairing_code(std::move(m->code));
  } else if (std::holds_alternative<CancelPairing>(message)) {
    server_logger()->debug("Preview cancelled pairing");
    if (auto* remote = router(context).remote()) remote->cancel_pairing();
  } else if (std::holds_alternative<AcceptUnpairedConnection>(message)) {
    server_logger()->debug("Preview accepted an unpaired connection");
    if (auto* remote = router(context).remote()) remote->accept_unpaired_connection();
  } else if (std::holds_alternative<Pong>(message)) {
    server_logger()->debug("Ignoring unexpected Pong message from a local preview");
  } else if (std::holds_alternative<RequestPreview>(message)) {
    server_logger()->debug("Ignoring preview request from a preview client");
  } else if (std::holds_alternative<PairingReady>(message) || std::holds_alternative<PairingRequired>(message) ||
             std::holds_alternative<PairingTokenChallenge>(message) ||
             std::holds_alternative<PairingConfirm>(message) || std::holds_alternative<PairingAccepted>(message) ||
             std::holds_alternative<PairingRejected>(message)) {
    server_logger()->debug("Ignoring a pairing message outside the pairing handshake");
  } else if (std::holds_alternative<Exited>(message)) {
    server_logger()->debug("Preview exited");
  } else {
    server_logger()->debug("Ignoring run preview highlight from the preview");
  }
  co_return Result{};
}

}  // namespace tarno_lsp
