// Identifier normalisation and case conversion. All three work on bytes: they
// only look at and change ASCII bytes, which never occur inside a multi-byte
// UTF-8 sequence, so valid UTF-8 stays valid.
#include "compiler/syntax/names.h"

namespace i_tarno_compiler {

namespace {

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string normalize_identifier(std::string_view identifier) {
  if (identifier.empty()) return {};
  if (identifier.front() != '-' && identifier.find('_', 1) == std::string_view::npos) return std::string(identifier);
  std::string out(identifier);
  if (out.front() == '-') out.front() = '_';
  for (std::size_t i = 1; i < out.size(); ++i)
    if (out[i] == '_') out[i] = '-';
  return out;
}

std::string to_kebab_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_ascii_upper(c)) {
      out += c;
      continue;
    }
    if (!out.empty()) out += '-';
    out += static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_pascal_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool capitalise_next = true;
  for (char c : text) {
    if (c == '-') {
      capitalise_next = true;
      continue;
    }
    out += capitalise_next && is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
    capitalise_next = false;
  }
  return out;
}

}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

std::optional<std::string> identifier_text(const SyntaxNode& node) {
  std::optional<std::string_view> text = node.child_text(SyntaxKind::Identifier);
  if (!text) return std::nullopt;
  return i_tarno_compiler::normalize_identifier(*text);
}

}  // namespace i_tarno_compiler
