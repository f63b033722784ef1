// The edits of a rename: the declaring document's uses, the export lists and
// import specifiers that pass the symbol on, and the uses in the documents
// that import it.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/names.h"
#include "editor-preview/editing/rename_component.h"
#include "editor-preview/element.h"
#include "editor-preview/protocol_ranges.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::TypeLoader;
using i_tarno_compiler::Url;

using i_tarno_common::protocol::Range;
using i_tarno_common::protocol::TextEdit;
using i_tarno_compiler::ComponentRc;
using i_tarno_compiler::Element;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::normalize_identifier;
using i_tarno_compiler::SyntaxKind;

namespace {

// One rename in progress: the edits so far, and the (document, exporting
// document) pairs whose imports were followed, so that documents importing
// from each other in a cycle are followed once.
struct Rename {
  // Borrowed, as is `new_name`: both belong to the caller of DeclarationNode::rename and must
  // outlive this object, which exists for one call.
  const DocumentSource& source;
  std::string_view new_name;
  // `new_name` goes into the text as it was given; this form serves comparisons with names that
  // are normalised as well.
  std::string normalized;
  std::vector<SingleTextEdit> edits;
  std::set<std::pair<SourcePath, SourcePath>> followed;
  // The tokens renamed so far, by file and start: a member's uses are
  // reached along the imports and again by the walk over every document.
  std::set<std::pair<SourcePath, std::uint32_t>> renamed;

