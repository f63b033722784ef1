/*
 * Compiles the design an editor sent into a serialized message body plus its embedded resources.
 * Text the editor sent takes precedence over files on disk, both for the main file and through the
 * import fallback. The steps depend on their order: overrides and project file settle the
 * configuration, the loader then runs the passes, and only a document without errors is lowered
 * and serialized. Each failure returns a text for the user and no partial result.
 */
#include "editor-preview/serial_compile.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/llr/serialize.h"
#include "compiler/loader/project_file.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "editor-preview/serial_reader.h"

namespace i_tarno_editor_preview::serial {

namespace compiler = i_tarno_compiler;
using compiler::SourcePath;

namespace {

std::optional<std::string> url_text(const SourcePath& path) {
  auto url = path.to_url();
  if (!url) return std::nullopt;
  return std::string(url->text());
}

// The text the editor sent for a file, invalid UTF-8 replaced.
std::optional<std::string> sent_text(const Design& design, const SourcePath& path) {
  // Contents are keyed by URL text, so a path without a URL form cannot have been sent and gives
  // none, like a URL the editor did not send.
  auto url = url_text(path);
  if (!url) return std::nullopt;
  auto found = design.contents.find(*url);
  if (found == design.contents.end()) return std::nullopt;
  const std::string& bytes = found->second.contents;
  return utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

tl::expected<Compiled, std::string> compile_for_device(const Design& design, float scale_factor) {
  if (!design.target) return tl::unexpected(std::string("No component to show"));
  auto url = compiler::parse_url(design.target->url);
  if (!url) return tl::unexpected("Cannot read " + design.target->url + ": not a URL");
  const SourcePath main = SourcePath::from_url(*url);

  compiler::CompilerConfiguration config;
  config.inline_all_elements = false;
  config.debug_info = true;
  config.no_native_menu = true;
  config.uses_mock_data = true;
  if (design.target->component) config.component_selection.value = compiler::ComponentSelection::Named{*design.target->component};
  // Every file is read through the design first.
  config.import_fallback = std::make_shared<std::function<compiler::Task<compiler::FileLoadResult>(const SourcePath&)>>(
      [&design](const SourcePath& path) -> compiler::Task<compiler::FileLoadResult> {
        // The callback refers to `design` without copying it, so the design must outlive the
        // loading, which finishes within this function.
        if (auto text = sent_text(design, path)) co_return compiler::FileLoadResult(std::move(*text));
        co_return std::nullopt;
      });

  // Works on a copy, so the changes below do not reach the caller's design. They must be made
  // before apply, which takes them over into the configuration.
  compiler::Overrides overrides = design.config.overrides;
  if (overrides.style == "native") overrides.style = "fluent";
  overrides.embed_resources = compiler::EmbedResourcesKind::EmbedTextures;
  overrides.const_scale_factor = scale_factor;
  // Stays empty when the design names no project, its URL does not parse or has no file form, or
  // the file cannot be opened; compiling then goes on without it. A file that opens but does not
  // parse fails the compile.
  std::optional<compiler::ProjectFile> project;
  if (design.project) {
    if (auto root = compiler::parse_url(*design.project)) {
      const SourcePath project_path = SourcePath::from_url(*root);
      if (auto directory = project_path.as_file()) {
        const auto file = *directory / compiler::kProjectFileName;
        std::ifstream in(file);
        if (in) {
          std::stringstream text;
          text << in.rdbuf();
          auto parsed = compiler::ProjectFile::parse(SourcePath::file(file), text.str());
          if (!parsed) return tl::unexpected("Could not load " + file.string() + ": the project file is not valid");
          project = std::move(*parsed);
        }
      }
    }
  }
  overrides.apply(project, config);

  std::string source;
  // An unsaved edit wins: the disk is read only if the editor sent no text for the main file.
  if (auto text = sent_text(design, main)) {
    source = std::move(*text);
  } else {
    auto file = main.as_file();
    std::ifstream in(file ? *file : std::filesystem::path());
    if (!file || !in) return tl::unexpected("Cannot read " + main.display() + ": " + std::strerror(errno));
    std::stringstream read;
    read << in.rdbuf();
    source = read.str();
  }

  compiler::BuildDiagnostics diag;
  compiler::TypeLoader loader(config, compiler::passes::run_import_passes, diag);
  compiler::RunPasses pipeline = [](compiler::Document& document, compiler::TypeLoader& loader,
                                    compiler::BuildDiagnostics& diag, bool keep_raw) {
    return compiler::passes::run_passes(document, loader, diag, keep_raw);
  };
  loader.run(loader.load_root_file(main, std::move(source), false, diag, pipeline));
  std::string errors;
  for (const auto& d : diag) {
    // Warnings do not stop the compile. Each error starts with a line break, so the list follows
    // the heading below one per line.
    if (d.level == compiler::DiagnosticLevel::Error) errors += "\n" + d.to_string();
  }
  if (!errors.empty()) return tl::unexpected("The design has errors, the device keeps showing the previous one:" + errors);
  const compiler::Document* document = loader.get_document(main);
  // A missing document and one without public components give the same answer as a design without
  // a target.
  if (document == nullptr) return tl::unexpected(std::string("No component to show"));
  const auto unit = compiler::llr::lower_to_item_tree(*document, config);
  if (unit.public_components.empty()) return tl::unexpected(std::string("No component to show"));
  auto body = compiler::llr::message_body(unit);
  if (!body) return tl::unexpected("Cannot serialize the design: " + body.error().description);
  // The name reported is that of the first public component.
  Compiled compiled{unit.public_components.front().name, std::move(*body), {}};
  for (const auto& resource : document->embedded_resources) {
    auto prepared = compiler::llr::prepared_resource(resource);
    // A resource that prepares to nothing is left out, while one that fails to serialize fails the
    // whole compile.
    if (!prepared) continue;
    auto bytes = compiler::llr::resource_to_bytes(prepared);
    if (!bytes) return tl::unexpected("Cannot serialize the design: " + bytes.error().description);
    compiled.resources.push_back(std::move(*bytes));
  }
  return compiled;
}

}  // namespace i_tarno_editor_preview::serial
