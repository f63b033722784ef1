// Classification of the token under the cursor, and the declarations it leads to.
#include "editor-preview/token_info.h"

#include <set>
#include <vector>

#include "common/internal_error.h"
#include "compiler/lookup/expression_members.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/lookup/result_members.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/names.h"
#include "editor-preview/element.h"
#include "editor-preview/position_context.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::ElementRc;
using i_tarno_compiler::ElementType;
using i_tarno_compiler::LookupCtx;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::TypeLoader;

using i_tarno_compiler::Callable;
using i_tarno_compiler::Document;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::Expression;
using i_tarno_compiler::LookupResult;
using i_tarno_compiler::LookupResultCallable;
using i_tarno_compiler::normalize_identifier;
using i_tarno_compiler::QualifiedTypeName;
using i_tarno_compiler::StructName;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_compiler::TypeRegister;

namespace {

// Goes by the path of the token's own file. The result is null if the loader holds no document for
// it, and the callers then report nothing.
const Document* current_document(const TypeLoader& loader, const SyntaxToken& token) {
  return loader.get_document(token.source_file()->path());
}

// Looks at direct children only, so a declaration in a nested element is not found. The first
// match wins if a name is declared twice. `name` is compared as it stands, so callers normalize it
// beforehand.
std::optional<SyntaxNode> child_declaring(const SyntaxNode& element, SyntaxKind kind, const std::string& name) {
  for (const SyntaxNode& child : element.children())
    if (child.kind() == kind && declared_name(child) == name) return child;
  return std::nullopt;
}

// A declaration of `name` in the element's own source, else the base chain's.
std::optional<TokenInfo> member_of_element(const TypeLoader& loader, const SyntaxNode& element, SyntaxKind kind,
                                           const std::string& name) {
  if (std::optional<SyntaxNode> declaration = child_declaring(element, kind, name)) {
    if (kind == SyntaxKind::CallbackDeclaration) return TokenInfo{TokenInfo::CallbackDecl{*declaration}};
    return TokenInfo{TokenInfo::PropertyDecl{*declaration}};
  }
  // This does not check that the member exists. For `x: 1px` in a Rectangle with no such
  // declaration of its own, the result is an InheritedMember of Rectangle and "x"; the search
  // along the base chain happens later, in TokenInfo::declaration.
  return find_property_declaration_in_base(loader, element, name);
}

bool span_contains(const i_tarno_compiler::SourceLocation& location, i_tarno_compiler::syntax_tree::TextRange range) {
  // An invalid span contains nothing. Otherwise both ends count as inside: offset 10 with length
  // 20 accepts the range 28..30 but not 29..31.
  if (!location.span.is_valid()) return false;
  return location.span.offset <= range.start && range.end <= location.span.offset + location.span.length;
}

std::optional<TokenInfo> element_type_info(const TypeRegister& tr, const std::string& name) {
  auto found = tr.lookup_element(name);
  if (!found) return std::nullopt;
  return TokenInfo{TokenInfo::ElementTypeName{*found}};
}

// The component whose root element is `element`, if any. Where the
// component shadows its base's name in the register, the base is read as the
// compiler resolved it before: `component TabWidget inherits TabWidget` names
// the imported or builtin TabWidget.
const i_tarno_compiler::Component* component_of_root(const Document& document, const SyntaxNode& element) {
  // The match is by file and text range, not by name, because the caller deals with components
  // whose name also denotes something else. The returned pointer is borrowed from
  // document.components and must not outlive the document.
  std::optional<SyntaxNode> component = element.parent();
  if (!component || component->kind() != SyntaxKind::Component) return nullptr;
  for (const auto& candidate : document.components)
    if (candidate && candidate->node && candidate->root_element &&
        candidate->node->source_file() == component->source_file() &&
        candidate->node->text_range() == component->text_range())
      return candidate.get();
  return nullptr;
}

std::optional<TokenInfo> declared_identifier_info(const TypeLoader& loader, const SyntaxToken& token,
                                                  const SyntaxNode& declared) {
  if (token.kind() != SyntaxKind::Identifier) return std::nullopt;
  // A DeclaredIdentifier looks the same wherever it stands; only its parent tells what is being
  // declared.
  std::optional<SyntaxNode> d = declared.parent();
  if (!d) return std::nullopt;
  const std::string name = normalize_identifier(token.text());
  switch (d->kind()) {
    case SyntaxKind::PropertyDeclaration:
    case SyntaxKind::PropertyChangedCallback: {
      // A changed callback only mentions a property, so both kinds search the enclosing element
      // for the property's declaration. If the element does not declare it, the answer moves on to
      // its base type.
      std::optional<SyntaxNode> element = d->parent();
      if (!element || element->kind() != SyntaxKind::Element) return std::nullopt;
      return member_of_element(loader, *element, SyntaxKind::PropertyDeclaration, name);
    }
    case SyntaxKind::CallbackDeclaration: return TokenInfo{TokenInfo::CallbackDecl{*d}};
    case SyntaxKind::Function: return TokenInfo{TokenInfo::FunctionDecl{*d}};
    case SyntaxKind::Component: {
      const Document* document = current_document(loader, token);
      if (!document) return std::nullopt;
      // The register holds one element type per name, which need not be the declaration under the
      // cursor. With two components of one name in a file, the one whose text does not cover the
      // token is turned down here instead of being shown for the wrong declaration.
      auto found = document->local_register->lookup_element(name);
      if (!found || !found->is(ElementTypeKind::Component)) return std::nullopt;
      const auto& node = found->as_component()->node;
      if (!node || !node->text_range().contains_range(token.text_range())) return std::nullopt;
      return TokenInfo{TokenInfo::ElementTypeName{*found}};
    }
    case SyntaxKind::StructDeclaration:
    case SyntaxKind::EnumDeclaration: {
      const Document* document = current_document(loader, token);
      if (!document) return std::nullopt;
      Type type = document->local_register->lookup(name);
      // Stays empty for a type without a source node, such as a struct whose name is not a
      // StructName::User, or when the register's type is of the other kind. Both then end as no
      // result.
      std::optional<i_tarno_compiler::SourceLocation> location;
      if (d->kind() == SyntaxKind::StructDeclaration && type.is(TypeKind::Struct)) {
        if (const auto* user = std::get_if<StructName::User>(&type.struct_record().name.value)) location = user->node;
      } else if (d->kind() == SyntaxKind::EnumDeclaration && type.is(TypeKind::Enumeration)) {
        location = type.enumeration_record().node;
      }
      // The same test as for components: the type registered under this name has to be the one
      // declared around the token.
      if (!location || !span_contains(*location, token.text_range())) return std::nullopt;
      return TokenInfo{TokenInfo::TypeName{std::move(type)}};
    }
    default: return std::nullopt;
  }
}

std::optional<TokenInfo> import_path_info(const TypeLoader& loader, const SyntaxToken& token, const SyntaxNode& n) {
  // Serves both imports and module exports, and any token in the statement that reaches this point
  // leads to the path, not just the string itself.
  std::optional<std::string_view> literal = n.child_text(SyntaxKind::StringLiteral);
  if (!literal) return std::nullopt;
  std::string_view text = *literal;
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  if (text.starts_with("@"))
    if (auto resolved = loader.resolve_import_path(token, text)) return TokenInfo{TokenInfo::ImportPath{*resolved}};
  // Also reached when an "@" path could not be resolved, which is then treated like a relative
  // one. Relative paths start at the directory of the importing file: "sub/b.tarno" in
  // /w/main.tarno becomes /w/sub/b.tarno.
  auto joined = token.source_file()->path().parent().join(text);
  if (!joined) return std::nullopt;
  return TokenInfo{TokenInfo::ImportPath{std::move(*joined)}};
}

// The qualified name in an expression, resolved up to the part under the cursor.
std::optional<TokenInfo> qualified_name_info(const TypeLoader& loader, const SyntaxToken& token,
                                             const SyntaxNode& qualified_name) {
  // The context is taken at the start of the whole name, wherever the cursor is in it, since the
  // first part has to be resolved in the surrounding scope. The result is nested: the outer
  // optional is empty without a context, the inner one when a part does not resolve.
  auto result = with_lookup_ctx(
      loader, qualified_name, qualified_name.text_range().start, [&](LookupCtx& ctx) -> std::optional<LookupResult> {
        std::optional<LookupResult> current;
        for (const auto& child : qualified_name.children_with_tokens()) {
          const SyntaxToken* identifier = child.as_token();
          if (!identifier || identifier->kind() != SyntaxKind::Identifier) continue;
          const std::string name = normalize_identifier(identifier->text());
          // The first part is looked up in the scope, each later one among the members of the
          // result so far. For `a.b.c` with the cursor on `b`, `a` comes from default_lookup, `b`
          // from the result for `a`, and `c` is not looked at.
          current = current ? i_tarno_compiler::ResultLookup(*current).lookup(ctx, name)
                            : i_tarno_compiler::default_lookup().lookup(ctx, name);
          if (!current) return std::nullopt;
          // Compares the token, not its text; in `a.a` with the cursor on the second part, the
          // first must not end the walk.
          if (*identifier == token) return current;
        }
        return std::nullopt;
      });
  if (!result || !*result) return std::nullopt;
  return token_info_from_lookup_result(std::move(**result));
}

// The element whose members the names of an animation or a state change
// denote: the one an `animate` is written in, or the one holding the
// `states` or `transitions` list; and whether an element id may come first.
struct NamingElement {
  SyntaxNode element;
  bool ids_allowed;
};

// `holder` is the PropertyAnimation or StatePropertyChange that the name is written in. The path
// up to the element differs by construct, and any shape not listed here gives no result.
std::optional<NamingElement> naming_element(const SyntaxNode& holder) {
  auto parent_of = [](const std::optional<SyntaxNode>& node) { return node ? node->parent() : std::nullopt; };
  std::optional<SyntaxNode> up = holder.parent();
  if (!up) return std::nullopt;
  if (holder.kind() == SyntaxKind::PropertyAnimation) {
    // An `animate` directly in an element names that element's own properties, so an id in front
    // is not accepted.
    if (up->kind() == SyntaxKind::Element) return NamingElement{*up, false};
    if (up->kind() != SyntaxKind::Transition) return std::nullopt;
    // The parent of a Transition tells the two notations apart. A State is two levels below its
    // element, with the states list between them; a Transitions list is only one level below.
    up = up->parent();
  }
  // A state (in `states [ ... ]`) or a legacy `transitions [ ... ]` list.
  if (up && up->kind() == SyntaxKind::State)
    up = parent_of(up->parent());
  else if (up && up->kind() == SyntaxKind::Transitions && holder.kind() == SyntaxKind::PropertyAnimation)
    up = up->parent();
  else
    return std::nullopt;
  if (!up || up->kind() != SyntaxKind::Element) return std::nullopt;
  return NamingElement{*up, true};
}

// A name after `animate` or on the left of a state's change (`prop` or
// `id.prop`), resolved as the compiler does when it reads them: the property
// of the naming element, or the element of that id and its property.
std::optional<TokenInfo> animated_or_state_member_info(const TypeLoader& loader, const SyntaxToken& token,
                                                       const SyntaxNode& qualified_name, const SyntaxNode& holder) {
  // The dot of `id.prop` and any space or comment in the name lead nowhere.
  if (token.kind() != SyntaxKind::Identifier) return std::nullopt;
  std::optional<NamingElement> owner = naming_element(holder);
  if (!owner) return std::nullopt;
  std::vector<SyntaxToken> parts;
  for (const auto& child : qualified_name.children_with_tokens())
    if (const SyntaxToken* part = child.as_token(); part && part->kind() == SyntaxKind::Identifier)
      parts.push_back(*part);
  // `box.x` has two parts and is accepted only where ids are allowed; `a.b.c` is turned down
  // everywhere. An empty name must stop here too, as the parts are indexed below.
  if (parts.empty() || parts.size() > (owner->ids_allowed ? 2u : 1u)) return std::nullopt;
  // From here on the compiled element is needed, not just its syntax, because ids and inherited
  // properties are resolved on it.
  ElementRc element = compiled_element_of(loader, owner->element);
  if (!element) return std::nullopt;
  if (parts.size() == 2) {
    ElementRc target = i_tarno_compiler::find_element_by_id(element, normalize_identifier(parts[0].text()));
    if (!target) return std::nullopt;
    // With the cursor on `box` in `box.x` the element itself is the answer. With the cursor on
    // `x`, the target replaces the naming element, so that the property lookup below runs on it.
    if (token == parts[0]) return TokenInfo{TokenInfo::ElementHandle{std::move(target)}};
    element = std::move(target);
  }
  // The result refers to the name it was given.
  const std::string name = normalize_identifier(token.text());
  const i_tarno_compiler::PropertyLookupResult found =
      element->lookup_property(name, i_tarno_compiler::PropertyLookupMode::Local);
  if (!found.is_valid()) return std::nullopt;
  // The key the compiler binds the member under.
  std::string key = found.declaration_name ? *found.declaration_name : std::string(found.resolved_name);
  // declaration_name takes precedence over resolved_name, so the reference may carry another name
  // than the one under the cursor. The key is an owned string because `found` may point into
  // `name`.
  return TokenInfo{TokenInfo::PropertyRef{i_tarno_compiler::NamedReference::make(element, key)}};
}

std::optional<TokenInfo> member_access_info(const TypeLoader& loader, const SyntaxToken& token,
                                            const SyntaxNode& member_access) {
  if (token.kind() != SyntaxKind::Identifier) return std::nullopt;
  // Compiles the expression before the dot to learn its type, then looks the token's name up among
  // the members of that result. Unlike in qualified_name_info, the receiver can be any expression,
  // not only a chain of names.
  auto result = with_lookup_ctx(
      loader, member_access, member_access.text_range().start, [&](LookupCtx& ctx) -> std::optional<LookupResult> {
        std::optional<SyntaxNode> object = member_access.child_node(SyntaxKind::Expression);
        if (!object) return std::nullopt;
        Expression receiver = i_tarno_compiler::passes::from_expression_node(*object, ctx);
        return i_tarno_compiler::ExpressionLookup(receiver).lookup(ctx, normalize_identifier(token.text()));
      });
  if (!result || !*result) return std::nullopt;
  return token_info_from_lookup_result(std::move(**result));
}

}  // namespace