  // The first edit for a token wins. A further call for the same file and start offset does
  // nothing, so two walks that reach one token do not produce two edits for it.
  void replace(const SyntaxToken& token, const Range& range) {
    if (!renamed.emplace(token.source_file()->path(), token.text_range().start).second) return;
    std::optional<SingleTextEdit> edit =
        SingleTextEdit::from_path(source, token.source_file()->path(), TextEdit{range, std::string(new_name)});
    if (!edit) i_tarno_common::internal_error("URL conversion can not fail here");
    edits.push_back(std::move(*edit));
  }
  void replace(const SyntaxToken& token) { replace(token, token_to_lsp_range(token, source.columns)); }
  // From the start of `x` to the end of `y`, the `as` between them included.
  void replace_x_as_y(const SyntaxToken& x, const SyntaxToken& y) {
    // Puts the new name in place of the whole `x as y`. The edit is recorded under the start of
    // `x`, so a later replacement of `x` alone adds no overlapping edit.
    const auto& file = x.source_file();
    replace(x, {offset_to_lsp_position(file, x.text_range().start, source.columns),
                offset_to_lsp_position(file, y.text_range().end, source.columns)});
  }
};

// Takes an optional so that the result of a child lookup can be passed straight in. None covers
// both a missing node and a node without an identifier token.
std::optional<SyntaxToken> identifier_of(const std::optional<SyntaxNode>& node) {
  if (!node) return std::nullopt;
  return node->child_token(SyntaxKind::Identifier);
}

// How the specifier `x as y` (or plain `x`) is rewritten, and the query with
// which the rename goes on beyond it; none when it stops there.
std::optional<DeclarationNodeQuery> fix_specifier(Rename& rename, const DeclarationNodeQuery& query,
                                                  const SyntaxToken& x, const std::optional<SyntaxToken>& y) {
  // Two things decide the case: which side of the specifier carries the name looked up, and
  // whether a member is being renamed. With `parent_info` the specifier names the member's
  // component, whose own name stays.
  const std::string& lookup = query.lookup_info().name;
  const bool with_parent = query.parent_info.has_value();
  const std::string x_name = normalize_identifier(x.text());
  const std::optional<std::string> y_name = y ? std::optional(normalize_identifier(y->text())) : std::nullopt;
  if (x_name == lookup) {
    if (!y) {
      // For a member, `X` keeps its name and is known by it beyond the specifier too, so the query
      // goes on unchanged.
      if (with_parent) return query;
      rename.replace(x);
      // The query returned still carries the old spelling, since the uses beyond the specifier
      // have yet to be found by it and renamed.
      return query.update_parent_token_info(x);
    }
    // Beyond `X as Y` the member's component is called `Y`, so the member is followed under that
    // name.
    if (with_parent) return query.update_parent_token_info(*y);
    // Renaming `Button` to `Push` would turn `Button as Push` into `Push as Push`, so the whole is
    // cut to `Push`. With a different alias, `Button as Ok` becomes `Push as Ok`. In both cases
    // the name known beyond the specifier stays the same, so the rename stops here.
    if (*y_name == rename.normalized)
      rename.replace_x_as_y(x, *y);
    else
      rename.replace(x);
    return std::nullopt;
  }
  // Neither side carries the name looked up, so the specifier concerns another symbol.
  if (!y || *y_name != lookup) return std::nullopt;
  // The alias gets the name it stands for: with `Button as Ok` and the new name `Button`, the
  // alias falls away and `Button` remains. The uses of `Ok` still have to change, so the query
  // goes on with `Ok`.
  if (x_name == rename.normalized) {
    if (with_parent) return query;
    rename.replace_x_as_y(x, *y);
    return query.update_parent_token_info(*y);
  }
  if (with_parent) return std::nullopt;
  // The alias changes and its source stays: `Button as Ok` becomes `Button as Push`, and the uses
  // of `Ok` are followed next.
  rename.replace(*y);
  return query.update_parent_token_info(*y);
}

// Matches `info` and not the lookup name, so for a member it is the member's uses that change, not
// those of its component. Comparing the text first spares the compiler a question about each
// token.
void rename_local_symbols(Rename& rename, const SyntaxNode& document, const DeclarationNodeQuery& query) {
  for (std::optional<SyntaxToken> token = document.first_token(); token; token = token->next_token()) {
    if (token->kind() != SyntaxKind::Identifier || normalize_identifier(token->text()) != query.info.name) continue;
    switch (token->parent().kind()) {
      // An identifier directly below a PropertyDeclaration is not the property's name, which sits
      // in a DeclaredIdentifier. The names in specifiers are left to fix_specifier, which has to
      // choose between changing one side and dropping the alias.
      case SyntaxKind::PropertyDeclaration:
      case SyntaxKind::ExportIdentifier:
      case SyntaxKind::ExportName:
      case SyntaxKind::ExternalName:
      case SyntaxKind::InternalName: continue;
      default: break;
    }
    // Another symbol may share the spelling, such as a property of an unrelated component, so the
    // resolved symbols must agree too.
    if (query.info.is_same_symbol(rename.source.loader, *token)) rename.replace(*token);
  }
}

// Declared ahead of its definition because fix_export_lists and fix_imports call each other.
void fix_imports(Rename& rename, const DeclarationNodeQuery& query, const SourcePath& exporting);

// An export specifier (a child of an export list) that names the symbol:
// its edits, and the query of the name it exports it under.
std::optional<DeclarationNodeQuery> fix_export_specifier(Rename& rename, const DeclarationNodeQuery& query,
                                                         const SyntaxNode& specifier) {
  // Callers hand over each child of a list, so children of other kinds are passed over here.
  if (specifier.kind() != SyntaxKind::ExportSpecifier) return std::nullopt;
  std::optional<SyntaxToken> x =
      identifier_of(required_child_node(specifier, SyntaxKind::ExportIdentifier, "Missing ExportIdentifier"));
  if (!x) return std::nullopt;
  return fix_specifier(rename, query, *x, identifier_of(specifier.child_node(SyntaxKind::ExportName)));
}

// Whether a plain export list of the document passed the symbol on (then its
// importers have been followed).
bool fix_export_lists(Rename& rename, const SyntaxNode& document, const DeclarationNodeQuery& query) {
  for (const SyntaxNode& list : document.children()) {
    // Lists that re-export from a file matter to a symbol of that file, and fix_imports handles
    // them when it follows the file's importers.
    if (list.kind() != SyntaxKind::ExportsList || list.child_node(SyntaxKind::ExportModule)) continue;
    for (const SyntaxNode& specifier : list.children()) {
      std::optional<DeclarationNodeQuery> next = fix_export_specifier(rename, query, specifier);
      if (!next) continue;
      // The importers are followed with `next` because a specifier can change the name: for a
      // member whose component is exported by `export { X as Y }`, they know that component as
      // `Y`.
      fix_imports(rename, *next, document.source_file()->path());
      return true;
    }
  }
  return false;
}

// An entry holds either a document or a bare syntax tree, and both give a node to walk. Null means
// a document without a tree. The pointer leads into the loader's entry.
const SyntaxNode* entry_node(const i_tarno_compiler::DocumentEntry& entry) {
  if (const auto* document = std::get_if<i_tarno_compiler::Document>(&entry.document))
    return document->node ? &*document->node : nullptr;
  return &std::get<SyntaxNode>(entry.document);
}

// Every document importing from `exporting` (invalidated ones too) follows
// the symbol into its imports, re-exports and uses.
void fix_imports(Rename& rename, const DeclarationNodeQuery& query, const SourcePath& exporting) {
  std::optional<Url> exporting_url = exporting.to_url();
  if (!exporting_url) return;
  const std::string exporting_path = exporting_url->path();
  for (const auto& [path, entry] : rename.source.loader.documents) {
    const SyntaxNode* document = entry_node(entry);
    std::optional<Url> url = path.to_url();
    // Passed over are entries without a tree or URL, builtin documents, and the exporting document
    // itself, which is compared by the path of its URL.
    if (!document || !url || url->scheme() == "builtin" || url->path() == exporting_path) continue;
    // Marked before the specifiers are read, because the calls below can come back to this
    // document. When A and B import from each other, the second arrival finds the pair taken and
    // goes no further.
    if (!rename.followed.emplace(path, exporting).second) continue;
    const SourcePath directory = path.parent();
    for (const SyntaxNode& import : document->children()) {
      if (import.kind() != SyntaxKind::ImportSpecifier || import_path(directory, import) != exporting) continue;
      std::optional<SyntaxNode> list = import.child_node(SyntaxKind::ImportIdentifierList);
      if (!list) continue;
      for (const SyntaxNode& identifier : list->children()) {
        if (identifier.kind() != SyntaxKind::ImportIdentifier) continue;
        std::optional<SyntaxToken> x =
            identifier_of(required_child_node(identifier, SyntaxKind::ExternalName, "Missing ExternalName"));
        if (!x) continue;
        // Each imported name is judged by itself. None means that it is another symbol or that the
        // alias shields this document from the change.
        std::optional<DeclarationNodeQuery> next =
            fix_specifier(rename, query, *x, identifier_of(identifier.child_node(SyntaxKind::InternalName)));
        if (!next) continue;
        // `next` carries the name by which this document knows the symbol, for both calls: the
        // first hands it on to the documents that import from here, the second changes the uses
        // within this one.
        fix_export_lists(rename, *document, *next);
        rename_local_symbols(rename, *document, *next);
      }
    }
    // A document can pass a symbol on without importing it, so its re-export lists are examined
    // apart from its imports.
    for (const SyntaxNode& list : document->children()) {
      if (list.kind() != SyntaxKind::ExportsList) continue;
      std::optional<SyntaxNode> module = list.child_node(SyntaxKind::ExportModule);
      if (!module || import_path(directory, *module) != exporting) continue;
      if (module->child_token(SyntaxKind::Star)) {
        // A star leaves names as they are, so the importers of this document are followed with the
        // same query, with this document now as the exporting one.
        fix_imports(rename, query, path);
        continue;
      }
      for (const SyntaxNode& specifier : list.children()) {
        std::optional<DeclarationNodeQuery> next = fix_export_specifier(rename, query, specifier);
        if (!next) continue;
        // A named re-export can give the symbol another name, so the importers of this document
        // are followed with the query that the specifier returned.
        fix_imports(rename, *next, path);
        rename_local_symbols(rename, *document, *next);
      }
    }
  }
}

// A member is also used on instances of components that inherit it, in
// files that never import the declaring component: every document the
// loader holds is searched for tokens the compiler reads as this member.
void rename_member_uses_everywhere(Rename& rename, const DeclarationNodeQuery& query) {
  // DeclarationNode::rename calls this after the walk along the imports. Tokens renamed there are
  // met again here and dropped by Rename::replace.
  for (const auto& [path, entry] : rename.source.loader.documents) {
    const SyntaxNode* document = entry_node(entry);
    std::optional<Url> url = path.to_url();
    if (!document || !url || url->scheme() == "builtin") continue;
    rename_local_symbols(rename, *document, query);
  }
}

// The interface an implements statement names, as the compiler reads it.
const i_tarno_compiler::Component* implemented_interface(const TypeLoader& loader, const SyntaxNode& statement) {
  // Null when the statement has no name or when the name does not resolve to an element type;
  // callers must allow for it. The pointer carries no ownership.
  std::optional<SyntaxNode> name = statement.child_node(SyntaxKind::QualifiedName);
  std::optional<SyntaxToken> token = name ? name->child_token(SyntaxKind::Identifier) : std::nullopt;
  std::optional<TokenInfo> info = token ? token_info(loader, *token) : std::nullopt;
  const auto* type = info ? info->as<TokenInfo::ElementTypeName>() : nullptr;
  return type ? type->type.as_component().get() : nullptr;
}

// Whether `interface` or one of the interfaces it inherits is `wanted`, or
// declares `name` (when `wanted` is null). Bases may loop through broken
// imports: bounded.
bool interface_chain_has(const i_tarno_compiler::Component* interface, const i_tarno_compiler::Component* wanted,
                         const std::string& name) {
  // The interface itself is the first link of the chain, and null gives false at once. With
  // `wanted` set, interfaces are compared by address and `name` plays no part.
  for (int depth = 0; interface && interface->root_element && depth < 64; ++depth) {
    if (wanted ? interface == wanted : interface->root_element->declaration(name).has_value()) return true;
    const auto& base = interface->root_element->base_type;
    if (!base.is(ElementTypeKind::Interface) && !base.is(ElementTypeKind::Component)) return false;
    interface = base.as_component().get();
  }
  return false;
}

// The component an element's type name or a component's name stands for.
const i_tarno_compiler::Component* component_named(const TypeLoader& loader, const std::optional<SyntaxNode>& holder) {
  // `holder` is the DeclaredIdentifier of a component or the QualifiedName of an element. Null
  // covers a missing node, an unresolved name and a name that is no element type;
  // component_chain_has answers false for it.
  std::optional<SyntaxToken> token = identifier_of(holder);
  std::optional<TokenInfo> info = token ? token_info(loader, *token) : std::nullopt;
  const auto* type = info ? info->as<TokenInfo::ElementTypeName>() : nullptr;
  return type ? type->type.as_component().get() : nullptr;
}

// Whether `component` is `wanted` or inherits it. Bases may loop through
// broken imports: bounded.
bool component_chain_has(const i_tarno_compiler::Component* component, const i_tarno_compiler::Component* wanted) {
  // The component itself counts as the first link: for `Card`, an instance of `Card` matches as
  // well as one of a `WideCard` that inherits it.
  for (int depth = 0; component && component->root_element && depth < 64; ++depth) {
    if (component == wanted) return true;
    const auto& base = component->root_element->base_type;
    if (!base.is(ElementTypeKind::Component)) return false;
    component = base.as_component().get();
  }
  return false;
}

// The element node written `id := ...` inside `root`, found by walking its
// tokens (no recursion over the tree).
std::optional<SyntaxNode> element_with_id(const SyntaxNode& root, std::string_view id) {
  // next_token runs on past `root` into the rest of the file, so the end offset has to bound the
  // walk. Otherwise an equal id in a later component could be returned.
  const auto end = root.text_range().end;
  for (std::optional<SyntaxToken> token = root.first_token(); token && token->text_range().start < end;
       token = token->next_token()) {
    // An id is an identifier directly below a SubElement; the name of the element's type sits
    // deeper, in a QualifiedName.
    if (token->kind() != SyntaxKind::Identifier || token->parent().kind() != SyntaxKind::SubElement) continue;
    if (normalize_identifier(token->text()) != id) continue;
    return token->parent().child_node(SyntaxKind::Element);
  }
  return std::nullopt;
}

// The statement of `root` (a component's root element) that has the child
// `id` implement an interface declaring `name`, and that interface.
std::optional<std::pair<SyntaxNode, const i_tarno_compiler::Component*>> child_implements(const TypeLoader& loader,
                                                                                          const SyntaxNode& root,
                                                                                          std::string_view id,
                                                                                          const std::string& name) {
  // `id` must be normalised by the caller, since the statement's target is normalised before the
  // two are compared. A statement for the right child whose interface does not declare `name` is
  // passed over, and the later ones are still tried.
  for (const SyntaxNode& statement : root.children()) {
    if (statement.kind() != SyntaxKind::ImplementStatement) continue;
    std::optional<SyntaxNode> target = statement.child_node(SyntaxKind::DeclaredIdentifier);
    std::optional<std::string> target_id = target ? i_tarno_compiler::identifier_text(*target) : std::nullopt;
    if (!target_id || normalize_identifier(*target_id) != id) continue;
    const auto* interface = implemented_interface(loader, statement);
    if (interface && interface_chain_has(interface, nullptr, name)) return std::pair{statement, interface};
  }
  return std::nullopt;
}

// The result becomes part of a message, so a component without a readable name gets a phrase that
// fits the sentence.
std::string component_name_of(const SyntaxNode& root) {
  std::optional<SyntaxNode> component = root.parent();
  std::optional<SyntaxToken> name =
      component ? identifier_of(component->child_node(SyntaxKind::DeclaredIdentifier)) : std::nullopt;
  return name ? std::string(name->text()) : std::string("its component");
}

// Why a member that a child element provides for an interface of its
// component's root cannot be renamed: the root forwards the interface's
// members to the child under the interface's names. `declared` is a member
// of `element`, an element with an id, or the root of a component.
std::optional<std::string> child_bond(const TypeLoader& loader, const SyntaxNode& element, const std::string& written,
                                      const std::string& name) {
  // With member `value`, interface `Ranged`, component `Panel` and id `knob` this reads: value
  // implements a member of the interface Ranged for Panel through its child 'knob', which keeps
  // its name.
  auto reason = [&](const SyntaxNode& root, const i_tarno_compiler::Component* interface, std::string_view id) {
    return written + " implements a member of the interface " + interface->id + " for " + component_name_of(root) +
           " through its child '" + std::string(id) + "', which keeps its name";
  };
  std::optional<SyntaxNode> holder = element.parent();
  // First case: the member is declared in a sub-element. The statement is looked for in the root
  // of the component around it, so the climb ends at the element directly below a Component,
  // however deeply the child is nested.
  if (holder && holder->kind() == SyntaxKind::SubElement) {
    std::optional<SyntaxToken> id = holder->child_token(SyntaxKind::Identifier);
    std::optional<SyntaxNode> root = holder;
    while (root &&
           !(root->kind() == SyntaxKind::Element && root->parent() && root->parent()->kind() == SyntaxKind::Component))
      root = root->parent();
    // An implement statement refers to the child by its id, so a sub-element without one has no
    // such bond.
    if (id && root)
      if (auto found = child_implements(loader, *root, normalize_identifier(id->text()), name))
        return reason(*root, found->second, id->text());
    return std::nullopt;
  }
  // Second case: the member is declared in the root of a component, and the child in question is
  // an instance of that component, possibly in another document.
  if (!holder || holder->kind() != SyntaxKind::Component) return std::nullopt;
  const auto* own = component_named(loader, holder->child_node(SyntaxKind::DeclaredIdentifier));
  if (!own) return std::nullopt;
  // Instances of the component (or of one inheriting it) anywhere.
  for (const auto& [path, entry] : loader.documents) {
    // Entries that hold just a syntax tree are left out here, unlike in fix_imports.
    const auto* document = std::get_if<i_tarno_compiler::Document>(&entry.document);
    if (!document || !document->node) continue;
    for (std::optional<SyntaxToken> token = document->node->first_token(); token; token = token->next_token()) {
      if (token->kind() != SyntaxKind::Identifier || token->parent().kind() != SyntaxKind::DeclaredIdentifier) continue;
      std::optional<SyntaxNode> statement = token->parent().parent();
      // A statement for `self` concerns the root's own members, which interface_bond checks.
      if (!statement || statement->kind() != SyntaxKind::ImplementStatement || token->text() == "self") continue;
      std::optional<SyntaxNode> root = statement->parent();
      if (!root) continue;
      const std::string id = normalize_identifier(token->text());
      // Goes from the statement's target to the child element and from there to its type. The
      // statement matters only if that type is the member's component or inherits it.
      std::optional<SyntaxNode> child = element_with_id(*root, id);
      if (!child || !component_chain_has(component_named(loader, child->child_node(SyntaxKind::QualifiedName)), own))
        continue;
      if (auto found = child_implements(loader, *root, id, name)) return reason(*root, found->second, token->text());
    }
  }
  return std::nullopt;
}

// Why a member cannot be renamed alone: an interface and the components that
// implement it must keep one name, and the rename follows uses only.
std::optional<std::string> interface_bond(const TypeLoader& loader, const SyntaxNode& declared,
                                          const std::string& name) {
  // Climbs from the name to its declaration, the element and the holder. Three bonds are tried in
  // turn: the element implements the interface itself, a child implements it for its root, or the
  // member belongs to an interface that components implement. The first one found is returned as
  // the reason; none lets the rename go on.
  std::optional<SyntaxNode> member = declared.parent();
  std::optional<SyntaxNode> element = member ? member->parent() : std::nullopt;
  std::optional<SyntaxNode> holder = element ? element->parent() : std::nullopt;
  if (!element || element->kind() != SyntaxKind::Element) return std::nullopt;
  std::optional<SyntaxToken> identifier = identifier_of(declared);
  if (!identifier) return std::nullopt;
  const std::string written(identifier->text());
  for (const SyntaxNode& statement : element->children()) {
    if (statement.kind() != SyntaxKind::ImplementStatement) continue;
    std::optional<SyntaxNode> target = statement.child_node(SyntaxKind::DeclaredIdentifier);
    // Other targets bind the members of a child and not those of this element; child_bond looks at
    // them from the child's side.
    if (!target || i_tarno_compiler::identifier_text(*target) != "self") continue;
    const auto* interface = implemented_interface(loader, statement);
    if (interface && interface_chain_has(interface, nullptr, name))
      return written + " implements a member of the interface " + interface->id + ", which keeps its name";
  }
  if (std::optional<std::string> bond = child_bond(loader, *element, written, name)) return bond;
  // An interface is a Component node whose own identifier text is `interface`. Members of other
  // components have no bond beyond the two tested above.
  if (!holder || holder->kind() != SyntaxKind::Component || holder->child_text(SyntaxKind::Identifier) != "interface")
    return std::nullopt;
  std::optional<SyntaxToken> own = identifier_of(holder->child_node(SyntaxKind::DeclaredIdentifier));
  std::optional<TokenInfo> own_info = own ? token_info(loader, *own) : std::nullopt;
  const auto* own_type = own_info ? own_info->as<TokenInfo::ElementTypeName>() : nullptr;
  if (!own_type || !own_type->type.as_component()) return std::nullopt;
  for (const auto& [path, entry] : loader.documents) {
    const auto* document = std::get_if<i_tarno_compiler::Document>(&entry.document);
    if (!document || !document->node) continue;
    for (std::optional<SyntaxToken> token = document->node->first_token(); token; token = token->next_token()) {
      if (token->kind() != SyntaxKind::Identifier || token->parent().kind() != SyntaxKind::QualifiedName) continue;
      std::optional<SyntaxNode> statement = token->parent().parent();
      // Interfaces that inherit this one count too: if `B` inherits `A`, a component that
      // implements `B` also holds the members of `A` to their names. One such statement is enough
      // to refuse the rename.
      if (!statement || statement->kind() != SyntaxKind::ImplementStatement ||
          !interface_chain_has(implemented_interface(loader, *statement), own_type->type.as_component().get(), name))
        continue;
      return written + " is a member of the interface " + own_type->type.as_component()->id +
             ", which components implement under that name";
    }
  }
  return std::nullopt;
}

// Both name and symbol must agree. `lookup` carries a normalised name, so the declared one is
// normalised for the comparison.
bool declares_same_symbol(const TypeLoader& loader, const TokenInformation& lookup, const SyntaxNode& declaration) {
  std::optional<SyntaxToken> name = identifier_of(declaration.child_node(SyntaxKind::DeclaredIdentifier));
  return name && normalize_identifier(name->text()) == lookup.name && lookup.is_same_symbol(loader, *name);
}

// Whether the declaring document exports what the query names: an export
// specifier, or an exported component, struct or enum declaration.
bool is_exported(const TypeLoader& loader, const SyntaxNode& document, const DeclarationNodeQuery& query) {
  // For a member this asks about its component, because other documents reach the member through
  // the exported component.
  const TokenInformation& lookup = query.lookup_info();
  for (const SyntaxNode& list : document.children()) {
    if (list.kind() != SyntaxKind::ExportsList) continue;
    for (const SyntaxNode& specifier : list.children()) {
      if (specifier.kind() != SyntaxKind::ExportSpecifier) continue;
      // The name before `as` is tested, since that is the one the declaring document uses; an
      // alias after it does not matter here.
      std::optional<SyntaxToken> x = identifier_of(specifier.child_node(SyntaxKind::ExportIdentifier));
      if (x && normalize_identifier(x->text()) == lookup.name && lookup.is_same_symbol(loader, *x)) return true;
    }
    // A declaration can stand in the export list itself and has no specifier then.
    if (std::optional<SyntaxNode> component = list.child_node(SyntaxKind::Component))
      if (declares_same_symbol(loader, lookup, *component)) return true;
    // Enumerations are compared as symbols too: a callback of the same name
    // must not pass for the exported enumeration.
    for (const SyntaxNode& child : list.children())
      if ((child.kind() == SyntaxKind::StructDeclaration || child.kind() == SyntaxKind::EnumDeclaration) &&
          declares_same_symbol(loader, lookup, child))
        return true;
  }
  return false;
}

bool is_identifier(std::string_view name) {
  // The identifier that the lexer reads must reach the end of the name: in `my name` it ends after
  // 2 of 7 characters, so the name is refused. So is an empty one.
  return !name.empty() && i_tarno_compiler::lex_identifier(name) == name.size();
}

}  // namespace

