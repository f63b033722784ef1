// Fuzz target: formatting keeps every token of the input (but for the comma
// the formatter adds after the last item of a long list, before its closing
// brace), and formatting a source without syntax errors a second time changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/parser.h"
#include "lsp/fmt/fmt.h"
#include "property.h"

namespace {

using namespace i_tarno_compiler;

using tarno_fuzz::fail;

std::vector<std::string_view> significant_tokens(const std::vector<i_tarno_compiler::LexedToken>& tokens) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == SyntaxKind::Whitespace) continue;
    if (tokens[i].kind == SyntaxKind::Comma) {
      std::size_t next = i + 1;
      while (next < tokens.size() && is_trivia(tokens[next].kind)) ++next;
      if (next < tokens.size() && tokens[next].kind == SyntaxKind::RBrace) continue;
    }
    out.push_back(tokens[i].text);
  }
  return out;
}

std::string format(const std::string& text, bool& errors) {
  i_tarno_compiler::BuildDiagnostics diags;
  i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(text, std::nullopt, diags);
  errors = diags.has_errors();
  return tarno_lsp::formatter::format_to_string(root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The warnings about unexpected trees are expected here by the thousand.
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (i_tarno_compiler::first_invalid_utf8(text)) return -1;
  bool errors = false;
  const std::string once = format(text, errors);
  const auto input_tokens = i_tarno_compiler::lex(text);
  const auto output_tokens = i_tarno_compiler::lex(once);
  if (significant_tokens(input_tokens) != significant_tokens(output_tokens)) fail("tokens changed");
  if (errors) return 0;
  bool errors_again = false;
  const std::string twice = format(once, errors_again);
  if (errors_again) fail("formatting introduced a syntax error");
  if (twice != once) fail("formatting is not idempotent");
  return 0;
}