// Climbs from the token towards the root until it meets a node kind it handles. Every handled kind
// returns, with or without a result, so the innermost one decides and outer nodes are not tried
// after it. A new case must therefore take into account which tokens pass through it on the way
// up.
std::optional<TokenInfo> token_info(const TypeLoader& loader, const SyntaxToken& token) {
  const SyntaxNode n = token.parent();
  // Handled before the climb, which has no case for this node and would move on to the enclosing
  // nodes. The literal is unescaped first, as its raw text has quotes and escapes, and is then
  // joined to the directory of the file: "img/a.png" in /w/main.tarno gives /w/img/a.png.
  if (n.kind() == SyntaxKind::AtImageUrl && token.kind() == SyntaxKind::StringLiteral) {
    std::optional<std::string> decoded = i_tarno_compiler::unescape_string(token.text());
    if (!decoded) return std::nullopt;
    auto joined = token.source_file()->path().parent().join(*decoded);
    if (!joined) return std::nullopt;
    return TokenInfo{TokenInfo::ImagePath{std::move(*joined)}};
  }
  for (std::optional<SyntaxNode> node = n; node; node = node->parent()) {
    switch (node->kind()) {
      case SyntaxKind::QualifiedName: {
        // The same node kind is used for types, expressions, animated properties, element bases
        // and implemented interfaces; the parent decides which lookup applies.
        std::optional<SyntaxNode> p = node->parent();
        if (!p) return std::nullopt;
        if (p->kind() == SyntaxKind::Type) {
          const Document* document = current_document(loader, token);
          if (!document) return std::nullopt;
          // The looked-up type is passed on unchecked. For a type like `int` the info exists, but
          // declaration() finds nothing for it.
          return TokenInfo{
              TokenInfo::TypeName{document->local_register->lookup_qualified(QualifiedTypeName::from_node(*node).members)}};
        }
        if (p->kind() == SyntaxKind::Expression && token.kind() == SyntaxKind::Identifier)
          return qualified_name_info(loader, token, *node);
        if (p->kind() == SyntaxKind::PropertyAnimation || p->kind() == SyntaxKind::StatePropertyChange)
          return animated_or_state_member_info(loader, token, *node, *p);
        if (p->kind() == SyntaxKind::Element) {
          if (is_element_node_ignored(*p)) return std::nullopt;
          const Document* document = current_document(loader, token);
          if (!document) return std::nullopt;
          std::optional<TokenInfo> named =
              element_type_info(*document->local_register, QualifiedTypeName::text_of(*node));
          const auto* named_type = named ? named->as<TokenInfo::ElementTypeName>() : nullptr;
          const auto* component = component_of_root(*document, *p);
          // True if the written name leads back to the component whose root this is, which would
          // make it its own base. The base_type that the compiler resolved is used instead.
          // `component` is tested first because the branch dereferences it.
          if (component && named_type && named_type->type.as_component().get() == component) {
            // A base the compiler could not resolve names nothing, not the
            // component of that name.
            const ElementType& base = component->root_element->base_type;
            if (base.is(ElementTypeKind::Error)) return std::nullopt;
            return TokenInfo{TokenInfo::ElementTypeName{base}};
          }
          return named;
        }
        if (p->kind() == SyntaxKind::ImplementStatement) {
          const Document* document = current_document(loader, token);
          if (!document) return std::nullopt;
          return element_type_info(*document->local_register, QualifiedTypeName::text_of(*node));
        }
        return std::nullopt;
      }
      case SyntaxKind::MemberAccess: return member_access_info(loader, token, *node);
      case SyntaxKind::ImportIdentifier: {
        const Document* document = current_document(loader, token);
        if (!document) return std::nullopt;
        // The register knows an import by its local name. When InternalName is present that is the
        // one to look up, even with the cursor on the external name; without it, ExternalName is
        // also the local name.
        std::optional<SyntaxNode> written = node->child_node(SyntaxKind::InternalName);
        if (!written) written = node->child_node(SyntaxKind::ExternalName);
        std::optional<std::string> name = written ? i_tarno_compiler::identifier_text(*written) : std::nullopt;
        if (!name) return std::nullopt;
        return element_type_info(*document->local_register, *name);
      }
      case SyntaxKind::ExportSpecifier: {
        const Document* document = current_document(loader, token);
        if (!document) return std::nullopt;
        // document->exports is searched by the exported name, which for a renamed export differs
        // from the local one, so the second half of the pair is used. An entry that is not a
        // component is taken to be a Type.
        const auto exported = i_tarno_compiler::ExportedName::from_export_specifier(*node).second;
        const auto* found = document->exports.find(exported.name);
        if (!found) return std::nullopt;
        if (const auto* component = std::get_if<i_tarno_compiler::ComponentRc>(found))
          return TokenInfo{TokenInfo::ElementTypeName{ElementType::component(*component)}};
        return TokenInfo{TokenInfo::TypeName{std::get<Type>(*found)}};
      }
      case SyntaxKind::ExportModule:
      case SyntaxKind::ImportSpecifier: return import_path_info(loader, token, *node);
      // Ends the climb at the edge of a binding's value. Without it, an identifier in the value
      // that no inner node handled would reach the Binding case and be read as the name being
      // bound.
      case SyntaxKind::BindingExpression: return std::nullopt;
      case SyntaxKind::Binding:
      case SyntaxKind::TwoWayBinding:
      case SyntaxKind::CallbackConnection: {
        if (token.kind() != SyntaxKind::Identifier) return std::nullopt;
        const std::string name = normalize_identifier(token.text());
        if (node->kind() != SyntaxKind::Binding) {
          // These two kinds can hold more identifiers than the bound name. In `c(a, b) => { }`
          // only `c` matches the node's own identifier.
          std::optional<std::string_view> own = node->child_text(SyntaxKind::Identifier);
          if (!own || normalize_identifier(*own) != name) return std::nullopt;
        }
        std::optional<SyntaxNode> element = node->parent();
        // A binding that is not directly in an element, such as `duration: 1s` inside `animate`,
        // sets no member of an element and gives no result.
        if (!element || element->kind() != SyntaxKind::Element) return std::nullopt;
        return member_of_element(loader, *element,
                                 node->kind() == SyntaxKind::CallbackConnection ? SyntaxKind::CallbackDeclaration
                                                                                : SyntaxKind::PropertyDeclaration,
                                 name);
      }
      case SyntaxKind::DeclaredIdentifier: return declared_identifier_info(loader, token, *node);
      default: break;
    }
  }
  return std::nullopt;
}

