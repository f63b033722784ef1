// The server's end of the preview's connection in tests: every message the preview
// sends, in order, read back as each test wants it; with `fail` set a send fails as a
// closed pipe does.
#pragma once

#include <string>
#include <vector>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <tl/expected.hpp>

#include "live-preview/protocol/preview_to_lsp.h"
#include "lsp/preview/state/to_lsp.h"

namespace tarno_lsp::preview::testing {

namespace to_lsp_messages = i_tarno_live_preview::protocol::preview_to_lsp;

class SentToLsp final : public PreviewToLsp {
 public:
  struct Edit {
    std::string label;
    i_tarno_common::protocol::WorkspaceEdit edit;
  };

  tl::expected<void, std::string> send(const i_tarno_live_preview::protocol::PreviewToLspMessage& message) override {
    if (fail) return tl::unexpected(std::string("pipe closed"));
    sent.push_back(message);
    return {};
  }

  // The workspace edits, with their labels.
  std::vector<Edit> edits() const {
    std::vector<Edit> out;
    for (const auto& message : sent)
      if (const auto* edit = std::get_if<to_lsp_messages::SendWorkspaceEdit>(&message))
        out.push_back({edit->label.value_or(""), edit->edit});
    return out;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const Edit& edit : edits()) out.push_back(edit.label);
    return out;
  }
  // "url:line:column" of every request to show a document, "-line:column" added when
  // the selection is not empty and " focus" when the editor is to take the focus.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& message : sent) {
      const auto* show = std::get_if<to_lsp_messages::ShowDocument>(&message);
      if (show == nullptr) continue;
      const auto& [start, end] = show->selection;
      std::string text = fmt::format("{}:{}:{}", show->file, start.line, start.character);
      if (end.line != start.line || end.character != start.character)
        text += fmt::format("-{}:{}", end.line, end.character);
      out.push_back(text + (show->take_focus ? " focus" : ""));
    }
    return out;
  }
  // Each message's name, "Diagnostics(url, count)" for diagnostics.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& message : sent) {
      if (const auto* d = std::get_if<to_lsp_messages::Diagnostics>(&message))
        out.push_back(fmt::format("Diagnostics({}, {})", d->uri, d->diagnostics.size()));
      else
        out.emplace_back(i_tarno_live_preview::protocol::message_name(message));
    }
    return out;
  }
  // Each message's debug text.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& message : sent) out.push_back(i_tarno_live_preview::protocol::debug_text(message));
    return out;
  }
  // The telemetry events, each as its JSON text.
  std::vector<std::string> telemetry() const {
    std::vector<std::string> out;
    for (const auto& message : sent)
      if (const auto* event = std::get_if<to_lsp_messages::TelemetryEvent>(&message))
        out.push_back(boost::json::serialize(event->data));
    return out;
  }

  std::vector<i_tarno_live_preview::protocol::PreviewToLspMessage> sent;
  bool fail = false;
};

}  // namespace tarno_lsp::preview::testing
