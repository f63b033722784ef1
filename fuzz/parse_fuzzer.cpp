// Fuzz target: any valid UTF-8 text parses into a Document whose tokens give the
// text back, with every diagnostic inside the text; read as a Rust file, its
// extracted UI text keeps every byte offset and line break and parses the same
// way. Crashes, hangs and unbounded recursion are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/rust_macro.h"
#include "property.h"

namespace {

using namespace i_tarno_compiler;

using tarno_fuzz::fail;

void check_parse(const std::string& text) {
  i_tarno_compiler::BuildDiagnostics diags;
  i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(text, std::nullopt, diags);
  if (root.kind() != SyntaxKind::Document) fail("root is not a Document");
  std::string tokens;
  for (auto token = root.first_token(); token; token = token->next_token()) tokens += token->text();
  if (tokens != text) fail("token texts do not give back the input");
  for (const auto& d : diags) {
    const auto& span = d.location.span;
    if (!span.is_valid() || span.offset > text.size() || span.length > text.size() - span.offset)
      fail("diagnostic span outside the text");
  }
}

void check_rust_extraction(const std::string& text) {
  auto extracted = i_tarno_compiler::extract_rust_macro(text);
  if (!extracted) return;
  if (extracted->size() != text.size()) fail("extraction changed the length");
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] == '\n') != ((*extracted)[i] == '\n')) fail("extraction moved a line break");
  if (i_tarno_compiler::first_invalid_utf8(*extracted)) fail("extraction produced invalid UTF-8");
  check_parse(*extracted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (i_tarno_compiler::first_invalid_utf8(text)) return -1;  // not a source text: keep it out of the corpus
  check_parse(text);
  check_rust_extraction(text);
  return 0;
}
