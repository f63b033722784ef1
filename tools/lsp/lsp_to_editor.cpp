/*
 * Sends diagnostics and show-document requests to the editor. Diagnostics go out as notifications
 * with no reply, while showing a document is a coroutine that waits for the editor's answer and
 * discards it.
 */
#include "lsp/lsp_to_editor.h"

namespace tarno_lsp {
namespace json = boost::json;

void notify_lsp_diagnostics(const ServerNotifier& notifier, std::string uri, std::optional<std::int32_t> version,
                            std::vector<protocol::Diagnostic> diagnostics) {
  json::array list;
  list.reserve(diagnostics.size());
  for (const protocol::Diagnostic& diagnostic : diagnostics) list.push_back(protocol::to_json(diagnostic));
  json::object params{{"uri", std::move(uri)}, {"diagnostics", std::move(list)}};
  // The field is left out, not sent as null, when the version is unknown.
  if (version) params["version"] = *version;
  (void)notifier.send_notification("textDocument/publishDiagnostics", std::move(params));
}

// Sends one notification per entry. An entry without diagnostics still sends an empty array, which
// in the protocol clears what the editor showed for that document.
void publish_diagnostics(const ServerNotifier& notifier, i_tarno_editor_preview::DiagnosticsList list) {
  for (auto& entry : list) {
    notify_lsp_diagnostics(notifier, std::move(entry.uri), entry.version, std::move(entry.diagnostics));
  }
}

// The arguments are taken by value because the body runs only once awaited and may suspend, when a
// caller's references could be gone.
boost::asio::awaitable<void> send_show_document_to_editor(ServerNotifier notifier, std::string uri,
                                                          protocol::Range selection, bool take_focus) {
  if (selection.start.character == 0 || selection.end.character == 0) co_return;
  auto pending =
      notifier.send_request("window/showDocument", json::object{{"uri", std::move(uri)},
                                                                {"external", false},
                                                                {"takeFocus", take_focus},
                                                                {"selection", protocol::to_json(selection)}});
  // A request that could not be sent has no reply to wait for.
  if (!pending) co_return;
  (void)co_await pending->wait();
}

}  // namespace tarno_lsp
