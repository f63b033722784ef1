// Declaration lookup: the search through aliases, imports and re-exports, and
// the comparison of symbols.
#include "editor-preview/editing/rename_component.h"

#include <set>
#include <utility>

#include "common/internal_error.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/names.h"
#include "editor-preview/element.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_compiler::ElementRc;
using i_tarno_compiler::NamedReference;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::TypeLoader;

using i_tarno_compiler::Element;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::normalize_identifier;
using i_tarno_compiler::SyntaxKind;

using i_tarno_compiler::identifier_text;

namespace {

// Documents already searched by one lookup, so that import cycles end.
using Searched = std::set<SourcePath>;

// Null stands both for a path that is not loaded and for a document without a syntax tree. The
// pointer leads into the loader's own document, so it must not outlive that entry.
const SyntaxNode* loaded_node(const TypeLoader& loader, const SourcePath& path) {
  const auto* document = loader.get_document(path);
  if (!document || !document->node) return nullptr;
  return &*document->node;
}

// The `DeclaredIdentifier` of a property, callback or function of the
// element node named like the query's token.
std::optional<SyntaxNode> find_declared_identifier_in_element(const DeclarationNodeQuery& query,
                                                              const SyntaxNode& element) {
  // The children are scanned once per kind, so a property named like the token wins over a
  // callback or function of that name, even one written earlier in the element.
  for (SyntaxKind kind : {SyntaxKind::PropertyDeclaration, SyntaxKind::CallbackDeclaration, SyntaxKind::Function})
    for (const SyntaxNode& child : element.children()) {
      if (child.kind() != kind) continue;
      SyntaxNode declared = required_child_node(child, SyntaxKind::DeclaredIdentifier, "Missing DeclaredIdentifier");
      if (identifier_text(declared) == query.info.name) return declared;
    }
  return std::nullopt;
}

// Whether one of the element's records, or one along its component bases,
// is `node`. Bases may loop through broken imports: bounded.
bool check_element(const Element& element, const SyntaxNode& node) {
  // The walk starts at the element itself and steps to the root element of its base component. An
  // element keeps a list of records, and a match with one of them at some level is enough. A base
  // that is no component ends the walk with false.
  const Element* current = &element;
  for (int depth = 0; current && depth < 1024; ++depth) {
    for (const auto& record : current->debug)
      if (is_same_node(record.node, node)) return true;
    if (!current->base_type.is(ElementTypeKind::Component) || !current->base_type.as_component()) return false;
    current = current->base_type.as_component()->root_element.get();
  }
  return false;
}

// Whether the token names a member by the name that it is declared under.
bool names_declared_member(const TokenInformation& information) {
  // When the token is spelled differently from the member it leads to, the answer is false, and
  // find_declaration_node then does not go to that member's declaration: the rename would
  // otherwise change another name than the one asked about.
  if (const auto* property = information.info.as<TokenInfo::PropertyRef>())
    return normalize_identifier(property->reference.name()) == information.name;
  if (const auto* member = information.info.as<TokenInfo::InheritedMember>()) return member->name == information.name;
  return false;
}

// The name of a property, callback or function declaration.
std::optional<SyntaxNode> declared_identifier_of(const SyntaxNode& declaration) {
  // Takes the declaration node, not the identifier inside it. Nodes of other kinds give none, so
  // find_declaration_node can pass on whatever declaration the compiler reports.
  const SyntaxKind kind = declaration.kind();
  if (kind != SyntaxKind::PropertyDeclaration && kind != SyntaxKind::CallbackDeclaration &&
      kind != SyntaxKind::Function)
    return std::nullopt;
  return declaration.child_node(SyntaxKind::DeclaredIdentifier);
}

// Joins the two ways to refer to a component, its type name and an element. They match when one of
// the element's records is the root element written in the component's declaration.
bool element_is_component(const TokenInfo::ElementTypeName& type, const ElementRc& element) {
  if (!type.type.is(ElementTypeKind::Component) || !type.type.as_component()->node) return false;
  std::optional<SyntaxNode> root = type.type.as_component()->node->child_node(SyntaxKind::Element);
  if (!root) return false;
  // File path and text range are compared here instead of calling is_same_node, so a record from
  // another source file object with the same path still matches.
  for (const auto& record : element->debug)
    if (record.node.source_file()->path() == root->source_file()->path() &&
        record.node.text_range() == root->text_range())
      return true;
  return false;
}

// The pointer leads into `info` and is valid as long as that stays alive. Null means that the
// token is no property, callback or function declaration.
const SyntaxNode* declaration_node(const TokenInfo& info) {
  if (const auto* p = info.as<TokenInfo::PropertyDecl>()) return &p->node;
  if (const auto* c = info.as<TokenInfo::CallbackDecl>()) return &c->node;
  if (const auto* f = info.as<TokenInfo::FunctionDecl>()) return &f->node;
  return nullptr;
}

// The parent of a declaration is the element node that holds it. That node must be the root of the
// member's component or of one along its bases, and the names must agree too, since one element
// can hold many declarations.
bool declaration_is_inherited_member(const SyntaxNode& declaration, const TokenInfo::InheritedMember& member) {
  if (!member.type.is(ElementTypeKind::Component) || !member.type.as_component()) return false;
  std::optional<SyntaxNode> holder = declaration.parent();
  if (!holder || !check_element(*member.type.as_component()->root_element, *holder)) return false;
  return identifier_text(required_child_node(declaration, SyntaxKind::DeclaredIdentifier,
                                             "Missing DeclaredIdentifier")) == member.name;
}

// Branches on the left side and then on the right, with mirrored branches for mixed pairs, so
// swapping the arguments gives the same answer. Pairs without a branch count as different symbols,
// for example a type name and a property.
bool same_symbol(const TokenInfo& left, const TokenInfo& right) {
  if (const auto* l = left.as<TokenInfo::TypeName>()) {
    const auto* r = right.as<TokenInfo::TypeName>();
    return r && l->type == r->type;
  }
  if (const auto* l = left.as<TokenInfo::ElementTypeName>()) {
    if (const auto* r = right.as<TokenInfo::ElementTypeName>()) return l->type == r->type;
    if (const auto* r = right.as<TokenInfo::ElementHandle>()) return element_is_component(*l, r->element);
    return false;
  }
  if (const auto* l = left.as<TokenInfo::ElementHandle>()) {
    if (const auto* r = right.as<TokenInfo::ElementTypeName>()) return element_is_component(*r, l->element);
    if (const auto* r = right.as<TokenInfo::ElementHandle>()) return l->element == r->element;
    return false;
  }
  if (const auto* l = left.as<TokenInfo::PropertyRef>()) {
    if (const auto* r = right.as<TokenInfo::PropertyRef>())
      return l->reference.try_element() == r->reference.try_element() && l->reference.name() == r->reference.name();
    if (const SyntaxNode* r = declaration_node(right)) return named_reference_resolves_to(l->reference, *r);
    return false;
  }
  if (const SyntaxNode* l = declaration_node(left)) {
    if (const auto* r = right.as<TokenInfo::PropertyRef>()) return named_reference_resolves_to(r->reference, *l);
    // Both sides must hold the same alternative of the variant, such as two callback declarations,
    // before their nodes are compared.
    if (const SyntaxNode* r = declaration_node(right)) return left.value.index() == right.value.index() && is_same_node(*l, *r);
    if (const auto* r = right.as<TokenInfo::InheritedMember>()) return declaration_is_inherited_member(*l, *r);
    return false;
  }
  if (const auto* l = left.as<TokenInfo::InheritedMember>()) {
    if (const SyntaxNode* r = declaration_node(right)) return declaration_is_inherited_member(*r, *l);
    return false;
  }
  return false;
}

// Declared ahead of its definition because search_in and search call each other.
std::optional<DeclarationNode> search(const TypeLoader& loader, const SyntaxNode& document,
                                      const std::optional<SyntaxToken>& token, DeclarationNodeQuery query,
                                      Searched& searched);

// The search continued in the document of `path`; none when it is not
// loaded or was searched before in this lookup.
std::optional<DeclarationNode> search_in(const TypeLoader& loader, const std::optional<SourcePath>& path,
                                         DeclarationNodeQuery query, Searched& searched) {
  // A missing path is a normal case: import_path gives none for library imports, and the lookup
  // then ends without a declaration.
  if (!path) return std::nullopt;
  const SyntaxNode* node = loaded_node(loader, *path);
  if (!node) return std::nullopt;
  return search(loader, *node, std::nullopt, std::move(query), searched);
}

std::optional<DeclarationNode> search(const TypeLoader& loader, const SyntaxNode& document,
                                      const std::optional<SyntaxToken>& token, DeclarationNodeQuery query,
                                      Searched& searched) {
  // The path enters the set before anything is read. When A imports from B and B from A, the
  // second visit to A returns none here; the nested calls share one set, which is what makes this
  // work.
  if (!searched.insert(document.source_file()->path()).second) return std::nullopt;
  // For a member in a named holder this is the holder's name. With property `value` in component
  // `Slider`, aliases and imports are matched against `Slider`, while the declarations further
  // down are matched against `value`.
  const std::string lookup_name = query.lookup_info().name;

  // Without a token the name is looked up as other documents see it, and `export { X as Y }` makes
  // the symbol known to them as `Y`. With a token the export aliases are left out.
  if (!token) {
    for (const SyntaxNode& list : document.children()) {
      // Lists with an ExportModule wait for the last step, because their names come from another
      // document.
      if (list.kind() != SyntaxKind::ExportsList || list.child_node(SyntaxKind::ExportModule)) continue;
      for (const SyntaxNode& specifier : list.children()) {
        if (specifier.kind() != SyntaxKind::ExportSpecifier) continue;
        std::optional<SyntaxNode> alias = specifier.child_node(SyntaxKind::ExportName);
        if (alias && identifier_text(*alias) == lookup_name)
          return DeclarationNode{DeclarationNodeKind::ExportName, *alias, std::move(query)};
      }
    }
  }

  // Kind and text are tested first, so the compiler is asked only about declared names that are
  // spelled like the one sought.
  for (std::optional<SyntaxToken> t = document.last_token(); t;) {
    const SyntaxNode parent = t->parent();
    if (t->kind() != SyntaxKind::Identifier || parent.kind() != SyntaxKind::DeclaredIdentifier ||
        identifier_text(parent) != query.info.name) {
      t = t->prev_token();
      continue;
    }
    // The same spelling can belong to another symbol, for example a `value` declared by each of
    // two components, so the resolved symbols decide.
    std::optional<SyntaxToken> identifier = parent.child_token(SyntaxKind::Identifier);
    if (identifier && query.info.is_same_symbol(loader, *identifier))
      return DeclarationNode{DeclarationNodeKind::DeclaredIdentifier, parent, std::move(query)};
    // Continues before the first token of the rejected DeclaredIdentifier. Staying on `t` would
    // test the same name again without end.
    std::optional<SyntaxToken> first = parent.first_token();
    t = first ? first->prev_token() : std::nullopt;
  }

  // Import paths are joined onto the directory of the document that writes them, so each nested
  // search works out its own.
  const SourcePath directory = document.source_file()->path().parent();
  for (const SyntaxNode& import : document.children()) {
    if (import.kind() != SyntaxKind::ImportSpecifier) continue;
    std::optional<SyntaxNode> list = import.child_node(SyntaxKind::ImportIdentifierList);
    if (!list) continue;
    for (const SyntaxNode& identifier : list->children()) {
      if (identifier.kind() != SyntaxKind::ImportIdentifier) continue;
      const std::optional<std::string> external =
          identifier_text(required_child_node(identifier, SyntaxKind::ExternalName, "Missing ExternalName"));
      std::optional<SyntaxNode> internal = identifier.child_node(SyntaxKind::InternalName);
      // In `import { X as Y }` a lookup of `Y` ends at the alias: this document's own name for the
      // symbol is what a rename should change, not `X` in the other file.
      if (internal && identifier_text(*internal) == lookup_name)
        return DeclarationNode{DeclarationNodeKind::InternalName, *internal, std::move(query)};
      // The imported file's answer becomes the result of the lookup, even when it is none.
      if (external == lookup_name) return search_in(loader, import_path(directory, import), std::move(query), searched);
    }
  }

  for (const SyntaxNode& list : document.children()) {
    if (list.kind() != SyntaxKind::ExportsList) continue;
    std::optional<SyntaxNode> module = list.child_node(SyntaxKind::ExportModule);
    if (!module) continue;
    std::optional<SourcePath> path = import_path(directory, *module);
    if (!path) return std::nullopt;
    const SyntaxNode* exporting = loaded_node(loader, *path);
    if (!exporting) return std::nullopt;
    if (module->child_token(SyntaxKind::Star)) {
      // A star lists no names, so the whole file is searched for the unchanged name. The query is
      // passed as a copy here, because the loop needs it again when nothing is found.
      if (auto found = search(loader, *exporting, std::nullopt, query, searched)) return found;
      continue;
    }
    for (const SyntaxNode& specifier : list.children()) {
      if (specifier.kind() != SyntaxKind::ExportSpecifier) continue;
      std::optional<SyntaxNode> alias = specifier.child_node(SyntaxKind::ExportName);
      if (alias && identifier_text(*alias) == lookup_name)
        return DeclarationNode{DeclarationNodeKind::ExportName, *alias, std::move(query)};
      // `X` in a re-export is looked up in the other file as seen from outside, that file's own
      // export aliases included.
      if (identifier_text(required_child_node(specifier, SyntaxKind::ExportIdentifier, "Missing ExportIdentifier")) ==
          lookup_name)
        return search(loader, *exporting, std::nullopt, std::move(query), searched);
    }
  }
  return std::nullopt;
}

}  // namespace

