// The preview's connection to the language server: it sends, it never waits for an
// answer. UI thread only. The child process writes each message as a line on its
// standard output; tests record them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace tarno_lsp::preview {

// URL to the editor version the build read (none when unknown) and its diagnostics.
using DiagnosticsByUrl =
    std::map<std::string, std::pair<std::optional<std::int32_t>, std::vector<i_tarno_common::protocol::Diagnostic>>>;

class PreviewToLsp {
 public:
  virtual ~PreviewToLsp() = default;
  // Fails with a text that can be shown when the message cannot be written.
  virtual tl::expected<void, std::string> send(const i_tarno_live_preview::protocol::PreviewToLspMessage& message) = 0;
  virtual tl::expected<void, std::string> notify_diagnostics(const DiagnosticsByUrl& diagnostics);
  // Asks the editor to open `file` and reveal and select `selection`.
  virtual tl::expected<void, std::string> ask_editor_to_show_document(const std::string& file,
                                                                      const i_tarno_common::protocol::Range& selection,
                                                                      bool take_focus);
  // Failures are dropped.
  virtual void send_telemetry(std::vector<std::pair<std::string, boost::json::value>> data);
};

}  // namespace tarno_lsp::preview
