/*
 * Turns what a name lookup finds into completion items. The scope function runs the default lookup
 * first and passes each entry through one dispatcher, which picks a namespace, enumeration,
 * expression or callable item by the kind of the result. Labels of properties, callbacks,
 * functions and elements use the spelling of their declaration where one is found, while
 * comparisons use the normalised form. Exported globals of other files come last, because they are
 * checked against the names the lookup has already offered.
 */
#include "lsp/language/completion/expression_items.h"

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "lsp/language/completion/auto_import.h"
#include "lsp/language/completion/element_scope.h"

namespace tarno_lsp::language::completion {
namespace expr = i_tarno_compiler;
using i_tarno_compiler::Function;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

// The longer of the two lists sets the count, since names may be missing or fewer than the types.
// With types {int, string} and names {"a"}, a skip of 0 gives "a", "string" and a skip of 1 gives
// "string". A skip at or past the count gives an empty list.
std::vector<std::string> argument_list_for_callable(const Function& signature, std::size_t skip) {
  std::size_t count = std::max(signature.args.size(), signature.arg_names.size());
  std::vector<std::string> out;
  for (std::size_t i = skip; i < count; ++i) {
    // An empty name counts as missing. A position with neither name nor type still adds an empty
    // text, so that later arguments keep their place.
    if (i < signature.arg_names.size() && !signature.arg_names[i].empty())
      out.push_back(signature.arg_names[i]);
    else if (i < signature.args.size())
      out.push_back(signature.args[i].to_string());
    else
      out.emplace_back();
  }
  return out;
}

namespace {

// A placeholder's text must not end the placeholder early or start another.
std::string escape_placeholder(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // In snippet syntax '$' starts a placeholder, '}' closes one and the backslash escapes both,
    // so all three need escaping: `a$}` becomes `a\$\}`.
    if (c == '\\' || c == '$' || c == '}') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The element's name as written in its declaration or id, when it is `name`.
std::string element_label(const expr::ElementWeak& weak, std::string_view name) {
  // The reference is weak: an element that is gone, or one without debug nodes, keeps the name the
  // lookup gave.
  auto element = weak.lock();
  if (!element || element->debug.empty()) return std::string(name);
  const auto& node = element->debug.front().node;
  std::optional<std::string_view> written;
  if (node.kind() == SyntaxKind::Component) {
    if (auto declared = node.child_node(SyntaxKind::DeclaredIdentifier))
      written = declared->child_text(SyntaxKind::Identifier);
  } else if (node.kind() == SyntaxKind::SubElement) {
    written = node.child_text(SyntaxKind::Identifier);
  }
  // An element can be reached by a name other than its own, so the written form is used only if it
  // normalises to the name looked up. Otherwise the label would show a word the lookup did not
  // offer.
  if (written && i_tarno_compiler::normalize_identifier(*written) == name) return std::string(*written);
  return std::string(name);
}

// The member's name as its declaration (or a base component's) writes it:
// '_' stays '_'.
std::string written_name(const i_tarno_compiler::NamedReference& reference) {
  if (auto element = reference.try_element()) {
    std::string written = de_normalize_property_name_with_element(element, reference.name());
    // An unchanged result may mean that no declaration was found, so the reference's own declared
    // name decides then, as it does when the element is gone.
    if (written != reference.name()) return written;
  }
  return reference.declared_name();
}

// The kind is tested before the signature is read. Other types give none, which later means
// "arguments unknown", not "no arguments".
std::optional<Function> signature_of(const Type& type) {
  if (type.kind() != TypeKind::Callback && type.kind() != TypeKind::Function) return std::nullopt;
  return type.signature();
}

// What the item builder needs to know of a callable, whatever its origin. A missing signature
// differs from one without arguments: the first is labelled "(..)", the second "()". `skip` counts
// the leading arguments that the call does not write between its parentheses.
struct CallableShape {
  std::string base;
  ItemKind kind = ItemKind::Function;
  std::optional<Function> signature;
  std::size_t skip = 0;
};

CallableShape shape_of(std::string_view name, const expr::Callable& callable) {
  return std::visit(
      [&](const auto& value) -> CallableShape {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, expr::Callable::Callback>) {
          return {written_name(value.reference), ItemKind::Method, signature_of(value.reference.ty()), 0};
        } else if constexpr (std::is_same_v<T, expr::Callable::Function>) {
          return {written_name(value.reference), ItemKind::Function, signature_of(value.reference.ty()), 0};
        } else {
          // A builtin has no declaration here to take a spelling from, so the looked-up name is
          // used as it is.
          return {std::string(name), ItemKind::Function, *expr::ty(value.function), 0};
        }
      },
      callable.value);
}

CompletionItem callable_item(std::string_view name, const i_tarno_compiler::LookupResultCallable& callable,
                             bool snippets) {
  CallableShape shape;
  if (const auto* plain = std::get_if<i_tarno_compiler::LookupResultCallable::Callable>(&callable.value)) {
    shape = shape_of(name, plain->callable);
  } else if (const auto* member =
                 std::get_if<i_tarno_compiler::LookupResultCallable::MemberFunction>(&callable.value)) {
    // The value before the dot fills a member function's first argument, so that argument is
    // skipped: a signature of two arguments gives one placeholder. If the member is not a plain
    // callable, only its name is known and the signature stays missing.
    if (const auto* inner = std::get_if<i_tarno_compiler::LookupResultCallable::Callable>(&member->member->value)) {
      shape = shape_of(name, inner->callable);
      shape.skip = 1;
    } else {
      shape.base = std::string(name);
    }
    // Set after shape_of, whose result replaces the whole shape including its kind.
    shape.kind = ItemKind::Method;
  } else {
    shape.base = std::string(name);
  }
  std::vector<std::string> arguments;
  if (shape.signature) arguments = argument_list_for_callable(*shape.signature, shape.skip);
  CompletionItem item;
  // Judged after the skip, so a member function whose only argument is the value before the dot is
  // labelled "()".
  bool no_arguments = shape.signature && arguments.empty();
  item.label = shape.base + (no_arguments ? "()" : "(..)");
  item.kind = shape.kind;
  // The bare name has to be set as insert text, because a client without one inserts the label,
  // here with its "()" or "(..)".
  if (!snippets) {
    item.insert_text = shape.base;
    return item;
  }
  std::string insert = shape.base;
  // With unknown arguments a single tab stop is left between the parentheses.
  if (!shape.signature) {
    insert += "($1)";
  } else {
    insert += "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) insert += ", ";
      // Tab stops count from 1, as 0 marks the final cursor position. Arguments {x, int} of `f`
      // give `f(${1:x}, ${2:int})`.
      insert += "${" + std::to_string(i + 1) + ":" + escape_placeholder(arguments[i]) + "}";
    }
    insert += ")";
  }
  item.insert_text = std::move(insert);
  item.insert_text_format = kSnippetFormat;
  return item;
}

CompletionItem expression_item(std::string_view name, const expr::Expression& expression) {
  CompletionItem item{.label = std::string(name), .detail = expression.ty().to_string()};
  // Only properties and elements get a label other than the looked-up name. An expression that
  // matches no branch keeps the item's default kind.
  if (const auto* property = expression.as<expr::Expression::PropertyReference>()) {
    item.label = written_name(property->reference);
    item.kind = ItemKind::Property;
  } else if (const auto* element = expression.as<expr::Expression::ElementReference>()) {
    item.label = element_label(element->element, name);
    item.kind = ItemKind::Class;
  } else if (expression.as<expr::Expression::BoolLiteral>() || expression.as<expr::Expression::Cast>() ||
             expression.as<expr::Expression::EasingCurve>()) {
    item.kind = ItemKind::Constant;
  } else if (expression.as<expr::Expression::RepeaterIndexReference>() ||
             expression.as<expr::Expression::RepeaterModelReference>() ||
             expression.as<expr::Expression::FunctionParameterReference>()) {
    item.kind = ItemKind::Variable;
  } else if (expression.as<expr::Expression::EnumerationValue>()) {
    item.kind = ItemKind::EnumMember;
  }
  return item;
}

}  // namespace