// Kinds are not compared, so a node and a child that covers exactly the same text count as equal.
// Pass nodes of the same level, such as two declarations or two elements.
bool is_same_node(const SyntaxNode& a, const SyntaxNode& b) {
  return a.source_file() == b.source_file() && a.text_range() == b.text_range();
}

bool named_reference_resolves_to(const NamedReference& reference, const SyntaxNode& node) {
  std::optional<SyntaxNode> declared = reference.element()->property_declaration_node(reference.name());
  return declared && is_same_node(*declared, node);
}

// The other token is resolved afresh, while this side keeps the info it was created with. A query
// whose name was changed by update_parent_token_info therefore still compares against the original
// symbol.
bool TokenInformation::is_same_symbol(const TypeLoader& loader, const SyntaxToken& other) const {
  std::optional<TokenInfo> theirs = token_info(loader, other);
  return theirs && same_symbol(info, *theirs);
}

std::optional<DeclarationNodeQuery> DeclarationNodeQuery::create(const TypeLoader& loader, const SyntaxToken& token) {
  std::optional<TokenInfo> info = token_info(loader, token);
  if (!info) return std::nullopt;
  const SyntaxNode parent = token.parent();
  std::optional<SyntaxNode> grandparent = parent.parent();
  // For a declared name the parent is the DeclaredIdentifier and the grandparent the declaration
  // around it, which decides below whether the token names a member.
  if (!grandparent) return std::nullopt;
  DeclarationNodeQuery query{{std::move(*info), normalize_identifier(token.text()), token}, std::nullopt};
  // A member's uses in other files are found through its component's.
  if (grandparent->kind() != SyntaxKind::PropertyDeclaration && grandparent->kind() != SyntaxKind::CallbackDeclaration &&
      grandparent->kind() != SyntaxKind::Function)
    return query;
  // Climbs from the declaration to its element and on to the component or sub-element around that,
  // whose name becomes `parent_info`.
  std::optional<SyntaxNode> element = grandparent->parent();
  std::optional<SyntaxNode> holder = element ? element->parent() : std::nullopt;
  if (!element || element->kind() != SyntaxKind::Element || !holder ||
      (holder->kind() != SyntaxKind::Component && holder->kind() != SyntaxKind::SubElement)) {
    // A callback or function in another place keeps the plain query. A property there breaks a
    // rule of the syntax tree and ends in an internal error.
    if (grandparent->kind() != SyntaxKind::PropertyDeclaration) return query;
    i_tarno_common::internal_error("property declaration outside an element of a component or sub-element");
  }
  std::optional<SyntaxNode> declared = holder->child_node(SyntaxKind::DeclaredIdentifier);
  std::optional<SyntaxToken> name = declared ? declared->child_token(SyntaxKind::Identifier) : std::nullopt;
  // Without a name on the holder `parent_info` stays empty, and lookup_info falls back to the
  // member itself.
  if (!name) return query;
  if (std::optional<TokenInfo> parent_info = token_info(loader, *name))
    query.parent_info = TokenInformation{std::move(*parent_info), normalize_identifier(name->text()), *name};
  return query;
}

