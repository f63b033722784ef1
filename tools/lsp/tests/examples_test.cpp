// The example project is what `make run` shows first; it must stay free of
// syntax errors as the grammar moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/source_path.h"

namespace {

namespace fs = std::filesystem;

TEST(Examples, EveryFileParsesWithoutDiagnostics) {
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(TARNO_EXAMPLES_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".tarno") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    i_tarno_compiler::BuildDiagnostics diags;
    i_tarno_compiler::parse(text.str(), i_tarno_compiler::SourcePath::file(entry.path()), diags);
    for (const i_tarno_compiler::Diagnostic& diagnostic : diags) ADD_FAILURE() << diagnostic.to_string();
  }
  EXPECT_GT(files, 0);
}

}  // namespace