CompletionItem completion_item_from_expression(std::string_view name, i_tarno_compiler::LookupResult result,
                                               bool snippets) {
  return std::visit(
      [&](const auto& value) -> CompletionItem {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, i_tarno_compiler::LookupResult::Namespace>) {
          return CompletionItem{.label = std::string(name), .kind = ItemKind::Module};
        } else if constexpr (std::is_same_v<T, i_tarno_compiler::LookupResult::Enumeration>) {
          return CompletionItem{.label = std::string(name), .kind = ItemKind::Enum, .detail = value.enumeration->name};
        } else if constexpr (std::is_same_v<T, i_tarno_compiler::LookupResult::Expression>) {
          return expression_item(name, value.expression);
        } else {
          // The last branch takes every remaining alternative and reads its `callable`, so a new
          // alternative without that member fails to compile here.
          return callable_item(name, value.callable, snippets);
        }
      },
      result.value);
}

void completion_items_from_lookup(const i_tarno_compiler::LookupObject& scope, const i_tarno_compiler::LookupCtx& ctx,
                                  std::vector<CompletionItem>& items, bool snippets) {
  scope.for_each_entry(ctx, [&](const i_tarno_compiler::LookupEntry& entry) {
    items.push_back(completion_item_from_expression(entry.name(), entry.result(), snippets));
    // False keeps the walk going, so that each entry yields an item.
    return false;
  });
}

std::optional<std::vector<CompletionItem>> resolve_expression_scope(const i_tarno_compiler::LookupCtx& ctx,
                                                                    const i_tarno_editor_preview::DocumentCache& cache,
                                                                    bool snippets) {
  std::vector<CompletionItem> items;
  completion_items_from_lookup(i_tarno_compiler::default_lookup(), ctx, items, snippets);
  // Import items need a place in the source to work out their edits; without one, or without
  // snippets, the lookup's items are the whole answer.
  if (!snippets || !ctx.current_node) return items;
  std::optional<i_tarno_compiler::SyntaxToken> token;
  if (const auto* node = ctx.current_node->as_node())
    token = node->first_token();
  else
    token = *ctx.current_node->as_token();
  if (!token) return items;
  OfferedNames offered = offered_names(items);
  // The insertion into `offered` both tests and records a name, so two files exporting the same
  // global yield one item. It stands last in the condition so that an entry which is no exported
  // global does not use up its name.
  build_component_import_statements_edits(
      token->source_file(), cache,
      [&](const i_tarno_editor_preview::ComponentInformation& entry) {
        // Normalised, so a global written with '_' is not offered again.
        return entry.is_global && entry.is_exported &&
               offered.insert(i_tarno_compiler::normalize_identifier(entry.name)).second;
      },
      [&](const std::string& name, const std::string& file, i_tarno_common::protocol::TextEdit edit) {
        CompletionItem item = import_item(name, file, ItemKind::Class, std::move(edit));
        item.insert_text = name;
        item.insert_text_format = kSnippetFormat;
        items.push_back(std::move(item));
      });
  return items;
}

}  // namespace tarno_lsp::language::completion
