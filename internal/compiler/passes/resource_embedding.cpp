#include "compiler/passes/resource_embedding.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "compiler/loader/fileaccess.h"
#include "compiler/passes/collect_custom_fonts.h"
#include "compiler/passes/embed_images.h"

namespace i_tarno_compiler::passes::resource_embedding {

std::int16_t initial_font_size(std::optional<float> scale_factor) {
  const double size = 12.0 * static_cast<double>(scale_factor.value_or(1.0f));
  if (std::isnan(size)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(size, -32768.0, 32767.0)));
}

std::vector<const object_tree::Document*> documents_in_order(const object_tree::Document& document,
                                                             const typeloader::TypeLoader& loader) {
  // By path, so that the order never depends on the table's hashing.
  std::vector<std::pair<source_path::SourcePath, const object_tree::Document*>> by_path;
  for (const auto& [path, entry] : loader.documents)
    if (const auto* loaded_document = std::get_if<object_tree::Document>(&entry.document);
        loaded_document && loaded_document != &document)
      by_path.emplace_back(path, loaded_document);
  std::sort(by_path.begin(), by_path.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const object_tree::Document*> documents{&document};
  for (const auto& [path, loaded_document] : by_path) documents.push_back(loaded_document);
  return documents;
}

embed_glyphs::FontData read_custom_fonts(const object_tree::Document& document, const typeloader::TypeLoader& loader,
                                         diagnostics::BuildDiagnostics& diag) {
  embed_glyphs::FontData fonts;
  for (const object_tree::Document* importer : documents_in_order(document, loader))
    for (const auto& [path, token] : importer->font_imports) {
      auto bytes = fileaccess::read_to_bytes(path);
      if (bytes)
        fonts.emplace_back(path, std::move(*bytes));
      else
        diag.push_error(fmt::format("Error loading font: {}", bytes.error().message), token);
    }
  return fonts;
}

task::Task<task::Done> embed_resources(object_tree::Document& document, typeloader::TypeLoader& loader,
                                       diagnostics::BuildDiagnostics& diag) {
  const CompilerConfiguration& config = loader.config;
  const EmbedResourcesKind kind = config.embed_resources;

  // Only pre-rendering needs fonts at compile time: SVG text and glyphs.
  embed_glyphs::FontCollectionHandle fonts;
  if (kind == EmbedResourcesKind::EmbedTextures)
    fonts = embed_glyphs::shared_font_collection(read_custom_fonts(document, loader, diag));

  co_await embed_images::embed_images(document, kind, config.const_scale_factor.value_or(1.0f),
                                      config.resource_url_mapper, diag, fonts);

  if (kind != EmbedResourcesKind::EmbedTextures) {
    collect_custom_fonts::collect_custom_fonts(document, documents_in_order(document, loader), kind);
    co_return task::Done{};
  }
  embed_glyphs::PixelSizes sizes{initial_font_size(config.const_scale_factor)};
  embed_glyphs::FontWeights weights{400};
  embed_glyphs::CharacterSet characters;
  const double scale_factor = config.const_scale_factor.value_or(1.0f);
  document.visit_all_used_components([&](const object_tree::ComponentRc& component) {
    embed_glyphs::collect_font_sizes_used(component, scale_factor, sizes);
    embed_glyphs::collect_font_weights_used(component, weights);
    embed_glyphs::scan_string_literals(component, characters);
  });
  embed_glyphs::embed_glyphs(document, config, std::move(sizes), std::move(weights), std::move(characters), fonts, diag);
  co_return task::Done{};
}

}  // namespace i_tarno_compiler::passes::resource_embedding
