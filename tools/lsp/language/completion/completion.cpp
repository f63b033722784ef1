/*
 * Chooses what to complete from the token at the cursor, its parent node and the byte offset.
 * These are bundled into a Request, and dispatch tests them in a fixed order: unclosed strings,
 * comments, match cases, string literals and element type places come before the switches on the
 * parent's kind, because the parent alone would send them to the wrong list. The helpers then
 * narrow the place down by comparing the offset with token ranges, and ask the scope functions for
 * items. Here none means that nothing is offered at this place.
 */
#include "lsp/language/completion/completion.h"

#include <boost/json/object.hpp>

#include "compiler/loader/experimental_features.h"
#include "compiler/lookup/expression_members.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/lookup/result_members.h"
#include "compiler/object_tree/component.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/names.h"
#include "editor-preview/position_context.h"
#include "lsp/language/completion/auto_import.h"
#include "lsp/language/completion/element_scope.h"
#include "lsp/language/completion/expression_items.h"
#include "lsp/language/completion/keyword_items.h"
#include "lsp/language/completion/macro_items.h"
#include "lsp/language/completion/syntax_queries.h"
#include "lsp/language/completion/type_scope.h"

namespace tarno_lsp::language::completion {
namespace json = boost::json;
using i_tarno_compiler::ExperimentalFeature;
using i_tarno_compiler::SyntaxKind;
using i_tarno_editor_preview::DocumentCache;

// Walks down the JSON one level at a time, and a level that is missing or no object ends in none.
// An object under "completion" is enough for a result; snippet support keeps its default unless
// the client sends a boolean.
std::optional<CompletionCapabilities> completion_capabilities(const json::value& client_capabilities) {
  const auto* capabilities = client_capabilities.if_object();
  const auto* text_document = capabilities ? capabilities->if_contains("textDocument") : nullptr;
  const auto* text_document_object = text_document ? text_document->if_object() : nullptr;
  const auto* completion = text_document_object ? text_document_object->if_contains("completion") : nullptr;
  if (!completion || !completion->is_object()) return std::nullopt;
  CompletionCapabilities result;
  if (const auto* item = completion->as_object().if_contains("completionItem"); item && item->is_object())
    if (const auto* snippets = item->as_object().if_contains("snippetSupport"); snippets && snippets->is_bool())
      result.snippet_support = snippets->as_bool();
  return result;
}

namespace {

using Items = std::optional<std::vector<CompletionItem>>;

// Lives only for one completion_at call: the cache and the token are references into the caller's
// data, so a Request must not be stored.
struct Request {
  const i_tarno_editor_preview::DocumentCache& cache;
  const i_tarno_compiler::SyntaxToken& token;
  std::uint32_t offset;
  i_tarno_compiler::SyntaxNode parent;
  bool snippets;
  bool match;
  bool interfaces;

