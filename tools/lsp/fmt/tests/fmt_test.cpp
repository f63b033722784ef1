#include "lsp/fmt/fmt.h"

#include <gtest/gtest.h>

#include "compiler/diagnostics.h"
#include "compiler/parser/parser.h"

namespace tarno_lsp::fmt {
namespace {

std::string format(const std::string& source) {
  i_tarno_compiler::diagnostics::BuildDiagnostics diags;
  auto root = i_tarno_compiler::parser::parse(source, std::nullopt, diags);
  return format_to_string(root);
}

TEST(Format, Smoke) { EXPECT_EQ(format("component A{}"), "component A { }\n"); }

}  // namespace
}  // namespace tarno_lsp::fmt
