/*
 * Turns diagnostics lists into notifications and asks the editor to show a range. The overload
 * that takes a session first rewrites the entries' URIs, then passes the list to the plain
 * overload, which sends each entry through `notify_lsp_diagnostics`. Show requests take a separate
 * path, as a coroutine that waits for the reply.
 */
#include "lsp/session/lsp_to_editor.h"

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace json = boost::json;

void notify_lsp_diagnostics(const ServerNotifier& notifier, std::string uri, std::optional<std::int32_t> version,
                            std::vector<protocol::Diagnostic> diagnostics) {
  json::array list;
  list.reserve(diagnostics.size());
  for (const protocol::Diagnostic& diagnostic : diagnostics) list.push_back(protocol::to_json(diagnostic));
  json::object params{{"uri", std::move(uri)}, {"diagnostics", std::move(list)}};
  // Without a version the key is left out altogether rather than sent as null.
  if (version) params["version"] = *version;
  (void)notifier.send_notification("textDocument/publishDiagnostics", std::move(params));
}

void publish_diagnostics(const ServerNotifier& notifier, i_tarno_editor_preview::DiagnosticsList list) {
  for (auto& entry : list) {
    notify_lsp_diagnostics(notifier, std::move(entry.uri), entry.version, std::move(entry.diagnostics));
  }
}

void publish_diagnostics(const ServerNotifier& notifier, const i_tarno_editor_preview::EditorSession& session,
                         i_tarno_editor_preview::DiagnosticsList list, const std::string& closed) {
  const std::set<std::string>& open = session.open_documents();
  // Normalises the editor's URI by way of its source path and compares the result with the
  // session's URL. A URI that yields no path matches nothing.
  const auto names = [](const std::string& editor_uri, const std::string& url) {
    std::optional<i_tarno_compiler::SourcePath> path = i_tarno_editor_preview::source_path_of_url(editor_uri);
    return path && i_tarno_editor_preview::url_of_source_path(*path) == url;
  };
  for (auto& entry : list) {
    // An entry that already carries the editor's text needs no rewriting.
    if (open.contains(entry.uri) || entry.uri == closed) continue;
    // The closed document is compared separately because the loop below looks only at the open
    // ones.
    if (!closed.empty() && names(closed, entry.uri)) {
      entry.uri = closed;
      continue;
    }
    for (const std::string& uri : open) {
      if (names(uri, entry.uri)) {
        entry.uri = uri;
        break;
      }
    }
  }
  publish_diagnostics(notifier, std::move(list));
}

// `notifier` and `uri` are taken by value: they live in the coroutine's frame, so the caller's own
// may be gone by the time it resumes.
boost::asio::awaitable<void> send_show_document_to_editor(ServerNotifier notifier, std::string uri,
                                                          protocol::Range selection, bool take_focus) {
  if (selection.start.character == 0 || selection.end.character == 0) co_return;
  auto pending =
      notifier.send_request("window/showDocument", json::object{{"uri", std::move(uri)},
                                                                {"external", false},
                                                                {"takeFocus", take_focus},
                                                                {"selection", protocol::to_json(selection)}});
  if (!pending) co_return;
  (void)co_await pending->wait();
}

}  // namespace tarno_lsp
