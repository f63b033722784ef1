#include "compiler/passes/resource_embedding.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "compiler/fileaccess.h"
#include "compiler/object_tree/expression_visitors.h"

namespace i_tarno_compiler::passes::resource_embedding {

using expression_tree::Expression;
using object_tree::ComponentRc;

std::int16_t initial_font_size(std::optional<float> scale_factor) {
  const double size = 12.0 * static_cast<double>(scale_factor.value_or(1.0f));
  if (std::isnan(size)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(size, -32768.0, 32767.0)));
}

std::vector<std::string> image_urls(const std::vector<ComponentRc>& components) {
  std::vector<std::string> urls;
  std::set<std::string> seen;
  for (const ComponentRc& component : components)
    object_tree::visit_all_expressions_dyn(component, [&](Expression& root, object_tree::TypeCallable) {
      expression_tree::visit_recursive(root, [&](const Expression& node) {
        const auto* image = node.as<Expression::ImageReference>();
        if (!image) return;
        const auto* source = std::get_if<expression_types::ImageReference::Source>(&image->resource_ref->value);
        if (!source) return;
        std::string url = source->path.display();
        if (seen.insert(url).second) urls.push_back(std::move(url));
      });
    });
  return urls;
}

embed_glyphs::FontData read_custom_fonts(const object_tree::Document& document, const typeloader::TypeLoader& loader,
                                         diagnostics::BuildDiagnostics& diag) {
  embed_glyphs::FontData fonts;
  auto read = [&](const object_tree::Document& importer) {
    for (const auto& [path, token] : importer.font_imports) {
      auto bytes = fileaccess::read_to_bytes(path);
      if (bytes)
        fonts.emplace_back(path, std::move(*bytes));
      else
        diag.push_error(fmt::format("Error loading font: {}", bytes.error().message), token);
    }
  };
  read(document);
  // By path, so that the order never depends on the table's hashing.
  std::vector<std::pair<source_path::SourcePath, const object_tree::Document*>> by_path;
  for (const auto& [path, entry] : loader.documents)
    if (const auto* loaded_document = std::get_if<object_tree::Document>(&entry.document);
        loaded_document && loaded_document != &document)
      by_path.emplace_back(path, loaded_document);
  std::sort(by_path.begin(), by_path.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, loaded_document] : by_path) read(*loaded_document);
  return fonts;
}

task::Task<UrlMap> embed_resources(object_tree::Document& document, typeloader::TypeLoader& loader,
                                   diagnostics::BuildDiagnostics& diag) {
  const CompilerConfiguration& config = loader.config;
  const EmbedResourcesKind kind = config.embed_resources;
  UrlMap url_map;

  // Only pre-rendering needs fonts at compile time: SVG text and glyphs.
  embed_glyphs::FontCollectionHandle fonts;
  if (kind == EmbedResourcesKind::EmbedTextures)
    fonts = embed_glyphs::shared_font_collection(read_custom_fonts(document, loader, diag));

  if (kind != EmbedResourcesKind::Nothing || config.resource_url_mapper) {
    std::vector<ComponentRc> components;
    document.visit_all_used_components([&](const ComponentRc& component) { components.push_back(component); });
    if (config.resource_url_mapper)
      for (std::string& url : image_urls(components)) {
        std::optional<std::string> mapped = co_await (*config.resource_url_mapper)(url);
        url_map.emplace(std::move(url), std::move(mapped));
      }
    // The image embedding of every expression, given the URL map and the
    // scale factor, comes here once it is built.
  }

  // "EmbedTextures" then renders glyphs from `initial_font_size`, weight 400
  // and the characters of the string literals; every other kind registers
  // the custom fonts on each exported root. Neither is built yet.
  co_return url_map;
}

}  // namespace i_tarno_compiler::passes::resource_embedding
