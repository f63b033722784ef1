// The preview's backend choice travels in the environment, so that preview
// children started later by the server inherit it.
#pragma once

#include <string_view>

namespace tarno_lsp {

inline constexpr const char* backend_variable = "TARNO_BACKEND";

// Sets TARNO_BACKEND to `backend` unless it is empty, in which case an
// inherited value stays. Only while the process has a single thread.
void export_backend(std::string_view backend);

}  // namespace tarno_lsp