// Used when a symbol passes an alias: beyond `X as Y` it is known as `Y`, so the copy looks for
// `Y` while its token info still identifies the symbol first asked about. The query it is called
// on stays unchanged for use on other paths.
DeclarationNodeQuery DeclarationNodeQuery::update_parent_token_info(const SyntaxToken& token) const {
  DeclarationNodeQuery copy = *this;
  TokenInformation& target = copy.parent_info ? *copy.parent_info : copy.info;
  target.token = token;
  target.name = normalize_identifier(token.text());
  return copy;
}

// Works in stages: a token that is itself a declaration or alias is the answer; next comes the
// member that the compiler resolved the token to; last, the search by name through the document,
// its imports and re-exports.
std::optional<DeclarationNode> find_declaration_node(const TypeLoader& loader, const SyntaxToken& token) {
  if (token.kind() != SyntaxKind::Identifier) return std::nullopt;
  std::optional<DeclarationNodeQuery> query = DeclarationNodeQuery::create(loader, token);
  if (!query) return std::nullopt;
  const SyntaxNode parent = token.parent();
  const std::optional<SyntaxNode> holder = parent.parent();
  // The name after `changed` is also a DeclaredIdentifier, yet it declares nothing. Without this
  // test the switch below would return the callback's own name as the declaration.
  const bool watched = parent.kind() == SyntaxKind::DeclaredIdentifier && holder &&
                       holder->kind() == SyntaxKind::PropertyChangedCallback;
  if (!watched) {
    switch (parent.kind()) {
      case SyntaxKind::DeclaredIdentifier:
        return DeclarationNode{DeclarationNodeKind::DeclaredIdentifier, parent, std::move(*query)};
      case SyntaxKind::ExportName: return DeclarationNode{DeclarationNodeKind::ExportName, parent, std::move(*query)};
      case SyntaxKind::InternalName:
        return DeclarationNode{DeclarationNodeKind::InternalName, parent, std::move(*query)};
      default: break;
    }
  }

  // `changed value =>` names the property it watches: the rename is the
  // property's, declared here or in a base.
  std::optional<SyntaxNode> candidate;
  if (const auto* declared_here = query->info.info.as<TokenInfo::PropertyDecl>(); watched && declared_here) {
    candidate = declared_identifier_of(declared_here->node);
  } else if (const auto* property = query->info.info.as<TokenInfo::PropertyRef>()) {
    // The element can have several records; the first one whose children declare the name supplies
    // the candidate.
    if (normalize_identifier(property->reference.name()) == query->info.name)
      for (const auto& record : property->reference.element()->debug)
        if ((candidate = find_declared_identifier_in_element(*query, record.node))) break;
  } else if (const auto* member = query->info.info.as<TokenInfo::InheritedMember>()) {
    // This looks at the root element of the member's component alone. A member from further up the
    // bases is left to the declaration step below.
    if (member->name == query->info.name && member->type.is(ElementTypeKind::Component)) {
      const auto& node = member->type.as_component()->node;
      if (!node) return std::nullopt;
      if (std::optional<SyntaxNode> root = node->child_node(SyntaxKind::Element))
        candidate = find_declared_identifier_in_element(*query, *root);
    }
  }
  // Declared further up the bases, maybe in another document: the compiler
  // knows where.
  if (!candidate && names_declared_member(query->info))
    if (std::optional<SyntaxNode> declaration = query->info.info.declaration(loader))
      if (std::optional<SyntaxNode> declared = declared_identifier_of(*declaration);
          declared && identifier_text(*declared) == query->info.name)
        candidate = declared;
  if (candidate) {
    // The query is built anew from the declaring token, so `parent_info` describes the holder of
    // the declaration rather than what surrounds the use. DeclarationNode::rename needs that to
    // follow the member into other files.
    std::optional<SyntaxToken> identifier = candidate->child_token(SyntaxKind::Identifier);
    std::optional<DeclarationNodeQuery> own = identifier ? DeclarationNodeQuery::create(loader, *identifier) : std::nullopt;
    if (!own) return std::nullopt;
    return DeclarationNode{DeclarationNodeKind::DeclaredIdentifier, *candidate, std::move(*own)};
  }

  // A watched name stands for a property, so when no declaration was found above, the search
  // through aliases and imports is not tried for it.
  if (watched) return std::nullopt;
  const SyntaxNode* document = loaded_node(loader, token.source_file()->path());
  if (!document) return std::nullopt;
  // `X` in an export or import specifier is looked up without a token, which makes the search take
  // export aliases into account as well.
  std::optional<SyntaxToken> search_token = token;
  if (parent.kind() == SyntaxKind::ExportIdentifier || parent.kind() == SyntaxKind::ExternalName)
    search_token.reset();
  return find_declaration_node_impl(loader, *document, search_token, std::move(*query));
}

std::optional<DeclarationNode> find_declaration_node_impl(const TypeLoader& loader, const SyntaxNode& document,
                                                          const std::optional<SyntaxToken>& token,
                                                          DeclarationNodeQuery query) {
  // Each lookup starts with an empty set, so documents visited by an earlier lookup are searched
  // again.
  Searched searched;
  return search(loader, document, token, std::move(query), searched);
}

std::optional<SourcePath> import_path(const SourcePath& directory, const SyntaxNode& specifier) {
  if (specifier.kind() != SyntaxKind::ImportSpecifier && specifier.kind() != SyntaxKind::ExportModule)
    i_tarno_common::internal_error("import path asked of a node that names no file");
  std::optional<SyntaxToken> literal = specifier.child_token(SyntaxKind::StringLiteral);
  if (!literal) return std::nullopt;
  std::optional<std::string> path = i_tarno_compiler::unescape_string(literal->text());
  // None ends a lookup that would go on in this file, and makes fix_imports skip the specifier,
  // because an empty optional differs from the exporting path it is compared with.
  if (!path || *path == "std-widgets.tarno" || path->starts_with("@")) return std::nullopt;
  return directory.join(*path);
}

}  // namespace i_tarno_editor_preview::editing
