// The one table that binds the editing UI's callbacks to the handlers that answer them,
// one entry per callback of `ui/api.h` in its order, and the list of those that nothing
// here answers, each with the reason. A callback added to the facade is bound here or
// listed as unbound: the contract test walks both against the compiled `Api` global.
// UI thread only.
#pragma once

#include <span>
#include <string_view>

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

struct CallbackBinding {
  // The facade's name of the callback, as in `ui/api.h`.
  std::string_view callback;
  // Installs the handler on `api`, replacing the one before.
  void (*install)(const ui::Api& api);
};

struct UnboundCallback {
  std::string_view callback;
  std::string_view reason;
};

// In the order of the facade's callback table.
std::span<const CallbackBinding> callback_bindings();
std::span<const UnboundCallback> unbound_callbacks();

// Installs every handler of the table on `api`.
void bind_editing_ui(const ui::Api& api);

}  // namespace tarno_lsp::preview
