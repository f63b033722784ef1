/*
 * Writes the chosen backend into the process environment, replacing a value set before.
 */
#include "lsp/backend.h"

#include <cstdlib>
#include <string>

namespace tarno_lsp {

void export_backend(std::string_view backend) {
  if (backend.empty()) return;
  ::setenv(backend_variable, std::string(backend).c_str(), 1);
}

}  // namespace tarno_lsp
