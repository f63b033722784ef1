// The markdown macro `@markdown`: the pieces join into one text with a
// placeholder per interpolation, which the run-time styled-text parser checks
// now so that Markdown and HTML errors show at compile time, inside the
// string literals. Each interpolation becomes a styled text: a colour where
// the parser expects one, the value itself when it is styled text already,
// else its text.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/styled_text.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/literals.h"

namespace i_tarno_compiler::passes {

namespace {

constexpr std::string_view kPlaceholder = i_tarno_common::styled_text_placeholder;
// Stands for an interpolation while the text is checked: a valid colour name
// would hide a misplaced one, and a value of the same length keeps offsets.
constexpr std::string_view kCheckedStandIn = "zzz";
static_assert(kPlaceholder.size() == kCheckedStandIn.size());

struct Interpolation {
  Expression value;
  SyntaxNode node;
};

struct JoinedText {
  StringLiteralSourceMap map;
  std::vector<Interpolation> interpolations;
};

void append_literal(JoinedText& joined, const SyntaxToken& token, BuildDiagnostics& diag) {
  std::size_t start = joined.map.text.size();
  if (!joined.map.push(token, diag)) return;
  for (std::size_t at = joined.map.text.find(kPlaceholder, start); at != std::string::npos;
       at = joined.map.text.find(kPlaceholder, at + kPlaceholder.size()))
    joined.map.report(diag, "\\u{e541} is reserved for @markdown interpolation", at, at + kPlaceholder.size(),
                      token.to_source_location());
}

void append_interpolation(JoinedText& joined, const SyntaxNode& node, LookupCtx& ctx) {
  Expression value = from_expression_node(node, ctx);
  joined.map.segments.push_back({joined.map.text.size(), node.text_range().start, node.source_file()});
  joined.map.text += kPlaceholder;
  joined.interpolations.push_back({std::move(value), node});
}

void append_piece(JoinedText& joined, const NodeOrToken& piece, LookupCtx& ctx) {
  if (const SyntaxToken* token = piece.as_token()) {
    if (token->kind() == SyntaxKind::StringLiteral) append_literal(joined, *token, ctx.diagnostics);
    return;
  }
  const SyntaxNode& node = *piece.as_node();
  if (node.kind() != SyntaxKind::StringTemplate) return;
  for (const NodeOrToken& part : node.children_with_tokens()) {
    if (const SyntaxToken* token = part.as_token()) {
      if (token->kind() == SyntaxKind::StringLiteral) append_literal(joined, *token, ctx.diagnostics);
    } else if (part.as_node()->kind() == SyntaxKind::Expression) {
      append_interpolation(joined, *part.as_node(), ctx);
    }
  }
}

// The parser places tag errors at a point inside the tag; the whole tag is
// what an interpolation inside it is checked against and what is marked.
i_tarno_common::TextRange enclosing_tag(std::string_view text, i_tarno_common::TextRange range) {
  std::size_t open = text.rfind('<', range.start);
  if (open == std::string_view::npos || text.find('>', open) < range.start) return range;
  std::size_t close = text.find('>', range.start);
  if (close == std::string_view::npos) return range;
  return {open, std::max(range.end, close + 1)};
}

// The indices of the interpolations that stand where a colour is expected.
std::set<std::size_t> check_text(const JoinedText& joined, const SyntaxNode& node, BuildDiagnostics& diag) {
  std::vector<std::size_t> positions;
  std::string checked = joined.map.text;
  for (std::size_t at = checked.find(kPlaceholder); at != std::string::npos;
       at = checked.find(kPlaceholder, at + kPlaceholder.size())) {
    positions.push_back(at);
    checked.replace(at, kPlaceholder.size(), kCheckedStandIn);
  }
  std::set<std::size_t> colours;
  auto result = i_tarno_common::parse_interpolated(checked, {});
  for (const i_tarno_common::StyledTextParseError& error : result.errors) {
    if (!error.range) {
      diag.push_error(error.message(), node);
      continue;
    }
    i_tarno_common::TextRange range = enclosing_tag(checked, *error.range);
    std::vector<std::size_t> covered;
    for (std::size_t i = 0; i < positions.size(); ++i)
      if (range.start <= positions[i] && positions[i] < range.end) covered.push_back(i);
    if (error.kind == i_tarno_common::StyledTextParseErrorKind::invalid_color && error.text_1 == kCheckedStandIn &&
        !covered.empty()) {
      colours.insert(covered.begin(), covered.end());
      continue;
    }
    if (covered.empty()) {
      joined.map.report(diag, error.message(), error.range->start, error.range->end, node.to_source_location());
      continue;
    }
    joined.map.report(diag, "Interpolation (`\\{}`) is not allowed inside HTML tags", range.start, range.end,
                      node.to_source_location());
  }
  return colours;
}

Expression styled_call(BuiltinFunctionKind function, Expression argument, const SyntaxNode& node) {
  std::vector<Expression> arguments;
  arguments.push_back(std::move(argument));
  return Expression::FunctionCall{{Callable::Builtin{function}}, std::move(arguments), node.to_source_location()};
}

}  // namespace

Expression from_at_markdown(const SyntaxNode& node, LookupCtx& ctx) {
  JoinedText joined;
  for (const NodeOrToken& piece : node.children_with_tokens()) append_piece(joined, piece, ctx);
  std::set<std::size_t> colours = check_text(joined, node, ctx.diagnostics);

  std::vector<Expression> values;
  values.reserve(joined.interpolations.size());
  for (std::size_t i = 0; i < joined.interpolations.size(); ++i) {
    Interpolation& interpolation = joined.interpolations[i];
    if (colours.contains(i)) {
      Expression colour =
          convert(std::move(interpolation.value), Type::simple(TypeKind::Color), interpolation.node, ctx);
      values.push_back(styled_call(BuiltinFunctionKind::ColorToStyledText, std::move(colour), interpolation.node));
    } else if (interpolation.value.ty().is(TypeKind::StyledText)) {
      values.push_back(std::move(interpolation.value));
    } else {
      Expression text =
          convert(std::move(interpolation.value), Type::simple(TypeKind::String), interpolation.node, ctx);
      values.push_back(styled_call(BuiltinFunctionKind::StringToStyledText, std::move(text), interpolation.node));
    }
  }

  std::vector<Expression> arguments;
  arguments.push_back(Expression::StringLiteral{std::move(joined.map.text)});
  arguments.push_back(Expression::Array{Type::simple(TypeKind::StyledText), std::move(values)});
  return Expression::FunctionCall{
      {Callable::Builtin{BuiltinFunctionKind::ParseMarkdown}}, std::move(arguments), node.to_source_location()};
}

}  // namespace i_tarno_compiler::passes
