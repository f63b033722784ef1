/*
 * Wraps what the preview has to say into protocol messages and passes each to the virtual `send`,
 * so a subclass that implements only `send` gets the rest.
 */
#include "lsp/preview/state/to_lsp.h"

#include <boost/json/object.hpp>

namespace tarno_lsp::preview {

namespace protocol = i_tarno_live_preview::protocol;

tl::expected<void, std::string> PreviewToLsp::notify_diagnostics(const DiagnosticsByUrl& diagnostics) {
  for (const auto& [uri, entry] : diagnostics) {
    auto sent = send(protocol::preview_to_lsp::Diagnostics{uri, entry.first, entry.second});
    // The first failure ends the loop: diagnostics of URLs sorted before this one are already
    // sent.
    if (!sent) return sent;
  }
  return {};
}

tl::expected<void, std::string> PreviewToLsp::ask_editor_to_show_document(
    const std::string& file, const i_tarno_common::protocol::Range& selection, bool take_focus) {
  return send(protocol::preview_to_lsp::ShowDocument{file, selection, take_focus});
}

void PreviewToLsp::send_telemetry(std::vector<std::pair<std::string, boost::json::value>> data) {
  boost::json::object object;
  // A key given twice keeps its later value.
  for (auto& [key, value] : data) object[key] = std::move(value);
  (void)send(protocol::preview_to_lsp::TelemetryEvent{std::move(object)});
}

}  // namespace tarno_lsp::preview