  // Built by position, so the order here has to match the fields of KeywordFlags. All three are
  // booleans, and a swap would compile silently.
  KeywordFlags flags() const { return {snippets, match, interfaces}; }
};

bool feature_enabled(const i_tarno_editor_preview::DocumentCache& cache, ExperimentalFeature feature) {
  return (cache.type_loader().config.experimental_features & i_tarno_compiler::feature_bit(feature)) != 0;
}

CompletionItem keyword_like(std::string label, std::optional<ItemKind> kind) {
  return CompletionItem{.label = std::move(label), .kind = kind, .detail = ""};
}

std::vector<CompletionItem> single(CompletionItem item) { return std::vector<CompletionItem>{std::move(item)}; }

// Dispatch asks this only after its first switch, so a kind that is handled there would have no
// effect here. Below these parents macros are tried first, then the expression scope.
bool is_expression_parent(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::BindingExpression:
    case SyntaxKind::CodeBlock:
    case SyntaxKind::ReturnStatement:
    case SyntaxKind::Expression:
    case SyntaxKind::StringTemplate:
    case SyntaxKind::AtGradient:
    case SyntaxKind::FunctionCallExpression:
    case SyntaxKind::IndexExpression:
    case SyntaxKind::SelfAssignment:
    case SyntaxKind::ConditionalExpression:
    case SyntaxKind::BinaryExpression:
    case SyntaxKind::UnaryOpExpression:
    case SyntaxKind::Array:
      return true;
    default:
      return false;
  }
}

template <class F>
Items in_lookup_ctx(const Request& request, const i_tarno_compiler::SyntaxNode& node, F&& f) {
  // Two layers can be empty: the outer one when no lookup context exists for the node, the inner
  // one when the callback itself finds nothing. Both come out as none, so callers need not tell
  // them apart.
  auto items = i_tarno_editor_preview::with_lookup_ctx(request.cache.type_loader(), node, request.offset,
                                                       std::forward<F>(f));
  if (!items) return std::nullopt;
  return std::move(*items);
}

Items expression_scope(const Request& request, const i_tarno_compiler::SyntaxNode& node) {
  return in_lookup_ctx(request, node, [&](i_tarno_compiler::LookupCtx& ctx) {
    return resolve_expression_scope(ctx, request.cache, request.snippets);
  });
}

// Whether the offset lies at or after the end of the node's first direct
// `kind` token.
bool after_token(const Request& request, const i_tarno_compiler::SyntaxNode& node, SyntaxKind kind) {
  // The end counts as after: for a colon covering 5 to 6, offset 6 passes and 5 does not. A node
  // without that token never passes.
  auto token = node.child_token(kind);
  return token && request.offset >= token->text_range().end;
}

bool strictly_inside(const Request& request) {
  // Both edges are excluded: for a literal covering 10 to 14, offsets 11 to 13 are inside, while
  // at 10 and 14 the cursor only touches it.
  auto range = request.token.text_range();
  return range.start < request.offset && request.offset < range.end;
}

// The match element whose case list holds the cursor, when the cursor
// stands where a case value is written.
std::optional<i_tarno_compiler::SyntaxNode> match_at_cursor(const Request& request) {
  const SyntaxKind kind = request.token.kind();
  // Within a literal the user is editing its content, so no case values are offered. At its edge
  // the search goes on, which lets a value just typed still be completed.
  if ((kind == SyntaxKind::StringLiteral || kind == SyntaxKind::NumberLiteral || kind == SyntaxKind::ColorLiteral) &&
      strictly_inside(request))
    return std::nullopt;
  const i_tarno_compiler::SyntaxNode& parent = request.parent;
  if (parent.kind() == SyntaxKind::MatchElement) {
    auto open = parent.child_token(SyntaxKind::LBrace);
    auto close = parent.child_token(SyntaxKind::RBrace);
    // Both bounds are inclusive, so a cursor right behind the opening brace or right before the
    // closing one still counts as in the case list.
    if (open && close && open->text_range().end <= request.offset && request.offset <= close->text_range().start)
      return parent;
    return std::nullopt;
  }
  // The climb stops at the nearest match element or case, so a cursor deep in a case's element
  // does not reach the match around it unless the test below says so. Ending at a wildcard case or
  // at a match element gives none.
  std::optional<i_tarno_compiler::SyntaxNode> nearest = parent;
  while (nearest && nearest->kind() != SyntaxKind::MatchElement && nearest->kind() != SyntaxKind::MatchCase &&
         nearest->kind() != SyntaxKind::WildcardMatchCase)
    nearest = nearest->parent();
  if (!nearest || nearest->kind() != SyntaxKind::MatchCase) return std::nullopt;
  bool outside_case_element = false;
  // Take a case with its value at 20 to 21, the colon at 21 to 22 and the element at 23 to 30.
  // Offsets up to 21 are in the value, 22 to 29 belong to the colon or the element, and from 30 on
  // the next case is being written. Without a colon the value is still unfinished, so the position
  // counts as the value's.
  if (auto sub = nearest->child_node(SyntaxKind::SubElement); sub && request.offset >= sub->text_range().end)
    outside_case_element = true;
  else if (auto colon = nearest->child_token(SyntaxKind::Colon); !colon)
    outside_case_element = true;
  else
    outside_case_element = request.offset <= colon->text_range().start;
  auto match = nearest->parent();
  if (outside_case_element && match && match->kind() == SyntaxKind::MatchElement) return match;
  return std::nullopt;
}

// Whether the offset lies inside a comment: within its text, or at the end
// of a line comment (where the cursor token is the line break after it).
bool in_comment(const Request& request) {
  std::optional<i_tarno_compiler::SyntaxToken> comment;
  if (request.token.kind() == SyntaxKind::Comment)
    comment = request.token;
  else if (request.token.text_range().start == request.offset)
    comment = request.token.prev_token();
  if (!comment || comment->kind() != SyntaxKind::Comment) return false;
  const auto range = comment->text_range();
  // For a line comment covering 4 to 8, offset 8 is still inside, since text typed there extends
  // it. A block comment that ends at 8 is closed, so 8 is outside. Offset 4 is outside for both.
  return range.start < request.offset &&
         (request.offset < range.end || (request.offset == range.end && comment->text().starts_with("//")));
}

// The token that decides whether an element type is being written: for a
// blank or a comment the one before it, else the cursor token when the offset
// is at its end.
std::optional<i_tarno_compiler::SyntaxToken> element_type_anchor(const Request& request) {
  const i_tarno_compiler::SyntaxToken& token = request.token;
  if (token.kind() == SyntaxKind::Whitespace || token.kind() == SyntaxKind::Comment) {
    // Skips runs of blanks and comments, so a comment between the colon and the cursor does not
    // hide the colon. None results at the start of the document.
    auto previous = token.prev_token();
    while (previous && (previous->kind() == SyntaxKind::Whitespace || previous->kind() == SyntaxKind::Comment))
      previous = previous->prev_token();
    return previous;
  }
  // In the middle of a token nothing has been finished that could introduce an element type.
  if (request.offset == token.text_range().end) return token;
  return std::nullopt;
}

bool is_element_type_place(const Request& request) {
  auto anchor = element_type_anchor(request);
  if (!anchor) return false;
  SyntaxKind parent = anchor->parent().kind();
  if (anchor->kind() == SyntaxKind::ColonEqual) return parent == SyntaxKind::SubElement || parent == SyntaxKind::Binding;
  // The parent separates the uses of a colon: in a repetition, a condition or a match case an
  // element follows, whereas the colon of a plain binding is followed by an expression and must
  // fail here.
  if (anchor->kind() == SyntaxKind::Colon)
    return parent == SyntaxKind::RepeatedElement || parent == SyntaxKind::ConditionalElement ||
           parent == SyntaxKind::MatchCase || parent == SyntaxKind::WildcardMatchCase;
  return false;
}

Items element_body(const Request& request) {
  // Behind an "@" in an element body only this one word is offered; the element's own members
  // would not fit after it.
  if (is_after_at(request.token)) return single(keyword_like("children", std::nullopt));
  // A brace that already follows turns snippets off for the scope items. The import items further
  // down get the unreduced setting, because add_components_to_import checks for the brace itself.
  const bool with_snippets = request.snippets && !is_followed_by_brace(request.token);
  auto items = resolve_element_scope(request.parent, request.cache, with_snippets);
  if (!items) return std::nullopt;
  append_element_body_keyword_items(request.parent, request.token, request.offset, request.cache, request.flags(),
                                    *items);
  // Components of other files are children too: none where no element may stand.
  if (!is_in_global(request.parent) && request.snippets && accepts_any_child_element(request.parent, request.cache))
    add_components_to_import(request.token, request.cache, *items);
  return items;
}

// Only the items of `kind` the element scope offers.
Items element_members(const Request& request, const i_tarno_compiler::SyntaxNode& element, ItemKind kind) {
  // Asked without snippets, as the name being completed already stands in a binding or connection.
  auto items = resolve_element_scope(element, request.cache, false);
  if (!items) return std::nullopt;
  std::erase_if(*items, [&](const CompletionItem& item) { return item.kind != kind; });
  return items;
}

Items binding(const Request& request) {
  // Behind the colon the value is written and gets the expression scope. Before it the property
  // name is being typed, so only properties of the enclosing element fit, and only while the
  // cursor is on an identifier.
  if (after_token(request, request.parent, SyntaxKind::Colon)) return expression_scope(request, request.parent);
  auto element = request.parent.parent();
  if (request.token.kind() == SyntaxKind::Identifier && element && element->kind() == SyntaxKind::Element)
    return element_members(request, *element, ItemKind::Property);
  return std::nullopt;
}

Items two_way_binding(const Request& request) {
  for (const auto& child : request.parent.children_with_tokens()) {
    const auto* token = child.as_token();
    if (!token || token->kind() != SyntaxKind::DoubleArrow) continue;
    // For an arrow covering 2 to 5, offset 4 gives none and 5 gives expressions. The first arrow
    // found decides.
    if (request.offset < token->text_range().end) return std::nullopt;
    return expression_scope(request, request.parent);
  }
  return std::nullopt;
}

Items callback_connection(const Request& request) {
  const i_tarno_compiler::SyntaxNode& connection = request.parent;
  switch (request.token.kind()) {
    case SyntaxKind::Identifier: {
      // The connection's parent need not be the element itself, so the climb goes on until one is
      // found.
      std::optional<i_tarno_compiler::SyntaxNode> element = connection.parent();
      while (element && element->kind() != SyntaxKind::Element) element = element->parent();
      if (!element) return std::nullopt;
      return element_members(request, *element, ItemKind::Method);
    }
    case SyntaxKind::Whitespace:
    case SyntaxKind::FatArrow: {
      auto name = connection.child_token(SyntaxKind::Identifier);
      auto arrow = connection.child_token(SyntaxKind::FatArrow);
      // This covers the gap of "changed =>", where a property name belongs. With the name at 0 to
      // 7 and the arrow at 8 to 10, offsets 7 and 8 pass, while 9 lies within the arrow.
      // Connections with another name get nothing here.
      if (!name || !arrow || request.offset < name->text_range().end || request.offset > arrow->text_range().start ||
          name->text() != "changed")
        return std::nullopt;
      return properties_for_changed_callbacks(connection, request.cache);
    }
    default:
      return std::nullopt;
  }
}

Items member_completion(const Request& request) {
  // The lambda states its return type because it returns both nullopt and a vector, which would
  // not deduce to one type.
  return in_lookup_ctx(request, request.parent, [&](i_tarno_compiler::LookupCtx& ctx) -> Items {
    auto object = request.parent.child_node(SyntaxKind::Expression);
    if (!object) return std::nullopt;
    // The part left of the dot is resolved as a real expression, so the members offered come from
    // its result and not from its spelling.
    auto expression = i_tarno_compiler::passes::from_expression_node(*object, ctx);
    std::vector<CompletionItem> items;
    completion_items_from_lookup(i_tarno_compiler::ExpressionLookup(expression), ctx, items, request.snippets);
    return items;
  });
}

// `a.b.` in an expression: the members of what the names before the cursor
// resolve to, one dot at a time.
Items qualified_name_completion(const Request& request) {
  return in_lookup_ctx(request, request.parent, [&](i_tarno_compiler::LookupCtx& ctx) -> Items {
    std::vector<i_tarno_compiler::SyntaxToken> names;
    for (const auto& child : request.parent.children_with_tokens()) {
      const auto* token = child.as_token();
      if (!token) continue;
      // The cursor token is added whatever its kind and ends the walk, so names behind the cursor
      // have no influence. Dots before it are left out. For "a.b." with the cursor on the second
      // dot, the list becomes a, b and that dot.
      if (*token == request.token) {
        names.push_back(*token);
        break;
      }
      if (token->kind() == SyntaxKind::Identifier) names.push_back(*token);
    }
    // The cursor is on the first name, so there is nothing to look inside yet and the whole scope
    // applies.
    if (names.empty() || names.front() == request.token)
      return resolve_expression_scope(ctx, request.cache, request.snippets);
    auto current =
        i_tarno_compiler::default_lookup().lookup(ctx, i_tarno_compiler::normalize_identifier(names.front().text()));
    if (!current) return std::nullopt;
    // Starts at 1 because the first name was looked up in the global lookup; each further name is
    // looked up in the previous result. In "a.b." this resolves b within a, then stops at the dot.
    // A name that does not resolve ends the completion, as its members are unknown.
    for (std::size_t i = 1; i < names.size() && !(names[i] == request.token); ++i) {
      auto next =
          i_tarno_compiler::ResultLookup(*current).lookup(ctx, i_tarno_compiler::normalize_identifier(names[i].text()));
      if (!next) return std::nullopt;
      current = std::move(next);
    }
    // Members are listed only on the dot itself. With the cursor on b in "a.b", the walk resolves
    // a and then ends here with none.
    if (request.token.kind() != SyntaxKind::Dot) return std::nullopt;
    std::vector<CompletionItem> items;
    completion_items_from_lookup(i_tarno_compiler::ResultLookup(*current), ctx, items, request.snippets);
    return items;
  });
}

Items qualified_name(const Request& request) {
  // A qualified name looks the same in a value, a type and an element's base, so the node around
  // it decides which scope applies.
  auto holder = request.parent.parent();
  if (!holder) return std::nullopt;
  switch (holder->kind()) {
    case SyntaxKind::Expression:
      return qualified_name_completion(request);
    case SyntaxKind::Type:
      return resolve_type_scope(request.token, request.cache);
    case SyntaxKind::Element: {
      auto declaring = holder->parent();
      if (!is_interface_root_element(declaring))
        return element_type_completions(request.token, request.cache, request.snippets);
      if (!request.interfaces) return std::nullopt;
      // Reached only for an interface's root element, so this relies on is_interface_root_element
      // being false when there is no parent. Once the keyword is written, an interface name
      // follows; until then the keyword itself is the one thing to offer.
      if (has_inherits_keyword(*declaring))
        return resolve_implement_interface_name_scope(request.parent, request.token, request.cache, request.snippets,
                                                      std::nullopt);
      return single(inherits_item());
    }
    case SyntaxKind::ImplementStatement:
      if (!request.interfaces) return std::nullopt;
      return resolve_implement_interface_name_scope(request.parent, request.token, request.cache, request.snippets,
                                                    implement_statement_completion_suffix(*holder));
    default:
      return std::nullopt;
  }
}

Items declared_identifier(const Request& request) {
  auto holder = request.parent.parent();
  if (!holder) return std::nullopt;
  if (holder->kind() == SyntaxKind::PropertyChangedCallback)
    return properties_for_changed_callbacks(*holder, request.cache);
  if (holder->kind() == SyntaxKind::ImplementStatement && request.interfaces)
    return resolve_implement_target_scope(request.parent);
  return std::nullopt;
}

Items dispatch(const Request& request) {
  const i_tarno_compiler::SyntaxToken& token = request.token;
  const i_tarno_compiler::SyntaxNode& parent = request.parent;

  // Whatever a string not closed yet holds is text, however it lexes.
  if (auto in_string = unclosed_string_completion(token, request.offset, request.interfaces)) return *in_string;
  // Has to come after the string test: a "//" within an unclosed string may lex as a comment
  // although it is text.
  if (in_comment(request)) return std::nullopt;

  // Must precede the string literal test, which would end with none for a cursor at the edge of a
  // string used as a case value.
  if (request.match)
    if (auto match = match_at_cursor(request)) return match_completion(request.cache, *match, request.offset);

  if (token.kind() == SyntaxKind::StringLiteral) {
    // Only image URLs and import paths have completions within a string; other closed literals are
    // plain text.
    if (parent.kind() == SyntaxKind::AtImageUrl || parent.kind() == SyntaxKind::ImportSpecifier)
      return string_completion(token, request.offset, request.interfaces);
    return std::nullopt;
  }

  // Tested before the parent switch since a blank behind ":=" or ":" may hang below another
  // parent, and a ":=" in a binding would otherwise be taken for an ordinary binding.
  if (is_element_type_place(request)) return element_type_completions(token, request.cache, request.snippets);

  switch (parent.kind()) {
    case SyntaxKind::Element:
      return element_body(request);
    case SyntaxKind::Binding:
      return binding(request);
    case SyntaxKind::TwoWayBinding:
      return two_way_binding(request);
    case SyntaxKind::ImplementStatement:
      if (request.interfaces && after_token(request, parent, SyntaxKind::DoubleArrow))
        return resolve_implement_target_scope(parent);
      return std::nullopt;
    case SyntaxKind::CallbackConnection:
      return callback_connection(request);
    case SyntaxKind::ReturnType:
    case SyntaxKind::Type:
    case SyntaxKind::ObjectType:
    case SyntaxKind::ArrayType:
      return resolve_type_scope(token, request.cache);
    case SyntaxKind::PropertyDeclaration:
      // Only the angle bracket counts here: a cursor on another direct token of the declaration,
      // such as its keyword, is not at a type.
      if (token.kind() == SyntaxKind::LAngle) return resolve_type_scope(token, request.cache);
      return std::nullopt;
    case SyntaxKind::CallbackDeclaration: {
      auto open = parent.child_token(SyntaxKind::LParent);
      // Compares the token's start, not the offset, so a cursor on the parenthesis itself gives
      // none and tokens behind it give types.
      if (open && token.text_range().start >= open->text_range().end) return resolve_type_scope(token, request.cache);
      return std::nullopt;
    }
    default:
      break;
  }
  if (is_expression_parent(parent.kind())) {
    // Macros take precedence when the token calls for them; otherwise the same place is an
    // ordinary expression.
    if (auto macros = macro_completions(token, request.snippets)) return macros;
    return expression_scope(request, parent);
  }
  switch (parent.kind()) {
    case SyntaxKind::AtKeys:
      return in_lookup_ctx(request, parent,
                           [](const i_tarno_compiler::LookupCtx& ctx) { return at_keys_completions(ctx); });
    case SyntaxKind::ObjectMember:
      // Before the colon the member's own name is being typed, for which nothing is offered.
      if (after_token(request, parent, SyntaxKind::Colon)) return expression_scope(request, parent);
      return std::nullopt;
    case SyntaxKind::MemberAccess:
      if (after_token(request, parent, SyntaxKind::Dot)) return member_completion(request);
      return std::nullopt;
    case SyntaxKind::QualifiedName:
      return qualified_name(request);
    case SyntaxKind::ImportIdentifierList:
      return imported_names(parent, token, request.cache);
    case SyntaxKind::ExternalName: {
      // The name being typed in the list: the editor filters what it exports.
      auto identifier = parent.parent();
      auto list = identifier ? identifier->parent() : std::nullopt;
      if (list && list->kind() == SyntaxKind::ImportIdentifierList) return imported_names(*list, token, request.cache);
      return std::nullopt;
    }
    case SyntaxKind::Document:
      return top_level_keyword_items(token, request.flags());
    case SyntaxKind::Component:
      return component_header_items(parent, request.offset);
    case SyntaxKind::State:
      return state_items(request.snippets);
    case SyntaxKind::PropertyAnimation:
      return animation_property_items(parent, token, request.cache, request.snippets);
    case SyntaxKind::DeclaredIdentifier:
      return declared_identifier(request);
    case SyntaxKind::PropertyChangedCallback: {
      auto keyword = parent.child_token(SyntaxKind::Identifier);
      // Strictly behind the keyword: if it covers 4 to 11, offset 11 may still extend the word, so
      // properties start at 12.
      if (keyword && request.offset > keyword->text_range().end)
        return properties_for_changed_callbacks(parent, request.cache);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<CompletionItem>> completion_at(const i_tarno_editor_preview::DocumentCache& cache,
                                                         const i_tarno_compiler::SyntaxToken& token,
                                                         std::uint32_t offset,
                                                         const std::optional<CompletionCapabilities>& capabilities) {
  // Filled by position, so these values must keep the field order of Request; the last three are
  // all booleans. A client without completion capabilities is treated as one without snippet
  // support.
  Request request{cache,
                  token,
                  offset,
                  token.parent(),
                  capabilities && capabilities->snippet_support,
                  feature_enabled(cache, ExperimentalFeature::Match),
                  feature_enabled(cache, ExperimentalFeature::Interfaces)};
  return dispatch(request);
}

}  // namespace tarno_lsp::language::completion