// A declaration is followed through its own document, its exports and their importers, while an
// alias changes the name from its specifier onwards. Errors are returned before the first edit is
// collected, so a refused rename leaves nothing half done.
tl::expected<WorkspaceEdit, std::string> DeclarationNode::rename(const DocumentSource& source,
                                                                 std::string_view new_name) const {
  if (!is_identifier(new_name)) return tl::make_unexpected(std::string(new_name) + " is not a valid identifier");
  Rename rename{source, new_name, normalize_identifier(new_name), {}, {}, {}};
  const TypeLoader& loader = source.loader;
  switch (kind) {
    case DeclarationNodeKind::DeclaredIdentifier: {
      const SourcePath& path = node.source_file()->path();
      // The entry must hold a full document: the clash tests below need its register of types and
      // elements, which a bare syntax tree does not have.
      auto entry = loader.documents.find(path);
      if (entry == loader.documents.end() ||
          !std::holds_alternative<i_tarno_compiler::Document>(entry->second.document))
        i_tarno_common::internal_error("Identifier is in unknown document");
      const auto& document = std::get<i_tarno_compiler::Document>(entry->second.document);
      if (!document.node) return tl::make_unexpected(std::string("No document found"));
      std::optional<SyntaxNode> parent = node.parent();
      // A new component name is tested against the known elements; other declared names, those of
      // members included, are tested against the known types.
      if (parent && parent->kind() == SyntaxKind::Component) {
        if (document.local_register->lookup_element(rename.normalized))
          return tl::make_unexpected(std::string(new_name) + " is already a registered element");
      } else if (!document.local_register->lookup(rename.normalized).is(i_tarno_compiler::TypeKind::Invalid)) {
        return tl::make_unexpected(std::string(new_name) + " is already a registered type");
      }
      // Both sides are normalised, so a different spelling that normalises to the old name yields
      // no edits at this point.
      if (rename.normalized == query.info.name) return WorkspaceEdit{};
      if (std::optional<std::string> bond = interface_bond(loader, node, query.info.name))
        return tl::make_unexpected(std::move(*bond));
      rename_local_symbols(rename, *document.node, query);
      // fix_export_lists returns true once it has followed the importers under the exported name.
      // For a component declared inside the export list there is no specifier to find, so it
      // returns false and the importers are followed here under the declared name.
      if (is_exported(loader, *document.node, query) && !fix_export_lists(rename, *document.node, query))
        fix_imports(rename, query, path);
      if (query.parent_info) rename_member_uses_everywhere(rename, query);
      break;
    }
    case DeclarationNodeKind::InternalName: {
      const auto* document = loader.get_document(node.source_file()->path());
      if (!document || !document->node) return WorkspaceEdit{};
      std::optional<SyntaxNode> identifier = node.parent();
      if (!identifier || identifier->kind() != SyntaxKind::ImportIdentifier)
        i_tarno_common::internal_error("import alias outside an imported name");
      std::optional<SyntaxToken> x =
          identifier_of(required_child_node(*identifier, SyntaxKind::ExternalName, "Missing ExternalName"));
      if (!x) i_tarno_common::internal_error("Missing ExternalName");
      // The query's name is the alias `Y`. Typically `X as Y` gets the new name in place of `Y`,
      // then the uses of `Y` in this document and the export lists that pass it on are changed.
      // The document that declares `X` is not touched.
      if (std::optional<DeclarationNodeQuery> next = fix_specifier(rename, query, *x, identifier_of(node))) {
        rename_local_symbols(rename, *document->node, *next);
        fix_export_lists(rename, *document->node, *next);
      }
      break;
    }
    case DeclarationNodeKind::ExportName: {
      std::optional<SyntaxNode> specifier = node.parent();
      if (!specifier || specifier->kind() != SyntaxKind::ExportSpecifier)
        i_tarno_common::internal_error("export alias outside an export specifier");
      std::optional<SyntaxToken> x =
          identifier_of(required_child_node(*specifier, SyntaxKind::ExportIdentifier, "Missing ExportIdentifier"));
      if (!x) return WorkspaceEdit{};
      // The specifier and the importers change, but not the uses in this document, which refer to
      // the symbol by the name before `as`.
      if (std::optional<DeclarationNodeQuery> next = fix_specifier(rename, query, *x, identifier_of(node)))
        fix_imports(rename, *next, node.source_file()->path());
      break;
    }
  }
  return create_workspace_edit_from_single_text_edits(std::move(rename.edits));
}

