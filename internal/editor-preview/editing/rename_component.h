// Renames of components, globals, types, members and aliases across the
// loaded documents: the syntax node that declares what an identifier names,
// found through `as` aliases, imports and re-exports; the test whether
// another identifier names the same symbol; and the workspace edit that
// renames a declaration with its uses, export lists and importers.
//
// Only reads the loaded documents of the type loader; nothing is cached and
// no text changes here. Imports and re-exports are followed once per
// document and search (per document and exporting file for a rename), so
// documents that import each other in a cycle end the walk instead of
// recursing without end. Single-threaded, on the thread owning the loader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "compiler/loader/typeloader.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/editing.h"
#include "editor-preview/token_info.h"

namespace i_tarno_editor_preview::editing {

// One identifier token and what it refers to.
struct TokenInformation {
  TokenInfo info;
  std::string name;  // the token's text, normalised
  i_tarno_compiler::SyntaxToken token;

  // Whether `token` names the same symbol as this one; false when it refers
  // to nothing known.
  bool is_same_symbol(const i_tarno_compiler::TypeLoader& loader, const i_tarno_compiler::SyntaxToken& token) const;
};

// What a declaration search looks for. For the name of a property
// declaration, `parent_info` describes the name of the component or named
// element holding it: across documents the property is reached through the
// name its component has there.
struct DeclarationNodeQuery {
  TokenInformation info;
  std::optional<TokenInformation> parent_info;

  // None when the token refers to nothing known or has no grandparent node.
  static std::optional<DeclarationNodeQuery> create(const i_tarno_compiler::TypeLoader& loader,
                                                    const i_tarno_compiler::SyntaxToken& token);
  // What the search follows across documents: `parent_info` when present, else `info`.
  const TokenInformation& lookup_info() const { return parent_info ? *parent_info : info; }
  // A copy whose lookup information names `token` (its text, normalised);
  // the token infos stay as they are.
  DeclarationNodeQuery update_parent_token_info(const i_tarno_compiler::SyntaxToken& token) const;
};

enum class DeclarationNodeKind { DeclaredIdentifier, InternalName, ExportName };
enum class HostLanguageMemberKind { Property, Callback, Function };

struct DeclarationNode {
  DeclarationNodeKind kind;
  // The `DeclaredIdentifier`, or the alias of `import { X as Y }` or
  // `export { X as Y }` (the `Y`).
  i_tarno_compiler::SyntaxNode node;
  DeclarationNodeQuery query;

  // The edit giving the symbol `new_name` (written as given) wherever it is
  // declared, used, exported and imported. The empty edit when there is
  // nothing to change (the name stays the same, an alias whose document is
  // gone); an error when the new name is no identifier or clashes with a
  // type or element of the declaring document.
  tl::expected<i_tarno_common::protocol::WorkspaceEdit, std::string> rename(const DocumentSource& source,
                                                                            std::string_view new_name) const;
  // For a property, callback or function that host code generated for an
  // exported component exposes: its name and kind.
  std::optional<std::pair<std::string, HostLanguageMemberKind>> host_language_classification(
      const i_tarno_compiler::TypeLoader& loader) const;
};

// The declaration (or alias) that an identifier token names; none for other
// tokens and for what no loaded document declares.
std::optional<DeclarationNode> find_declaration_node(const i_tarno_compiler::TypeLoader& loader,
                                                     const i_tarno_compiler::SyntaxToken& token);

// The search in one document (`document` is its root node): export aliases
// (only without `token`), declarations (the last in the document first),
// imports, then re-exports.
std::optional<DeclarationNode> find_declaration_node_impl(const i_tarno_compiler::TypeLoader& loader,
                                                          const i_tarno_compiler::SyntaxNode& document,
                                                          const std::optional<i_tarno_compiler::SyntaxToken>& token,
                                                          DeclarationNodeQuery query);

// The file an `ImportSpecifier` or `ExportModule` names, joined onto
// `directory`; none for the widget library, library imports ("@...") and
// literals that do not read.
std::optional<i_tarno_compiler::SourcePath> import_path(const i_tarno_compiler::SourcePath& directory,
                                                        const i_tarno_compiler::SyntaxNode& specifier);

// The reference's element declares its name at `node`, or inherits it from there.
bool named_reference_resolves_to(const i_tarno_compiler::NamedReference& reference,
                                 const i_tarno_compiler::SyntaxNode& node);

// Same source file object and the same text range.
bool is_same_node(const i_tarno_compiler::SyntaxNode& a, const i_tarno_compiler::SyntaxNode& b);

}  // namespace i_tarno_editor_preview::editing
