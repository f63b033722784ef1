// The editing UI's files, compiled into the program by the build in the table
// form of the widget library's files.
#pragma once

#include <cstddef>

#include "compiler/loader/embedded_files.h"

namespace tarno_lsp::preview::ui::embedded {

using i_tarno_compiler::embedded::EmbeddedFile;

// The table of `file_count()` files sorted by directory and name, ended by an entry of nulls.
const EmbeddedFile* files();
std::size_t file_count();

}  // namespace tarno_lsp::preview::ui::embedded
