// Fuzz target: any line on a preview pipe goes through the readers of both
// preview message sets without a crash or a hang; whatever reads as a message
// is written and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "live-preview/protocol/preview_to_lsp.h"
#include "property.h"

namespace {

using namespace i_tarno_live_preview::protocol;

using tarno_fuzz::fail;

template <class Message, class Read>
void round_trip(std::string_view text, Read read) {
  auto message = read(text);
  if (!message) return;
  auto written = to_json_text(*message);
  if (!written) return;  // a project path that is not UTF-8
  auto again = read(*written);
  if (!again) fail("a written message does not read back");
  if (*to_json_text(*again) != *written) fail("a message reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<LspToPreviewMessage>(text, [](std::string_view t) { return lsp_to_preview_from_json_text(t); });
  round_trip<PreviewToLspMessage>(text, [](std::string_view t) { return preview_to_lsp_from_json_text(t); });
  return 0;
}
