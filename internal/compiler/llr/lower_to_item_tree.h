// The lowering of a fully processed document into one compilation unit of
// the low-level program.
//
// It reads only what the pass pipeline leaves on the document and reports
// nothing: a document that reaches it has been checked, so a broken
// expectation stops the program with an internal error.
#pragma once

#include "compiler/llr/item_tree.h"
#include "compiler/loader/configuration.h"
#include "compiler/object_tree/element.h"

namespace i_tarno_compiler::llr {

// The document is only read. Runs on the caller's thread; the result is the
// same for the same document in every run.
llr::CompilationUnit lower_to_item_tree(const Document& document, const CompilerConfiguration& config);

}  // namespace i_tarno_compiler::llr
