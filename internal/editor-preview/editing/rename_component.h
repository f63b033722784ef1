// Declaration lookup for renames: the syntax node that declares what an
// identifier names, found through `as` aliases, imports and re-exports, and
// the test whether another identifier names the same symbol.
//
// Only reads the loaded documents of the type loader; nothing is cached.
// Imports and re-exports are followed once per document and search, so
// documents that import each other in a cycle end the search instead of
// recursing without end. Single-threaded, on the thread owning the loader.
#pragma once

#include <optional>
#include <string>

#include "compiler/namedreference/namedreference.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_path.h"
#include "compiler/typeloader.h"
#include "editor-preview/token_info.h"

namespace i_tarno_editor_preview::editing::rename_component {

using i_tarno_compiler::namedreference::NamedReference;
using i_tarno_compiler::parser::SyntaxNode;
using i_tarno_compiler::parser::SyntaxToken;
using i_tarno_compiler::source_path::SourcePath;
using i_tarno_compiler::typeloader::TypeLoader;

// One identifier token and what it refers to.
struct TokenInformation {
  TokenInfo info;
  std::string name;  // the token's text, normalised
  SyntaxToken token;

  // Whether `token` names the same symbol as this one; false when it refers
  // to nothing known.
  bool is_same_symbol(const TypeLoader& loader, const SyntaxToken& token) const;
};

// What a declaration search looks for. For the name of a property
// declaration, `parent_info` describes the name of the component or named
// element holding it: across documents the property is reached through the
// name its component has there.
struct DeclarationNodeQuery {
  TokenInformation info;
  std::optional<TokenInformation> parent_info;

  // None when the token refers to nothing known or has no grandparent node.
  static std::optional<DeclarationNodeQuery> create(const TypeLoader& loader, const SyntaxToken& token);
  // What the search follows across documents: `parent_info` when present, else `info`.
  const TokenInformation& lookup_info() const { return parent_info ? *parent_info : info; }
  // A copy whose lookup information names `token` (its text, normalised);
  // the token infos stay as they are.
  DeclarationNodeQuery update_parent_token_info(const SyntaxToken& token) const;
};

enum class DeclarationNodeKind { DeclaredIdentifier, InternalName, ExportName };

struct DeclarationNode {
  DeclarationNodeKind kind;
  // The `DeclaredIdentifier`, or the alias of `import { X as Y }` or
  // `export { X as Y }` (the `Y`).
  SyntaxNode node;
  DeclarationNodeQuery query;
};

// The declaration (or alias) that an identifier token names; none for other
// tokens and for what no loaded document declares.
std::optional<DeclarationNode> find_declaration_node(const TypeLoader& loader, const SyntaxToken& token);

// The search in one document (`document` is its root node): export aliases
// (only without `token`), declarations (the last in the document first),
// imports, then re-exports.
std::optional<DeclarationNode> find_declaration_node_impl(const TypeLoader& loader, const SyntaxNode& document,
                                                          const std::optional<SyntaxToken>& token,
                                                          DeclarationNodeQuery query);

// The file an `ImportSpecifier` or `ExportModule` names, joined onto
// `directory`; none for the widget library, library imports ("@...") and
// literals that do not read.
std::optional<SourcePath> import_path(const SourcePath& directory, const SyntaxNode& specifier);

// The reference's element declares its name at `node`, or inherits it from there.
bool named_reference_resolves_to(const NamedReference& reference, const SyntaxNode& node);

// Same source file object and the same text range.
bool is_same_node(const SyntaxNode& a, const SyntaxNode& b);

}  // namespace i_tarno_editor_preview::editing::rename_component