std::optional<std::pair<std::string, HostLanguageMemberKind>> DeclarationNode::host_language_classification(
    const TypeLoader& loader) const {
  // An alias stands for an imported or exported name and not for a member, so it has no member
  // kind.
  if (kind != DeclarationNodeKind::DeclaredIdentifier) return std::nullopt;
  std::optional<SyntaxNode> parent = node.parent();
  if (!parent) return std::nullopt;
  HostLanguageMemberKind member;
  switch (parent->kind()) {
    case SyntaxKind::PropertyDeclaration: member = HostLanguageMemberKind::Property; break;
    case SyntaxKind::CallbackDeclaration: member = HostLanguageMemberKind::Callback; break;
    case SyntaxKind::Function: member = HostLanguageMemberKind::Function; break;
    default: return std::nullopt;
  }
  std::optional<std::string> name = i_tarno_compiler::identifier_text(node);
  if (!name || !loader.get_document(node.source_file()->path())) return std::nullopt;
  // The declaring component need not be exported itself. The walk starts at the exported
  // components and goes along their bases, so a member that one of them inherits is found too.
  for (const auto& [path, entry] : loader.documents) {
    const auto* document = std::get_if<i_tarno_compiler::Document>(&entry.document);
    if (!document) continue;
    for (const auto& [exported, target] : document->exports.entries) {
      // Exported types that are no components are passed over, and so are exported interfaces.
      const auto* component = std::get_if<ComponentRc>(&target);
      if (!component || !*component || !(*component)->root_element ||
          (*component)->root_element->base_type.is(i_tarno_compiler::ElementTypeKind::Interface))
        continue;
      // The set serves two ends: an element met for the second time ends a cycle of bases, and its
      // size limits the walk to 64 elements.
      std::set<const Element*> visited;
      for (const Element* element = (*component)->root_element.get(); element && visited.size() < 64;) {
        if (!visited.insert(element).second) break;
        auto declaration = element->declaration(*name);
        // A declaration of the same name may be a different one, so the nodes must be the same; if
        // they are not, the walk goes on to the base.
        if (declaration && declaration->second->node && is_same_node(*declaration->second->node, *parent)) {
          // What generated code exposes of a root's declarations.
          const auto& found = *declaration->second;
          if (found.visibility != i_tarno_compiler::PropertyVisibility::Private &&
              !found.property_type.is(i_tarno_compiler::TypeKind::Easing))
            return std::pair{*name, member};
          // The declaration was found but this component does not expose it, so its further bases
          // need no look. The outer loops still try the other exported components.
          break;
        }
        const auto& base = element->base_type;
        if (!base.is(i_tarno_compiler::ElementTypeKind::Component) || !base.as_component()) break;
        element = base.as_component()->root_element.get();
      }
    }
  }
  return std::nullopt;
}

}  // namespace i_tarno_editor_preview::editing
