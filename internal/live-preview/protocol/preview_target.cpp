/*
 * Ties each preview kind to a JSON name and a log name, and turns a JSON name back into its kind
 * by comparing against the output of `to_string`, so no second table of spellings is kept.
 */
#include "live-preview/protocol/preview_target.h"

namespace i_tarno_live_preview::protocol {

std::string_view to_string(PreviewTarget target) {
  switch (target) {
    case PreviewTarget::ChildProcess:
      return "child-process";
    case PreviewTarget::EmbeddedWasm:
      return "embedded-wasm";
    case PreviewTarget::Dummy:
      return "dummy";
  }
  return "dummy";
}

std::optional<PreviewTarget> preview_target_from_string(std::string_view text) {
  // The match is exact: "dummy" gives Dummy, while the log's "Dummy" or an empty text gives
  // nullopt. A new kind has to join this list too, or its name would be written but not read back.
  for (PreviewTarget target : {PreviewTarget::ChildProcess, PreviewTarget::EmbeddedWasm, PreviewTarget::Dummy}) {
    if (to_string(target) == text) return target;
  }
  return std::nullopt;
}

std::string_view debug_name(PreviewTarget target) {
  switch (target) {
    case PreviewTarget::ChildProcess:
      return "ChildProcess";
    case PreviewTarget::EmbeddedWasm:
      return "EmbeddedWasm";
    case PreviewTarget::Dummy:
      return "Dummy";
  }
  return "Dummy";
}

}  // namespace i_tarno_live_preview::protocol
