// Which kind of local preview the language server drives.
#pragma once

#include <optional>
#include <string_view>

namespace i_tarno_live_preview::protocol {

enum class PreviewTarget { ChildProcess, EmbeddedWasm, Dummy };

// "child-process", "embedded-wasm", "dummy": the JSON names.
std::string_view to_string(PreviewTarget target);
std::optional<PreviewTarget> preview_target_from_string(std::string_view text);
// "ChildProcess", "EmbeddedWasm", "Dummy": the names the log shows.
std::string_view debug_name(PreviewTarget target);

}  // namespace i_tarno_live_preview::protocol