std::optional<TokenInfo> token_info_from_lookup_result(LookupResult result) {
  // An expression counts only if it refers to something declared: a property, an element, a
  // repeater's model, a struct field or an enumeration value. Literals, arithmetic and the like
  // give nothing.
  if (auto* value = result.as<LookupResult::Expression>()) {
    Expression& expression = value->expression;
    if (auto* property = expression.as<Expression::PropertyReference>())
      return TokenInfo{TokenInfo::PropertyRef{property->reference}};
    if (auto* element = expression.as<Expression::ElementReference>()) {
      // The expression holds its element weakly. It is locked here so that the returned info keeps
      // the element alive; if the element is already gone there is nothing to show.
      if (ElementRc alive = element->element.lock()) return TokenInfo{TokenInfo::ElementHandle{std::move(alive)}};
      return std::nullopt;
    }
    if (auto* model = expression.as<Expression::RepeaterModelReference>()) {
      if (ElementRc alive = model->element.lock()) return TokenInfo{TokenInfo::RepeaterModelData{std::move(alive)}};
      return std::nullopt;
    }
    if (auto* field = expression.as<Expression::StructFieldAccess>()) {
      Type base = field->base->ty();
      if (!base.is(TypeKind::Struct)) return std::nullopt;
      // Stores the shared struct record and the field name, not the expression, which ends with
      // this call.
      return TokenInfo{TokenInfo::StructMember{base.shared_struct(), field->name}};
    }
    if (auto* enumeration = expression.as<Expression::EnumerationValue>())
      return TokenInfo{TokenInfo::EnumerationMember{enumeration->value}};
    return std::nullopt;
  }
  if (auto* enumeration = result.as<LookupResult::Enumeration>())
    return TokenInfo{TokenInfo::TypeName{Type::enumeration(enumeration->enumeration)}};
  if (auto* callable = result.as<LookupResult::Callable>()) {
    // Callbacks and functions are members of an element like properties, so both become a
    // PropertyRef. Callables of other kinds have no such reference and give no result.
    const auto* plain = std::get_if<LookupResultCallable::Callable>(&callable->callable.value);
    if (!plain) return std::nullopt;
    if (const auto* callback = std::get_if<Callable::Callback>(&plain->callable.value))
      return TokenInfo{TokenInfo::PropertyRef{callback->reference}};
    if (const auto* function = std::get_if<Callable::Function>(&plain->callable.value))
      return TokenInfo{TokenInfo::PropertyRef{function->reference}};
  }
  return std::nullopt;
}

