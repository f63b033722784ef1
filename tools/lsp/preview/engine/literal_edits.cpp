#include "lsp/preview/engine/literal_edits.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <variant>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/passes/resolving/edited_literal.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/units.h"
#include "common/color_parsing.h"

namespace tarno_lsp::preview {

namespace compiler = i_tarno_compiler;
using compiler::SyntaxKind;

struct LiteralEdits::Kept {
  BuildSettings settings;
  std::string text;
  std::vector<Read> reads;
  // The build's warnings and notes, which an edit of the literal leaves as they are.
  std::vector<compiler::Diagnostic> diagnostics;
  tarno_interpreter::ComponentDefinition definition;
  // Where the edited literal starts, and where the program holds it, when the build
  // compiled one.
  std::optional<std::uint32_t> edited;
  std::optional<tarno_interpreter::EditedLiteral> literal;

  bool same_input(const BuildInput& input) const { return settings == input; }
};

namespace {

// The one token two texts differ in, when they differ inside one literal and nowhere
// else: its kind, its start and its length in each text.
struct ChangedLiteral {
  SyntaxKind kind = SyntaxKind::StringLiteral;
  std::uint32_t start = 0;
  std::uint32_t old_length = 0;
  std::uint32_t new_length = 0;
};

bool is_literal(SyntaxKind kind) {
  return kind == SyntaxKind::StringLiteral || kind == SyntaxKind::NumberLiteral || kind == SyntaxKind::ColorLiteral;
}

std::vector<compiler::TokenStart> lex(std::string_view text) {
  std::vector<compiler::TokenStart> tokens;
  compiler::LexerState state;
  std::size_t at = 0;
  while (at < text.size()) at = compiler::lex_tokens(text, at, state, tokens, 4096);
  return tokens;
}

std::size_t token_end(const std::vector<compiler::TokenStart>& tokens, std::size_t index, std::size_t text_size) {
  return index + 1 < tokens.size() ? tokens[index + 1].offset : text_size;
}

std::optional<ChangedLiteral> changed_literal(std::string_view before, std::string_view after) {
  if (before == after || before.size() > UINT32_MAX || after.size() > UINT32_MAX) return std::nullopt;
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;

  const std::vector<compiler::TokenStart> old_tokens = lex(before);
  const std::vector<compiler::TokenStart> new_tokens = lex(after);
  if (old_tokens.size() != new_tokens.size()) return std::nullopt;
  // The token the change starts in: the last one starting at or before it, or the one
  // before when a number or colour grows at its end.
  auto found = std::upper_bound(old_tokens.begin(), old_tokens.end(), prefix,
                                [](std::size_t at, const compiler::TokenStart& token) { return at < token.offset; });
  if (found == old_tokens.begin()) return std::nullopt;
  std::size_t index = static_cast<std::size_t>(found - old_tokens.begin()) - 1;
  if (!is_literal(old_tokens[index].kind) && old_tokens[index].offset == prefix && index > 0) --index;
  const compiler::TokenStart& token = old_tokens[index];
  const std::size_t old_end = token_end(old_tokens, index, before.size());
  if (!is_literal(token.kind) || prefix < token.offset || before.size() - suffix > old_end) return std::nullopt;
  // A string's quotes stay: the change is strictly between them.
  if (token.kind == SyntaxKind::StringLiteral && (prefix == token.offset || before.size() - suffix == old_end))
    return std::nullopt;
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(after.size()) - static_cast<std::ptrdiff_t>(before.size());
  for (std::size_t i = 0; i < old_tokens.size(); ++i) {
    const std::ptrdiff_t shift = i > index ? delta : 0;
    if (new_tokens[i].kind != old_tokens[i].kind ||
        static_cast<std::ptrdiff_t>(new_tokens[i].offset) != static_cast<std::ptrdiff_t>(old_tokens[i].offset) + shift)
      return std::nullopt;
  }
  const std::size_t new_end = token_end(new_tokens, index, after.size());
  const std::string_view old_text = before.substr(token.offset, old_end - token.offset);
  const std::string_view new_text = after.substr(token.offset, new_end - token.offset);
  // A new line would move the lines of what follows, which copied locations keep.
  if (old_text.find('\n') != std::string_view::npos || new_text.find('\n') != std::string_view::npos)
    return std::nullopt;
  return ChangedLiteral{token.kind, token.offset, static_cast<std::uint32_t>(old_text.size()),
                        static_cast<std::uint32_t>(new_text.size())};
}

// The value a literal's text gives in the program: a string's text, a number in its
// unit (the same as `unit`'s, which the program multiplies it by, else none) or a
// colour's ARGB value.
using LiteralValue = tarno_interpreter::EditedLiteral::Value;

std::optional<LiteralValue> value_of(SyntaxKind kind, std::string_view text, std::string_view old_text) {
  if (kind == SyntaxKind::StringLiteral) {
    std::optional<std::string> value = compiler::unescape_string(text);
    if (!value) return std::nullopt;
    return LiteralValue(std::move(*value));
  }
  if (kind == SyntaxKind::ColorLiteral) {
    std::optional<std::uint32_t> argb = i_tarno_common::parse_color_literal(text);
    if (!argb) return std::nullopt;
    return LiteralValue(static_cast<double>(*argb));
  }
  auto parsed = compiler::parse_number_literal(std::string(text));
  auto old_parsed = compiler::parse_number_literal(std::string(old_text));
  if (!parsed || !old_parsed) return std::nullopt;
  const compiler::NormalizedNumber number = compiler::normalize(parsed->second, parsed->first);
  const compiler::NormalizedNumber old_number = compiler::normalize(old_parsed->second, old_parsed->first);
  if (number.unit != old_number.unit || number.unit == compiler::Unit::Percent) return std::nullopt;
  return LiteralValue(number.value);
}

const compiler::Document* previewed_document(const tarno_interpreter::ComponentDefinition& definition,
                                             const compiler::SourcePath& path) {
  const auto& loader = definition.type_loader();
  return loader ? loader->get_document(path) : nullptr;
}

// The result of `input`, which changes `change` of the kept text, without a build; none,
// with nothing changed, when it needs one.
std::optional<BuildOutput> without_building(LiteralEdits::Kept& kept, const BuildInput& input,
                                            const ChangedLiteral& change) {
  if (!kept.literal || change.start != *kept.edited || !input.cache_reader) return std::nullopt;
  // Copied locations do not move with the text: only those before the literal, or in
  // other files, are still right.
  for (const compiler::Diagnostic& diagnostic : kept.diagnostics) {
    const auto& [file, span] = diagnostic.location;
    if (file && file->path() == input.path && span.is_valid() && span.offset + span.length > change.start)
      return std::nullopt;
  }

  // Every file the build read, read again: the same answers, and the same records of
  // what the preview depends on as a build leaves.
  auto versions = std::make_shared<SourceFileVersions::element_type>();
  versions->emplace(input.path, input.version);
  for (const auto& [path, text] : kept.reads) {
    std::optional<CacheReadResult> answer = (*input.cache_reader)(path);
    const bool read = answer && *answer;
    if (read != text.has_value() || (read && (*answer)->second != *text)) return std::nullopt;
    if (read) (*versions)[path] = (*answer)->first;
  }

  std::optional<LiteralValue> value =
      value_of(change.kind, std::string_view(input.source).substr(change.start, change.new_length),
               std::string_view(kept.text).substr(change.start, change.old_length));
  if (!value || !kept.literal->write(input.source, {change.start, change.old_length, change.new_length}, *value))
    return std::nullopt;
  kept.text = input.source;
  return BuildOutput{kept.diagnostics, kept.definition, input.cache_reader, std::move(versions)};
}

}  // namespace

LiteralEdits::LiteralEdits() = default;
LiteralEdits::~LiteralEdits() = default;

CacheReader LiteralEdits::recording(CacheReader reader, ReadLog log) {
  return std::make_shared<std::function<std::optional<CacheReadResult>(const compiler::SourcePath&)>>(
      [reader = std::move(reader), log = std::move(log)](const compiler::SourcePath& path) {
        std::optional<CacheReadResult> answer = (*reader)(path);
        log->emplace_back(path, answer && *answer ? std::optional<std::string>((*answer)->second) : std::nullopt);
        return answer;
      });
}

LiteralEdits::Plan LiteralEdits::plan(const BuildInput& input) {
  if (!kept_ || !kept_->same_input(input)) return {};
  const std::optional<ChangedLiteral> change = changed_literal(kept_->text, input.source);
  if (!change) return {};
  if (std::optional<BuildOutput> result = without_building(*kept_, input, *change)) {
    ++taken_;
    return {std::move(result), std::nullopt};
  }
  const compiler::Document* document = previewed_document(kept_->definition, input.path);
  if (!document || !document->node || !compiler::passes::may_compile_as_edited(*document->node, change->start))
    return {};
  return {std::nullopt, change->start};
}

void LiteralEdits::keep(const BuildInput& input, const BuildOutput& result, std::optional<std::uint32_t> edited,
                        const std::vector<Read>& reads) {
  kept_.reset();
  if (!result.component) return;
  for (const compiler::Diagnostic& diagnostic : result.diagnostics)
    if (diagnostic.level == compiler::DiagnosticLevel::Error) return;
  kept_ = std::make_unique<Kept>(
      Kept{input, input.source, reads, result.diagnostics, *result.component, edited, std::nullopt});
  if (kept_->edited) {
    kept_->literal = tarno_interpreter::EditedLiteral::find(kept_->definition, input.path);
    // A literal the passes never met (it sits in code no run evaluates) stays as written.
    if (!kept_->literal) kept_->edited.reset();
  }
  // Only what other files answered: the previewed text is the input's.
  std::erase_if(kept_->reads, [&](const Read& read) { return read.first == input.path; });
}

}  // namespace tarno_lsp::preview
