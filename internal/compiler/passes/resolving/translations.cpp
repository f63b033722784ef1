// The translation macro `@tr`: a call of the builtin `Translate` with the
// text, its context and domain, the format arguments, the plural count and
// the plural text. The placeholders of the text are checked against the
// arguments here, with errors placed inside the string literal.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/configuration.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/literals.h"

namespace i_tarno_compiler::passes {

namespace {

// `empty` counts the `{}` placeholders, while `positional` is the highest index plus one, that is,
// the number of arguments the indices call for.
struct PlaceholderCounts {
  std::size_t empty = 0;
  std::size_t positional = 0;
  bool uses_count = false;
};

// std::from_chars takes no leading plus, so one is removed first. The whole text must be consumed
// and fit 16 bits: `12` and `+3` pass, `1a`, `-1` and `65536` do not.
bool is_u16_number(std::string_view text, std::uint16_t& value) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Scans the unescaped text; map.report takes offsets into it. A malformed brace ends the scan
// after one error, and the counts then cover what came before it.
PlaceholderCounts scan_placeholders(const StringLiteralSourceMap& map, bool has_plural, const SyntaxNode& node,
                                    BuildDiagnostics& diag) {
  const std::string& text = map.text;
  auto fallback = node.to_source_location();
  PlaceholderCounts counts;
  std::size_t at = 0;
  while (true) {
    std::size_t brace = text.find_first_of("{}", at);
    if (brace == std::string::npos) break;
    if (text[brace] == '}') {
      // A doubled brace is an escape and both characters are skipped. In `{0}}}` the placeholder
      // is consumed first, and the two braces left over form one escaped `}`.
      if (brace + 1 < text.size() && text[brace + 1] == '}') {
        at = brace + 2;
        continue;
      }
      map.report(diag, "Unescaped '}' in format string. Escape '}' with '}}'", brace, brace + 1, fallback);
      break;
    }
    if (brace + 1 < text.size() && text[brace + 1] == '{') {
      at = brace + 2;
      continue;
    }
    std::size_t close = text.find('}', brace + 1);
    if (close == std::string::npos) {
      map.report(diag, "Unterminated placeholder in format string. '{' must be escaped with '{{'", brace, text.size(),
                 fallback);
      break;
    }
    std::string_view inside = std::string_view(text).substr(brace + 1, close - brace - 1);
    std::uint16_t index = 0;
    if (inside.empty()) {
      ++counts.empty;
    } else if (is_u16_number(inside, index)) {
      // Repeated indices count once: `{1} {1}` needs two arguments, as does `{0} {1}`.
      counts.positional = std::max<std::size_t>(counts.positional, std::size_t(index) + 1);
    } else if (inside == "n") {
      // `{n}` stands for the plural count and adds nothing to the arguments needed. Without a
      // plural it is reported, but the scan goes on, as its end is known.
      counts.uses_count = true;
      if (!has_plural)
        map.report(diag, "`{n}` placeholder can only be found in plural form", brace, close + 1, fallback);
    } else {
      map.report(diag,
                 "Invalid '{...}' placeholder in format string. The placeholder must be a number, or braces must be "
                 "escaped with '{{' and '}}'",
                 brace, close + 1, fallback);
      break;
    }
    at = close + 1;
  }
  return counts;
}

void check_argument_count(const PlaceholderCounts& counts, std::size_t arguments, bool has_plural,
                          const SyntaxNode& node, BuildDiagnostics& diag) {
  if (counts.empty > 0 && counts.positional > 0) {
    diag.push_error("Cannot mix positional and non-positional placeholder in format string", node);
    return;
  }
  // One of the two is zero here, so the maximum is the style in use. `{} {}` with one argument is
  // an error, needing 2; surplus arguments are accepted without a report.
  std::size_t needed = std::max(counts.empty, counts.positional);
  if (needed <= arguments) return;
  std::string_view note = has_plural && !counts.uses_count ? ". Note: use `{n}` for the argument after '%'" : "";
  diag.push_error(fmt::format("Format string contains {} placeholders, but only {} extra arguments were given{}",
                              needed, arguments, note),
                  node);
}

// Falls back to the id of the component that encloses the outermost element in scope. It is empty
// when there is no scope, when the configuration turns the default off, or when that component no
// longer exists.
std::string default_context(const LookupCtx& ctx) {
  if (ctx.element_scope.empty()) return {};
  if (ctx.type_loader && ctx.type_loader->config.default_translation_context == DefaultTranslationContext::None)
    return {};
  auto component = ctx.element_scope.front()->enclosing_component.lock();
  return component ? component->id : std::string();
}

std::string unescaped_or_empty(const SyntaxNode& holder, LookupCtx& ctx) {
  auto text = unescape_string_reporting(holder.child_token(SyntaxKind::StringLiteral), ctx.diagnostics,
                                        holder.to_source_location());
  return text.value_or("");
}

}  // namespace

Expression from_at_tr(const SyntaxNode& node, LookupCtx& ctx) {
  auto token = node.child_token(SyntaxKind::StringLiteral);
  if (!token) {
    ctx.diagnostics.push_error("Cannot parse string literal", node);
    return Expression::Invalid{};
  }
  StringLiteralSourceMap text;
  // Decodes the literal and keeps the map back to its source. A failure gives up the whole macro,
  // whereas a bad context or plural literal merely becomes empty text.
  if (!text.push(*token, ctx.diagnostics)) return Expression::Invalid{};

  // Kept optional so that a context written in the macro, even an empty one, is not replaced by
  // the default.
  std::optional<std::string> context;
  if (auto context_node = node.child_node(SyntaxKind::TrContext)) context = unescaped_or_empty(*context_node, ctx);

  std::string plural;
  std::optional<Expression> count;
  auto plural_node = node.child_node(SyntaxKind::TrPlural);
  if (plural_node) {
    plural = unescaped_or_empty(*plural_node, ctx);
    SyntaxNode count_node = required_child(*plural_node, SyntaxKind::Expression);
    count = convert(from_expression_node(count_node, ctx), Type::simple(TypeKind::Int32), count_node, ctx);
  }

  std::vector<Expression> arguments;
  // Takes the direct Expression children alone; the count expression sits below the TrPlural node
  // and is not mistaken for a format argument.
  for (const SyntaxNode& child : node.children()) {
    if (child.kind() != SyntaxKind::Expression) continue;
    arguments.push_back(convert(from_expression_node(child, ctx), Type::simple(TypeKind::String), child, ctx));
  }

  // Must run before `text.text` is moved into the call below. Placeholder errors do not stop the
  // call from being built.
  PlaceholderCounts counts = scan_placeholders(text, plural_node.has_value(), node, ctx.diagnostics);
  check_argument_count(counts, arguments.size(), plural_node.has_value(), node, ctx.diagnostics);

  std::string domain;
  if (ctx.type_loader) domain = ctx.type_loader->config.translation_domain.value_or("");

  std::vector<Expression> call_arguments;
  // The arguments are positional: text, context, domain, format arguments, count, plural text.
  // Without a plural the count is the literal 1 and the plural text is empty, so the call has six
  // arguments in either case.
  call_arguments.reserve(6);
  call_arguments.push_back(Expression::StringLiteral{std::move(text.text)});
  call_arguments.push_back(Expression::StringLiteral{context ? std::move(*context) : default_context(ctx)});
  call_arguments.push_back(Expression::StringLiteral{std::move(domain)});
  call_arguments.push_back(Expression::Array{Type::simple(TypeKind::String), std::move(arguments)});
  call_arguments.push_back(count ? std::move(*count) : Expression(Expression::NumberLiteral{1, Unit::None}));
  call_arguments.push_back(Expression::StringLiteral{std::move(plural)});
  return Expression::FunctionCall{
      {Callable::Builtin{BuiltinFunctionKind::Translate}}, std::move(call_arguments), node.to_source_location()};
}

}  // namespace i_tarno_compiler::passes