std::optional<TokenInfo> find_property_declaration_in_base(const TypeLoader& loader, const SyntaxNode& element_node,
                                                           const std::string& name) {
  const Document* document = loader.get_document(element_node.source_file()->path());
  // Without a document for the file, the loader's general register is used, which lacks what the
  // file itself declares or imports.
  const TypeRegister& tr = document ? *document->local_register : *loader.type_register;
  std::optional<ElementType> type = lookup_current_element_type(element_node, tr);
  if (!type) return std::nullopt;
  return TokenInfo{TokenInfo::InheritedMember{std::move(*type), name}};
}

std::optional<SyntaxNode> node_for_decl(const TypeLoader& loader, const i_tarno_compiler::SourceLocation& location) {
  // Builtin declarations may come without a source file; they have no node to lead to.
  if (!location.source_file || loader.documents.empty()) return std::nullopt;
  const Document* document = loader.get_document(location.source_file->path());
  if (!document || !document->node) return std::nullopt;
  const i_tarno_compiler::syntax_tree::TextRange span{
      static_cast<std::uint32_t>(location.span.offset),
      static_cast<std::uint32_t>(location.span.offset + location.span.length)};
  SyntaxNode node = *document->node;
  // The location is expected to stem from the tree being searched. A span beyond its end means
  // that the two do not belong together, and the descent below would give a meaningless node.
  if (!node.text_range().contains_range(span)) i_tarno_common::internal_error("declaration location outside its document");
  // Steps into the child that covers the whole span until no child does, which leaves the
  // innermost covering node. In `struct S { a: int }` the span 0..19 leads from the document to
  // the struct declaration and stops there, since none of its parts covers all 19 bytes.
  for (;;) {
    std::optional<i_tarno_compiler::NodeOrToken> covering;
    for (const auto& child : node.children_with_tokens())
      if (child.text_range().contains_range(span)) {
        covering = child;
        break;
      }
    if (!covering) return node;
    // If a single token covers the span there is no node that stands for it, so the result is
    // empty, not the token's parent.
    if (!covering->as_node()) return std::nullopt;
    node = *covering->as_node();
  }
}

