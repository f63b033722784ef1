// Which literal of a text may be compiled as edited (`CompilerConfiguration::edited_literal`),
// beside the resolver's form of it (`from_form_token` in expression_forms.cpp). An edited
// literal is a call no pass folds, so only a literal no pass reads as written may be one:
// the plain expression of a property binding, of a property no pass reads
// (literals_read_as_written.def). Anything else the preview builds in full.
#pragma once

#include <cstdint>
#include <string_view>

#include "compiler/syntax/parser/syntax_node.h"

namespace i_tarno_compiler::passes {

enum class LiteralReadKind { String, Number };

// Whether a pass reads a `kind` literal bound to `property` as it is written.
bool is_read_as_written(std::string_view property, LiteralReadKind kind);

// Whether the string, number or colour literal starting at `offset` of the tree of `root`
// may be compiled as edited: only operators, signs and conditions lie between it and a
// property binding or declaration (no translation, image path, template, keys, gradient,
// array, object, call, statement, state or animation holds it), and no pass reads the
// property's literals as written. False for an offset where no literal starts. Walks up
// from the literal only: cost as deep as the literal sits.
bool may_compile_as_edited(const SyntaxNode& root, std::uint32_t offset);

}  // namespace i_tarno_compiler::passes
