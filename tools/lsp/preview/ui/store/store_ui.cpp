// Run by the build: compiles the editing UI from its embedded sources as the
// preview would at start and writes the source of a file that holds the
// stored form of the result, keyed by those sources.
//
// tarno-lsp-store-ui <output.cpp>
// tarno-lsp-store-ui --fuzz-seeds <directory>: pieces of the form as seeds of
// the fuzz target of its readers (the first byte chooses the reader).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "compiler/llr/deserialize.h"
#include "compiler/llr/serialize.h"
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

void write_seed(const std::string& path, std::uint8_t reader, const i_tarno_compiler::Buffer& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(reader));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bodies of single sub-components, the larger expressions, and the stored
// form of the globals alone, each below 64 KiB.
int write_seeds(const i_tarno_compiler::llr::CompilationUnit& unit, const std::string& directory) {
  namespace llr = i_tarno_compiler::llr;
  constexpr std::size_t kMost = 60000;
  int bodies = 0;
  for (const llr::SubComponent& sub_component : unit.sub_components) {
    if (bodies == 6) break;
    llr::CompilationUnit one;
    one.sub_components.push_back(sub_component);
    auto body = llr::message_body(one);
    if (!body || body->size() > kMost || body->size() < 2000) continue;
    write_seed(directory + "/body-" + std::to_string(bodies++), 0, *body);
  }
  int expressions = 0;
  unit.for_each_expression([&](const llr::MutExpression& cell, const llr::EvaluationContext&) {
    if (expressions == 8) return;
    i_tarno_compiler::Buffer bytes;
    if (!llr::write(bytes, cell.borrow()) || bytes.size() < 300 || bytes.size() > kMost) return;
    write_seed(directory + "/expression-" + std::to_string(expressions++), 1, bytes);
  });
  // The globals that fit, in their order.
  llr::CompilationUnit globals;
  for (const llr::GlobalComponent& global : unit.globals) {
    globals.globals.push_back(global);
    if (llr::stored_unit(globals, 0).size() > kMost) globals.globals.pop_back();
  }
  write_seed(directory + "/stored-globals", 2, llr::stored_unit(globals, 0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool seeds = argc == 3 && std::string(argv[1]) == "--fuzz-seeds";
  if (argc != 2 && !seeds) {
    std::cerr << "usage: tarno-lsp-store-ui <output.cpp> | --fuzz-seeds <directory>\n";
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
  if (seeds) return write_seeds(*build.root->unit(), argv[2]);
  const auto stored = i_tarno_compiler::llr::stored_unit(*build.root->unit(), ui::ui_sources_key());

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
