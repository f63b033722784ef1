// The key macro `@keys`: modifiers joined with "+" and ending in a key name or
// a one-character string become a constant shortcut. The macro always yields
// a value; what it could not read is reported and left out.
//
// A string key is compared in composed form (NFC) and must be one grapheme
// cluster, so "e" followed by a combining accent is the one key "é".
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "common/key_codes.h"
#include "common/utf8.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/literals.h"

namespace i_tarno_compiler::passes {

namespace {

// The characters typed with Shift on a US keyboard: a key name standing for
// one of them implies Shift, and its partner in the key table is the key
// that carries it.
constexpr std::u32string_view kShiftedCharacters = U"~!@#$%^&*()_+{}|:\"<>?";

std::string upper_case(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string character_text(char32_t c) {
  std::string out;
  i_tarno_common::append_utf8(out, c);
  return out;
}

struct KeyName {
  SyntaxToken token;
  i_tarno_common::KeyCode code;
};

void report_unknown_key(const SyntaxToken& token, BuildDiagnostics& diag) {
  std::string name(token.text());
  std::string upper = upper_case(name);
  std::string hint = upper != name && i_tarno_common::lookup_key_name(upper)
                         ? fmt::format("Use uppercase {} instead", upper)
                         : fmt::format("Consider using \"{}\"", name);
  diag.push_error(fmt::format("{} not defined in the Keys namespace\n({})", name, hint), token);
}

void check_implied_shift(const KeyName& key, bool shift_written, Keys& keys, BuildDiagnostics& diag) {
  if (!key.code.partner || kShiftedCharacters.find(key.code.character) == std::u32string_view::npos) return;
  std::string name(key.token.text());
  if (keys.ignore_shift) diag.push_warning(fmt::format("{} already implies Shift? (remove Shift?)", name), key.token);
  keys.ignore_shift = true;
  if (!shift_written) return;
  std::string hint;
  if (auto unshifted = i_tarno_common::lookup_key_name(*key.code.partner))
    hint = fmt::format("\nConsider using {} to match when the user types '{}'", *key.code.partner,
                       character_text(unshifted->character));
  diag.push_error(fmt::format("{} implies Shift? to support different keyboard layouts\nRemove Shift to match when the "
                              "user types '{}'{}",
                              name, character_text(key.code.character), hint),
                  key.token);
}

std::size_t grapheme_count(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(text.countChar32());
  breaks->setText(text);
  std::size_t count = 0;
  for (breaks->first(); breaks->next() != icu::BreakIterator::DONE;) ++count;
  return count;
}

// The string key in composed form, after reporting what makes it unusable.
std::optional<std::string> string_key(const SyntaxToken& token, BuildDiagnostics& diag) {
  auto text = unescape_string_reporting(token, diag, token.to_source_location());
  if (!text) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString composed = icu::UnicodeString::fromUTF8(*text);
  if (U_SUCCESS(status) && nfc) composed = nfc->normalize(composed, status);
  std::size_t clusters = grapheme_count(composed);
  if (clusters == 0)
    diag.push_error("Key string literal must not be empty", token);
  else if (clusters > 1)
    diag.push_error(fmt::format("Key string literal must contain exactly one grapheme cluster, found {}", clusters),
                    token);
  std::string key;
  composed.toUTF8String(key);
  icu::UnicodeString lowered = composed;
  lowered.toLower(icu::Locale::getRoot());
  if (lowered != composed) {
    std::string lower;
    lowered.toUTF8String(lower);
    diag.push_error(fmt::format("Key string literals must currently be lowercase, use \"{}\" instead", lower), token);
  }
  return key;
}

}  // namespace

Expression from_at_keys_node(const SyntaxNode& node, LookupCtx& ctx) {
  std::vector<SyntaxToken> tokens;
  for (const NodeOrToken& child : node.children_with_tokens()) {
    const SyntaxToken* token = child.as_token();
    if (token && (token->kind() == SyntaxKind::Identifier || token->kind() == SyntaxKind::Question))
      tokens.push_back(*token);
  }
  Keys keys;
  std::optional<KeyName> key;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const SyntaxToken& token = tokens[i];
    if (token.kind() == SyntaxKind::Question) continue;
    bool optional = i + 1 < tokens.size() && tokens[i + 1].kind() == SyntaxKind::Question;
    std::string_view name = token.text();
    if (name == "Alt") {
      (optional ? keys.ignore_alt : keys.modifiers.alt) = true;
    } else if (name == "Shift") {
      (optional ? keys.ignore_shift : keys.modifiers.shift) = true;
    } else if (name == "Control") {
      keys.modifiers.control = true;
    } else if (name == "Meta") {
      keys.modifiers.meta = true;
    } else if (auto code = i_tarno_common::lookup_key_name(name)) {
      keys.key = character_text(code->character);
      key = KeyName{token, *code};
    } else {
      report_unknown_key(token, ctx.diagnostics);
      keys.modifiers = {};
      break;
    }
  }
  if (key) check_implied_shift(*key, keys.modifiers.shift, keys, ctx.diagnostics);
  if (auto literal = node.child_token(SyntaxKind::StringLiteral))
    if (auto text = string_key(*literal, ctx.diagnostics)) keys.key = std::move(*text);
  return Expression::Keys{std::move(keys)};
}

}  // namespace i_tarno_compiler::passes
