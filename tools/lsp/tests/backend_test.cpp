/*
 * Checks through the process environment that `export_backend` ignores an empty name and
 * overwrites the variable with any other.
 */
#include "lsp/backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarno_lsp {
namespace {

// The marker tells a missing variable from one set to an empty string.
std::string backend_in_environment() {
  const char* value = std::getenv(backend_variable);
  return value == nullptr ? "<unset>" : value;
}

TEST(ExportBackend, EmptyKeepsTheInheritedValueNonEmptyReplacesIt) {
  ::unsetenv(backend_variable);
  export_backend("");
  EXPECT_EQ(backend_in_environment(), "<unset>");

  ::setenv(backend_variable, "software", 1);
  // Relies on the value set just above, which must survive the call.
  export_backend("");
  EXPECT_EQ(backend_in_environment(), "software");

  export_backend("skia");
  EXPECT_EQ(backend_in_environment(), "skia");
  ::unsetenv(backend_variable);
}

}  // namespace
}  // namespace tarno_lsp
