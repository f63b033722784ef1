#pragma once

#include "compiler/syntax_tree/green.h"

namespace i_tarno_compiler::syntax_tree {

// Node and token kinds of the hand-built trees the syntax tree tests walk; tokens sit far below
// nodes so a mix-up shows in a failed comparison.
enum : RawKind { kRoot = 100, kList, kItem, kEmpty, kWord = 1, kSpace, kComma, kEnd };

}  // namespace i_tarno_compiler::syntax_tree
