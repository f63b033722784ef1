/*
 * Gathers the inputs of the embedding passes and runs those passes in order for one document.
 * Images are embedded first in every mode; the mode then decides whether custom fonts are
 * collected or glyphs are rendered for the sizes, weights and characters found in the used
 * components. For EmbedTextures one font collection is built beforehand and handed to both the
 * image and the glyph step. Both ways of handling fonts take the documents in the same path order.
 */
#include "compiler/passes/resource_embedding.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "compiler/loader/fileaccess.h"
#include "compiler/passes/collect_custom_fonts.h"
#include "compiler/passes/embed_images.h"

namespace i_tarno_compiler::passes {

std::int16_t initial_font_size(std::optional<float> scale_factor) {
  // A factor of 2 gives 24; a factor of 1.3 gives about 15.6, which becomes 15.
  const double size = 12.0 * static_cast<double>(scale_factor.value_or(1.0f));
  // NaN passes through std::clamp unchanged, and converting it, or a value out of range, to an
  // integer is undefined behaviour. Hence this test and the clamp.
  if (std::isnan(size)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(size, -32768.0, 32767.0)));
}

std::vector<const Document*> documents_in_order(const Document& document, const i_tarno_compiler::TypeLoader& loader) {
  // By path, so that the order never depends on the table's hashing.
  std::vector<std::pair<SourcePath, const Document*>> by_path;
  // Entries that hold no Document are skipped, and so is `document` itself, compared by address,
  // because it is put in front below.
  for (const auto& [path, entry] : loader.documents)
    if (const auto* loaded_document = std::get_if<Document>(&entry.document);
        loaded_document && loaded_document != &document)
      by_path.emplace_back(path, loaded_document);
  std::sort(by_path.begin(), by_path.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Document*> documents{&document};
  for (const auto& [path, loaded_document] : by_path) documents.push_back(loaded_document);
  return documents;
}

passes::FontData read_custom_fonts(const Document& document, const i_tarno_compiler::TypeLoader& loader,
                                   BuildDiagnostics& diag) {
  passes::FontData fonts;
  for (const Document* importer : documents_in_order(document, loader))
    for (const auto& [path, token] : importer->font_imports) {
      // A failed read does not end the loop, so one run reports every unreadable font.
      auto bytes = read_to_bytes(path);
      if (bytes)
        fonts.emplace_back(path, std::move(*bytes));
      else
        diag.push_error(fmt::format("Error loading font: {}", bytes.error().message), token);
    }
  return fonts;
}

i_tarno_compiler::Task<Done> embed_resources(Document& document, i_tarno_compiler::TypeLoader& loader,
                                             BuildDiagnostics& diag) {
  const CompilerConfiguration& config = loader.config;
  const EmbedResourcesKind kind = config.embed_resources;

  // Only pre-rendering needs fonts at compile time: SVG text and glyphs.
  passes::FontCollectionHandle fonts;
  if (kind == EmbedResourcesKind::EmbedTextures)
    fonts = passes::shared_font_collection(read_custom_fonts(document, loader, diag));

  co_await passes::embed_images(document, kind, config.const_scale_factor.value_or(1.0f), config.resource_url_mapper,
                                diag, fonts);

  if (kind != EmbedResourcesKind::EmbedTextures) {
    passes::collect_custom_fonts(document, documents_in_order(document, loader), kind);
    co_return Done{};
  }
  // The initial size and weight are in the sets from the start, so they are present even when no
  // component names one.
  passes::PixelSizes sizes{initial_font_size(config.const_scale_factor)};
  passes::FontWeights weights{400};
  passes::CharacterSet characters;
  const double scale_factor = config.const_scale_factor.value_or(1.0f);
  // The three sets grow across all components and must be complete before embed_glyphs, which
  // takes them over by move.
  document.visit_all_used_components([&](const ComponentRc& component) {
    passes::collect_font_sizes_used(component, scale_factor, sizes);
    passes::collect_font_weights_used(component, weights);
    passes::scan_string_literals(component, characters);
  });
  passes::embed_glyphs(document, config, std::move(sizes), std::move(weights), std::move(characters), fonts, diag);
  co_return Done{};
}

}  // namespace i_tarno_compiler::passes
