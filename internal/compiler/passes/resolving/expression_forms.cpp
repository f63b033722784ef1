// The dispatch from an expression node to its form, and the forms that need
// no resolver of their own: literals, indexing, self-assignment, unary
// operators, string templates and image URLs.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "common/internal_error.h"
#include "common/utf8.h"
#include "compiler/expression_tree/conversions.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/parser/syntax_nodes.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler::passes {

namespace {

Expression invalid() { return Expression::Invalid{}; }

// Counts only Expression children, so index 1 is the second operand whatever tokens or other nodes
// lie between. `seen` grows only when the kind matches, thanks to the short-circuit.
SyntaxNode required_expression_child(const SyntaxNode& node, std::size_t index) {
  std::size_t seen = 0;
  for (const SyntaxNode& child : node.children())
    if (child.kind() == SyntaxKind::Expression && seen++ == index) return child;
  i_tarno_common::internal_error(fmt::format("{} without its expression operand {}", display_name(node.kind()), index));
}

// Restores the nesting depth however the form returns.
struct NestingLevel {
  explicit NestingLevel(LookupCtx& ctx) : ctx(ctx) { ++ctx.nesting_depth; }
  ~NestingLevel() { --ctx.nesting_depth; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  LookupCtx& ctx;
};

// An unescape failure is reported by the helper, so the invalid expression returned here needs no
// further error.
Expression from_string_literal(const SyntaxToken& token, LookupCtx& ctx) {
  auto text = unescape_string_reporting(token, ctx.diagnostics, token.to_source_location());
  if (!text) return invalid();
  return Expression::StringLiteral{std::move(*text)};
}

Expression from_number_literal(const SyntaxToken& token, LookupCtx& ctx) {
  auto parsed = parse_number_literal(std::string(token.text()));
  if (!parsed) {
    ctx.diagnostics.push_error(std::move(parsed.error()), token);
    return invalid();
  }
  // The literal keeps the normalized value and unit rather than those written, so later checks on
  // the unit see the normalized one.
  NormalizedNumber number = normalize(parsed->second, parsed->first);
  return Expression::NumberLiteral{number.value, number.unit};
}

Expression from_color_literal(const SyntaxToken& token, LookupCtx& ctx) {
  auto argb = i_tarno_common::parse_color_literal(token.text());
  if (!argb) {
    ctx.diagnostics.push_error("Invalid color literal", token);
    return invalid();
  }
  // The packed colour value is held as a unitless number, and the cast alone makes it a colour.
  // from_form_token relies on this shape when it swaps the inner number.
  return Expression::Cast{Expression::NumberLiteral{static_cast<double>(*argb), Unit::None},
                          Type::simple(TypeKind::Color)};
}

// The array is resolved without an expectation, so the type expected of the element does not leak
// into it; the index is converted to Int32. After a type error the ArrayIndex is still built, with
// both operands resolved.
Expression from_index_expression(const SyntaxNode& node, LookupCtx& ctx) {
  Expression array = ctx.with_expected_type(
      Type(), [&](LookupCtx& inner) { return from_expression_node(required_expression_child(node, 0), inner); });
  Expression index = from_expression_node_as(required_expression_child(node, 1), Type::simple(TypeKind::Int32), ctx);
  Type array_type = array.ty();
  switch (array_type.kind()) {
    case TypeKind::Invalid:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Array: break;
    default: ctx.diagnostics.push_error(fmt::format("{} is not an indexable type", array_type.to_string()), node);
  }
  return Expression::ArrayIndex{std::move(array), std::move(index)};
}

// Looks at the direct children only, so operators inside the operands are not seen. `_` stands for
// no operator found, which self_assignment_rhs_type answers with no type.
char32_t self_assignment_operator(const SyntaxNode& node) {
  for (const NodeOrToken& child : node.children_with_tokens()) {
    switch (child.kind()) {
      case SyntaxKind::PlusEqual: return U'+';
      case SyntaxKind::MinusEqual: return U'-';
      case SyntaxKind::StarEqual: return U'*';
      case SyntaxKind::DivEqual: return U'/';
      case SyntaxKind::Equal: return U'=';
      default: break;
    }
  }
  return U'_';
}

// The type the right side of `lhs op= rhs` is resolved for; none when the
// operation is not defined on the left side's type.
std::optional<Type> self_assignment_rhs_type(char32_t op, const Type& lhs) {
  bool numeric = lhs.as_unit_product().has_value();
  switch (op) {
    case U'=': return lhs;
    case U'+':
      if (lhs.is(TypeKind::String) || numeric) return lhs;
      return std::nullopt;
    case U'-':
      if (numeric) return lhs;
      return std::nullopt;
    case U'*':
    case U'/':
      // Scaling takes a plain factor: for a length `w`, `w *= 2` resolves the right side as
      // Float32, while `w += 2px` resolves it as a length.
      if (numeric) return Type::simple(TypeKind::Float32);
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string utf8(char32_t c) {
  std::string out;
  i_tarno_common::append_utf8(out, c);
  return out;
}

// The left side is resolved first and without an expectation, because its type and the operator
// together choose the type the right side is converted to.
Expression from_self_assignment(const SyntaxNode& node, LookupCtx& ctx) {
  Expression lhs = ctx.with_expected_type(
      Type(), [&](LookupCtx& inner) { return from_expression_node(required_expression_child(node, 0), inner); });
  SyntaxNode rhs_node = required_expression_child(node, 1);
  char32_t op = self_assignment_operator(node);
  Type lhs_type = lhs.ty();
  // An invalid left side skips both this and the operator error below, so one mistake is not
  // reported again.
  if (!lhs_type.is(TypeKind::Invalid)) try_set_rw(lhs, ctx, op == U'=' ? "Assignment" : "Self assignment", node);
  std::optional<Type> rhs_type = self_assignment_rhs_type(op, lhs_type);
  if (!rhs_type && !lhs_type.is(TypeKind::Invalid))
    ctx.diagnostics.push_error(fmt::format("the {}= operation cannot be done on a {}", utf8(op), lhs_type.to_string()),
                               node);
  // Resolved even when the operation is refused, so errors within the right side are still
  // reported.
  Expression rhs = from_expression_node_as(rhs_node, rhs_type.value_or(Type()), ctx);
  return Expression::SelfAssignment{std::move(lhs), std::move(rhs), op, NodeOrToken(node)};
}

char32_t unary_operator(const SyntaxNode& node) {
  for (const NodeOrToken& child : node.children_with_tokens()) {
    switch (child.kind()) {
      case SyntaxKind::Bang: return U'!';
      case SyntaxKind::Minus: return U'-';
      case SyntaxKind::Plus: return U'+';
      default: break;
    }
  }
  return U'_';
}

// Types with a default unit take a sign, and so do the plain numeric kinds below. Invalid is
// accepted too, so a failed operand gets no second error.
bool supports_sign(const Type& type) {
  if (type.default_unit()) return true;
  switch (type.kind()) {
    case TypeKind::Invalid:
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::Percent:
    case TypeKind::UnitProduct: return true;
    default: return false;
  }
}

// `!` replaces the surrounding expectation with bool and converts its operand. A sign leaves the
// expectation as it is, since the operand has the type the whole expression is wanted in, and then
// checks the type found.
Expression from_unary_expression(const SyntaxNode& node, LookupCtx& ctx) {
  SyntaxNode operand = required_expression_child(node, 0);
  char32_t op = unary_operator(node);
  if (op == U'!') {
    Expression sub = ctx.with_expected_type(Type::simple(TypeKind::Bool),
                                            [&](LookupCtx& inner) { return from_expression_node(operand, inner); });
    sub = convert(std::move(sub), Type::simple(TypeKind::Bool), node, ctx);
    return Expression::UnaryOp{std::move(sub), op};
  }
  Expression sub = from_expression_node(operand, ctx);
  Type type = sub.ty();
  if (!supports_sign(type))
    ctx.diagnostics.push_error(fmt::format("Unary '{}' not supported on {}", utf8(op), type.to_string()), node);
  return Expression::UnaryOp{std::move(sub), op};
}

// Folds the pieces from left to right into string additions: a literal `a`, an expression `x` and
// a literal `b` become `("a" + x) + "b"`. Expressions are converted to string first, so that `+`
// joins text and does not add numbers. A template with a single piece yields that piece with no
// addition around it.
Expression from_string_template(const SyntaxNode& node, LookupCtx& ctx) {
  std::optional<Expression> accumulated;
  auto append = [&](Expression piece) {
    if (!accumulated) {
      accumulated.emplace(std::move(piece));
      return;
    }
    // The old tree is moved into the new node before emplace replaces the optional's content; the
    // temporary is complete by then.
    accumulated.emplace(Expression::BinaryExpression{std::move(*accumulated), std::move(piece), U'+', std::nullopt});
  };
  for (const NodeOrToken& child : node.children_with_tokens()) {
    if (const SyntaxToken* token = child.as_token(); token && token->kind() == SyntaxKind::StringLiteral) {
      append(from_string_literal(*token, ctx));
      continue;
    }
    const SyntaxNode* part = child.as_node();
    if (!part || part->kind() != SyntaxKind::Expression) continue;
    append(convert(from_expression_node(*part, ctx), Type::simple(TypeKind::String), *part, ctx));
  }
  // A template with no piece at all has no value to start from and gives an invalid expression.
  if (!accumulated) return invalid();
  return std::move(*accumulated);
}

// Counts as absolute a leading slash or backslash, a drive such as `C:/` or `C:\`, and whatever
// parses as a URL. from_image_url does not send these through the import search.
bool is_absolute_image_path(std::string_view path) {
  if (path.starts_with('\\') || path.starts_with('/')) return true;
  auto is_ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The length test comes first, because the three characters are read by index.
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\'))
    return true;
  return parse_url(path).has_value();
}

// Tries the directory of the current file first, then the path as a URL, and last as a cleaned
// file path.
SourcePath path_beside(const SourcePath& current, const std::string& path) {
  if (auto joined = current.parent().join(path)) return std::move(*joined);
  if (auto url = parse_url(path)) return SourcePath::from_url(std::move(*url));
  return SourcePath::file(clean_path(path));
}

// One border width of a nine-slice, 0 after reporting a malformed one.
std::uint16_t nine_slice_width(const SyntaxToken& token, LookupCtx& ctx) {
  std::string_view text = token.text();
  // from_chars does not accept a leading plus, so `+8` has to lose it here to be read as 8. A lone
  // `+` leaves nothing and is reported below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) {
    ctx.diagnostics.push_error("Cannot parse number literal", token);
    return 0;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Success needs the whole text to be consumed: `12px` parses as 12 but stops at `p`, and so
  // falls through to the error about units.
  if (end == text.data() + text.size() && error == std::errc()) {
    // A width must fit 16 bits: 65535 is kept, 65536 is reported as too big. The second check
    // below covers digits that overflow even the 64-bit value.
    if (value <= 65535) return static_cast<std::uint16_t>(value);
    ctx.diagnostics.push_error("Number too big", token);
    return 0;
  }
  if (error == std::errc::result_out_of_range) {
    ctx.diagnostics.push_error("Number too big", token);
    return 0;
  }
  ctx.diagnostics.push_error("Border widths of a nine-slice can't have units", token);
  return 0;
}

// One width serves all four places, and two alternate: {4, 8} becomes {4, 8, 4, 8}. Other counts,
// zero included, give no nine-slice and no report from here. Malformed widths still count, as
// nine_slice_width returns 0 for them.
std::optional<std::array<std::uint16_t, 4>> nine_slice_of(const std::vector<std::uint16_t>& widths) {
  switch (widths.size()) {
    case 1: return std::array<std::uint16_t, 4>{widths[0], widths[0], widths[0], widths[0]};
    case 2: return std::array<std::uint16_t, 4>{widths[0], widths[1], widths[0], widths[1]};
    case 4: return std::array<std::uint16_t, 4>{widths[0], widths[1], widths[2], widths[3]};
    default: return std::nullopt;
  }
}

// Reads the border widths first, then picks the kind of reference in a fixed order: an empty path
// is no image, `data:` keeps the text as it is, and the rest is turned into a source path. The
// `data:` test has to precede path resolution, which would treat the text as a location.
Expression from_image_url(const SyntaxNode& node, LookupCtx& ctx) {
  std::optional<SyntaxToken> path_token = node.child_token(SyntaxKind::StringLiteral);
  auto path = unescape_string_reporting(path_token, ctx.diagnostics, node.to_source_location());
  if (!path) return invalid();

  std::vector<std::uint16_t> widths;
  bool after_path = false;
  for (const NodeOrToken& child : node.children_with_tokens()) {
    const SyntaxToken* token = child.as_token();
    if (!token) continue;
    // Numbers count as widths only once the path token has been passed.
    if (path_token && *token == *path_token) after_path = true;
    if (after_path && token->kind() == SyntaxKind::NumberLiteral) widths.push_back(nine_slice_width(*token, ctx));
  }

  using ImageReference = ImageReference;
  // An empty path gives a valid reference to no image, not an error, and any widths read are
  // dropped.
  if (path->empty())
    return Expression::ImageReference{ImageReference{ImageReference::None{}}, node.to_source_location(), std::nullopt};
  if (path->starts_with("data:"))
    return Expression::ImageReference{
        ImageReference{ImageReference::DataUri{std::move(*path)}}, node.to_source_location(), nine_slice_of(widths)};

  const SourcePath& current = node.source_file()->path();
  std::optional<SourcePath> source;
  if (ctx.type_loader) {
    // Checked before the search and for absolute paths as well; a library error ends the
    // resolution instead of falling back to a path beside the file.
    if (auto error = ctx.type_loader->library_import_error(current, *path)) {
      ctx.diagnostics.push_error(std::move(*error), node);
      return invalid();
    }
    if (!is_absolute_image_path(*path)) source = ctx.type_loader->resolve_import_path(path_token, *path);
  }
  // Reached without a type loader, for absolute paths and when the search found nothing, so a
  // source is set by the time it is dereferenced.
  if (!source) source = path_beside(current, *path);
  return Expression::ImageReference{
      ImageReference{ImageReference::Source{std::move(*source)}}, node.to_source_location(), nine_slice_of(widths)};
}

void report_nesting_limit(const SyntaxNode& node, LookupCtx& ctx) {
  ctx.diagnostics.push_error(
      fmt::format("Maximum nesting level of {} reached: split this code into smaller parts", kExpressionNestingLimit),
      node);
}

// Has to agree with the cases of from_form_token: form_child hands over whatever is accepted here,
// and a kind without a case there ends in an internal error.
bool is_form_token(SyntaxKind kind) {
  return kind == SyntaxKind::StringLiteral || kind == SyntaxKind::NumberLiteral || kind == SyntaxKind::ColorLiteral;
}

// Has to agree with the cases of from_form_node in the same way. A kind missing here is skipped by
// form_child as if it were punctuation.
bool is_form_node(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::QualifiedName:
    case SyntaxKind::Expression:
    case SyntaxKind::CodeBlock:
    case SyntaxKind::ConditionalExpression:
    case SyntaxKind::BinaryExpression:
    case SyntaxKind::FunctionCallExpression:
    case SyntaxKind::IndexExpression:
    case SyntaxKind::MemberAccess:
    case SyntaxKind::SelfAssignment:
    case SyntaxKind::UnaryOpExpression:
    case SyntaxKind::StringTemplate:
    case SyntaxKind::AtImageUrl:
    case SyntaxKind::Array:
    case SyntaxKind::ObjectLiteral:
    case SyntaxKind::Closure:
    case SyntaxKind::AtGradient:
    case SyntaxKind::AtTr:
    case SyntaxKind::AtMarkdown:
    case SyntaxKind::AtKeys: return true;
    default: return false;
  }
}

// Whether `token` is the literal the configuration names as being edited.
bool is_edited_literal(const SyntaxToken& token, const LookupCtx& ctx) {
  if (ctx.type_loader == nullptr) return false;
  const auto& edited = ctx.type_loader->config.edited_literal;
  // An offset alone is ambiguous between files, so the path has to match too; the cheap offset
  // comparison runs first and settles nearly all tokens.
  return edited && token.span().offset == edited->offset && token.source_file() &&
         token.source_file()->path() == edited->path;
}

// Wraps the literal as the only argument of a builtin call, so the current value stays in the tree
// while the expression is no longer a literal.
Expression edited(BuiltinFunctionKind kind, Expression literal, const SyntaxToken& token) {
  std::vector<Expression> arguments;
  arguments.push_back(std::move(literal));
  return Expression::FunctionCall{Callable{Callable::Builtin{kind}}, std::move(arguments), token.to_source_location()};
}

// Builds the ordinary literal first and wraps it only if that succeeded and the token is the
// edited one. A literal that failed to parse is returned as it came, with its error already
// reported.
Expression from_form_token(const SyntaxToken& token, LookupCtx& ctx) {
  switch (token.kind()) {
    case SyntaxKind::StringLiteral: {
      Expression literal = from_string_literal(token, ctx);
      if (!literal.is<Expression::StringLiteral>() || !is_edited_literal(token, ctx)) return literal;
      return edited(BuiltinFunctionKind::EditedString, std::move(literal), token);
    }
    case SyntaxKind::NumberLiteral: {
      Expression literal = from_number_literal(token, ctx);
      const auto* number = literal.as<Expression::NumberLiteral>();
      // Percent literals stay ordinary literals even when they are the edited one.
      if (!number || number->unit == Unit::Percent || !is_edited_literal(token, ctx)) return literal;
      const Unit unit = number->unit;
      // The call carries the bare number and the unit is multiplied back on: an edited `12px`
      // becomes EditedNumber(12) * 1px, which keeps the type a length. A unitless number needs no
      // product.
      Expression value = edited(BuiltinFunctionKind::EditedNumber, Expression::NumberLiteral{number->value, Unit::None}, token);
      if (unit == Unit::None) return value;
      return Expression::BinaryExpression{std::move(value), Expression::NumberLiteral{1, unit}, U'*', std::nullopt};
    }
    case SyntaxKind::ColorLiteral: {
      Expression literal = from_color_literal(token, ctx);
      auto* cast = literal.as<Expression::Cast>();
      if (!cast || !cast->from->is<Expression::NumberLiteral>() || !is_edited_literal(token, ctx)) return literal;
      // Only the number inside the cast is replaced, so the expression is still typed as a colour.
      cast->from = Box<Expression>(edited(BuiltinFunctionKind::EditedNumber, std::move(*cast->from), token));
      return literal;
    }
    default: i_tarno_common::internal_error("a form token of no form");
  }
}

// Passes `discarded` on to nested expressions, blocks and conditionals only; for the others the
// flag stays cleared, so a call's arguments are not taken for discarded statements. `type` goes
// only to nested and binary expressions. Other forms leave it empty, and convert then works from
// the expression itself.
Expression from_form_node(const SyntaxNode& child, bool discarded, LookupCtx& ctx, std::optional<Type>* type) {
  switch (child.kind()) {
    case SyntaxKind::QualifiedName: return from_qualified_name_node(child, ctx);
    case SyntaxKind::Expression: ctx.result_discarded = discarded; return from_expression_node(child, ctx, type);
    case SyntaxKind::CodeBlock: ctx.result_discarded = discarded; return from_codeblock_node(child, ctx);
    case SyntaxKind::ConditionalExpression:
      ctx.result_discarded = discarded;
      return from_conditional_expression_node(child, ctx);
    case SyntaxKind::BinaryExpression: return from_binary_expression_node(child, ctx, type);
    case SyntaxKind::FunctionCallExpression: return from_function_call_node(child, ctx);
    case SyntaxKind::IndexExpression: return from_index_expression(child, ctx);
    case SyntaxKind::MemberAccess: return from_member_access_node(child, ctx);
    case SyntaxKind::SelfAssignment: return from_self_assignment(child, ctx);
    case SyntaxKind::UnaryOpExpression: return from_unary_expression(child, ctx);
    case SyntaxKind::StringTemplate: return from_string_template(child, ctx);
    case SyntaxKind::AtImageUrl: return from_image_url(child, ctx);
    case SyntaxKind::Array: return from_array_node(child, ctx);
    case SyntaxKind::ObjectLiteral: return from_object_literal_node(child, ctx);
    case SyntaxKind::Closure: return from_closure_node(child, std::nullopt, ctx);
    case SyntaxKind::AtGradient: return from_at_gradient(child, ctx);
    case SyntaxKind::AtTr: return from_at_tr(child, ctx);
    case SyntaxKind::AtMarkdown: return from_at_markdown(child, ctx);
    case SyntaxKind::AtKeys: return from_at_keys_node(child, ctx);
    default: i_tarno_common::internal_error("a form node of no form");
  }
}

}  // namespace

// Nearly all forms come back through here for their operands, which makes it the one place to
// bound recursion and to take the discarded flag. Callers that want the flag applied set it in ctx
// immediately before the call.
Expression from_expression_node(const SyntaxNode& node, LookupCtx& ctx, std::optional<Type>* type) {
  // Tested before the level is entered, so a too deep expression is reported and cut off without
  // touching its children.
  if (ctx.nesting_depth >= kExpressionNestingLimit) {
    report_nesting_limit(node, ctx);
    return invalid();
  }
  NestingLevel level(ctx);
  record_expected_type_probe(node, ctx);
  // Cleared before dispatch so that operands start with a used result; from_form_node sets it
  // again for the forms that pass it down.
  bool discarded = std::exchange(ctx.result_discarded, false);
  std::optional<NodeOrToken> form = form_child(node);
  // An expression node without a form child becomes invalid with no error from here.
  if (!form) return invalid();
  if (const SyntaxToken* token = form->as_token()) return from_form_token(*token, ctx);
  return from_form_node(*form->as_node(), discarded, ctx, type);
}

// The first child of a form kind decides; later ones, such as further operands, are not looked at.
std::optional<NodeOrToken> form_child(const SyntaxNode& node) {
  // Kinds are read from the green tree and the child places: a cursor is
  // made only for the child that decides, not for the blanks and punctuation
  // before it.
  const syntax_tree::Node& cursor = node.cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  const std::span<const syntax_tree::NodePlace> places = cursor.child_places();
  std::size_t child_node = 0;
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (child.is_token()) {
      if (is_form_token(syntax_kind_from_raw(child.token_kind())))
        return NodeOrToken(*cursor.child_or_token(i));
      continue;
    }
    // child_places lists nodes only, while the loop counts tokens too, hence the second index. It
    // has to advance for a node that is no form as well, or later kinds would be read from the
    // wrong place.
    const syntax_tree::NodePlace& place = places[child_node++];
    if (is_form_node(syntax_kind_from_raw(place.kind))) return NodeOrToken(cursor.child_at_place(place));
  }
  return std::nullopt;
}

// Resolves with `target` as a hint and then converts, since a form is free to ignore the hint. A
// type the resolver already worked out is handed to convert.
Expression from_expression_node_as(const SyntaxNode& node, const Type& target, LookupCtx& ctx) {
  std::optional<Type> type;
  Expression resolved =
      ctx.with_expected_type(target, [&](LookupCtx& inner) { return from_expression_node(node, inner, &type); });
  return convert(std::move(resolved), target, node, ctx, type);
}

// For children the grammar guarantees. The dereference relies on missing_child not returning.
SyntaxNode required_child(const SyntaxNode& node, SyntaxKind kind) {
  auto child = node.child_node(kind);
  if (!child) syntax_nodes::detail::missing_child("", kind);
  return std::move(*child);
}

Expression convert(Expression expression, const Type& target, const SyntaxNode& node, LookupCtx& ctx,
                   const std::optional<Type>& type) {
  // With a known type the conversion starts from it; otherwise maybe_convert_to is left to work
  // from the expression.
  if (type)
    return maybe_convert_from(std::move(expression), *type, target, node, ctx.diagnostics, *ctx.symbol_counters);
  return std::move(expression).maybe_convert_to(target, node, ctx.diagnostics, *ctx.symbol_counters);
}

}  // namespace i_tarno_compiler::passes