std::optional<SyntaxNode> TokenInfo::declaration(const TypeLoader& loader) const {
  // The first debug entry stands for the element's source; an element without entries has no place
  // to go to.
  auto first_node = [](const ElementRc& element) -> std::optional<SyntaxNode> {
    if (!element || element->debug.empty()) return std::nullopt;
    return element->debug.front().node;
  };
  if (const auto* type = as<TypeName>()) {
    if (type->type.is(TypeKind::Struct)) {
      if (const auto* user = std::get_if<StructName::User>(&type->type.struct_record().name.value))
        return node_for_decl(loader, user->node);
      return std::nullopt;
    }
    if (type->type.is(TypeKind::Enumeration) && type->type.enumeration_record().node)
      return node_for_decl(loader, *type->type.enumeration_record().node);
    return std::nullopt;
  }
  if (const auto* element_type = as<ElementTypeName>()) {
    // Builtin element types and globals that are not components have no source declaration to
    // open.
    if (!element_type->type.is(ElementTypeKind::Component)) return std::nullopt;
    return first_node(element_type->type.as_component()->root_element);
  }
  if (const auto* handle = as<ElementHandle>()) return first_node(handle->element);
  if (const auto* property = as<PropertyRef>())
    return property->reference.element()->property_declaration_node(property->reference.name());
  if (const auto* member = as<EnumerationMember>()) {
    const auto& location = member->value.enumeration->node;
    if (!location) return std::nullopt;
    std::optional<SyntaxNode> declaration = node_for_decl(loader, *location);
    // An enumeration that has a location must lead to its EnumDeclaration. Finding no node at all
    // counts as an internal error here as well.
    if (!declaration || declaration->kind() != SyntaxKind::EnumDeclaration)
      i_tarno_common::internal_error("enumeration location does not lead to its declaration");
    // The value is an index into the EnumValue children, in source order; other children are not
    // counted. For value 2 in `red, green, blue`, skip is 2 at red, 1 at green and 0 at blue,
    // which is returned. An index past the end gives nothing.
    std::size_t skip = member->value.value;
    for (const SyntaxNode& child : declaration->children()) {
      if (child.kind() != SyntaxKind::EnumValue) continue;
      if (skip-- == 0) return child;
    }
    return std::nullopt;
  }
  if (as<ImportPath>() || as<ImagePath>()) return std::nullopt;
  if (const auto* decl = as<PropertyDecl>()) return decl->node;
  if (const auto* decl = as<CallbackDecl>()) return decl->node;
  if (const auto* decl = as<FunctionDecl>()) return decl->node;
  if (const auto* inherited = as<InheritedMember>()) {
    // Inheritance may loop through broken imports: each component once.
    std::set<const i_tarno_compiler::Component*> seen;
    ElementType type = inherited->type;
    // Goes from component to base until one declares the name. If B inherits A and only A declares
    // p, the first round finds nothing in B's root and moves to its base_type A. Reaching a type
    // that is neither a component nor an interface ends the search, so members of builtin elements
    // have no declaration.
    while ((type.is(ElementTypeKind::Component) || type.is(ElementTypeKind::Interface)) && type.as_component()) {
      const auto& component = type.as_component();
      if (!seen.insert(component.get()).second) return std::nullopt;
      const ElementRc& root = component->root_element;
      if (auto found = root->declaration(inherited->name)) return found->second->node;
      type = root->base_type;
    }
    return std::nullopt;
  }
  if (const auto* member = as<StructMember>()) {
    // Only a struct declared in source has a field to lead to. Its fields are children of the
    // ObjectType node, not of the declaration itself, hence the extra step below.
    const auto* user = std::get_if<StructName::User>(&member->record->name.value);
    if (!user) return std::nullopt;
    std::optional<SyntaxNode> declaration = node_for_decl(loader, user->node);
    if (!declaration || declaration->kind() != SyntaxKind::StructDeclaration) return std::nullopt;
    std::optional<SyntaxNode> object = declaration->child_node(SyntaxKind::ObjectType);
    if (!object) return std::nullopt;
    for (const SyntaxNode& field : object->children())
      if (field.kind() == SyntaxKind::ObjectTypeMember && i_tarno_compiler::identifier_text(field) == member->name)
        return field;
    return std::nullopt;
  }
  if (const auto* model = as<RepeaterModelData>()) {
    std::optional<SyntaxNode> node = first_node(model->element);
    if (!node) return std::nullopt;
    // The info keeps the repeated element, but the declaration of `m` in `for m in model : Text
    // {}` is the name after `for`. It is found two levels above the element's node, in the
    // RepeatedElement; under any other parent there is no such name.
    std::optional<SyntaxNode> sub = node->parent();
    std::optional<SyntaxNode> repeated = sub ? sub->parent() : std::nullopt;
    if (!repeated || repeated->kind() != SyntaxKind::RepeatedElement) return std::nullopt;
    return repeated->child_node(SyntaxKind::DeclaredIdentifier);
  }
  return std::nullopt;
}

}  // namespace i_tarno_editor_preview
