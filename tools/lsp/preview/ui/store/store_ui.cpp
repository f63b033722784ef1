// Run by the build: compiles the editing UI from its embedded sources as the
// preview would at start and writes the source of a file that holds the
// stored form of the result, keyed by those sources.
//
// tarno-lsp-store-ui <output.cpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "compiler/llr/deserialize.h"
#include "lsp/preview/ui/ui_sources.h"

namespace {

// The compiler's switches from the environment are the builder's, not the
// program's: the stored UI is the one a plain start compiles.
void clear_compiler_environment() {
  for (const char* name : {"TARNO_STYLE", "TARNO_INLINING", "TARNO_EMBED_RESOURCES", "TARNO_EMBED_TEXTURES",
                           "TARNO_SCALE_FACTOR", "TARNO_ENABLE_EXPERIMENTAL_FEATURES", "TARNO_EMIT_DEBUG_INFO",
                           "TARNO_FULL_BINDING_LOOP_CHAIN", "TARNO_FONT_SIZES"})
    ::unsetenv(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tarno-lsp-store-ui <output.cpp>\n";
    return 2;
  }
  clear_compiler_environment();
  namespace ui = tarno_lsp::preview::ui;
  ui::UiBuild build = ui::compile_preview_ui();
  if (!build.root) {
    std::cerr << "the editing UI does not compile:\n";
    for (const auto& diagnostic : build.diagnostics) std::cerr << diagnostic.to_string() << "\n";
    return 1;
  }
  const auto stored = i_tarno_compiler::llr::stored_unit(*build.root->inner().unit, ui::ui_sources_key());

  const std::string path = argv[1];
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << "// Written by the build (tarno-lsp-store-ui): the compiled editing UI.\n"
           "#include \"lsp/preview/ui/stored_ui.h\"\n\n"
           "namespace tarno_lsp::preview::ui::stored {\n\nnamespace {\n\n"
           "alignas(8) const char kBytes[] =\n";
    // Octal escapes of three digits: a digit behind one never joins it.
    std::string line;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(stored[i]));
      line += escape;
      if (line.size() >= 128 || i + 1 == stored.size()) {
        out << "    \"" << line << "\"\n";
        line.clear();
      }
    }
    if (stored.empty()) out << "    \"\"\n";
    out << ";\n\n}  // namespace\n\n"
           "std::span<const std::uint8_t> bytes() {\n"
           "  return {reinterpret_cast<const std::uint8_t*>(kBytes), sizeof kBytes - 1};\n"
           "}\n\n}  // namespace tarno_lsp::preview::ui::stored\n";
    if (!out) {
      std::cerr << "cannot write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "cannot rename " << temporary << " to " << path << "\n";
    return 1;
  }
  return 0;
}
