// The child nodes of one syntax node, read once. Every syntax cursor costs an
// allocation, so the steps that read an element's body share one list
// instead of each walking the node again.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {

using ChildNodes = std::span<const SyntaxNode>;

// The child nodes of `node` (tokens left out), in source order.
std::vector<SyntaxNode> child_nodes(const SyntaxNode& node);

// The first child node of `kind`, as the parser's own lookup finds it.
std::optional<SyntaxNode> child_node_of(const SyntaxNode& node, SyntaxKind kind);

// Whether one of `children` is of `kind`.
bool has_child_of_kind(ChildNodes children, SyntaxKind kind);

// The first child node of `kind`, one the grammar always creates; the program
// stops when there is none.
SyntaxNode required_child_node(const SyntaxNode& node, SyntaxKind kind);

// The canonical text of the node's `Identifier` child; empty when it has none.
std::string normalized_identifier_of(const SyntaxNode& node);

}  // namespace i_tarno_compiler
